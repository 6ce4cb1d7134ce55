/*
 * Creates uniquely named folders in the system's temporary directory and deletes them again, with
 * checks that keep the recursive delete away from other paths. Both sides share one name format: a
 * prefix of lower-case letters and hyphens ending in a hyphen, then an upper-case UUID. Creation
 * does not check the prefix, but removal refuses a folder whose name breaks the format.
 */
#include "audio/temporaryfolder.h"

#include "common/uuidtext.h"

#include <QDir>
#include <QFileInfo>

namespace tarnwick::audio {

std::expected<QString, AudioFileError> makeTemporaryFolder(const QString &prefix)
{
    // Qt answers an empty path when TMPDIR names a missing folder; a relative
    // path would put temporary audio into the working directory.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty() || QDir::isRelativePath(temp))
        return std::unexpected(AudioFileError{QStringLiteral("The temporary folder isn't available.")});
    const QString path = QDir(temp).filePath(prefix + common::newUuidString());
    if (!QDir().mkpath(path))
        return std::unexpected(AudioFileError{QStringLiteral("Couldn't create the folder “%1”.").arg(path)});
    return path;
}

namespace {

bool isOurFolderName(const QString &name)
{
    constexpr qsizetype uuidLength = 36;
    const qsizetype prefixLength = name.size() - uuidLength;
    // At least one character and a hyphen must precede the UUID: "take-" gives a 41-character name
    // and a prefixLength of 5.
    if (prefixLength < 2 || name.at(prefixLength - 1) != QLatin1Char('-'))
        return false;
    for (qsizetype i = 0; i < prefixLength - 1; ++i) {
        const QChar c = name.at(i);
        if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')) && c != QLatin1Char('-'))
            return false;
    }
    const QString uuid = name.mid(prefixLength);
    const std::optional<QUuid> parsed = common::parseUuid(QStringView(uuid));
    return uuid == uuid.toUpper() && parsed && !parsed->isNull();
}

} // namespace

bool removeTemporaryFolder(const QString &folder)
{
    const QString temp = QDir::tempPath();
    if (folder.isEmpty() || QDir::isRelativePath(folder) || temp.isEmpty() || QDir::isRelativePath(temp))
        return false;
    // cleanPath() drops a trailing slash, which would make fileName() empty.
    const QFileInfo info(QDir::cleanPath(folder));
    if (!info.exists())
        return true;
    if (info.isSymLink() || !info.isDir() || !isOurFolderName(info.fileName()))
        return false;
    // Both sides are resolved through symbolic links, so a linked temporary directory still
    // matches, while a folder nested deeper does not.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty() || parent != QFileInfo(temp).canonicalFilePath())
        return false;
    return QDir(info.absoluteFilePath()).removeRecursively();
}

} // namespace tarnwick::audio
