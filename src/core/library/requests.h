#pragma once

#include "library/records.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <set>
#include <vector>

namespace tarnwick::library {

// Values the store carries between screens. A request made with a fresh id
// (the default) differs from every earlier one, even with equal content.

// Open the source editor on a recording, optionally selecting a sample cut
// from it.
struct SourceFocus
{
    QUuid id = QUuid::createUuid();
    QUuid sourceID;
    std::optional<QUuid> sampleID;

    bool operator==(const SourceFocus &) const = default;
};

// Open the backup sheet on a device slot.
struct BackupRequest
{
    QUuid id = QUuid::createUuid();
    int slot = 0;
    // The set whose slot receives the recording; none = no set.
    std::optional<QUuid> setID;

    bool operator==(const BackupRequest &) const = default;
};

// Open the send sheet for a set.
struct SendRequest
{
    QUuid id = QUuid::createUuid();
    QUuid setID;
    // The slots the user chose; none = every sendable slot of the set.
    std::optional<std::set<int>> slots;

    bool operator==(const SendRequest &) const = default;
};

// Why the folder chooser is open.
struct FolderPickerPurpose
{
    enum class Kind {
        exportLibrary,
        importSet,
        importSamples,
        importPreviousLibrary,
    };

    Kind kind = Kind::importSamples;
    // exportLibrary only: the folder to export; none = the whole library.
    std::optional<QUuid> folderID;

    bool operator==(const FolderPickerPurpose &) const = default;

    static FolderPickerPurpose exportLibrary(std::optional<QUuid> folderID)
    {
        return {Kind::exportLibrary, folderID};
    }
    static FolderPickerPurpose importSet() { return {Kind::importSet, std::nullopt}; }
    static FolderPickerPurpose importSamples() { return {Kind::importSamples, std::nullopt}; }
    static FolderPickerPurpose importPreviousLibrary() { return {Kind::importPreviousLibrary, std::nullopt}; }
};

// Run the folder import on a chosen folder.
struct FolderImportRequest
{
    QUuid id = QUuid::createUuid();
    QString url;

    bool operator==(const FolderImportRequest &) const = default;
};

// Export the library, or one folder and its subfolders, into `destination`.
struct LibraryExportRequest
{
    QUuid id = QUuid::createUuid();
    QString destination;
    std::optional<QUuid> folderID;

    bool operator==(const LibraryExportRequest &) const = default;
};

// What the next run of the file importer adds.
enum class AudioImportTarget {
    samples,
    sources,
};

// Which samples a list shows: a folder with everything below it, one tag, or all.
struct LibraryScope
{
    enum class Kind {
        folder,
        tag,
        all,
    };

    Kind kind = Kind::all;
    QUuid folderID;
    QString tagName;

    bool operator==(const LibraryScope &) const = default;

    static LibraryScope folder(const QUuid &id) { return {Kind::folder, id, {}}; }
    static LibraryScope tag(const QString &name) { return {Kind::tag, {}, name}; }
    static LibraryScope all() { return {}; }
};

size_t qHash(const LibraryScope &scope, size_t seed = 0) noexcept;

// One entry of the slot clipboard.
struct SlotClip
{
    // Distance from the first copied slot.
    int offset = 0;
    // None when the copied slot was empty.
    std::optional<QUuid> sampleID;

    bool operator==(const SlotClip &) const = default;
};

// One node of the folder outline. A folder without subfolders has no children
// list at all, so the outline shows no disclosure control for it.
struct FolderNode
{
    Folder folder;
    std::optional<std::vector<FolderNode>> children;

    bool operator==(const FolderNode &) const = default;
};

size_t qHash(const FolderNode &node, size_t seed = 0) noexcept;

} // namespace tarnwick::library
