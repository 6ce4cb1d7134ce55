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
    const QString path = QDir(QDir::tempPath()).filePath(prefix + newUuidString());
    if (!QDir().mkpath(path))
        return std::unexpected(AudioFileError{QStringLiteral("Couldn't create the folder “%1”.").arg(path)});
    return path;
}

} // namespace tarnwick::audio
