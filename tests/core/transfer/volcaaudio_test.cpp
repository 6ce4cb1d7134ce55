/*
 * Checks the conversion of audio files into mono 16-bit values at 31,250 a second. VolcaAudio::pcm
 * converts one file, pcmOfAll does the same for many on a thread pool, and deviceValue is the last
 * step from float to integer. The file tests write WAV files into a temporary folder and judge the
 * results by measured level, length and pitch, by stored digests, or by agreement with a second
 * way of converting. The table of pinned files serves both the digest test and the pool test, so a
 * change to it touches both.
 */
#include "transfer/volcaaudio.h"

#include "support/printers.h"
#include "support/wavfactory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::transfer;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::writeAudio;

namespace {

// Float files keep values beyond ±1, which the clipping cases need; 16-bit files could not hold
// 1.5.
constexpr int kFloatWAV = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

class VolcaAudioTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

} // namespace

TEST(VolcaAudioValues, ConvertedValuesBecomeDeviceValues)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The value is scaled by 32767 and cut towards zero: 0.5 gives 16383.5 and so 16383, and -0.5
    // gives -16383. Input beyond ±1 stops at ±32767, so even -inf doesn't give -32768, and NaN
    // gives 32767. The float just below 1 gives 32766, which shows that nothing is rounded up.
    const struct
    {
        float x;
        qint16 expected;
    } cases[] = {
        {0.5f, 16383},   {-0.5f, -16383}, {1.0f, 32767},  {-1.0f, -32767},         {1.5f, 32767},
        {-1.5f, -32767}, {nan, 32767},    {inf, 32767},   {-inf, -32767},          {0.0f, 0},
        {-0.0f, 0},      {0.25f, 8191},   {-1e-6f, 0},    {0.99999994f, 32766},    {-0.99999994f, -32766},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VolcaAudio::deviceValue(c.x), c.expected) << "x = " << c.x;
}

TEST_F(VolcaAudioTest, ChannelsThatCancelGiveSilence)
{
    // The second channel is the exact negative of the first, so their sum is exactly zero in
    // floating point and the values below need no tolerance.
    const QString file = writeAudio(path("cancel.wav"), 4410, AudioSpec{kFloatWAV, 2, 44100}, [](qint64 f, int c) {
        const float v = 0.8f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(f) / 44100.0));
        return c == 0 ? v : -v;
    });
    auto values = VolcaAudio::pcm(file);
    ASSERT_TRUE(values) << errorMessage(values.error()).toStdString();
    EXPECT_NEAR(static_cast<double>(values->size()), 3125.0, 1.0);
    for (qint16 v : *values)
        ASSERT_EQ(v, 0);
}

TEST_F(VolcaAudioTest, OneSecondToneKeepsLengthPitchAndLevel)
{
    const QString file = writeAudio(path("tone.wav"), 44100, AudioSpec{kFloatWAV, 1, 44100}, [](qint64 f, int) {
        return 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(f) / 44100.0));
    });
    auto values = VolcaAudio::pcm(file);
    ASSERT_TRUE(values);
    EXPECT_NEAR(static_cast<double>(values->size()), 31250.0, 1.0);

    int peak = 0;
    int crossings = 0;
    // The first and last 1,000 values are left out because the resampling filter rings there.
    // Writing the bound as i + 1000 avoids subtracting from an unsigned size, which would wrap for
    // a short result.
    for (std::size_t i = 1000; i + 1000 < values->size(); ++i) {
        peak = std::max(peak, std::abs(int{(*values)[i]}));
        // Zero counts as positive here, so a value landing on zero doesn't add a second crossing.
        if (((*values)[i - 1] < 0) != ((*values)[i] < 0))
            ++crossings;
    }
    // Half of full scale is 0.5 * 32767, cut to 16383; the tolerance leaves room for filter ripple
    // and for values that miss the crest.
    EXPECT_NEAR(peak, 16383, 40);
    // 880 crossings a second, over the (31,250 - 2,000) / 31,250 of it measured.
    EXPECT_NEAR(crossings, 880.0 * 29250 / 31250, 3);
}

