#include "archive/setarchive.h"

namespace tarnwick::archive::SetArchive {

QString safeName(const QString &name, const QString &fallback)
{
    QString result = name;
    result.replace(QLatin1Char('/'), QLatin1Char('-'));
    result.replace(QLatin1Char(':'), QLatin1Char('-'));
    result = result.trimmed();
    qsizetype dots = 0;
    while (dots < result.size() && result.at(dots) == QLatin1Char('.'))
        ++dots;
    result.remove(0, dots);
    return result.isEmpty() ? fallback : result;
}

} // namespace tarnwick::archive::SetArchive
