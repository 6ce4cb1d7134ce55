/*
 * Takes names apart as text, so no file needs to exist for the stem, extension and safe name; only
 * makeFolders() touches the disk.
 */
#include "common/filenames.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace tarnwick::common {

namespace {

QString lastComponent(const QString &path)
{
    // A path that ends in "/" gives an empty name.
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

QString fileStem(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Above 0, not -1, so ".wav" keeps its whole name as the stem.
    return dot > 0 ? name.left(dot) : name;
}

QString fileExtension(const QString &path)
{
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

QString safeName(const QString &name, const QString &fallback)
{
    QString result = name;
    result.replace(QLatin1Char('/'), QLatin1Char('-'));
    result.replace(QLatin1Char(':'), QLatin1Char('-'));
    // Trimmed before the dots are counted: " .take" becomes ".take" first, then "take".
    result = result.trimmed();
    qsizetype dots = 0;
    while (dots < result.size() && result.at(dots) == QLatin1Char('.'))
        ++dots;
    result.remove(0, dots);
    return result.isEmpty() ? fallback : result;
}

std::expected<void, QString> makeFolders(const QString &path)
{
    std::error_code error;
    // A folder that already exists is not an error here.
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    if (error)
        return std::unexpected(QString::fromLocal8Bit(error.message()));
    if (!QFileInfo(path).isDir())
        return std::unexpected(QStringLiteral("“%1” isn't a folder.").arg(path));
    return {};
}

} // namespace tarnwick::common
