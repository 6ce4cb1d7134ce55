#include "library/librarystore.h"

#include <cmath>

namespace tarnwick::library {

std::optional<QString> LibraryStore::duplicateKey(const QString &name, qint64 frames, double sampleRate)
{
    if (!std::isfinite(sampleRate) || std::abs(sampleRate) >= 9.2e18)
        return std::nullopt;
    const auto rate = static_cast<qint64>(std::round(sampleRate));
    return name.toLower() + QLatin1Char('|') + QString::number(frames) + QLatin1Char('|') + QString::number(rate);
}

QSet<QString> LibraryStore::duplicateKeys() const
{
    QSet<QString> keys;
    keys.reserve(qsizetype(m_content.samples.size()));
    for (const Sample &sample : m_content.samples)
        if (auto key = duplicateKey(sample.name, sample.frameCount, sample.sampleRate))
            keys.insert(*key);
    return keys;
}

} // namespace tarnwick::library
