/*
 * Runs transfer items through SignalEncoder::encode and reads the signal back with SignalDecoder,
 * so that records are compared and not raw waveforms. One test instead hashes the raw signal
 * against stored digests, which catches changes that would still decode well. The writing tests
 * skip the encoder: they hand ready-made values to writeWAV and read the file back, or expect an
 * error. Results hold either a value or an error, so each is asserted before it is used.
 */
#include "transfer/signalencoder.h"

#include "transfer/encoderkit/signaldecoder.h"
#include "transfertesting.h"

#include "support/wavfactory.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <optional>

using namespace tarnwick;
using namespace tarnwick::transfer;
using tarnwick::transfer::encoderkit::DecodedRecord;
namespace SignalDecoder = tarnwick::transfer::encoderkit::SignalDecoder;

namespace {

// Slots wrap at 100, so a long list stays within slots 0 to 99 and tests the item count alone: the
// item at index 105 erases slot 5 again.
std::vector<TransferItem> erasures(int count)
{
    std::vector<TransferItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(TransferItem::erase(i % 100));
    return items;
}

} // namespace

TEST(SignalEncoder, ItemCountsAndSlotsAreCheckedWithTheirMessages)
{
    // The counts 109, 110 and 111 sit around the limit and give three outcomes: a signal, a
    // refusal from the device encoder and tooManyItems. The 109 erasures also show that a slot may
    // occur twice, as slots 0 to 8 do here.
    const struct
    {
        const char *name;
        std::vector<TransferItem> items;
        std::optional<SignalEncoderError> error; // none: encodes
        const char *message;
    } cases[] = {
        {"no items", {}, SignalEncoderError::empty(), "There's nothing to send."},
        {"109 items", erasures(109), std::nullopt, ""},
        {"110 items", erasures(110), SignalEncoderError::encoder(QStringLiteral("wrong number of items")),
         "The device encoder refused the data: wrong number of items."},
        {"111 items", erasures(111), SignalEncoderError::tooManyItems(),
         "At most 110 slots can be sent in one transfer."},
        {"slot 100", {TransferItem::sample(100, {1, 2, 3})},
         SignalEncoderError::encoder(QStringLiteral("slot number out of range")),
         "The device encoder refused the data: slot number out of range."},
        {"erase slot 100", {TransferItem::erase(100)},
         SignalEncoderError::encoder(QStringLiteral("slot number out of range")), nullptr},
        {"negative slot", {TransferItem::erase(-1)},
         SignalEncoderError::encoder(QStringLiteral("slot number out of range")), nullptr},
        {"slot beyond 32 bits", {TransferItem::erase(qint64{1} << 32)},
         SignalEncoderError::encoder(QStringLiteral("slot number out of range")), nullptr},
    };
    // One of the slots is 2^32, whose low 32 bits are zero: narrowed before the range check, it
    // would pass as slot 0.
    for (const auto &c : cases) {
        auto signal = SignalEncoder::encode(c.items, 16);
        if (!c.error) {
            ASSERT_TRUE(signal) << c.name << ": " << errorMessage(signal.error()).toStdString();
            auto decoded = SignalDecoder::decode(*signal);
            ASSERT_TRUE(decoded) << c.name;
            ASSERT_EQ(decoded->size(), 1u);
            EXPECT_EQ(tarnwick::testing::itemsOf(decoded->front()), c.items) << c.name;
            continue;
        }
        ASSERT_FALSE(signal) << c.name;
        EXPECT_EQ(signal.error(), *c.error) << c.name;
        // A null message leaves the text unchecked; those cases expect the same error as slot 100,
        // where the text is compared.
        if (c.message) {
            EXPECT_EQ(errorMessage(signal.error()), QString::fromUtf8(c.message)) << c.name;
        }
    }
}

TEST(SignalEncoder, QualityIsClampedInTheRecords)
{
    const std::vector<qint16> values = tarnwick::testing::noiseValues(300, 7);
    // Requests below 8 bits come out as 8 and those above 16 as 16, without an error; -3 shows
    // that a negative request is clamped as well.
    const struct
    {
        qint64 asked;
        int sent;
    } cases[] = {{4, 8}, {-3, 8}, {8, 8}, {12, 12}, {16, 16}, {20, 16}};
    for (const auto &c : cases) {
        auto signal = SignalEncoder::encode({TransferItem::sample(9, values)}, c.asked);
        ASSERT_TRUE(signal) << c.asked;
        auto decoded = SignalDecoder::decode(*signal);
        ASSERT_TRUE(decoded) << c.asked;
        const DecodedRecord &record = decoded->front().records.at(0);
        EXPECT_EQ(record.quality, c.sent) << c.asked;
        EXPECT_EQ(record.slot, 9);
        EXPECT_EQ(record.sampleRate, 31250);
        ASSERT_EQ(record.samples.size(), values.size());
        // The samples must match the source rounded at the clamped quality, so a request for 4
        // bits is compared with values reduced to 8.
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(record.samples[i], SignalDecoder::reducedValue(values[i], c.sent)) << c.asked << " at " << i;
    }
}

