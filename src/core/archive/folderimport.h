#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <vector>

namespace tarnwick::archive {

// Where a folder import puts its samples: a new top-level folder named after
// the scanned folder, the top level, or an existing folder (the top level
// when that folder is gone by the time the import starts).
struct ImportDestination
{
    enum class Kind {
        newFolder,
        topLevel,
        existing,
    };

    Kind kind = Kind::newFolder;
    // Only for `existing`; null otherwise, so values compare by case alone.
    QUuid folderID;

    bool operator==(const ImportDestination &) const = default;

    static ImportDestination newFolder() { return {Kind::newFolder, {}}; }
    static ImportDestination topLevel() { return {Kind::topLevel, {}}; }
    static ImportDestination existing(const QUuid &folderID) { return {Kind::existing, folderID}; }
};

size_t qHash(const ImportDestination &destination, size_t seed = 0) noexcept;

// The outcome of one folder import.
struct LibraryImportResult
{
    // Samples added: ordinary files, REX loops and REX slices.
    qint64 imported = 0;
    // Files and REX items left out because their duplicate key was known.
    qint64 duplicatesSkipped = 0;
    // Recordings linked to the import, added or reused.
    qint64 sources = 0;
    qint64 sourcesReused = 0;
    // One line per failure, in the order they happened.
    std::vector<QString> failed;
    // The run stopped early because it was asked to.
    bool cancelled = false;

    bool operator==(const LibraryImportResult &) const = default;
};

// How a folder import brings in a REX loop: the whole loop, one sample per
// slice, or both.
enum class REXImportMode {
    loop,
    slices,
    both,
};

inline constexpr std::array<REXImportMode, 3> allREXImportModes{REXImportMode::loop, REXImportMode::slices,
                                                                  REXImportMode::both};

// "loop", "slices", "both".
QString rawValue(REXImportMode mode);
// Exactly one of the raw values; none for anything else (other letter case
// included).
std::optional<REXImportMode> rexImportMode(const QString &rawValue);

// Samples a loop of `slices` slices is expected to give: what the folder
// import's progress counts for it, whatever the decoder then delivers.
qint64 expectedSamples(REXImportMode mode, qint64 slices);

} // namespace tarnwick::archive
