/*
 * Sends items through the encoder and back through the decoder, over WAV files or directly in
 * memory, and checks that what returns is the input rounded to the chosen bit depth.
 * SignalDecoder::reducedValue supplies that expectation, so it has its own table of rounding
 * cases. Further tests join several signals, change gain and offset, or damage a good signal and
 * expect a matching kind of error. The damage is placed by frame offsets worked out from the
 * format constants, and a frame is two neighbouring values, left then right.
 */
#include "transfer/encoderkit/signaldecoder.h"
#include "transfer/encoderkit/signalformat.h"
#include "transfer/signalencoder.h"
#include "transfertesting.h"

#include "support/wavfactory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

using namespace tarnwick;
using namespace tarnwick::transfer;
using tarnwick::transfer::encoderkit::SignalDecoderError;
namespace SignalDecoder = tarnwick::transfer::encoderkit::SignalDecoder;
namespace format = tarnwick::transfer::encoderkit::signal;

namespace {

// Slot 99 is erased and then written, and the slots are out of order, so a decoder that sorted or
// merged records would fail the comparison.
std::vector<TransferItem> mixedItems()
{
    std::vector<qint16> extremes = {-32768, 32767, 0, -1, 1, -32767, 16384, -16385};
    std::vector<qint16> noise = tarnwick::testing::noiseValues(1000, 11);
    extremes.insert(extremes.end(), noise.begin(), noise.end());
    return {
        TransferItem::erase(3),
        TransferItem::sample(0, extremes),
        TransferItem::erase(99),
        TransferItem::sample(99, tarnwick::testing::noiseValues(700, 5)), // not a whole number of blocks
        TransferItem::sample(42, {}),
    };
}

// What the device should hold after receiving `items` at `quality` bits.
std::vector<TransferItem> reduced(std::vector<TransferItem> items, int quality)
{
    for (auto &item : items) {
        // An erasure holds no Sample, so get_if gives null and the item passes unchanged.
        if (auto *sample = std::get_if<TransferItem::Sample>(&item.kind)) {
            for (auto &v : sample->values)
                v = SignalDecoder::reducedValue(v, quality);
        }
    }
    return items;
}

class SignalRoundTripTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// Frames taken by the blocks that open a signal.
constexpr std::size_t kHeaderBlockFrames =
    format::kFramesPerByte * (format::kBlockHeaderBytes + format::kHeaderPayloadBytes + format::kBlockCrcBytes);
constexpr std::size_t kRecordBlockFrames =
    format::kFramesPerByte * (format::kBlockHeaderBytes + format::kRecordPayloadBytes + format::kBlockCrcBytes);
constexpr std::size_t kDataBlockHeaderFrames = format::kFramesPerByte * format::kBlockHeaderBytes;

} // namespace

TEST(SignalReduction, ValuesAreRoundedToTheirDepth)
{
    // The step is 256 at 8 bits and 16 at 12 bits, and a value halfway goes up: 128 gives 256 but
    // -128 gives 0. At the top, 32767 at 8 bits would round to 32768, which doesn't fit, so it
    // stops at 127 * 256 = 32512. At the bottom, -32768 is itself a whole step and stays.
    const struct
    {
        qint16 value;
        int quality;
        qint16 expected;
    } cases[] = {
        {12345, 16, 12345}, {-32768, 16, -32768}, {32767, 16, 32767}, // lossless
        {127, 8, 0},        {128, 8, 256},        {-128, 8, 0},        {-129, 8, -256},
        {32767, 8, 32512},  {-32768, 8, -32768},  {7, 12, 0},          {8, 12, 16},
        {32767, 12, 32752}, {-32761, 12, -32768},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SignalDecoder::reducedValue(c.value, c.quality), c.expected) << c.value << " at " << c.quality;
}

