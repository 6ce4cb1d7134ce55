/*
 * Checks a summary of an audio file that keeps one minimum and one maximum for each column of 256
 * frames. The tests build it from generated files, store it in and load it from a binary cache,
 * and resample its columns to a display width. Two further functions take an audio file's path
 * instead of a summary: one returns finer columns, the other finds the zero crossing nearest a
 * frame. Sample values are chosen so that a result shows which frames it came from, and the files
 * live in a temporary directory created for each test.
 */
#include "audio/sourceoverview.h"

#include "support/wavfactory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <limits>

using namespace tarnwick::audio;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::writeAudio;

namespace {

class SourceOverviewTest : public ::testing::Test
{
protected:
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
    // Float WAV keeps the samples unrounded, so the tests can compare results with the values they
    // wrote. Samples of several channels are interleaved.
    QString floatFile(const char *name, const std::vector<float> &samples, int channels = 1)
    {
        return writeAudio(path(name), samples, AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, 44100});
    }
    QTemporaryDir dir;
};

// Builds the 24-byte cache header by hand: 4 bytes of magic, a 4-byte column size, then 8 bytes
// each for frame count and column count, all little-endian. Nothing is checked here, so that tests
// can pass negative or huge counts.
QByteArray header(quint32 columnSize, qint64 frames, qint64 n)
{
    QByteArray bytes("VOSV");
    char buf[8];
    qToLittleEndian<quint32>(columnSize, buf);
    bytes.append(buf, 4);
    qToLittleEndian<qint64>(frames, buf);
    bytes.append(buf, 8);
    qToLittleEndian<qint64>(n, buf);
    bytes.append(buf, 8);
    return bytes;
}

} // namespace

TEST_F(SourceOverviewTest, BuildsOneColumnPer256Frames)
{
    // 256 frames fill one column exactly; the 257th frame has to open a second one.
    for (qint64 frames : {256, 257}) {
        std::vector<float> s(static_cast<size_t>(frames));
        for (qint64 i = 0; i < frames; ++i)
            s[static_cast<size_t>(i)] = (i == 10) ? -0.5f : (i == 256 ? 0.25f : 0.0f);
        auto ov = SourceOverview::build(floatFile("a.wav", s));
        ASSERT_TRUE(ov);
        EXPECT_EQ(ov->frameCount, frames);
        ASSERT_EQ(ov->mins.size(), frames == 256 ? 1u : 2u);
        EXPECT_FLOAT_EQ(ov->mins[0], -0.5f);
        EXPECT_FLOAT_EQ(ov->maxs[0], 0.0f);
        if (frames == 257) {
            // This column holds frame 256 alone, so both extremes are 0.25. Padding the short
            // column with zeros would pull the minimum down to 0.
            EXPECT_FLOAT_EQ(ov->mins[1], 0.25f);
            EXPECT_FLOAT_EQ(ov->maxs[1], 0.25f);
        }
    }
}

TEST_F(SourceOverviewTest, ColumnsSpanAllChannelsAndReadChunks)
{
    // 70,000 stereo frames cross the 65,536-frame read; columns stay aligned.
    const qint64 frames = 70000;
    // Channel 0 climbs from 0 to 255/256 within each column and channel 1 holds -k/1000 throughout
    // column k. The maximum must therefore come from one channel and the minimum from the other,
    // and a column shifted by even one frame would mix in a neighbour's values.
    auto file = writeAudio(path("st.wav"), frames, AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100},
                           [](qint64 f, int c) { return c == 0 ? float(f % 256) / 256.0f : -float(f / 256) / 1000.0f; });
    auto ov = SourceOverview::build(file);
    ASSERT_TRUE(ov);
    // Rounded up: 70,255 / 256 gives 274 columns, the last with only 112 frames.
    ASSERT_EQ(ov->mins.size(), size_t((frames + 255) / 256));
    for (size_t k = 0; k < ov->mins.size(); ++k) {
        EXPECT_FLOAT_EQ(ov->mins[k], -float(k) / 1000.0f) << k;
        // The last column stops at frame 69,999, where the ramp has reached 111/256 instead of
        // 255/256.
        const qint64 lastFrame = std::min<qint64>(frames - 1, qint64(k) * 256 + 255);
        EXPECT_FLOAT_EQ(ov->maxs[k], std::max(float(lastFrame % 256) / 256.0f, -float(k) / 1000.0f)) << k;
    }
}

