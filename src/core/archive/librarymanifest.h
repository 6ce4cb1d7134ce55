#pragma once

#include "archive/archiveerror.h"
#include "archive/setmanifest.h"

#include <QByteArray>
#include <QDateTime>
#include <QLatin1String>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace tarnwick::archive {

// "volca-library.json", the manifest at the top of an exported library or
// library folder. Its entries and JSON conventions are the set manifest's.
struct LibraryManifest
{
    static constexpr QLatin1String fileName{"volca-library.json"};
    static constexpr QLatin1String formatName{"volca-sample-library"};

    QString format = formatName;
    qint64 version = 1;
    // Whole seconds, UTC.
    QDateTime exported;
    std::vector<SetManifest::SampleEntry> samples;
    // None when no recording was exported: the member is then left out.
    std::optional<std::vector<SetManifest::SourceEntry>> sources;

    bool operator==(const LibraryManifest &) const = default;

    std::expected<QByteArray, ManifestEncodingError> encoded() const;

    // Refuses any format other than "volca-sample-library" with
    // SetArchiveError::notASet; the version is not looked at.
    static std::expected<LibraryManifest, ManifestError> decode(const QByteArray &json);
};

} // namespace tarnwick::archive
