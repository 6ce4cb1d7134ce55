#pragma once

#include "library/records.h"

#include <QString>
#include <QUuid>

#include <cmath>
#include <optional>
#include <vector>

namespace tarnwick::testing {

// A sample record as the library keeps one, without its file: a fresh id,
// the file named after it, one channel at 44,100 Hz, 160 peaks. Tests set
// what they are about on the record it gives.
inline library::Sample sampleRecord(const QString &name, double duration = 1.0, std::vector<QString> tags = {},
                                    std::optional<QUuid> folderID = std::nullopt)
{
    const QUuid id = QUuid::createUuid();
    return library::Sample{.id = id,
                           .name = name,
                           .fileName = id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav"),
                           .duration = duration,
                           .sampleRate = 44100,
                           .channels = 1,
                           .frameCount = qint64(std::llround(duration * 44100)),
                           .fileSize = 1000,
                           .peaks = std::vector<float>(160, 0.25f),
                           .dateAdded = 7e8,
                           .folderID = folderID,
                           .tags = std::move(tags),
                           .region = std::nullopt};
}

} // namespace tarnwick::testing
