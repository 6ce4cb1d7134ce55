/*
 * Exercises the public functions of REXDecoder in a process that cannot load a REX library: the
 * supported extensions, the wording of errors, the refusal of info and render, and the writing of
 * temporary WAV files. The WAV tests build a Rendered item by hand, pass it to writeTemporaryWAV
 * and check the path that comes back; one of them also reads the audio again. The files land in
 * the system temporary directory, so a test has to delete the folder itself or run inside
 * PrivateTempPath.
 */
#include "audio/rex/rexdecoder.h"

#include "support/wavfactory.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

using namespace tarnwick::audio;
using tarnwick::testing::readAudio;

namespace {

// Points the temporary directory at a fresh folder of its own while alive, so
// that what a test leaves there is not mixed with other tests running at once.
class PrivateTempPath
{
public:
    PrivateTempPath()
        : m_previous(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(m_dir.path()));
    }
    // The body runs before m_dir is destroyed, so TMPDIR stops naming the folder before the folder
    // is removed.
    ~PrivateTempPath() { qputenv("TMPDIR", m_previous); }
    PrivateTempPath(const PrivateTempPath &) = delete;
    PrivateTempPath &operator=(const PrivateTempPath &) = delete;

    QStringList entries() const
    {
        // Hidden entries are listed too, so a leftover dot file would count; without "." and ".."
        // an empty folder gives an empty list.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    // Declared before m_previous and so created first, while TMPDIR still has its old value; the
    // constructor body redirects the variable only afterwards.
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

void removeFolderOf(const QString &file)
{
    // Deletes the whole parent folder, so pass only files that have a folder to themselves, as
    // those from writeTemporaryWAV do.
    QFileInfo(file).dir().removeRecursively();
}

} // namespace

TEST(REXDecoder, Extensions)
{
    // Compared as sets: the order is free, but a missing or an extra extension fails.
    EXPECT_EQ(REXDecoder::extensions(), (QSet<QString>{QStringLiteral("rx2"), QStringLiteral("rex"),
                                                       QStringLiteral("rcy")}));
}

TEST(REXDecoder, ErrorMessages)
{
    using REXDecoder::DecodeError;
    // Codes 105 to 108 have sentences of their own. The other codes here share one sentence that
    // shows the number, including negative ones and the largest 32-bit value.
    struct Case
    {
        DecodeError error;
        const char *message;
    } cases[] = {
        {DecodeError::unavailable(), "REX support isn't installed in this build of the app."},
        {DecodeError::rex(105), "Not enough memory to open the REX file."},
        {DecodeError::rex(106), "The REX file is damaged."},
        {DecodeError::rex(107), "The REX file was made by a newer version of ReCycle."},
        {DecodeError::rex(108), "The REX file has no loop length set."},
        {DecodeError::rex(1), "The REX library reported error 1."},
        {DecodeError::rex(101), "The REX library reported error 101."},
        {DecodeError::rex(104), "The REX library reported error 104."},
        {DecodeError::rex(200), "The REX library reported error 200."},
        {DecodeError::rex(-3), "The REX library reported error -3."},
        {DecodeError::rex(2147483647), "The REX library reported error 2147483647."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(REXDecoder::errorMessage(c.error), QString::fromUtf8(c.message));
        // The same error wrapped in the wider Error type must give the same text as the bare
        // DecodeError.
        EXPECT_EQ(REXDecoder::errorMessage(REXDecoder::Error(c.error)), QString::fromUtf8(c.message));
    }
    // The text carried by an AudioFileError comes through unchanged.
    EXPECT_EQ(REXDecoder::errorMessage(REXDecoder::Error(AudioFileError{QStringLiteral("disk gone")})),
              QStringLiteral("disk gone"));
}

// This process has no REX library: the build tree holds none.
TEST(REXDecoder, UnavailableWithoutLibrary)
{
    EXPECT_FALSE(REXDecoder::isAvailable());
    // Asked again because a repeated query must not change the answer.
    EXPECT_FALSE(REXDecoder::isAvailable());
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("loop.rx2"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("anything");
    file.close();
    // One file exists and the other does not, yet both must report the missing library, not a
    // problem with the file.
    for (const QString &path : {existing, dir.filePath(QStringLiteral("missing.rx2"))}) {
        auto info = REXDecoder::info(path);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error(), REXDecoder::Error(REXDecoder::DecodeError::unavailable()));
        EXPECT_EQ(REXDecoder::errorMessage(info.error()),
                  QStringLiteral("REX support isn't installed in this build of the app."));
        for (auto [loop, slices] : {std::pair{true, false}, {false, true}, {true, true}, {false, false}}) {
            auto rendered = REXDecoder::render(path, loop, slices);
            ASSERT_FALSE(rendered);
            EXPECT_EQ(rendered.error(), REXDecoder::Error(REXDecoder::DecodeError::unavailable()));
        }
    }
}

TEST(REXDecoderWAV, WritesTwentyFourBitFiles)
{
    for (int channelCount : {1, 2}) {
        REXDecoder::Rendered item{QStringLiteral("Loop"), 48000, {}};
        for (int c = 0; c < channelCount; ++c) {
            std::vector<float> channel(300);
            // The first channel climbs from 0 to 299/300 and the second mirrors it below zero, so
            // swapped or wrongly interleaved channels would show.
            for (size_t f = 0; f < channel.size(); ++f)
                channel[f] = (c ? -1.0f : 1.0f) * float(f) / 300.0f;
            item.channels.push_back(channel);
        }
        auto written = REXDecoder::writeTemporaryWAV(item);
        ASSERT_TRUE(written) << errorMessage(written.error()).toStdString();
        EXPECT_EQ(QFileInfo(*written).fileName(), QStringLiteral("Loop.wav"));
        EXPECT_TRUE(QFileInfo(*written).dir().dirName().startsWith(QStringLiteral("rex-")));
        int channels = 0, rate = 0, format = 0;
        const auto samples = readAudio(*written, &channels, &rate, &format);
        EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
        EXPECT_EQ(channels, channelCount);
        EXPECT_EQ(rate, 48000);
        ASSERT_EQ(samples.size(), size_t(300 * channelCount));
        // Samples come back interleaved: in stereo, frame 10 of channel 1 is at index 10 * 2 + 1 =
        // 21. One 24-bit step is about 1.2e-7, so the tolerance of 1e-6 leaves room for rounding.
        for (size_t f = 0; f < 300; ++f)
            for (int c = 0; c < channelCount; ++c)
                EXPECT_NEAR(samples[f * size_t(channelCount) + size_t(c)], item.channels[size_t(c)][f], 1e-6);
        removeFolderOf(*written);
    }
}

TEST(REXDecoderWAV, FileNamesAndFolders)
{
    // Slashes and colons become dashes, and spaces and dots at the ends go. "../../escape" turns
    // into "..-..-escape" and then loses its leading dots, giving "-..-escape". A name with
    // nothing left becomes "Sample".
    struct Case
    {
        const char *name;
        const char *fileName;
    } cases[] = {
        {"Drum/Loop: 1", "Drum-Loop- 1.wav"},
        {"  Break 02 slice 03  ", "Break 02 slice 03.wav"},
        {"...", "Sample.wav"},
        {"  ..  ", "Sample.wav"},
        {"", "Sample.wav"},
        {"../../escape", "-..-escape.wav"},
    };
    QStringList folders;
    for (const auto &c : cases) {
        REXDecoder::Rendered item{QString::fromUtf8(c.name), 44100, {std::vector<float>(10, 0.5f)}};
        auto written = REXDecoder::writeTemporaryWAV(item);
        ASSERT_TRUE(written) << c.name;
        EXPECT_EQ(QFileInfo(*written).fileName(), QString::fromUtf8(c.fileName));
        EXPECT_EQ(QFileInfo(*written).dir().dirName().size(), 4 + 36);
        // Raising the whole name to upper case and putting the prefix back must change nothing, so
        // no lower-case letter may follow "rex-".
        EXPECT_EQ(QFileInfo(*written).dir().dirName(), QFileInfo(*written).dir().dirName().toUpper().replace(
                                                          QStringLiteral("REX-"), QStringLiteral("rex-")));
        // The new folder must sit directly in the temporary directory, even for the name that
        // tries to climb out of it.
        EXPECT_EQ(QFileInfo(QFileInfo(*written).dir().path()).dir(), QDir(QDir::tempPath()));
        folders.append(QFileInfo(*written).dir().path());
    }
    // Three of the names end up as "Sample.wav", so they can only coexist if each call makes a
    // folder of its own.
    folders.removeDuplicates();
    EXPECT_EQ(folders.size(), qsizetype(std::size(cases)));
    for (const QString &folder : folders)
        QDir(folder).removeRecursively();
}

TEST(REXDecoderWAV, RefusalsLeaveNothingBehind)
{
    // Must come before the first write, since it decides where the temporary folders appear.
    PrivateTempPath temp;
    struct Case
    {
        const char *what;
        REXDecoder::Rendered item;
    } cases[] = {
        {"no channels", {QStringLiteral("a"), 44100, {}}},
        {"no frames", {QStringLiteral("a"), 44100, {{}}}},
        {"no frames, stereo", {QStringLiteral("a"), 44100, {{}, {0.1f}}}},
        {"ragged channels", {QStringLiteral("a"), 44100, {{0.1f, 0.2f}, {0.1f}}}},
        {"no sample rate", {QStringLiteral("a"), 0, {{0.1f}}}},
        {"negative sample rate", {QStringLiteral("a"), -44100, {{0.1f}}}},
    };
    for (const auto &c : cases) {
        auto written = REXDecoder::writeTemporaryWAV(c.item);
        ASSERT_FALSE(written) << c.what;
        EXPECT_EQ(written.error(), AudioError(AudioAnalyzerError::emptyFile)) << c.what;
    }

    // A file the system cannot create (its name is too long) fails after the
    // folder was made; the folder goes with it.
    REXDecoder::Rendered tooLong{QString(300, QLatin1Char('x')), 44100, {{0.1f, 0.2f}}};
    auto written = REXDecoder::writeTemporaryWAV(tooLong);
    ASSERT_FALSE(written);
    EXPECT_TRUE(std::holds_alternative<AudioFileError>(written.error()));
    // This also covers the refused items above, which ran with the same temporary directory.
    EXPECT_EQ(temp.entries(), QStringList{});

    // The same item with a name the system accepts is written there.
    tooLong.name = QStringLiteral("fine");
    auto fine = REXDecoder::writeTemporaryWAV(tooLong);
    ASSERT_TRUE(fine);
    EXPECT_EQ(temp.entries().size(), 1);
    EXPECT_TRUE(temp.entries().front().startsWith(QStringLiteral("rex-")));
}
