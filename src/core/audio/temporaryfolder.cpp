#include "audio/temporaryfolder.h"

#include <QDir>
#include <QUuid>

namespace tarnwick::audio {

QString newUuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::expected<QString, AudioFileError> makeTemporaryFolder(const QString &prefix)
{
    // Qt answers an empty path when TMPDIR names a missing folder; a relative
    // path would put temporary audio into the working directory.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty() || QDir::isRelativePath(temp))
        return std::unexpected(AudioFileError{QStringLiteral("The temporary folder isn't available.")});
    const QString path = QDir(temp).filePath(prefix + newUuidString());
    if (!QDir().mkpath(path))
        return std::unexpected(AudioFileError{QStringLiteral("Couldn't create the folder “%1”.").arg(path)});
    return path;
}

} // namespace tarnwick::audio