TEST_F(VolcaAudioTest, ChannelsAreMixedToTheirMeanAndClipped)
{
    // Expected levels are the channel mean times 32767, cut towards zero: 0.6, 0.3 and 0 average
    // 0.3, which gives 9830. The two clipping files are at 31,250 already and sit at the limit, so
    // they get no tolerance.
    const struct
    {
        const char *name;
        int rate;
        std::vector<float> frame; // one value per channel, held for the whole file
        qint16 expected;
        int tolerance;
    } cases[] = {
        {"over.wav", 31250, {1.5f}, 32767, 0},
        {"under.wav", 31250, {-1.5f}, -32767, 0},
        {"half.wav", 44100, {0.5f, 0.0f}, 8191, 2},
        {"three.wav", 48000, {0.6f, 0.3f, 0.0f}, 9830, 2},
    };
    for (const auto &c : cases) {
        const int channels = static_cast<int>(c.frame.size());
        // c.rate / 10 frames last a tenth of a second at each rate, which is why one expected
        // count of 3,125 fits all the cases.
        const QString file = writeAudio(path(c.name), c.rate / 10, AudioSpec{kFloatWAV, channels, c.rate},
                                        [&](qint64, int ch) { return c.frame[static_cast<std::size_t>(ch)]; });
        auto values = VolcaAudio::pcm(file);
        ASSERT_TRUE(values) << c.name;
        EXPECT_NEAR(static_cast<double>(values->size()), 3125.0, 1.0) << c.name;
        // The resampler's filter rings at the edges; the middle holds the level.
        for (std::size_t i = 500; i + 500 < values->size(); ++i)
            ASSERT_NEAR((*values)[i], c.expected, c.tolerance) << c.name << " at " << i;
    }
}

TEST_F(VolcaAudioTest, FileWithoutFramesHasNoAudio)
{
    // A readable file with zero frames must give an error, not an empty list of values.
    const QString file = writeAudio(path("empty.wav"), 0, AudioSpec{}, [](qint64, int) { return 0.0f; });
    auto values = VolcaAudio::pcm(file);
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error(), PcmError(audio::AudioAnalyzerError::emptyFile));
    EXPECT_EQ(errorMessage(values.error()), QStringLiteral("The file contains no audio."));
}

