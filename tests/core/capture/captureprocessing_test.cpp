/*
 * Checks the steps that follow a recording, with no audio device involved: cutting the samples
 * down to the sound, reducing them to peaks, writing them to a WAV file and wording the errors.
 * Samples are built by hand as float vectors and compared with values worked out beforehand;
 * written files are read back and judged by format and content. The tests share no state and need
 * no order. The one that writes to the system's temporary folder deletes its file itself, the
 * others that write use a folder that goes with the test.
 */
#include "capture/captureerror.h"
#include "capture/captureprocessing.h"

#include "support/wavfactory.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::capture;

namespace {

void expectSamples(const std::vector<float> &actual, const std::vector<float> &expected, const char *what)
{
    // Checked first because the loop indexes both vectors by the expected size. A failed ASSERT
    // leaves only this helper, so the caller goes on to its next case.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << " at " << i;
}

} // namespace

TEST(CaptureProcessing, TrimTable)
{
    // At 1000 Hz: 3 samples of lead-in, 30 after the last loud one, a 5-sample fade.
    std::vector<float> quietBed(100, 0.05f);
    quietBed[10] = 0.5f;
    // Negative, so that trimming has to compare magnitudes: taken with its sign, this hit would be
    // missed and the cut would end at 10 + 30 = 40.
    quietBed[40] = -0.5f;
    // Kept are samples 10 - 3 = 7 up to, but not including, 40 + 30 = 70: 63 in all. The bed
    // around and between the hits stays, although it is below the threshold.
    std::vector<float> bedExpected(quietBed.begin() + 7, quietBed.begin() + 70);
    // The fade starts at full gain and ends at 1/5, not at zero: sample k of n is multiplied by (n
    // - k) / n.
    const float fade[] = {1.0f, 0.8f, 0.6f, 0.4f, 0.2f};
    for (int k = 0; k < 5; ++k)
        bedExpected[bedExpected.size() - 5 + static_cast<size_t>(k)] *= fade[k];

    std::vector<float> atEdges(20, 0.0f);
    atEdges[1] = 0.9f;
    atEdges[18] = 0.9f;
    std::vector<float> edgesExpected = atEdges; // nothing to cut: 1 - 3 < 0, 18 + 30 > 20
    // The fade takes the last 5 samples even if they are loud: the hit at 18 is the fourth of them
    // and drops to 0.9 * 0.4 = 0.36.
    for (int k = 0; k < 5; ++k)
        edgesExpected[15 + static_cast<size_t>(k)] *= fade[k];

    // No expected value means that trim returns nothing, which is not the same as an empty take.
    // In the first case the fade shrinks to the 3 samples there are, with gains 1, 2/3 and 1/3, so
    // the middle one becomes 0.5 * 2/3.
    struct Case
    {
        const char *name;
        std::vector<float> samples;
        double rate;
        float threshold;
        std::optional<std::vector<float>> expected;
    } cases[] = {
        {"single loud sample", {0.0f, 0.5f, 0.0f}, 1000, 0.1f, std::vector<float>{0.0f, 0.5f * 2 / 3, 0.0f}},
        {"quiet bed, two hits", quietBed, 1000, 0.1f, bedExpected},
        {"hits at both edges", atEdges, 1000, 0.1f, edgesExpected},
        {"nothing above", {0.05f, -0.09f, 0.0f}, 1000, 0.1f, std::nullopt},
        {"equal is not above", {0.1f, -0.1f}, 1000, 0.1f, std::nullopt},
        {"empty", {}, 48000, 0.01f, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto trimmed = CaptureProcessing::trim(c.samples, c.rate, c.threshold);
        ASSERT_EQ(trimmed.has_value(), c.expected.has_value()) << c.name;
        if (trimmed)
            expectSamples(*trimmed, *c.expected, c.name);
    }
}

TEST(CaptureProcessing, TrimLengthsAt48k)
{
    // 144 frames before, 1440 after, a 240-frame fade ending at 1/240.
    std::vector<float> samples(48000, 0.0f);
    std::fill(samples.begin() + 10000, samples.begin() + 20000, 0.5f);
    const auto trimmed = CaptureProcessing::trim(samples, 48000, 0.01f);
    ASSERT_TRUE(trimmed);
    // The last loud frame is 19999, so the take runs from 10000 - 144 = 9856 up to, but not
    // including, 19999 + 1440 = 21439. That leaves 1439 frames after the sound, not 1440.
    EXPECT_EQ(trimmed->size(), static_cast<size_t>(144 + 10000 + 1439));
    // Source frames 9999 and 10000, on either side of the start of the sound: a lead-in one frame
    // too long or too short fails one of the two checks.
    EXPECT_EQ((*trimmed)[143], 0.0f);
    EXPECT_EQ((*trimmed)[144], 0.5f);
}

TEST(CaptureProcessing, PeaksTable)
{
    // The expected values follow from putting sample i of n into bucket i * count / n, rounded
    // down, and keeping the largest magnitude there, capped at 1. With 3 samples and 5 buckets the
    // samples land in 0, 1 and 3, and the buckets without one stay 0. No samples give no buckets
    // at all, whatever the count.
    struct Case
    {
        const char *name;
        std::vector<float> samples;
        qint64 count;
        std::vector<float> expected;
    } cases[] = {
        {"two samples, four buckets", {0.5f, -2.0f}, 4, {0.5f, 0.0f, 1.0f, 0.0f}},
        {"empty", {}, 160, {}},
        {"pairs", {0.1f, -0.3f, 0.2f, 0.05f, -0.9f, 0.4f}, 3, {0.3f, 0.2f, 0.9f}},
        {"fewer samples than buckets", {0.1f, 0.2f, 0.3f}, 5, {0.1f, 0.2f, 0.0f, 0.3f, 0.0f}},
        {"one bucket", {0.1f, -0.7f, 0.2f}, 1, {0.7f}},
    };
    for (const auto &c : cases)
        expectSamples(CaptureProcessing::peaks(c.samples, c.count), c.expected, c.name);
}

TEST(CaptureProcessing, WritesMono24BitWavAtTheGivenRateWithClipping)
{
    QTemporaryDir dir;
    // 31250 is not a usual audio rate: the header has to carry the rate it was given, not a
    // standard one close to it.
    for (const double rate : {44100.0, 96000.0, 31250.0}) {
        const QString path = dir.filePath(QStringLiteral("take-%1.wav").arg(rate));
        const std::vector<float> samples = {0.0f, 0.25f, -0.5f, 1.5f, -1.5f, 0.999f};
        ASSERT_TRUE(CaptureProcessing::writeWAV(samples, rate, path));
        int channels = 0, readRate = 0, format = 0;
        const auto read = tarnwick::testing::readAudio(path, &channels, &readRate, &format);
        EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        EXPECT_EQ(channels, 1);
        EXPECT_EQ(readRate, static_cast<int>(rate));
        ASSERT_EQ(read.size(), samples.size());
        // One step of 24-bit audio, 1 / 2^23. The largest positive value is one step below 1.0, so
        // a clipped 1.5 cannot read back as exactly 1.0; full scale is therefore allowed two
        // steps.
        const float step = 1.0f / 8388608.0f;
        EXPECT_NEAR(read[1], 0.25f, step);
        EXPECT_NEAR(read[2], -0.5f, step);
        // Beyond full scale is clipped, never wrapped around.
        EXPECT_NEAR(read[3], 1.0f, 2 * step);
        EXPECT_NEAR(read[4], -1.0f, 2 * step);
        EXPECT_NEAR(read[5], 0.999f, step);
    }
}

TEST(CaptureProcessing, WriteFailures)
{
    const std::vector<float> samples(10, 0.1f);
    QTemporaryDir dir;

    const auto missingFolder = CaptureProcessing::writeWAV(samples, 48000, dir.filePath(QStringLiteral("no/take.wav")));
    ASSERT_FALSE(missingFolder);
    ASSERT_TRUE(std::holds_alternative<audio::AudioFileError>(missingFolder.error()));
    EXPECT_FALSE(audio::errorMessage(missingFolder.error()).isEmpty());

    // NaN needs a case of its own: it compares false with every number, so a plain test for rate
    // <= 0 would let it through. A refused rate must not leave even an empty file.
    for (const double rate : {0.0, -1.0, std::nan("")}) {
        const QString path = dir.filePath(QStringLiteral("bad-rate.wav"));
        const auto badRate = CaptureProcessing::writeWAV(samples, rate, path);
        ASSERT_FALSE(badRate) << rate;
        EXPECT_EQ(audio::errorMessage(badRate.error()), QStringLiteral("Couldn't allocate an audio buffer."));
        EXPECT_FALSE(QFileInfo::exists(path));
    }
}

TEST(CaptureProcessing, TemporaryTakeFile)
{
    const std::vector<float> samples(300, 0.5f);
    const auto path = CaptureProcessing::writeTemporaryWAV(samples, 48000);
    ASSERT_TRUE(path);
    const QFileInfo info(*path);
    EXPECT_EQ(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^capture-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.wav$"))
                    .match(info.fileName())
                    .hasMatch())
        << info.fileName().toStdString();
    EXPECT_EQ(tarnwick::testing::readAudio(*path).size(), samples.size());
    EXPECT_NE(*path, CaptureProcessing::newTemporaryTakePath());
    QFile::remove(*path);

    // A failed write returns no path to look for, so a leftover file can only show up as a
    // difference between the folder's listings before and after.
    const QStringList before = QDir(QDir::tempPath()).entryList({QStringLiteral("capture-*")});
    EXPECT_FALSE(CaptureProcessing::writeTemporaryWAV(samples, 0.0));
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({QStringLiteral("capture-*")}), before);
}

