/*
 * Exercises the steps behind exporting and importing a set: recognising audio by extension,
 * shortening names, checking relative paths, walking a folder, converting to WAV and gathering the
 * files of an export. Inputs are real files in temporary directories, made by touch where only the
 * name matters and by writeAudio where the sound does. Conversion and payload tests run under a
 * fixture that points TMPDIR at a private directory, so the search for leftovers sees that test's
 * files alone. A payload maps relative paths to bytes and includes the manifest.
 */
#include "archive/setarchive.h"

#include "support/printers.h"
#include "support/wavfactory.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::archive;

namespace {

// Makes the parent folders as well. The default content is one byte and not audio, which is enough
// because the folder walk goes by name. A failed ASSERT returns from this helper only; the calling
// test goes on.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives empty bytes when the file can't be opened.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The phase shifts with the channel, so swapped channels would show in a comparison, and a peak of
// 0.5 stays clear of clipping.
float tone(qint64 frame, int channel)
{
    return 0.5f * std::sin(float(frame) * 0.05f + float(channel));
}

// The names in the temporary folder that an export conversion would leave.
QStringList exportLeftovers()
{
    // On Unix, QDir::tempPath() follows TMPDIR, so under PrivateTemp this looks in the test's own
    // directory.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("export-*.wav")}, QDir::Files);
}

// The fixed date makes each call encode to the same bytes, so a test can compare a payload's
// manifest with a second encoding.
SetManifest emptyManifest()
{
    SetManifest manifest;
    manifest.name = QStringLiteral("Set");
    manifest.exported = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    return manifest;
}

// Conversions use the temporary directory; a private one keeps the leftover
// check to this test's own files.
class PrivateTemp : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // Saved before it is overwritten, so TearDown can put it back for the tests that follow in
        // the same process.
        m_previous = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }
    void TearDown() override
    {
        // qgetenv gives an empty array for a variable that isn't set, so an empty value is
        // restored by unsetting it.
        if (m_previous.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_previous);
    }

    // A member, so the directory outlives TearDown and exists for as long as TMPDIR names it.
    QTemporaryDir m_temp;
    QByteArray m_previous;
};

} // namespace

TEST(SetArchive, AudioExtensions)
{
    EXPECT_EQ(SetArchive::audioExtensions.size(), 12u);
    // Case doesn't matter. Leaving out the repeated "WAV", these are 12 different extensions, so
    // the loop covers the whole list.
    for (const char *yes : {"wav", "WAV", "Wave", "aif", "aiff", "aifc", "caf", "mp3", "m4a", "flac", "ncw", "rx2",
                            "REX"})
        EXPECT_TRUE(SetArchive::isAudioExtension(QString::fromLatin1(yes))) << yes;
    for (const char *no : {"rcy", "txt", "", "json", "ogg"})
        EXPECT_FALSE(SetArchive::isAudioExtension(QString::fromLatin1(no))) << no;
}

TEST(SetArchive, FittedNameCutsAtCharacterBoundaries)
{
    EXPECT_EQ(SetArchive::fittedName(QStringLiteral("Kick"), SetArchive::kSuffixReserveBytes),
              QStringLiteral("Kick"));

    // The limit is 255 bytes less the reserve: with 16 held back, 300 letters are cut to 239.
    const QString ascii(300, QLatin1Char('a'));
    EXPECT_EQ(SetArchive::fittedName(ascii, 16).size(), 255 - 16);

    // "é" as e + combining accent (3 bytes) and an emoji outside the BMP (4
    // bytes, a surrogate pair): the cut never splits either.
    QString mixed;
    // Each round adds 3 + 4 = 7 bytes, 420 in all. Of the 239 allowed, 34 whole rounds take 238,
    // and the one byte left would fit a bare "e" without its accent.
    for (int i = 0; i < 60; ++i)
        mixed += QStringLiteral("e\u0301") + QString::fromUtf8("\xF0\x9F\xA5\x81");
    const QString fitted = SetArchive::fittedName(mixed, 16);
    EXPECT_LE(fitted.toUtf8().size(), 255 - 16);
    // The cut may waste less than one round, so a result that is much too short fails as well.
    EXPECT_GT(fitted.toUtf8().size(), 255 - 16 - 7);
    EXPECT_TRUE(mixed.startsWith(fitted));
    EXPECT_FALSE(fitted.back().isHighSurrogate());
    EXPECT_NE(fitted.back(), QLatin1Char('e'));
}

TEST(SetArchive, ContainedRelativePaths)
{
    // Dots are refused only when they make up a whole component, so "..a" and "...wav" are
    // ordinary names.
    for (const char *yes : {"a.wav", "Drums/Kick.wav", "Source Audio/Take 2.wav", "..a/b", "a/...wav"})
        EXPECT_TRUE(SetArchive::isContainedRelativePath(QString::fromLatin1(yes))) << yes;
    // A doubled or trailing slash leaves an empty component, which is refused just as "." and ".."
    // are.
    for (const char *no : {"", "/etc/passwd", "../a.wav", "a/../../b.wav", "a//b.wav", "./a.wav", "a/", "a/."})
        EXPECT_FALSE(SetArchive::isContainedRelativePath(QString::fromLatin1(no))) << no;
}

