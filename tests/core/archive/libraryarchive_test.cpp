/*
 * Exercises LibraryArchive::write, which puts a list of files and a manifest into a new folder
 * under a destination and returns that folder's path. The fixture makes a WAV and an AIFF in one
 * temporary directory and exports into another. Its write helper derives the manifest from the
 * file list, so a test passes in files and then compares the folder on disk with its inputs. The
 * cases cover conversion, folder numbering, concurrent exports, failure partway and refused paths.
 */
#include "archive/libraryarchive.h"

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

#include <thread>

using namespace tarnwick;
using namespace tarnwick::archive;

namespace {

// A file that can't be opened reads as empty bytes, so a missing export shows up as a mismatch
// with its non-empty source.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rises in steps of 0.01 from -0.5 to 0.49 and repeats every 100 frames, alike in each channel:
// frame 150 gives 50 / 100 - 0.5 = 0.
float ramp(qint64 frame, int)
{
    return float(frame % 100) / 100.0f - 0.5f;
}

// The date is fixed so that encoding the manifest a second time gives the bytes the export wrote.
// Names are the base names: "Kits/Drums/Kick.wav" becomes "Kick".
LibraryManifest manifestFor(const std::vector<SetArchive::ExportFile> &files)
{
    LibraryManifest manifest;
    manifest.exported = QDateTime(QDate(2024, 6, 1), QTime(8, 0), Qt::UTC);
    for (const auto &file : files)
        manifest.samples.push_back({.file = file.relativePath, .name = QFileInfo(file.relativePath).baseName()});
    return manifest;
}

class LibraryArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_library.isValid());
        ASSERT_TRUE(m_destination.isValid());
        const QDir library(m_library.path());
        m_wav = tarnwick::testing::writeAudio(library.filePath("A.wav"), 300, {}, ramp);
        m_aiff = tarnwick::testing::writeAudio(library.filePath("B.aiff"), 300,
                                     {.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16, .channels = 2, .sampleRate = 48000},
                                     ramp);
        // The order matters: FailurePartwayLeavesNoManifest inserts a bad entry at index 2, just
        // ahead of the AIFF.
        m_files = {
            {QStringLiteral("Source Audio/Take.wav"), m_wav},
            {QStringLiteral("Kits/Drums/Kick.wav"), m_wav},
            {QStringLiteral("Snare.wav"), m_aiff},
        };
    }

    std::expected<QString, ExportError> write(const std::vector<SetArchive::ExportFile> &files,
                                              const QString &name = QStringLiteral("Tarnwick Library"))
    {
        return LibraryArchive::write(files, manifestFor(files), m_destination.path(), name, m_progress);
    }

    QTemporaryDir m_library;
    QTemporaryDir m_destination;
    QString m_wav;
    QString m_aiff;
    std::vector<SetArchive::ExportFile> m_files;
    common::ProgressCounter m_progress;
};

} // namespace

TEST_F(LibraryArchiveTest, WritesFilesAndManifest)
{
    const auto folder = write(m_files);
    ASSERT_TRUE(folder.has_value()) << errorMessage(folder.error()).toStdString();
    EXPECT_EQ(*folder, QDir(m_destination.path()).filePath(QStringLiteral("Tarnwick Library")));
    // Progress counts the files alone; the manifest adds nothing to the 3.
    EXPECT_EQ(m_progress.count(), 3);

    const QDir out(*folder);
    // WAV sources arrive byte for byte, not decoded and written again.
    EXPECT_EQ(readFile(out.filePath("Source Audio/Take.wav")), readFile(m_wav));
    EXPECT_EQ(readFile(out.filePath("Kits/Drums/Kick.wav")), readFile(m_wav));

    int channels = 0, rate = 0, format = 0;
    const auto converted = tarnwick::testing::readAudio(out.filePath("Snare.wav"), &channels, &rate, &format);
    // The AIFF is converted: 16-bit becomes 24-bit, while rate and channels stay. 300 frames of 2
    // channels read back as 600 samples.
    EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(converted.size(), 600u);

    EXPECT_EQ(readFile(out.filePath("volca-library.json")), *manifestFor(m_files).encoded());
    // The four are Source Audio, Kits, Snare.wav and the manifest. Hidden entries are listed too,
    // so a leftover dot file would fail the count.
    EXPECT_EQ(out.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 4);
}