TEST_F(SourceOverviewTest, EmptyFileAndMissingFile)
{
    // A readable file without frames is an analyzer error, while a file that cannot be opened
    // reports the other error type.
    auto empty = SourceOverview::build(floatFile("e.wav", {}));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), AudioError(AudioAnalyzerError::emptyFile));
    auto missing = SourceOverview::build(path("missing.wav"));
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<AudioFileError>(missing.error()));
}

TEST_F(SourceOverviewTest, CacheRoundTripIsByteExact)
{
    // Three columns match 600 frames: two full ones and one of 88 frames.
    SourceOverview ov{600, {-1.0f, -0.5f, 0.0f}, {1.0f, 0.5f, 0.25f}};
    const QString cache = path("x.overview");
    ASSERT_TRUE(ov.write(cache));
    QFile f(cache);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(bytes.size(), 24 + 8 * 3);
    EXPECT_EQ(bytes.left(24), header(256, 600, 3));
    // All minimums come first, at bytes 24 to 35, then all maximums from byte 36. These two reads
    // pick the second minimum and the third maximum.
    EXPECT_EQ(qFromLittleEndian<float>(bytes.constData() + 24 + 4), -0.5f);
    EXPECT_EQ(qFromLittleEndian<float>(bytes.constData() + 36 + 8), 0.25f);
    EXPECT_EQ(SourceOverview::read(cache), ov);
}

TEST_F(SourceOverviewTest, CacheRejections)
{
    // Four floats, the right body for two columns: two minimums and two maximums.
    const QByteArray body(16, '\0');
    // Each entry spoils one property of the data. In the overflow case the count is 2^61 - 1; at 8
    // bytes a column that is 2^64 - 8, beyond a signed 64-bit size, so the count has to be bounded
    // before it is multiplied.
    struct Case
    {
        const char *why;
        QByteArray bytes;
    } cases[] = {
        {"shorter than the header", QByteArray("VOSV", 4)},
        {"wrong magic", QByteArray("VOSW") + header(256, 4, 2).mid(4) + body},
        {"column size 512", header(512, 4, 2) + body},
        {"negative count", header(256, 4, -1)},
        {"overflowing count", header(256, 4, std::numeric_limits<qint64>::max() / 4) + body},
        {"one byte too many", header(256, 4, 2) + body + QByteArray(1, '\0')},
        {"one byte too few", header(256, 4, 2) + body.left(15)},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(SourceOverview::decode(c.bytes)) << c.why;
    EXPECT_FALSE(SourceOverview::read(path("none.overview")));

    // The stored frame count is taken as stored, even when it disagrees.
    auto accepted = SourceOverview::decode(header(256, 99999, 2) + body);
    // 99,999 frames would need 391 columns, yet the two stored ones are accepted: only the column
    // count has to agree with the data size.
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->frameCount, 99999);
    // Zero columns are valid, and the header alone is then the whole cache.
    EXPECT_EQ(SourceOverview::decode(header(256, 0, 0))->mins.size(), 0u);
}

TEST_F(SourceOverviewTest, ColumnsResample)
{
    SourceOverview ov{1024, {-0.1f, -0.2f, -0.3f, -0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}};
    // No display columns give an empty result, whereas an empty frame range still gives the
    // requested number of columns, filled with 0.
    EXPECT_TRUE(ov.columns(0, 1024, 0).mins.empty());
    EXPECT_EQ(ov.columns(0, 0, 3).mins, std::vector<float>(3, 0.0f));

    // Each display column covers 512 frames, thus two stored columns, and takes the wider
    // extremes: -0.1 and -0.2 give -0.2.
    auto two = ov.columns(0, 1024, 2);
    EXPECT_EQ(two.mins, (std::vector<float>{-0.2f, -0.4f}));
    EXPECT_EQ(two.maxs, (std::vector<float>{0.2f, 0.4f}));

    // More display columns than stored ones: each repeats a stored column.
    auto many = ov.columns(0, 1000, 2000);
    // A display column is only half a frame wide here. Rounding both of its ends down could leave
    // it without a stored column, which would show up as a 0.
    for (size_t i = 0; i < many.mins.size(); ++i) {
        EXPECT_NE(many.mins[i], 0.0f) << i;
        EXPECT_EQ(many.mins[i], -many.maxs[i]) << i;
    }
    EXPECT_EQ(many.maxs.front(), 0.1f);

    // Past the end of the recording, display columns stay 0.
    auto past = ov.columns(2048, 512, 2);
    EXPECT_EQ(past.mins, (std::vector<float>{0.0f, 0.0f}));
}