TEST(CaptureError, Messages)
{
    // The peak is rounded to the nearest whole dB, halves away from zero: -33.5 gives -34 and
    // -33.4 gives -33. A factor of 0.02 is about -33.98 dB, hence -34, and -0.4 must read 0, not
    // -0.
    struct Case
    {
        CaptureError error;
        const char *message;
    } cases[] = {
        {CaptureError::tooQuiet(-33.5f), "Only a very quiet signal came in (peak -34 dBFS). Turn up the Volca's volume "
                                         "or the interface gain and try again."},
        {CaptureError::tooQuiet(-33.4f), "Only a very quiet signal came in (peak -33 dBFS). Turn up the Volca's volume "
                                         "or the interface gain and try again."},
        {CaptureError::tooQuiet(20.0f * std::log10(0.02f)),
         "Only a very quiet signal came in (peak -34 dBFS). Turn up the Volca's volume or the interface gain and try "
         "again."},
        {CaptureError::tooQuiet(-0.4f), "Only a very quiet signal came in (peak 0 dBFS). Turn up the Volca's volume "
                                        "or the interface gain and try again."},
        {CaptureError::tooQuiet(-100.0f), "Only a very quiet signal came in (peak -100 dBFS). Turn up the Volca's "
                                          "volume or the interface gain and try again."},
        {CaptureError::noInput(), "The selected input has no channels. Check the audio interface."},
        {CaptureError::noSignal(), "No sound was detected. Check the cable, the Volca's volume and the input channel."},
        {CaptureError::nothingAfterTrim(), "The recording was silent after trimming."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.message(), QString::fromUtf8(c.message));
        // Wrapped as a start error, the same error must keep its wording.
        EXPECT_EQ(errorMessage(CaptureStartError{c.error}), QString::fromUtf8(c.message));
    }
    EXPECT_EQ(errorMessage(CaptureStartError{CaptureDeviceError{QStringLiteral("gone")}}), QStringLiteral("gone"));
}