TEST_F(VolcaAudioTest, UnreadableFileCarriesTheReadersMessage)
{
    auto missing = VolcaAudio::pcm(path("missing.wav"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<audio::AudioFileError>(missing.error()));
    EXPECT_FALSE(errorMessage(missing.error()).isEmpty());
}

namespace {

// A file of values made from integers, so that its pin doesn't hang on the
// maths library.
QString integerFile(const QString &path, qint64 frames, int channels, int rate)
{
    // The remainder less 999 lies from -999 to 999, and dividing by 2048 is exact in a float, so
    // the samples stay within about ±0.49. The channel changes both step and start: frame 1 of
    // channel 1 gives 48 + 5 - 999 = -946.
    return writeAudio(path, frames, AudioSpec{SF_FORMAT_WAV | SF_FORMAT_PCM_16, channels, rate},
                      [](qint64 f, int c) { return float((f * (37 + 11 * c) + 5 * c) % 1999 - 999) / 2048.0f; });
}

std::string digest(const std::vector<qint16> &values)
{
    const QByteArray bytes(reinterpret_cast<const char *>(values.data()), qsizetype(values.size() * 2));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

struct PinnedFile
{
    const char *name;
    qint64 frames;
    int channels;
    int rate;
    // Frames times 31,250 / rate, to the nearest whole: 9,000 frames at 96 kHz make 2,929.7 and so
    // 2,930, and a single frame at 44.1 kHz makes 0.71 and so 1.
    std::size_t values;
    const char *digest; // SHA-256 of the values
};

// Rates down and up, several channels, lengths from one frame to more than
// one read block.
const PinnedFile kPinnedFiles[] = {
    {"one frame", 1, 1, 44100, 1,
     "38042ef62aeb9e09e3176389c18387341d1275ea75b8641c9caeacd236fb23f9"},
    {"two frames", 2, 2, 44100, 1,
     "da68068cf9ca7d0538da87ec5a4c61c2df779261eaf123b71f8690450e37a77d"},
    {"short, 44.1 kHz", 700, 1, 44100, 496,
     "3dfff2ce6661f467da22fcc9820a8222e09fd9de8265016576207ee64e5a49eb"},
    {"short, 48 kHz, stereo", 1234, 2, 48000, 803,
     "c2201e19e1a0f6a937eabdbbb81a9f95c9bbc2515f6ed721f468ada21be74502"},
    {"22.05 kHz, three channels", 5000, 3, 22050, 7086,
     "a6dca5c95076fe9683cfede415148848ff3b5f0509493b061c575b24c768e9d6"},
    {"8 kHz", 3001, 1, 8000, 11723,
     "48159451dbf7d71f09ab441fe567791c86ff2020d25924e66f233c4709d356bd"},
    {"96 kHz", 9000, 2, 96000, 2930,
     "41f6a2e8c46754450886990bf8caf2a07e43c5915ba2e552377217be2fdac550"},
    {"the device's rate", 4000, 1, 31250, 4000,
     "83f0e37c241d6cd4f51efd4dec5d929a52ce728bdbbb576ce2db2d6392fd3048"},
    {"longer than a read block", 70000, 1, 44100, 49603,
     "5a33dd3ba47255f6fa439988f87284deb3d713f239282bfb7ca0d5d061f3c448"},
};

} // namespace

// The conversion's values, pinned: it may be made faster, never different.
TEST_F(VolcaAudioTest, GivesTheSameValuesAsEver)
{
    for (const auto &c : kPinnedFiles) {
        SCOPED_TRACE(c.name);
        // One path is reused, so each file must be converted before the next round overwrites it.
        const auto values = VolcaAudio::pcm(integerFile(path("pinned.wav"), c.frames, c.channels, c.rate));
        ASSERT_TRUE(values) << errorMessage(values.error()).toStdString();
        EXPECT_EQ(values->size(), c.values);
        EXPECT_EQ(digest(*values), c.digest);
    }
}

// Converted together, files give each exactly what it gives alone: those
// of one rate and about one length share a converter, whatever their lengths
// and channels; failures stay with their own file.
TEST_F(VolcaAudioTest, FilesConvertedTogetherGiveWhatEachGivesAlone)
{
    std::vector<QString> files;
    for (const auto &c : kPinnedFiles)
        files.push_back(integerFile(path(c.name), c.frames, c.channels, c.rate));
    // The 44.1 kHz files run from 3 to 10,000 frames with one, two and three channels, so files of
    // one rate differ in both length and mixing; 9,000 and 9,001 differ by a single frame.
    const struct
    {
        qint64 frames;
        int channels;
        int rate;
    } together[] = {{10000, 1, 44100}, {9000, 2, 44100}, {9001, 1, 44100}, {5000, 3, 44100}, {3, 1, 44100},
                    {2500, 1, 48000}, {2600, 2, 48000}, {1, 1, 48000},      {12000, 1, 22050}};
    for (const auto &t : together)
        files.push_back(integerFile(
            dir.filePath(QStringLiteral("together-%1-%2-%3.wav").arg(t.frames).arg(t.channels).arg(t.rate)), t.frames,
            t.channels, t.rate));
    files.push_back(path("missing.wav"));
    files.push_back(writeAudio(path("empty.wav"), 0, AudioSpec{}, [](qint64, int) { return 0.0f; }));
    files.push_back(writeAudio(path("not audio.wav"), 0, AudioSpec{}, [](qint64, int) { return 0.0f; }));
    {
        // Opening for writing empties the WAV file made above. The inner scope then closes it, so
        // the text is on disk before the conversion reads it.
        QFile text(files.back());
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not audio at all");
    }

    // Different thread counts can change the order of work, but result i must belong to files[i]
    // in both rounds.
    for (const int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        const auto results = VolcaAudio::pcmOfAll(files, pool, [] { return false; });
        ASSERT_EQ(results.size(), files.size());
        for (std::size_t i = 0; i < files.size(); ++i) {
            SCOPED_TRACE(files[i].toStdString());
            // Results have two levels: the outer one is empty if the file wasn't dealt with, and
            // the inner one holds the values or that file's error. A file that fails must
            // therefore still fill the outer level.
            ASSERT_TRUE(results[i]);
            const auto alone = VolcaAudio::pcm(files[i]);
            ASSERT_EQ(results[i]->has_value(), alone.has_value());
            if (alone)
                EXPECT_TRUE(**results[i] == *alone);
            else
                EXPECT_EQ(errorMessage(results[i]->error()), errorMessage(alone.error()));
        }
    }

    // Stopped before it started: nothing is converted.
    QThreadPool pool;
    // The callback is the request to stop; returning true from the start leaves the outer level
    // empty.
    for (const auto &result : VolcaAudio::pcmOfAll(files, pool, [] { return true; }))
        EXPECT_FALSE(result);
}

namespace {

// The conversion as it was made in one pass: the whole file read and mixed,
// then one soxr call at very high quality into room for the expected length
// and 1,024 frames more.
std::vector<qint16> onePassValues(const QString &file)
{
    int channels = 0;
    int rate = 0;
    const std::vector<float> frames = tarnwick::testing::readAudio(file, &channels, &rate);
    std::vector<float> mono;
    // Samples are interleaved, so each step takes one frame, and the bound skips an incomplete one
    // at the end.
    for (std::size_t i = 0; i + std::size_t(channels) <= frames.size(); i += std::size_t(channels)) {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += frames[i + std::size_t(c)];
        mono.push_back(sum / static_cast<float>(channels));
    }
    std::vector<float> out(std::size_t(std::floor(double(mono.size()) * 31250.0 / rate)) + 1024);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    std::size_t produced = 0;
    // The first null drops the count of input used, and the last one takes soxr's default runtime
    // settings. A null return means success.
    const soxr_error_t error = soxr_oneshot(rate, 31250, 1, mono.data(), mono.size(), nullptr, out.data(),
                                            out.size(), &produced, &io, &quality, nullptr);
    EXPECT_EQ(error, nullptr);
    std::vector<qint16> values;
    // The buffer is larger than needed, so only its first `produced` entries are results.
    for (std::size_t i = 0; i < produced; ++i)
        values.push_back(VolcaAudio::deviceValue(out[i]));
    return values;
}

} // namespace

// Streamed block by block, a long file gives the one-pass values, each
// within one step of 16-bit.
TEST_F(VolcaAudioTest, ALongFileStreamsToTheOnePassValues)
{
    const struct
    {
        const char *name;
        int channels;
        int rate;
        qint64 frames;
    } cases[] = {
        {"stereo 44.1 kHz, 30 s", 2, 44100, 44100 * 30},
        {"mono 48 kHz, 7 s and a bit", 1, 48000, 48000 * 7 + 12345},
        {"three channels 22.05 kHz", 3, 22050, 22050 * 9 + 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The seed is fixed, but normal_distribution may give other numbers under another standard
        // library. That does no harm here, as both conversions read the same written file.
        std::mt19937 random(5);
        std::normal_distribution<float> noise(0.0f, 0.2f);
        const QString file = writeAudio(path("long.wav"), c.frames, AudioSpec{kFloatWAV, c.channels, c.rate},
                                        [&](qint64 f, int ch) {
                                            const double t = double(f) / c.rate;
                                            return float(0.5 * std::sin(2 * std::numbers::pi * (220.0 + 40 * ch) * t)) +
                                                   noise(random) * 0.3f;
                                        });
        const auto streamed = VolcaAudio::pcm(file);
        ASSERT_TRUE(streamed) << errorMessage(streamed.error()).toStdString();
        const std::vector<qint16> expected = onePassValues(file);
        ASSERT_EQ(streamed->size(), expected.size());
        int worst = 0;
        qint64 differing = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const int difference = std::abs(int((*streamed)[i]) - int(expected[i]));
            worst = std::max(worst, difference);
            differing += difference != 0;
        }
        // The cut towards zero can turn a tiny difference between floats into a whole step:
        // 100.0001 gives 100 and 99.9999 gives 99. Hence one step is allowed.
        EXPECT_LE(worst, 1);
        // Printed for information; it has no part in passing or failing.
        std::printf("[ pcm ] %s: %lld of %zu values differ, by at most %d\n", c.name, static_cast<long long>(differing),
                    expected.size(), worst);
    }
}