TEST(SignalEncoder, EraseRecordCarriesOnlyItsSlot)
{
    auto signal = SignalEncoder::encode({TransferItem::erase(5)}, 12);
    ASSERT_TRUE(signal);
    // Left and right values alternate, so a signal of whole frames has an even length.
    EXPECT_EQ(signal->size() % 2, 0u);
    auto decoded = SignalDecoder::decode(*signal);
    ASSERT_TRUE(decoded);
    // Comparing the whole record also shows that the numbers after the slot are zero and that no
    // samples come with it.
    const DecodedRecord expected{DecodedRecord::Kind::erase, 5, 0, 0, {}};
    EXPECT_EQ(decoded->front().records, std::vector<DecodedRecord>{expected});
}

// The signal of a few records at every quality, pinned: the encoder may be
// made faster, never different.
TEST(SignalEncoder, GivesTheSameSignalAsEver)
{
    // Full blocks, a part block, a single value and no values at all.
    const std::vector<TransferItem> items = {
        TransferItem::erase(3),
        TransferItem::sample(5, tarnwick::testing::noiseValues(700, 11)),
        TransferItem::sample(99, {-32768}),
        TransferItem::sample(0, {}),
        TransferItem::sample(42, tarnwick::testing::noiseValues(256, 7)),
    };
    // Entries follow the quality upward from kMinQuality, because the loop below picks them by
    // quality - kMinQuality: 12 bits takes index 4. A new lowest quality would need its digest put
    // in front.
    const char *const digests[] = {
        "1eebc9a2a8eaebea869ce3f60031ddb39ca10c871716c3f967139b2bc0b8205c", // 8 bits
        "23e767d65dad499ac0101dbe7d89764eda6fc088ff59427977d5e58d0011160f", // 9 bits
        "bbb45dab754adeb7b7860b0738ff433ed61ba20731be4249b25c677e20e6afee", // 10 bits
        "ae2d134e61d5c322306f24f221b823128071c2336e171047491d429e6aa4a167", // 11 bits
        "59ba19be31a5a8dd81ea9bbacda99f27f78a39d937a551e1a526bfbac877b427", // 12 bits
        "43fcf9c50cd04e79d4b4c9c0816523a442b8aa84c8dfdb28690cb92e30482d6a", // 13 bits
        "d7099d3e9395e19c2c345e345990f0180e23bec299c11dc7a59e1e71f345b52d", // 14 bits
        "2df5a307d000a575abc1cf3cd43c4e46e1c644a7c8154f87281299d720540d9b", // 15 bits
        "cb88931c8228f506409406d42c08f94fea705d5372ff8830a28123a299881da1", // 16 bits
    };
    for (int quality = SignalEncoder::kMinQuality; quality <= SignalEncoder::kMaxQuality; ++quality) {
        SCOPED_TRACE(quality);
        auto signal = SignalEncoder::encode(items, quality);
        ASSERT_TRUE(signal);
        // The hash covers the values as they lie in memory, two bytes each, so the digests depend
        // on the machine's byte order.
        const QByteArray bytes(reinterpret_cast<const char *>(signal->data()), qsizetype(signal->size() * 2));
        EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(),
                  digests[quality - SignalEncoder::kMinQuality]);
    }
}

TEST(SignalEncoder, WritesFramesAsSixteenBitStereoAt44100)
{
    QTemporaryDir dir;
    // The empty signal must still give a readable file, with two channels and zero frames.
    const struct
    {
        const char *name;
        std::vector<qint16> signal;
    } cases[] = {
        {"small.wav", {1, 2, 3, 4}},
        {"full-scale.wav", {32767, -32768, -32767, 0}},
        {"none.wav", {}},
    };
    for (const auto &c : cases) {
        const QString file = dir.filePath(QString::fromUtf8(c.name));
        ASSERT_TRUE(SignalEncoder::writeWAV(c.signal, file)) << c.name;
        int channels = 0, rate = 0, format = 0;
        const std::vector<float> read = tarnwick::testing::readAudio(file, &channels, &rate, &format);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(rate, 44100);
        EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        ASSERT_EQ(read.size(), c.signal.size()) << c.name;
        // Samples come back as floats scaled to ±1, so -32768 reads as -1.0. A 16-bit integer fits
        // a float exactly, which is why the comparison needs no tolerance.
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i] * 32768.0f, static_cast<float>(c.signal[i])) << c.name << " at " << i;
    }
}

TEST(SignalEncoder, UnwritablePlaceCarriesTheWritersMessage)
{
    auto written = SignalEncoder::writeWAV(std::vector<qint16>{1, 2}, QStringLiteral("/nonexistent-folder/part-1.wav"));
    ASSERT_FALSE(written);
    ASSERT_TRUE(std::holds_alternative<audio::AudioFileError>(written.error()));
    EXPECT_FALSE(audio::errorMessage(written.error()).isEmpty());
}
