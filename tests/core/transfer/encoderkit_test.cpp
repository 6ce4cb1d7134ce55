/*
 * Tests the encoder's C-style interface from the checks on its arguments to the finished stereo
 * signal. A run calls EncoderKit_Start() with a list of records, which reports a frame count, then
 * EncoderKit_GetSample() once for each of those frames, then EncoderKit_End(). The helpers build
 * valid records that single tests spoil in one field, and the signal is verified by decoding it
 * again or by comparing two runs.
 */
#include "transfer/encoderkit/encoderkit.h"

#include "transfer/encoderkit/signaldecoder.h"
#include "transfer/encoderkit/signalformat.h"
#include "transfertesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tarnwick::transfer::encoderkit;

namespace {

// Four values, little-endian: 1, -1, 32767, -32768.
const std::vector<std::uint8_t> kData = {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80};

// The record only points at kData, which lives as long as the program, so copies of it stay valid.
// The size is in bytes: 8 for the four 16-bit values.
EncoderKitData sampleRecord(std::uint32_t slot)
{
    return EncoderKitData{EncoderKitDataType_CompressedSample, kData.data(), slot,
                          static_cast<std::uint32_t>(kData.size()), 16, EncoderKit_SampleRate,
                          EncoderKitEndian_Little};
}

// Data, quality, rate and byte order are all zero here, though a sample record with quality or
// rate 0 would be refused. Of these fields only the slot is checked for an erase.
EncoderKitData eraseRecord(std::uint32_t slot)
{
    return EncoderKitData{EncoderKitDataType_Erase, nullptr, slot, 0, 0, 0, 0};
}

// Slots repeat after 99, so 109 records use 0 to 99 and then 0 to 8 without leaving the valid
// range. The change is applied to the last record only, so a refusal shows that the check reaches
// the end of the list. An empty list has no last record, hence the guard.
std::vector<EncoderKitData> records(std::size_t count, const std::function<void(EncoderKitData &)> &change = {})
{
    std::vector<EncoderKitData> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(sampleRecord(static_cast<std::uint32_t>(i % 100)));
    if (change && !list.empty())
        change(list.back());
    return list;
}

std::vector<std::int16_t> readAll(EncoderKitHandle handle, std::uint32_t frames)
{
    // Left and right alternate, so frame i sits at 2i and 2i + 1. Widening before the
    // multiplication keeps a large 32-bit frame count from overflowing.
    std::vector<std::int16_t> signal(2 * std::size_t{frames});
    for (std::size_t i = 0; i < frames; ++i)
        EXPECT_EQ(EncoderKit_GetSample(handle, &signal[2 * i], &signal[2 * i + 1]), EncoderKitStatus_Success);
    return signal;
}

} // namespace

TEST(EncoderKit, StartAnswersEveryStatus)
{
    // Rows sit on both sides of each limit: 1 to 109 records, slots up to 99, quality 8 to 16. An
    // empty sample without data is accepted, whereas a size without data is not.
    const struct
    {
        const char *name;
        std::vector<EncoderKitData> list;
        EncoderKitStatus status;
    } cases[] = {
        {"1 record", records(1), EncoderKitStatus_Success},
        {"109 records", records(109), EncoderKitStatus_Success},
        {"0 records", records(0), EncoderKitStatus_WrongItemCount},
        {"110 records", records(110), EncoderKitStatus_WrongItemCount},
        {"data type 0", records(3, [](auto &r) { r.DataType = 0; }), EncoderKitStatus_IllegalDataType},
        {"data type 3", records(3, [](auto &r) { r.DataType = 3; }), EncoderKitStatus_IllegalDataType},
        {"sample slot 99", records(1, [](auto &r) { r.Number = 99; }), EncoderKitStatus_Success},
        {"sample slot 100", records(2, [](auto &r) { r.Number = 100; }), EncoderKitStatus_SlotOutOfRange},
        {"erase slot 100", {eraseRecord(100)}, EncoderKitStatus_SlotOutOfRange},
        {"quality 8", records(1, [](auto &r) { r.Quality = 8; }), EncoderKitStatus_Success},
        {"quality 7", records(1, [](auto &r) { r.Quality = 7; }), EncoderKitStatus_QualityOutOfRange},
        {"quality 17", records(1, [](auto &r) { r.Quality = 17; }), EncoderKitStatus_QualityOutOfRange},
        {"erase ignores quality", {[] { auto r = eraseRecord(4); r.Quality = 99; return r; }()}, EncoderKitStatus_Success},
        {"odd size", records(1, [](auto &r) { r.Size = 3; }), EncoderKitStatus_InvalidSampleData},
        {"size without data", records(1, [](auto &r) { r.pData = nullptr; }), EncoderKitStatus_InvalidSampleData},
        {"empty sample", records(1, [](auto &r) { r.pData = nullptr; r.Size = 0; }), EncoderKitStatus_Success},
        {"rate 44100", records(1, [](auto &r) { r.Fs = 44100; }), EncoderKitStatus_InvalidSampleData},
        {"byte order 2", records(1, [](auto &r) { r.SampleEndian = 2; }), EncoderKitStatus_InvalidSampleData},
    };
    for (const auto &c : cases) {
        // Its own address is simply a handy value that isn't null, so the null check after a
        // refusal proves that the call cleared the handle.
        EncoderKitHandle handle = reinterpret_cast<EncoderKitHandle>(&handle); // must be overwritten
        std::uint32_t frames = 0;
        const EncoderKitStatus status =
            EncoderKit_Start(&handle, c.list.data(), static_cast<std::uint32_t>(c.list.size()), 0, &frames);
        EXPECT_EQ(status, c.status) << c.name;
        if (status == EncoderKitStatus_Success) {
            EXPECT_NE(handle, nullptr) << c.name;
            EXPECT_GT(frames, 0u) << c.name;
        } else {
            EXPECT_EQ(handle, nullptr) << c.name;
        }
        // Runs for refused starts too, where the handle is null and ending it still counts as
        // success.
        EXPECT_EQ(EncoderKit_End(handle), EncoderKitStatus_Success);
    }
}