TEST(SetArchive, AudioFilesWalksTheFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    touch(root.filePath("Drums/Kick.WAV"));
    touch(root.filePath("Drums/Deep/Deeper/snare.aif"));
    touch(root.filePath("bass.flac"));
    touch(root.filePath("Zed.mp3"));
    touch(root.filePath("loop.rx2"));
    touch(root.filePath("loop.rcy"));
    touch(root.filePath("notes.txt"));
    touch(root.filePath("volca-set.json"));
    // Hidden files are skipped, and so is everything inside hidden folders, at the top or deeper
    // down.
    touch(root.filePath(".hidden.wav"));
    touch(root.filePath(".cache/inside.wav"));
    touch(root.filePath("Drums/.git/objects/x.wav"));
    // A folder with an audio extension must not be listed itself, but the files in it are.
    ASSERT_TRUE(root.mkpath("folder.wav"));
    touch(root.filePath("folder.wav/in.wav"));

    // Links are not followed: neither to a file nor a folder outside.
    QTemporaryDir outside;
    touch(QDir(outside.path()).filePath("secret.wav"));
    ASSERT_TRUE(QFile::link(QDir(outside.path()).filePath("secret.wav"), root.filePath("link.wav")));
    ASSERT_TRUE(QFile::link(outside.path(), root.filePath("Linked")));

    // Paths are relative, keep their case and sort with capitals first, so Zed.mp3 comes before
    // bass.flac.
    const std::vector<QString> expected = {
        QStringLiteral("Drums/Deep/Deeper/snare.aif"), QStringLiteral("Drums/Kick.WAV"), QStringLiteral("Zed.mp3"),
        QStringLiteral("bass.flac"), QStringLiteral("folder.wav/in.wav"), QStringLiteral("loop.rx2"),
    };
    EXPECT_EQ(SetArchive::audioFiles(dir.path()), expected);

    // The folder reached through a link of its own resolves to the same list.
    QTemporaryDir links;
    const QString alias = QDir(links.path()).filePath(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(dir.path(), alias));
    // Only a link given as the starting folder is resolved; links found during the walk are still
    // left out.
    EXPECT_EQ(SetArchive::audioFiles(alias), expected);
}

TEST(SetArchive, AudioFilesOfNoFolderIsEmpty)
{
    QTemporaryDir dir;
    // A missing folder, and below it a path that names a file, both give an empty list instead of
    // an error.
    EXPECT_TRUE(SetArchive::audioFiles(QDir(dir.path()).filePath(QStringLiteral("missing"))).empty());
    touch(QDir(dir.path()).filePath(QStringLiteral("file.wav")));
    EXPECT_TRUE(SetArchive::audioFiles(QDir(dir.path()).filePath(QStringLiteral("file.wav"))).empty());
}

TEST(SetArchive, AudioFilesSortsByCodePoint)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    // U+FF21 (fullwidth A) sorts before U+1F941 by code point, after it by
    // UTF-16 code unit.
    for (const QString &name : {QStringLiteral("b.wav"), QStringLiteral("B.wav"), QStringLiteral("a.wav"),
                                QStringLiteral("\uFF21.wav"), QString::fromUtf8("\xF0\x9F\xA5\x81.wav")})
        touch(root.filePath(name));
    // In UTF-16 the emoji begins with the surrogate D83E, which is below FF21, so a plain QString
    // comparison would swap the last two.
    const std::vector<QString> expected = {QStringLiteral("B.wav"), QStringLiteral("a.wav"), QStringLiteral("b.wav"),
                                           QStringLiteral("\uFF21.wav"), QString::fromUtf8("\xF0\x9F\xA5\x81.wav")};
    EXPECT_EQ(SetArchive::audioFiles(dir.path()), expected);
}

using ConvertToWAV = PrivateTemp;

