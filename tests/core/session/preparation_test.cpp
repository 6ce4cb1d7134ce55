/*
 * Runs transfer preparations on small WAV files made on the spot and reads back what they wrote:
 * one WAV for each part and a joined file with pauses between the parts. The expected contents
 * come from the same inputs, as decoded items, as sample values or as stored digests. A
 * preparation runs on the calling thread here, so its result or error is at hand when the call
 * returns. Other tests follow who removes the output folder after a failure, a drop or a claim,
 * and check the erase labels and the test tone.
 */
#include "transfer/encoderkit/signaldecoder.h"
#include "transfer/signalencoder.h"
#include "transfer/testtone.h"
#include "transfer/transferpreparation.h"
#include "transfer/volcaaudio.h"

#include "core/transfer/transfertesting.h"
#include "support/printers.h"
#include "support/wavfactory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

using namespace tarnwick;
using namespace tarnwick::transfer;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::fileBytes;
using tarnwick::testing::readShorts;
using tarnwick::testing::ShortAudio;
using tarnwick::testing::writeAudio;
namespace SignalDecoder = tarnwick::transfer::encoderkit::SignalDecoder;

namespace {

// Points the temporary directory at a folder of the test's own, so that
// what a preparation leaves there can be counted.
class PreparationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no test runs without
        // both folders.
        ASSERT_TRUE(dir.isValid() && temp.isValid());
        // The environment belongs to the whole process, so the old value is kept for TearDown;
        // otherwise later tests would write into a folder that is already deleted.
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("TMPDIR", previousTemp); }

    // Writes a mono 440 Hz sine in 32-bit float at 44.1 kHz and returns its path. The level is the
    // amplitude, and a negative one flips the wave, so two samples made with different signs
    // differ in content as well as in length.
    QString sample(const QString &name, qint64 frames, float level)
    {
        return writeAudio(dir.filePath(name), frames, AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100},
                          [level](qint64 f, int) {
                              return level * float(std::sin(2 * std::numbers::pi * 440.0 * double(f) / 44100.0));
                          });
    }

    // Looks only at directories directly in the private temporary folder whose names have the
    // transfer prefix. A loose file left there would not be counted.
    QStringList transferFolders() const
    {
        return QDir(temp.path()).entryList({QStringLiteral("volca-transfer-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Holds the input files. Both folders are constructed before SetUp changes TMPDIR, so neither
    // lies inside the other.
    QTemporaryDir dir;
    QTemporaryDir temp;
    QByteArray previousTemp;
};

// Decodes a file, or records a failure and returns an empty list. ASSERT can't be used in a
// function that returns a value, so callers check the size of the result before they index it.
std::vector<encoderkit::DecodedSignal> decoded(const QString &path)
{
    // The underscore keeps the name apart from Qt's signals keyword, which is a macro.
    auto signals_ = SignalDecoder::decodeWAV(path);
    EXPECT_TRUE(signals_) << (signals_ ? "" : encoderkit::errorMessage(signals_.error()).toStdString());
    return signals_ ? *signals_ : std::vector<encoderkit::DecodedSignal>{};
}

// Applies the encoder's bit reduction to a copy of the values, giving what a decoded part should
// hold at that quality.
std::vector<qint16> reduced(std::vector<qint16> values, int quality)
{
    for (auto &v : values)
        v = SignalDecoder::reducedValue(v, quality);
    return values;
}

} // namespace

TEST(TransferSchedule, ErasesAreCutIntoRunsOfEightWithTheirLabels)
{
    const struct
    {
        // A run is cut by count, not by adjacency: 5 and 20 to 26 make eight slots and fill the
        // first run, so 40 goes into a second. The label names only the first and last slot of its
        // run, so "05–26" doesn't mean that slots 6 to 19 are erased.
        std::vector<int> erases;
        QStringList labels;
    } cases[] = {
        {{}, {}},
        {{7}, {QStringLiteral("Erase slot 07")}},
        {{5, 20, 21, 22, 23, 24, 25, 26, 40},
         {QStringLiteral("Erase slots 05–26"), QStringLiteral("Erase slot 40")}},
        {{0, 1}, {QStringLiteral("Erase slots 00–01")}},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {QStringLiteral("Erase slots 01–08"), QStringLiteral("Erase slots 09–16")}},
    };
    for (const auto &c : cases) {
        QStringList labels;
        std::size_t total = 0;
        for (const auto &run : TransferPreparation::eraseRuns(c.erases)) {
            EXPECT_LE(run.size(), 8u);
            total += run.size();
            labels << TransferPreparation::eraseLabel(run);
        }
        // The labels show only the ends of a run, so a slot lost or doubled in the middle would
        // show up here alone.
        EXPECT_EQ(total, c.erases.size());
        EXPECT_EQ(labels, c.labels);
    }
    EXPECT_EQ(TransferPreparation::sampleLabel(1, QStringLiteral("Kick 909")), QStringLiteral("Slot 01: Kick 909"));
    EXPECT_EQ(TransferPreparation::partFileName(12), QStringLiteral("part-12.wav"));
}

// Takes the same slots through three qualities. Nine erases give two parts and two samples give
// one each, so four parts are expected each time, erases first. Each part is checked by itself and
// then again as a piece of the joined file.
TEST_F(PreparationTest, EveryPartHoldsWhatItShouldAndTheJoinedFileHasThePauses)
{
    const QString kick = sample(QStringLiteral("kick.wav"), 900, 0.7f);
    const QString snare = sample(QStringLiteral("snare.wav"), 500, -0.4f);
    const std::vector<int> erases = {5, 20, 21, 22, 23, 24, 25, 26, 40};
    const std::vector<SampleEntry> entries = {{1, QStringLiteral("Kick"), kick}, {2, QStringLiteral("Snare"), snare}};

    for (const int quality : {16, 12, 8}) {
        SCOPED_TRACE(quality);
        auto prepared = TransferPreparation::run(erases, entries, quality, nullptr);
        ASSERT_TRUE(prepared) << errorMessage(prepared.error()).toStdString();

        const QFileInfo stream(prepared->streamURL);
        EXPECT_EQ(stream.fileName(), QStringLiteral("transfer.wav"));
        EXPECT_TRUE(stream.dir().dirName().startsWith(QStringLiteral("volca-transfer-")));
        // The prefix "volca-transfer-" is 15 characters long, so what remains is the folder's
        // UUID.
        const QString uuid = stream.dir().dirName().mid(15);
        EXPECT_EQ(uuid, uuid.toUpper());
        // fromString gives a null UUID for malformed text, so this checks the form of the name,
        // while the line before checks its upper case.
        EXPECT_FALSE(QUuid::fromString(uuid).isNull());
        EXPECT_EQ(prepared->preparedSlots, (std::vector<int>{1, 2}));
        EXPECT_EQ(prepared->preparedErases, erases);

        const QStringList labels = {QStringLiteral("Erase slots 05–26"), QStringLiteral("Erase slot 40"),
                                    QStringLiteral("Slot 01: Kick"), QStringLiteral("Slot 02: Snare")};
        // The expected samples start from the source files and go through the same conversion and
        // reduction as the send. Erase items carry no values, so they are the same at each
        // quality.
        const std::vector<std::vector<TransferItem>> expected = {
            {TransferItem::erase(5), TransferItem::erase(20), TransferItem::erase(21), TransferItem::erase(22),
             TransferItem::erase(23), TransferItem::erase(24), TransferItem::erase(25), TransferItem::erase(26)},
            {TransferItem::erase(40)},
            {TransferItem::sample(1, reduced(*VolcaAudio::pcm(kick), quality))},
            {TransferItem::sample(2, reduced(*VolcaAudio::pcm(snare), quality))},
        };
        // Must stop the test on a mismatch, because the loops below index four parts.
        ASSERT_EQ(prepared->parts.size(), 4u);
        std::vector<float> concatenated;
        double seconds = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const TransferPart &part = prepared->parts[i];
            EXPECT_EQ(part.label, labels[qsizetype(i)]);
            EXPECT_EQ(QFileInfo(part.url).fileName(), QStringLiteral("part-%1.wav").arg(i + 1));
            EXPECT_EQ(QFileInfo(part.url).dir(), stream.dir());
            const auto signals_ = decoded(part.url);
            ASSERT_EQ(signals_.size(), 1u);
            EXPECT_EQ(tarnwick::testing::itemsOf(signals_[0]), expected[i]) << "part " << i + 1;

            int channels = 0;
            int rate = 0;
            const auto frames = tarnwick::testing::readAudio(part.url, &channels, &rate);
            EXPECT_EQ(channels, 2);
            EXPECT_EQ(rate, 44100);
            // The values are interleaved stereo, so half their number is the frame count.
            EXPECT_DOUBLE_EQ(part.seconds, double(frames.size() / 2) / 44100.0);
            // The pause is 110250 frames, 2.5 s at 44.1 kHz, with two values a frame. It goes in
            // front of each part but the first, so the joined file neither begins nor ends with
            // one.
            if (i > 0)
                concatenated.insert(concatenated.end(), 2 * 110250, 0.0f);
            concatenated.insert(concatenated.end(), frames.begin(), frames.end());
            seconds += part.seconds + (i > 0 ? 2.5 : 0.0);
        }
        EXPECT_NE(prepared->parts[0].id, prepared->parts[1].id);

        // The joined file is the parts with exactly 2.5 s of silence between
        // them, none before the first or after the last.
        const auto joined = tarnwick::testing::readAudio(prepared->streamURL);
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print both long vectors.
        EXPECT_TRUE(joined == concatenated);
        EXPECT_DOUBLE_EQ(prepared->streamSeconds, double(joined.size() / 2) / 44100.0);
        // Adding up seconds part by part can round differently from one division of the total,
        // hence the tolerance.
        EXPECT_NEAR(prepared->streamSeconds, seconds, 1e-9);
        // Decoding the joined file as a whole shows that the pauses keep the signals apart: four
        // come out, in the order of the parts.
        const auto all = decoded(prepared->streamURL);
        ASSERT_EQ(all.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(tarnwick::testing::itemsOf(all[i]), expected[i]);
    }
    // Each of the three runs made a folder of its own, and a successful result leaves its folder
    // to the caller.
    EXPECT_EQ(transferFolders().size(), 3);
}

// Compares the joined file with one written in a single call from the same values. The case with
// one part has no pause at all; the one with three parts, an erase and two samples, has two.
TEST_F(PreparationTest, TheJoinedFileIsByteForByteTheWrittenPartsWithThePauses)
{
    const QString kick = sample(QStringLiteral("kick.wav"), 700, 0.6f);
    const QString snare = sample(QStringLiteral("snare.wav"), 300, -0.3f);
    const struct
    {
        const char *what;
        std::vector<int> erases;
        std::vector<SampleEntry> entries;
        std::size_t parts;
    } cases[] = {
        {"one part", {}, {{1, QStringLiteral("Kick"), kick}}, 1},
        {"three parts", {3}, {{1, QStringLiteral("Kick"), kick}, {2, QStringLiteral("Snare"), snare}}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto prepared = TransferPreparation::run(c.erases, c.entries, 16, nullptr);
        ASSERT_TRUE(prepared) << errorMessage(prepared.error()).toStdString();
        ASSERT_EQ(prepared->parts.size(), c.parts);

        // What libsndfile writes for the parts' values joined in memory.
        const QString expected = dir.filePath(QStringLiteral("expected.wav"));
        std::vector<qint16> joined;
        for (std::size_t i = 0; i < c.parts; ++i) {
            if (i > 0)
                joined.insert(joined.end(), std::size_t(2 * TransferPreparation::kPauseFrames), qint16(0));
            // Reads the parts back from disk as 16-bit values, so the comparison rests on what was
            // written, not on what the preparation held in memory.
            const auto values = readShorts(prepared->parts[i].url).values;
            joined.insert(joined.end(), values.begin(), values.end());
        }
        ASSERT_TRUE(SignalEncoder::writeWAV(joined, expected));
        EXPECT_TRUE(fileBytes(prepared->streamURL) == fileBytes(expected));

        // Equal bytes only show that two files agree. These checks pin the format itself: 16-bit
        // PCM, two channels, 44.1 kHz.
        const ShortAudio stream = readShorts(prepared->streamURL);
        EXPECT_TRUE(stream.values == joined);
        EXPECT_EQ(stream.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(stream.channels, 2);
        EXPECT_EQ(stream.sampleRate, 44100);
        EXPECT_EQ(stream.frames, qint64(joined.size() / 2));
        EXPECT_DOUBLE_EQ(prepared->streamSeconds, double(joined.size() / 2) / 44100.0);
        QDir(QFileInfo(prepared->streamURL).path()).removeRecursively();
    }
}

TEST_F(PreparationTest, FailuresLeaveNoFolderBehind)
{
    const QString kick = sample(QStringLiteral("kick.wav"), 400, 0.5f);
    const struct
    {
        const char *what;
        std::vector<int> erases;
        std::vector<SampleEntry> entries;
        // Left empty where the wording isn't pinned; the check below then asks only for some
        // message.
        QString message;
    } cases[] = {
        {"missing sample file", {3}, {{1, QStringLiteral("Gone"), dir.filePath(QStringLiteral("gone.wav"))}}, {}},
        {"empty sample file",
         {},
         {{1, QStringLiteral("Empty"), writeAudio(dir.filePath(QStringLiteral("empty.wav")), 0, AudioSpec{},
                                                  [](qint64, int) { return 0.0f; })}},
         QStringLiteral("The file contains no audio.")},
        // The encoder refuses the second part after the first was written.
        {"encoder refusal",
         {4},
         {{100, QStringLiteral("Kick"), kick}},
         QStringLiteral("The device encoder refused the data: slot number out of range.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto prepared = TransferPreparation::run(c.erases, c.entries, 16, nullptr);
        ASSERT_FALSE(prepared);
        const QString message = errorMessage(prepared.error());
        if (c.message.isEmpty())
            EXPECT_FALSE(message.isEmpty());
        else
            EXPECT_EQ(message, c.message);
        // Holds for a failure at any stage, including one that comes after a part was already on
        // disk. The names of leftover folders are printed.
        EXPECT_TRUE(transferFolders().isEmpty()) << transferFolders().join(QLatin1Char(' ')).toStdString();
    }
}

// A ticket settles who owns the folder: whichever of drop and claim comes first wins. The three
// blocks put the drop before the run, between the run and the claim, and after the claim.
TEST_F(PreparationTest, ADroppedPreparationLeavesNoFolderWhoeverNoticesFirst)
{
    const QString kick = sample(QStringLiteral("kick.wav"), 400, 0.5f);
    const std::vector<SampleEntry> entries = {{1, QStringLiteral("Kick"), kick}};

    // Dropped before the worker ran: it stops without writing anything.
    {
        auto ticket = std::make_shared<PreparationTicket>();
        ticket->drop();
        auto prepared = TransferPreparation::run({}, entries, 16, ticket);
        ASSERT_FALSE(prepared);
        // The error is a variant, so a cancelled run can be told from a real failure without
        // comparing messages.
        EXPECT_TRUE(std::holds_alternative<PreparationCancelled>(prepared.error()));
        EXPECT_FALSE(ticket->claim());
        EXPECT_TRUE(transferFolders().isEmpty());
    }
    // Dropped after the worker ended, before the session took the result.
    {
        auto ticket = std::make_shared<PreparationTicket>();
        auto prepared = TransferPreparation::run({}, entries, 16, ticket);
        ASSERT_TRUE(prepared);
        EXPECT_EQ(transferFolders().size(), 1);
        ticket->drop();
        // After the drop the claim must fail, as the folder is already gone and the result points
        // at deleted files.
        EXPECT_FALSE(ticket->claim());
        EXPECT_TRUE(transferFolders().isEmpty());
    }
    // Taken by the session: the folder is the session's, a later drop keeps it.
    {
        auto ticket = std::make_shared<PreparationTicket>();
        auto prepared = TransferPreparation::run({}, entries, 16, ticket);
        ASSERT_TRUE(prepared);
        EXPECT_TRUE(ticket->claim());
        ticket->drop();
        EXPECT_TRUE(QFileInfo::exists(prepared->streamURL));
        // Once claimed, the folder is no longer the ticket's to remove, so the test does it.
        QDir(QFileInfo(prepared->streamURL).path()).removeRecursively();
    }
}

// Every byte a preparation writes, pinned: the conversion, the encoder and
// the writers may be made faster, never different. The files hold values made
// from integers, so the pins don't hang on the maths library.
TEST_F(PreparationTest, WritesTheSameBytesAsEver)
{
    // The values run from -1000 to 1000: frame 55 gives 2035 % 2001 = 34, so -966. Dividing by
    // 4096, a power of two, is exact in float.
    const QString mono = writeAudio(dir.filePath(QStringLiteral("mono.wav")), 700, AudioSpec{},
                                    [](qint64 f, int) { return float((f * 37) % 2001 - 1000) / 4096.0f; });
    const QString stereo = writeAudio(dir.filePath(QStringLiteral("stereo.wav")), 500,
                                      AudioSpec{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000}, [](qint64 f, int c) {
                                          // A triangle wave of 400 steps, from -100 up to 100 and
                                          // back. The left channel moves 3 steps a frame and the
                                          // right 5, so the channels differ, and the rate of 48000
                                          // isn't that of the output.
                                          const qint64 t = (f * (c ? 5 : 3)) % 400;
                                          return float(t < 200 ? t - 100 : 300 - t) / 128.0f;
                                      });
    const std::vector<int> erases = {3, 9};
    const std::vector<SampleEntry> entries = {{1, QStringLiteral("Mono"), mono}, {2, QStringLiteral("Stereo"), stereo}};
    // Slots 3 and 9 fit in one run, so there are three parts and four digests. The first digest is
    // the same in all three cases because an erase part doesn't depend on the quality; the others
    // change with it.
    const struct
    {
        int quality;
        // SHA-256 of part-1.wav ... part-3.wav, then of transfer.wav.
        QStringList digests;
    } cases[] = {
        {16,
         {
             QStringLiteral("c93ecef5706dec1e4fd10091d378181191f94ca7fc4107c334dc8a8af9e57f5b"),
             QStringLiteral("e1d6124093a9fd0914c5941cfd587b5865fb22c121b27ed5c749b5d2eb231b42"),
             QStringLiteral("27b594add19cefbc637857943a4975ac9d7023cf168a8056cbe6c942e0676726"),
             QStringLiteral("f2fd0646cbbff0f2362b69693d1d30e706da3f2069e0df8ba558d9eb682e3d57"),
         }},
        {12,
         {
             QStringLiteral("c93ecef5706dec1e4fd10091d378181191f94ca7fc4107c334dc8a8af9e57f5b"),
             QStringLiteral("707b4503271dfc916dd03ceb679d9120c58c0b2b60a369a1090a1a3488684def"),
             QStringLiteral("9c6fc855f8460956dc4d34306f6db97ea8a60c989e87d31d9058fb7db664b5a5"),
             QStringLiteral("e4a94c10193f92b691aad11bc498ad6f84394183474e07477e24a194f347416d"),
         }},
        {8,
         {
             QStringLiteral("c93ecef5706dec1e4fd10091d378181191f94ca7fc4107c334dc8a8af9e57f5b"),
             QStringLiteral("83966d76d64956aba0c5deebc8111b0bf5e0db85f4fea37b560a815b3ee5f772"),
             QStringLiteral("f5ee63167848b0552e63b7e2e0c53aff7a4781e896a54c94c1da43aa1260c2cb"),
             QStringLiteral("5d1ac5df13ad96c074fdd6d01f6283fe258e39eb3ee28159ddd49f2c4ea9d61e"),
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.quality);
        auto prepared = TransferPreparation::run(erases, entries, c.quality, nullptr);
        ASSERT_TRUE(prepared) << errorMessage(prepared.error()).toStdString();
        QStringList digests;
        // The digests are collected in the order of the table, parts first and the joined file
        // last.
        for (const auto &part : prepared->parts)
            digests << QString::fromLatin1(QCryptographicHash::hash(fileBytes(part.url), QCryptographicHash::Sha256).toHex());
        digests << QString::fromLatin1(
            QCryptographicHash::hash(fileBytes(prepared->streamURL), QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(digests, c.digests);
        QDir(QFileInfo(prepared->streamURL).path()).removeRecursively();
    }
}

TEST(TestTone, FrequencyLengthLevelAndFades)
{
    const auto tone = TestTone::samples();
    // 0.8 s at 44100 frames a second is 35280 frames, with two equal channels.
    ASSERT_EQ(tone.size(), 2u * 35280u);
    float peak = 0;
    for (std::size_t i = 0; i < 35280; ++i) {
        ASSERT_EQ(tone[2 * i], tone[2 * i + 1]);
        const double t = double(i) / 44100.0;
        // The smallest of fade-out, fade-in and 1 applies. At 0.01 s the fade-in gives 0.5, so the
        // level is 0.06; at 0.775 s the fade-out gives 0.5 as well.
        const double envelope = 0.12 * std::min((0.8 - t) / 0.05, std::min(t / 0.02, 1.0));
        ASSERT_FLOAT_EQ(tone[2 * i], float(std::sin(2 * std::numbers::pi * 660.0 * t) * envelope)) << i;
        peak = std::max(peak, std::abs(tone[2 * i]));
    }
    EXPECT_NEAR(peak, 0.12f, 1e-4f);
    EXPECT_EQ(tone[0], 0.0f);
    // Faded in over 0.02 s (882 frames) and out over the last 0.05 s.
    auto level = [&](std::size_t from, std::size_t to) {
        // Reads the left channel only, as the loop above found both equal.
        float m = 0;
        for (std::size_t i = from; i < to; ++i)
            m = std::max(m, std::abs(tone[2 * i]));
        return m;
    };
    EXPECT_LT(level(0, 100), 0.12f * 100 / 882 + 1e-6f);
    // The fade-out is 2205 frames long. Frame 35180 has 100 of them left, so 101 leaves one frame
    // of margin.
    EXPECT_LT(level(35280 - 100, 35280), 0.12f * 101 / 2205 + 1e-6f);
    // 1,320 zero crossings a second.
    int crossings = 0;
    for (std::size_t i = 1; i < 35280; ++i)
        if ((tone[2 * (i - 1)] < 0) != (tone[2 * i] < 0))
            ++crossings;
    // 1320 crossings a second over 0.8 s make 1056. The tolerance covers the two ends, where a
    // crossing may or may not be counted.
    EXPECT_NEAR(crossings, 1056, 2);
    // At another rate the same tone, as long.
    EXPECT_EQ(TestTone::samples(48000).size(), 2u * 38400u);
}