// Each call has one wrong argument and is otherwise valid, so the status can be traced to that
// argument. In the third call it is the fourth parameter, which is 0 in each successful start
// here.
TEST(EncoderKit, MisuseIsRefused)
{
    const auto list = records(1);
    EncoderKitHandle handle = nullptr;
    std::uint32_t frames = 0;
    EXPECT_EQ(EncoderKit_Start(nullptr, list.data(), 1, 0, &frames), EncoderKitStatus_InvalidArgument);
    EXPECT_EQ(EncoderKit_Start(&handle, list.data(), 1, 0, nullptr), EncoderKitStatus_InvalidArgument);
    EXPECT_EQ(EncoderKit_Start(&handle, list.data(), 1, 1, &frames), EncoderKitStatus_InvalidArgument);
    EXPECT_EQ(EncoderKit_Start(&handle, nullptr, 1, 0, &frames), EncoderKitStatus_InvalidArgument);
    EXPECT_EQ(handle, nullptr);
    std::int16_t left = 1, right = 1;
    EXPECT_EQ(EncoderKit_GetSample(nullptr, &left, &right), EncoderKitStatus_InvalidArgument);
    EXPECT_EQ(EncoderKit_End(nullptr), EncoderKitStatus_Success);
}

TEST(EncoderKit, GivesExactlyTheFramesItCountedFramedBySilence)
{
    const auto list = records(3);
    EncoderKitHandle handle = nullptr;
    std::uint32_t frames = 0;
    ASSERT_EQ(EncoderKit_Start(&handle, list.data(), 3, 0, &frames), EncoderKitStatus_Success);
    const auto signal = readAll(handle, frames);

    std::int16_t left = 1, right = 1;
    // One call past the reported count is refused, and both outputs are set to silence. They start
    // at 1 so that the zeros must have been written.
    EXPECT_EQ(EncoderKit_GetSample(handle, &left, &right), EncoderKitStatus_InvalidArgument);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    EncoderKit_End(handle);

    // Limits are doubled because the signal holds two values per frame.
    for (std::size_t i = 0; i < 2 * signal::kLeadInFrames; ++i)
        ASSERT_EQ(signal[i], 0) << i;
    for (std::size_t i = signal.size() - 2 * signal::kLeadOutFrames; i < signal.size(); ++i)
        ASSERT_EQ(signal[i], 0) << i;

    // Reads the signal back with the decoder, so positions and contents are checked without fixing
    // the encoded values themselves.
    auto decoded = SignalDecoder::decode(std::span<const qint16>(signal));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ(decoded->front().firstFrame, signal::kLeadInFrames);
    // The end is exclusive: it is the first frame of the closing silence. The count is widened to
    // a signed type before the subtraction.
    EXPECT_EQ(decoded->front().endFrame, qint64{frames} - signal::kLeadOutFrames);
    ASSERT_EQ(decoded->front().records.size(), 3u);
    // The third record comes back exactly, including both extremes of the 16-bit range.
    EXPECT_EQ(decoded->front().records[2].samples, (std::vector<qint16>{1, -1, 32767, -32768}));
}

TEST(EncoderKit, BothByteOrdersGiveTheSameSignal)
{
    const std::vector<qint16> values = tarnwick::testing::noiseValues(600, 3);
    std::vector<std::uint8_t> little, big;
    for (qint16 v : values) {
        // Made unsigned so that the shift brings in zero bits. For example, -2 is 0xFFFE, stored
        // as FE FF in little-endian and FF FE in big-endian order.
        const auto u = static_cast<std::uint16_t>(v);
        little.insert(little.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8)});
        big.insert(big.end(), {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)});
    }
    std::vector<std::vector<std::int16_t>> signals;
    for (const auto &[bytes, order] : {std::pair{&little, EncoderKitEndian_Little}, std::pair{&big, EncoderKitEndian_Big}}) {
        // Slot, quality and rate are the same in both rounds, so a difference between the signals
        // could only come from the byte order.
        const EncoderKitData record{EncoderKitDataType_CompressedSample, bytes->data(), 17,
                                    static_cast<std::uint32_t>(bytes->size()), 12, EncoderKit_SampleRate,
                                    static_cast<Endian>(order)};
        EncoderKitHandle handle = nullptr;
        std::uint32_t frames = 0;
        ASSERT_EQ(EncoderKit_Start(&handle, &record, 1, 0, &frames), EncoderKitStatus_Success);
        signals.push_back(readAll(handle, frames));
        EncoderKit_End(handle);
    }
    // Both entries exist here, because a failed start ends the test inside the loop.
    EXPECT_EQ(signals[0], signals[1]);
}
