/*
 * Writes small audio files with known sample values, has them analyzed, and compares the facts and
 * peaks that come back, or the error given instead. The signal is a function of frame and channel,
 * so the expected peaks can be worked out by hand. The second argument of analyze sets the number
 * of peaks, whatever the file's length.
 */
#include "audio/audioanalyzer.h"

#include "support/wavfactory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

using namespace tarnwick;
using namespace tarnwick::audio;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::writeAudio;

namespace {

class AudioAnalyzerTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

} // namespace

// A file that opens but holds no frames gives the analyzer's own error type, while a missing file
// gives the reader's.
TEST_F(AudioAnalyzerTest, ZeroFramesIsEmptyFile)
{
    const QString file = writeAudio(path("empty.wav"), 0, AudioSpec{}, [](qint64, int) { return 0.0f; });
    auto result = AudioAnalyzer::analyze(file, 160);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AudioError(AudioAnalyzerError::emptyFile));
    EXPECT_EQ(errorMessage(result.error()), QStringLiteral("The file contains no audio."));
}

TEST_F(AudioAnalyzerTest, MissingFileCarriesReaderMessage)
{
    auto result = AudioAnalyzer::analyze(path("nope.wav"), 160);
    ASSERT_FALSE(result);
    ASSERT_TRUE(std::holds_alternative<AudioFileError>(result.error()));
    EXPECT_FALSE(errorMessage(result.error()).isEmpty());
}

TEST_F(AudioAnalyzerTest, FactsOfAStereoFile)
{
    const AudioSpec spec{SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000};
    // A peak is the largest absolute value over both channels, so -0.75 on the right gives 0.75.
    // The duration is 480 / 48000 = 0.01 seconds.
    const QString file = writeAudio(path("s.wav"), 480, spec, [](qint64, int c) { return c == 0 ? 0.0f : -0.75f; });
    auto result = AudioAnalyzer::analyze(file, 4);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->frameCount, 480);
    EXPECT_EQ(result->channels, 2);
    EXPECT_DOUBLE_EQ(result->sampleRate, 48000.0);
    EXPECT_DOUBLE_EQ(result->duration, 0.01);
    ASSERT_EQ(result->peaks.size(), 4u);
    for (float p : result->peaks)
        EXPECT_NEAR(p, 0.75f, 1e-6); // the silent left channel does not hide the right
}

TEST_F(AudioAnalyzerTest, FewerFramesThanPeaksLeavesBucketsEmpty)
{
    const QString file = writeAudio(path("short.wav"), 100, AudioSpec{}, [](qint64, int) { return 0.5f; });
    auto result = AudioAnalyzer::analyze(file, 160);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->peaks.size(), 160u);
    int zeros = 0;
    for (qint64 k = 0; k < 160; ++k) {
        // Bucket k receives a frame exactly when some i satisfies i * 160 / 100 == k.
        bool hit = false;
        for (qint64 i = 0; i < 100; ++i)
            hit = hit || i * 160 / 100 == k;
        if (hit)
            EXPECT_NEAR(result->peaks[static_cast<size_t>(k)], 0.5f, 1e-4) << k;
        else
            EXPECT_EQ(result->peaks[static_cast<size_t>(k)], 0.0f) << k;
        zeros += result->peaks[static_cast<size_t>(k)] == 0.0f;
    }
    // Frames lie 1.6 buckets apart, so no two share one: frames 0, 1 and 2 land in buckets 0, 1
    // and 3, and bucket 2 stays empty. 100 frames fill 100 buckets, leaving 160 - 100 = 60.
    EXPECT_EQ(zeros, 60);
}

TEST_F(AudioAnalyzerTest, BucketsFollowTheFrameRule)
{
    // A single loud frame lands in bucket i * peakCount / length.
    for (qint64 loud : {0, 1, 299, 500, 65535, 65536, 70000 - 1}) {
        const QString file = writeAudio(path("b.wav"), 70000, AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100},
                                        [&](qint64 f, int) { return f == loud ? -0.9f : 0.0f; });
        auto result = AudioAnalyzer::analyze(file, 7);
        ASSERT_TRUE(result);
        for (qint64 k = 0; k < 7; ++k)
            EXPECT_FLOAT_EQ(result->peaks[static_cast<size_t>(k)], k == loud * 7 / 70000 ? 0.9f : 0.0f)
                << "loud " << loud << " bucket " << k;
    }
}

TEST_F(AudioAnalyzerTest, FloatBeyondFullScaleIsLimitedToOne)
{
    // Frames 0 to 31 go to bucket 0, the rest to bucket 1. 3.0 is cut to 1.0 while -0.25 gives
    // 0.25, so peaks are limited one by one and not scaled to the loudest.
    const QString file = writeAudio(path("hot.wav"), 64, AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100},
                                    [](qint64 f, int) { return f < 32 ? 3.0f : -0.25f; });
    auto result = AudioAnalyzer::analyze(file, 2);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->peaks[0], 1.0f);
    EXPECT_FLOAT_EQ(result->peaks[1], 0.25f);
}

TEST_F(AudioAnalyzerTest, ReadsOtherContainers)
{
    for (int format : {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
        const QString file = writeAudio(path(format == (SF_FORMAT_FLAC | SF_FORMAT_PCM_16) ? "x.flac" : "x.aiff"),
                                        1000, AudioSpec{format, 1, 22050}, [](qint64, int) { return 0.0f; });
        auto result = AudioAnalyzer::analyze(file, 10);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->frameCount, 1000);
        EXPECT_EQ(result->peaks, std::vector<float>(10, 0.0f));
    }
}