TEST_F(SignalRoundTripTest, ItemsComeBackThroughTheWAV)
{
    const std::vector<TransferItem> items = mixedItems();
    for (int quality : {16, 12, 8}) {
        auto signal = SignalEncoder::encode(items, quality);
        ASSERT_TRUE(signal) << quality;
        const QString file = path(QStringLiteral("part-%1.wav").arg(quality));
        ASSERT_TRUE(SignalEncoder::writeWAV(*signal, file));

        auto decoded = SignalDecoder::decodeWAV(file);
        ASSERT_TRUE(decoded) << quality << ": " << encoderkit::errorMessage(decoded.error()).toStdString();
        ASSERT_EQ(decoded->size(), 1u);
        const auto back = tarnwick::testing::itemsOf(decoded->front());
        EXPECT_EQ(back, reduced(items, quality)) << quality;
        // At 16 bits nothing may be lost, so the result is also compared with the untouched items,
        // independently of reducedValue.
        if (quality == 16) {
            EXPECT_EQ(back, items);
        }
        for (const auto &record : decoded->front().records) {
            if (record.kind == encoderkit::DecodedRecord::Kind::sample) {
                EXPECT_EQ(record.quality, quality);
            }
        }
    }
}

TEST_F(SignalRoundTripTest, SignalsJoinedWithSilenceDecodeInOrder)
{
    const std::vector<std::vector<TransferItem>> parts = {
        {TransferItem::erase(5), TransferItem::erase(20)},
        {TransferItem::sample(1, tarnwick::testing::noiseValues(513, 1))},
        {TransferItem::sample(2, tarnwick::testing::noiseValues(90, 2))},
    };
    std::vector<qint16> joined;
    std::vector<qint64> starts;
    for (const auto &items : parts) {
        auto signal = SignalEncoder::encode(items, 16);
        ASSERT_TRUE(signal);
        // The gap of 220,500 values is 110,250 frames, or 2.5 seconds; none goes before the first
        // signal.
        if (!joined.empty())
            joined.insert(joined.end(), 220500, 0);
        // Halving turns interleaved values into frames, and the lead-in is added because
        // firstFrame is counted from its end. This has to be worked out after the gap is appended
        // and before the signal is, or the start is off by either length.
        starts.push_back(static_cast<qint64>(joined.size() / 2) + format::kLeadInFrames);
        joined.insert(joined.end(), signal->begin(), signal->end());
    }
    const QString file = path(QStringLiteral("transfer.wav"));
    ASSERT_TRUE(SignalEncoder::writeWAV(joined, file));

    auto decoded = SignalDecoder::decodeWAV(file);
    ASSERT_TRUE(decoded) << encoderkit::errorMessage(decoded.error()).toStdString();
    ASSERT_EQ(decoded->size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(tarnwick::testing::itemsOf((*decoded)[i]), parts[i]) << i;
        EXPECT_EQ((*decoded)[i].firstFrame, starts[i]) << i;
    }
}

TEST_F(SignalRoundTripTest, GainAndOffsetAreCalibratedAway)
{
    const std::vector<TransferItem> items = mixedItems();
    auto signal = SignalEncoder::encode(items, 12);
    ASSERT_TRUE(signal);
    // A quieter playback with a little DC on the line, as a recording of it might give.
    std::vector<float> played(signal->size());
    // Even indexes are the left channel and get +0.01, odd ones the right and get -0.02, so one
    // shared offset wouldn't correct both. At a gain of 0.4 the peak stays near 0.42, well away
    // from clipping.
    for (std::size_t i = 0; i < played.size(); ++i)
        played[i] = 0.4f * static_cast<float>((*signal)[i]) / 32768.0f + (i % 2 == 0 ? 0.01f : -0.02f);
    auto decoded = SignalDecoder::decode(std::span<const float>(played));
    ASSERT_TRUE(decoded) << encoderkit::errorMessage(decoded.error()).toStdString();
    EXPECT_EQ(tarnwick::testing::itemsOf(decoded->front()), reduced(items, 12));
}