TEST_F(SourceOverviewTest, DetailColumns)
{
    std::vector<float> s(100);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = float(i) / 100.0f;
    const QString file = floatFile("d.wav", s);

    auto halves = SourceOverview::detailColumns(file, 0, 100, 2);
    ASSERT_TRUE(halves);
    EXPECT_FLOAT_EQ(halves->mins[0], 0.0f);
    EXPECT_FLOAT_EQ(halves->maxs[0], 0.49f);
    EXPECT_FLOAT_EQ(halves->mins[1], 0.50f);
    EXPECT_FLOAT_EQ(halves->maxs[1], 0.99f);

    // A range past the last frame succeeds with zeros; it is not an error.
    auto beyond = SourceOverview::detailColumns(file, 200, 300, 4);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->mins, std::vector<float>(4, 0.0f));

    EXPECT_TRUE(SourceOverview::detailColumns(file, 0, 100, 0)->mins.empty());

    // More display columns than frames: every column shows at least one frame.
    auto dense = SourceOverview::detailColumns(file, 10, 14, 8);
    ASSERT_TRUE(dense);
    // The end frame is exclusive, so four frames fill eight columns and each appears twice: column
    // 5 shows frame 12, and column 7 shows frame 13.
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(dense->mins[size_t(i)], float(10 + i / 2) / 100.0f) << i;

    EXPECT_FALSE(SourceOverview::detailColumns(path("missing.wav"), 0, 10, 2));
}

TEST_F(SourceOverviewTest, NearestZeroCrossing)
{
    // Rising crossing at 7 (3 before 10), falling crossing at 13 (3 after): the earlier wins.
    std::vector<float> s(30, 0.5f);
    for (int i = 0; i < 7; ++i)
        s[size_t(i)] = -0.5f;
    for (int i = 13; i < 30; ++i)
        s[size_t(i)] = -0.5f;
    const QString file = floatFile("z.wav", s);
    EXPECT_EQ(SourceOverview::nearestZeroCrossing(file, 10, 5), 7);
    // From 12 the falling crossing is one frame away and the rising one five, so distance decides
    // before the preference for the earlier one.
    EXPECT_EQ(SourceOverview::nearestZeroCrossing(file, 12, 5), 13);
    EXPECT_EQ(SourceOverview::nearestZeroCrossing(file, 10, 2), 10); // none in the window

    // Channels are summed: opposite channels cancel to exact zeros.
    const QString silent = floatFile("silent.wav", std::vector<float>(40, 0.0f));
    // Exact zeros count as crossings, so on silence the requested frame is its own answer. Frame 0
    // is the exception and moves to 1.
    EXPECT_EQ(SourceOverview::nearestZeroCrossing(silent, 20, 8), 20);
    EXPECT_EQ(SourceOverview::nearestZeroCrossing(silent, 0, 8), 1);

    // The function has no error result: a frame past the end or an unreadable file gives back the
    // frame that was passed in.
    EXPECT_EQ(SourceOverview::nearestZeroCrossing(silent, 500, 8), 500);
    EXPECT_EQ(SourceOverview::nearestZeroCrossing(path("missing.wav"), 5, 5), 5);

    std::vector<float> stereo;
    for (int i = 0; i < 20; ++i) {
        // The sum goes from -0.5 to 0.75 at frame 12. The second channel never changes sign, so
        // looking at it alone would find nothing.
        stereo.push_back(i < 12 ? -0.75f : 0.5f);
        stereo.push_back(0.25f);
    }
    EXPECT_EQ(SourceOverview::nearestZeroCrossing(floatFile("st.wav", stereo, 2), 9, 6), 12);
}
