/*
 * Tests RegionRenderer::writeTemporaryWAV, which copies a range of a recording into a WAV file in
 * a new folder under the temporary directory. The tests read the copy back and check its format,
 * length and samples. They also check that failed calls leave no folder behind. The caller owns a
 * finished copy, so each test removes the folder after use. Tests that look at the temporary
 * directory itself point TMPDIR elsewhere for a while and put it back.
 */
#include "audio/regionrenderer.h"

#include "support/wavfactory.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

using namespace tarnwick::audio;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::readAudio;
using tarnwick::testing::writeAudio;

namespace {

class RegionRendererTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    // Deletes the folder around the file as well, since each rendering has one of its own.
    static void removeFolderOf(const QString &file) { QFileInfo(file).dir().removeRecursively(); }
    QTemporaryDir dir;
};

QStringList regionFolders()
{
    // Follows QDir::tempPath(), so the result depends on TMPDIR at the time of the call.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("region-*")}, QDir::Dirs);
}

} // namespace

TEST_F(RegionRendererTest, DepthTable)
{
    struct Case
    {
        const char *name;
        int format;
        // Uncompressed integer sources of up to 16 bits give 16-bit copies. All others here give
        // 24 bits: deeper integers, floats and compressed files, even a FLAC that holds 16 bits.
        int expectedSubtype;
    } cases[] = {
        {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_PCM_16},
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16},
        {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, SF_FORMAT_PCM_16},
        {"s16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_PCM_16},
        {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_PCM_24},
        {"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, SF_FORMAT_PCM_24},
        {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_PCM_24},
        {"s16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_PCM_24},
        {"v.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, SF_FORMAT_PCM_24},
    };
    for (const auto &c : cases) {
        const QString source = writeAudio(path(QString::fromUtf8(c.name)), 2000, AudioSpec{c.format, 2, 32000},
                                          [](qint64 f, int ch) { return ch ? 0.25f : float(f % 100) / 200.0f; });
        // 500 frames of two channels, so 1000 samples are expected below. The rate of 32,000 must
        // come through unchanged.
        auto rendered = RegionRenderer::writeTemporaryWAV(source, 100, 600);
        ASSERT_TRUE(rendered) << c.name << ": " << errorMessage(rendered.error()).toStdString();
        EXPECT_EQ(QFileInfo(*rendered).fileName(), QStringLiteral("region.wav"));
        EXPECT_TRUE(QFileInfo(*rendered).dir().dirName().startsWith(QStringLiteral("region-")));
        int channels = 0, rate = 0, format = 0;
        const auto samples = readAudio(*rendered, &channels, &rate, &format);
        EXPECT_EQ(format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV) << c.name;
        EXPECT_EQ(format & SF_FORMAT_SUBMASK, c.expectedSubtype) << c.name;
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(rate, 32000);
        EXPECT_EQ(samples.size(), 1000u) << c.name;
        removeFolderOf(*rendered);
    }
}

TEST_F(RegionRendererTest, RangeIsLimitedAndCopiedExactly)
{
    // Ten frames more than 65,536, so that the last two cases can end exactly there and one frame
    // beyond.
    const qint64 frames = 65536 + 10;
    const QString source = writeAudio(path(QStringLiteral("src.wav")), frames,
                                      AudioSpec{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100},
                                      [](qint64 f, int) { return float(f % 1000 - 500) / 1024.0f; });
    const auto original = readAudio(source);

    struct Case
    {
        qint64 start, end, expectedStart, expectedEnd;
    } cases[] = {
        {-50, 100, 0, 100},
        {frames - 5, frames + 100, frames - 5, frames},
        {frames - 1, frames + 1, frames - 1, frames},
        {0, 65536, 0, 65536},
        {0, 65537, 0, 65537},
    };
    for (const auto &c : cases) {
        auto rendered = RegionRenderer::writeTemporaryWAV(source, c.start, c.end);
        ASSERT_TRUE(rendered);
        const auto copy = readAudio(*rendered);
        // Checked before std::equal, which would otherwise walk past the end of `original` if the
        // copy were too long.
        ASSERT_EQ(qint64(copy.size()), c.expectedEnd - c.expectedStart);
        EXPECT_TRUE(std::equal(copy.begin(), copy.end(), original.begin() + c.expectedStart));
        removeFolderOf(*rendered);
    }
}

TEST_F(RegionRendererTest, FullScaleFloatDoesNotWrap)
{
    // Samples beyond full scale must be held at the limit. If they wrapped around, the positive
    // peaks would come out negative and the other way round.
    const QString source = writeAudio(path(QStringLiteral("hot.wav")), 10,
                                      AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100},
                                      [](qint64 f, int) { return f % 2 ? 1.5f : -1.5f; });
    auto rendered = RegionRenderer::writeTemporaryWAV(source, 0, 10);
    ASSERT_TRUE(rendered);
    const auto copy = readAudio(*rendered);
    // Odd frames were written as 1.5 and even ones as -1.5, so the signs must match those.
    EXPECT_GT(copy[1], 0.99f);
    EXPECT_LT(copy[0], -0.99f);
    removeFolderOf(*rendered);
}

TEST_F(RegionRendererTest, FailuresLeaveNothingBehind)
{
    // A private temporary directory: other tests make region folders at the same time.
    QTemporaryDir privateTemp;
    const QByteArray previousTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", privateTemp.path().toLocal8Bit());
    // Puts TMPDIR back when the test ends, also when an ASSERT returns early. An empty old value
    // is taken as unset, and the variable is removed.
    struct Restore
    {
        QByteArray value;
        ~Restore() { value.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", value); }
    } restore{previousTemp};
    // Makes sure that Qt really uses the private directory. Otherwise the folder lists below would
    // include those of other tests.
    ASSERT_EQ(QDir::tempPath(), QDir(privateTemp.path()).canonicalPath());

    const QString source = writeAudio(path(QStringLiteral("s.wav")), 100, AudioSpec{},
                                      [](qint64, int) { return 0.1f; });
    const auto before = regionFolders();
    // The source has 100 frames: the first range starts right at its end, the second is empty and
    // the third is reversed. All three must give the same error.
    for (auto [s, e] : {std::pair<qint64, qint64>{100, 200}, {50, 50}, {60, 10}}) {
        auto rendered = RegionRenderer::writeTemporaryWAV(source, s, e);
        ASSERT_FALSE(rendered);
        EXPECT_EQ(rendered.error(), AudioError(AudioAnalyzerError::emptyFile));
    }
    EXPECT_FALSE(RegionRenderer::writeTemporaryWAV(path(QStringLiteral("missing.wav")), 0, 10));
    // Covers the four failed calls above, both the empty ranges and the source that can't be
    // opened.
    EXPECT_EQ(regionFolders(), before);

    // The same range rendered twice must land in two folders, or removing one copy would take the
    // other with it.
    auto a = RegionRenderer::writeTemporaryWAV(source, 0, 10);
    auto b = RegionRenderer::writeTemporaryWAV(source, 0, 10);
    ASSERT_TRUE(a && b);
    EXPECT_NE(QFileInfo(*a).dir().path(), QFileInfo(*b).dir().path());
    removeFolderOf(*a);
    removeFolderOf(*b);
}

TEST_F(RegionRendererTest, MissingTemporaryDirectoryIsAnError)
{
    const QString source = writeAudio(path(QStringLiteral("s.wav")), 100, AudioSpec{},
                                      [](qint64, int) { return 0.1f; });
    const QByteArray previousTemp = qgetenv("TMPDIR");
    // Names a directory that was never created, so no region folder can be made inside it.
    qputenv("TMPDIR", dir.filePath(QStringLiteral("does-not-exist")).toLocal8Bit());
    auto rendered = RegionRenderer::writeTemporaryWAV(source, 0, 10);
    // Put back straight after the call, before an ASSERT can leave the test.
    previousTemp.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", previousTemp);
    ASSERT_FALSE(rendered);
    EXPECT_TRUE(std::holds_alternative<AudioFileError>(rendered.error()));
    // The renderer must not fall back on the current directory when the temporary one is missing.
    EXPECT_TRUE(QDir::current().entryList({QStringLiteral("region-*")}, QDir::Dirs).isEmpty());
}