TEST_F(ConvertToWAV, Writes24BitWAVAtTheSourceRateAndChannels)
{
    struct Case
    {
        const char *label;
        int format;
        int channels;
        int rate;
    } cases[] = {
        {"aiff 16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 48000},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050},
        {"wav float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, 44100},
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        // The labels serve as file names and have no extension, so the conversion has to recognise
        // the format from the content.
        const QString path = QDir(dir.path()).filePath(QString::fromLatin1(c.label));
        tarnwick::testing::writeAudio(path, 300, {.format = c.format, .channels = c.channels, .sampleRate = c.rate}, tone);
        const auto bytes = SetArchive::convertToWAV(path);
        ASSERT_TRUE(bytes.has_value()) << c.label << ": " << audio::errorMessage(bytes.error()).toStdString();
        ASSERT_TRUE(bytes->startsWith("RIFF")) << c.label;

        const QString out = QDir(dir.path()).filePath(QStringLiteral("out.wav"));
        // The bytes go to disk because the reader takes a path. Opening for writing empties the
        // file, so the cases can share one name.
        touch(out, *bytes);
        int channels = 0, rate = 0, format = 0;
        const auto samples = tarnwick::testing::readAudio(out, &channels, &rate, &format);
        EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_24) << c.label;
        EXPECT_EQ(channels, c.channels) << c.label;
        EXPECT_EQ(rate, c.rate) << c.label;
        const auto original = tarnwick::testing::readAudio(path);
        ASSERT_EQ(samples.size(), original.size()) << c.label;
        // One step of 24-bit audio is about 1.2e-7, so the tolerance allows for rounding the float
        // case but not for a loss of bit depth.
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_NEAR(samples[i], original[i], 1e-6) << c.label << " at " << i;
    }
    EXPECT_TRUE(exportLeftovers().isEmpty());
}

TEST_F(ConvertToWAV, FailuresLeaveNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString notAudio = QDir(dir.path()).filePath(QStringLiteral("notes.aif"));
    // The extension says audio but the content doesn't, so this fails while reading, unlike the
    // missing file below.
    touch(notAudio, "this is not audio");
    EXPECT_FALSE(SetArchive::convertToWAV(notAudio).has_value());
    EXPECT_FALSE(SetArchive::convertToWAV(QDir(dir.path()).filePath(QStringLiteral("missing.aif"))).has_value());
    EXPECT_TRUE(exportLeftovers().isEmpty());
}

using Payload = PrivateTemp;

TEST_F(Payload, CopiesWAVAndConvertsTheRest)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    const QString wav = tarnwick::testing::writeAudio(root.filePath("a.WAV"), 200, {}, tone);
    const QString wave =
        tarnwick::testing::writeAudio(root.filePath("b.Wave"), 200, {.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24}, tone);
    const QString aiff =
        tarnwick::testing::writeAudio(root.filePath("c.aif"), 200, {.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16}, tone);

    // The sources cover both ways through: two count as WAV whatever the case of their extension,
    // and the AIFF has to be converted.
    const std::vector<SetArchive::ExportFile> files = {
        {QStringLiteral("Kick.wav"), wav},
        {QStringLiteral("Drums/Snare.wav"), wave},
        {QStringLiteral("Source Audio/Take.wav"), aiff},
        // A path that repeats keeps the later bytes.
        {QStringLiteral("Kick.wav"), wave},
    };
    const auto contents = SetArchive::payload(files, emptyManifest());
    ASSERT_TRUE(contents.has_value()) << errorMessage(contents.error()).toStdString();
    // Four entries, one of them a repeated path, make three files; the manifest is the fourth.
    ASSERT_EQ(contents->size(), 4u);
    EXPECT_EQ(contents->at(QStringLiteral("volca-set.json")), *emptyManifest().encoded());
    EXPECT_EQ(contents->at(QStringLiteral("Drums/Snare.wav")), readFile(wave));
    EXPECT_EQ(contents->at(QStringLiteral("Kick.wav")), readFile(wave));
    const QByteArray converted = contents->at(QStringLiteral("Source Audio/Take.wav"));
    EXPECT_TRUE(converted.startsWith("RIFF"));
    // Converting the same file again gives the same bytes, so the two results can be compared
    // directly.
    EXPECT_EQ(converted, *SetArchive::convertToWAV(aiff));
}

TEST_F(Payload, EmptyListHoldsOnlyTheManifest)
{
    // An empty list is not an error.
    const auto contents = SetArchive::payload({}, emptyManifest());
    ASSERT_TRUE(contents.has_value());
    ASSERT_EQ(contents->size(), 1u);
    EXPECT_EQ(contents->begin()->first, QStringLiteral("volca-set.json"));
}

TEST_F(Payload, StopsAtTheFirstFailure)
{
    QTemporaryDir dir;
    const QString wav = tarnwick::testing::writeAudio(QDir(dir.path()).filePath("a.wav"), 100, {}, tone);
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("gone.wav"));
    // The first file is readable, but the missing second one fails the whole call: the caller gets
    // an error and no partial result.
    EXPECT_FALSE(SetArchive::payload({{QStringLiteral("a.wav"), wav}, {QStringLiteral("b.wav"), missing}},
                                     emptyManifest())
                     .has_value());
    // The source exists here, so only the path that leaves the folder can be the reason for the
    // refusal.
    EXPECT_FALSE(SetArchive::payload({{QStringLiteral("../a.wav"), wav}}, emptyManifest()).has_value());

    // With a readable file and an acceptable path, the invalid date is the one thing wrong, and
    // the manifest's own error has to reach the caller.
    SetManifest undated = emptyManifest();
    undated.exported = QDateTime();
    const auto refused = SetArchive::payload({{QStringLiteral("a.wav"), wav}}, undated);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(std::holds_alternative<ManifestEncodingError>(refused.error()));
}