TEST_F(LibraryArchiveTest, NumbersTheFolderAndNeverWritesIntoAnExistingOne)
{
    const QDir destination(m_destination.path());
    // The first export gets the plain name and numbering starts at 2.
    for (const char *expected : {"Tarnwick Library", "Tarnwick Library 2", "Tarnwick Library 3"}) {
        const auto folder = write({});
        ASSERT_TRUE(folder.has_value());
        EXPECT_EQ(*folder, destination.filePath(QString::fromUtf8(expected)));
        EXPECT_TRUE(QFileInfo::exists(QDir(*folder).filePath("volca-library.json")));
    }

    // A file, and a dangling link, take a name as well as a folder does.
    QFile file(destination.filePath("Kits"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The target comes first: "Kits 2" points at "nowhere", which doesn't exist. QFileInfo::exists
    // is false for such a link, so that check alone would take the name for free.
    ASSERT_TRUE(QFile::link(destination.filePath("nowhere"), destination.filePath("Kits 2")));
    const auto kits = write({}, QStringLiteral("Kits"));
    ASSERT_TRUE(kits.has_value());
    EXPECT_EQ(*kits, destination.filePath("Kits 3"));
}

TEST_F(LibraryArchiveTest, RacingExportsClaimDistinctFolders)
{
    constexpr int kExports = 8;
    // Sized up front so that each worker writes its own element and needs no lock.
    std::vector<QString> folders(kExports);
    std::vector<std::thread> workers;
    for (int i = 0; i < kExports; ++i)
        workers.emplace_back([&, i] {
            common::ProgressCounter progress;
            auto folder = LibraryArchive::write({m_files[0]}, manifestFor({m_files[0]}), m_destination.path(),
                                                QStringLiteral("Tarnwick Library"), progress);
            // A failed export leaves its element empty, which the loop after the joins reports.
            if (folder)
                folders[std::size_t(i)] = *folder;
        });
    for (auto &worker : workers)
        worker.join();
    std::sort(folders.begin(), folders.end());
    // Sorting puts equal paths side by side, so one adjacent pair would mean two exports shared a
    // folder.
    EXPECT_EQ(std::adjacent_find(folders.begin(), folders.end()), folders.end());
    for (const QString &folder : folders) {
        ASSERT_FALSE(folder.isEmpty());
        // Take.wav lies in a subfolder, so the one file at the top is the manifest.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1) << folder.toStdString();
    }
}

TEST_F(LibraryArchiveTest, FailurePartwayLeavesNoManifest)
{
    const QString missing = QDir(m_library.path()).filePath(QStringLiteral("gone.aif"));
    std::vector<SetArchive::ExportFile> files = m_files;
    // The order becomes Take, Kick, Gone, Snare: two files succeed, the third fails and Snare is
    // not reached.
    files.insert(files.begin() + 2, {QStringLiteral("Gone.wav"), missing});
    const auto folder = write(files);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(m_progress.count(), 2);

    const QDir out(QDir(m_destination.path()).filePath(QStringLiteral("Tarnwick Library")));
    // The folder and the files already written stay behind; the absent manifest marks the export
    // as incomplete.
    EXPECT_TRUE(out.exists());
    EXPECT_TRUE(QFileInfo::exists(out.filePath("Kits/Drums/Kick.wav")));
    EXPECT_FALSE(QFileInfo::exists(out.filePath("Snare.wav")));
    EXPECT_FALSE(QFileInfo::exists(out.filePath("volca-library.json")));
}

TEST_F(LibraryArchiveTest, RefusesPathsOutsideTheExportFolder)
{
    for (const char *path : {"../escape.wav", "/tmp/escape.wav", "a/../../escape.wav"}) {
        const auto folder = write({{QString::fromLatin1(path), m_wav}});
        EXPECT_FALSE(folder.has_value()) << path;
    }
    // Both climbing paths would land here, one level above the export folder: "a/../../escape.wav"
    // goes down one and up two.
    EXPECT_FALSE(QFileInfo::exists(QDir(m_destination.path()).filePath("escape.wav")));
    // The folder name has to be a single real path component, so dots alone or a slash are
    // refused.
    for (const char *name : {"", ".", "..", "a/b"})
        EXPECT_FALSE(write({}, QString::fromLatin1(name)).has_value()) << name;
}

TEST_F(LibraryArchiveTest, ShortensALongFolderNameSoNumbersStillFit)
{
    // 300 bytes exceed the usual limit of 255 for a file name. The second name must be the first
    // plus " 2", so room for a number has to be kept back from the start.
    const QString name(300, QLatin1Char('n'));
    const auto first = write({}, name);
    ASSERT_TRUE(first.has_value()) << errorMessage(first.error()).toStdString();
    const auto second = write({}, name);
    ASSERT_TRUE(second.has_value()) << errorMessage(second.error()).toStdString();
    EXPECT_EQ(*second, *first + QStringLiteral(" 2"));
}

TEST_F(LibraryArchiveTest, MakesAMissingDestination)
{
    // Neither "a" nor "a/b" exists yet, so more than one level has to be made.
    const QString nested = QDir(m_destination.path()).filePath(QStringLiteral("a/b"));
    const auto folder =
        LibraryArchive::write({}, manifestFor({}), nested, QStringLiteral("Tarnwick Library"), m_progress);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, QDir(nested).filePath(QStringLiteral("Tarnwick Library")));
}
