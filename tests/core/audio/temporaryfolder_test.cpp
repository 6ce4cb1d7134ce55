/*
 * Checks that temporary folders can be made and removed, and that removal refuses any path that
 * does not look like one of them. The accepted form is a lower-case prefix and an upper-case UUID,
 * directly inside the temporary directory. TMPDIR points to a private directory while the test
 * runs, and refused folders are checked to be still there afterwards.
 */
#include "audio/temporaryfolder.h"
#include "common/uuidtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick::audio;

namespace {

// A temporary directory of the test's own, for the duration of one test.
class PrivateTemp
{
public:
    // Both members are set before the body runs, so m_dir is created under the old TMPDIR and the
    // old value is saved before it is replaced.
    PrivateTemp()
        : m_previous(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    // Runs before m_dir is deleted, so TMPDIR does not name a removed directory. An empty earlier
    // value is treated as unset.
    ~PrivateTemp() { m_previous.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", m_previous); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

// Puts a file inside, so that removal has to cope with a folder that is not empty. Missing parents
// are created too, which the nested case needs.
QString makeFolder(const QString &path)
{
    QDir().mkpath(path);
    QFile file(QDir(path).filePath(QStringLiteral("a.wav")));
    file.open(QIODevice::WriteOnly);
    return path;
}

} // namespace

TEST(TemporaryFolder, RemovesOnlyFoldersItMade)
{
    PrivateTemp temp;
    const QString uuid = tarnwick::common::newUuidString();
    QTemporaryDir elsewhere;

    const auto made = makeTemporaryFolder(QStringLiteral("region-"));
    ASSERT_TRUE(made);
    makeFolder(*made);
    EXPECT_TRUE(removeTemporaryFolder(*made));
    EXPECT_FALSE(QFileInfo::exists(*made));
    EXPECT_TRUE(removeTemporaryFolder(*made)) << "an absent folder is gone already";

    // The 36 letters in the "not a UUID" case have the length of a UUID but no hyphens, so a
    // length check alone would let them through.
    struct Case
    {
        const char *what;
        QString folder;
    } refused[] = {
        {"not below the temporary directory", makeFolder(QDir(elsewhere.path()).filePath("rex-" + uuid))},
        {"two levels down", makeFolder(QDir(temp.path()).filePath("ncw-" + uuid + "/rex-" + uuid))},
        {"no prefix", makeFolder(QDir(temp.path()).filePath(uuid))},
        {"lower-case UUID", makeFolder(QDir(temp.path()).filePath("ncw-" + uuid.toLower()))},
        {"not a UUID", makeFolder(QDir(temp.path()).filePath("ncw-" + QString(36, QLatin1Char('A'))))},
        {"upper-case prefix", makeFolder(QDir(temp.path()).filePath("NCW-" + uuid))},
        {"the temporary directory", temp.path()},
        {"relative", QStringLiteral("ncw-") + uuid},
        {"empty", QString()},
    };
    for (const Case &c : refused) {
        EXPECT_FALSE(removeTemporaryFolder(c.folder)) << c.what;
        // The relative and empty entries were not created on disk, so there is nothing to look
        // for.
        if (!c.folder.isEmpty() && QDir::isAbsolutePath(c.folder)) {
            EXPECT_TRUE(QFileInfo::exists(c.folder)) << c.what;
        }
    }

    // A link under our name to a folder elsewhere is not followed.
    const QString target = makeFolder(QDir(elsewhere.path()).filePath(QStringLiteral("kept")));
    // The name is a valid one, leaving the link itself as the only reason to refuse.
    const QString link = QDir(temp.path()).filePath(QStringLiteral("rex-") + tarnwick::common::newUuidString());
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_FALSE(removeTemporaryFolder(link));
    EXPECT_TRUE(QFileInfo::exists(QDir(target).filePath(QStringLiteral("a.wav"))));
}