TEST_F(SignalRoundTripTest, DamageIsFoundAndPlaced)
{
    const std::vector<TransferItem> items = {TransferItem::erase(7), TransferItem::sample(8, tarnwick::testing::noiseValues(600, 9))};
    auto encoded = SignalEncoder::encode(items, 16);
    ASSERT_TRUE(encoded);
    const Signal good = *encoded;
    // The header block, the erase record and the sample record come first.
    const std::size_t eraseFrame = format::kPreambleFrames + kHeaderBlockFrames;
    // Each of the two items has one record block, and the sample's first data block follows the
    // second; skipping its header lands on the first payload frame.
    const std::size_t payloadFrame = eraseFrame + 2 * kRecordBlockFrames + kDataBlockHeaderFrames;

    // The lambdas take the signal by value, so each case damages its own copy and nothing adds up
    // from case to case.
    const struct
    {
        const char *name;
        std::function<Signal(Signal)> damage;
        SignalDecoderError::Kind kind;
    } cases[] = {
        {"silence", [](Signal s) { return Signal(s.size(), 0); }, SignalDecoderError::Kind::noSignal},
        {"a symbol changed in sample data",
         [&](Signal s) {
             s[2 * (payloadFrame + 40)] = static_cast<qint16>(-s[2 * (payloadFrame + 40)]);
             return s;
         },
         SignalDecoderError::Kind::badChecksum},
        {"cut short",
         [](Signal s) {
             // Clearing the lowest bit keeps the length even, so the cut falls between frames.
             s.resize(s.size() / 2 & ~std::size_t{1});
             return s;
         },
         SignalDecoderError::Kind::truncated},
        {"sync word missing",
         [](Signal s) {
             // The training tone before this stretch stays whole; from there to the end of the
             // preamble, the right channel becomes a copy of the left.
             for (std::size_t f = format::kLeadInFrames + format::kTrainingFrames; f < format::kPreambleFrames; ++f)
                 s[2 * f + 1] = s[2 * f];
             return s;
         },
         SignalDecoderError::Kind::noSync},
        {"training tone broken",
         [](Signal s) {
             // f is unsigned, so the subtraction can wrap below zero, and narrowing to 16 bits
             // brings it back to a value from -20000 to 19999.
             for (std::size_t f = format::kLeadInFrames + 200; f < format::kLeadInFrames + 600; ++f)
                 s[2 * f] = s[2 * f + 1] = static_cast<qint16>(f * 97 % 40000 - 20000);
             return s;
         },
         SignalDecoderError::Kind::badPreamble},
        {"a block left out",
         [&](Signal s) {
             // Exactly one whole block goes, so the blocks that remain are intact in themselves
             // and the loss shows in their sequence.
             const auto at = s.begin() + static_cast<std::ptrdiff_t>(2 * eraseFrame);
             s.erase(at, at + static_cast<std::ptrdiff_t>(2 * kRecordBlockFrames));
             return s;
         },
         SignalDecoderError::Kind::outOfSequence},
    };
    for (const auto &c : cases) {
        const Signal damaged = c.damage(good);
        auto decoded = SignalDecoder::decode(damaged);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.name << ": " << encoderkit::errorMessage(decoded.error()).toStdString();
    }
}

TEST_F(SignalRoundTripTest, OnlyStereoAt44100IsASignal)
{
    const QString mono = tarnwick::testing::writeAudio(path(QStringLiteral("mono.wav")), 100, tarnwick::testing::AudioSpec{},
                                                       [](qint64, int) { return 0.0f; });
    auto decoded = SignalDecoder::decodeWAV(mono);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), encoderkit::SignalDecodeError(SignalDecoderError{SignalDecoderError::Kind::wrongFormat, 0}));

    // A file that can't be opened gives the audio reader's error, not a decoder error; one variant
    // carries both types.
    auto missing = SignalDecoder::decodeWAV(path(QStringLiteral("missing.wav")));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<audio::AudioFileError>(missing.error()));
}
