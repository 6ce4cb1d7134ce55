#pragma once

#include "archive/archiveerror.h"

#include <QByteArray>
#include <QDateTime>
#include <QLatin1String>
#include <QString>

#include <expected>
#include <optional>
#include <vector>

namespace tarnwick::archive {

// "volca-set.json", the manifest at the top of an exported set folder. Paths
// in it are relative to the set folder, "/"-separated; readers match them
// against the files found in the folder, never open them directly.
struct SetManifest
{
    static constexpr QLatin1String fileName{"volca-set.json"};
    static constexpr QLatin1String formatName{"volca-sample-set"};

    // Where a sample was cut from: frames [start, end) of an exported
    // recording of the same folder.
    struct RegionEntry
    {
        QString source;
        qint64 start = 0;
        qint64 end = 0;

        bool operator==(const RegionEntry &) const = default;
    };

    // One exported sample file.
    struct SampleEntry
    {
        QString file;
        // As the user sees it in the library, not the file-safe form.
        QString name;
        std::vector<QString> tags;
        std::optional<RegionEntry> region;

        bool operator==(const SampleEntry &) const = default;
    };

    // One exported source recording.
    struct SourceEntry
    {
        QString file;
        QString name;
        std::vector<QString> tags;

        bool operator==(const SourceEntry &) const = default;
    };

    // One filled device slot; several may name the same file.
    struct SlotEntry
    {
        qint64 slot = 0;
        QString file;

        bool operator==(const SlotEntry &) const = default;
    };

    QString format = formatName;
    qint64 version = 1;
    QString name;
    // Whole seconds, UTC.
    QDateTime exported;
    std::vector<SampleEntry> samples;
    std::vector<SlotEntry> slots;
    // None when the set has no recordings: the member is then left out.
    std::optional<std::vector<SourceEntry>> sources;

    bool operator==(const SetManifest &) const = default;

    // Pretty-printed UTF-8 with sorted member names and "/" unescaped.
    std::expected<QByteArray, ManifestEncodingError> encoded() const;

    // Unknown members are ignored; "sources" and a sample's "region" may be
    // absent or null. Any format other than "volca-sample-set" is refused;
    // the version is not looked at.
    static std::expected<SetManifest, ManifestError> decode(const QByteArray &json);
};

} // namespace tarnwick::archive
