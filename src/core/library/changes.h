#pragma once

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace tarnwick::library {

// What a change notice of the store covers, so that listeners need not
// rebuild everything for an edit of one record.

// What one samplesChanged() notice covers, so that a listener with a quick
// way for small edits (a name typed key by key, samples arriving one by one
// during an import) can take it from the notice alone.
struct SampleChange
{
    // Anything may have changed: samples removed, moved between folders,
    // reordered or replaced. The other fields are empty then.
    bool all = true;
    // Samples changed in place: names, or names and tags.
    QSet<QUuid> edited;
    // Only names changed: tags, folders, files and order stand.
    bool namesOnly = false;
    // Samples added at the end of samples(), in their order there.
    std::vector<QUuid> appended;

    static SampleChange everything() { return {}; }
    static SampleChange inPlace(QSet<QUuid> ids, bool namesOnly) { return {false, std::move(ids), namesOnly, {}}; }
    static SampleChange added(std::vector<QUuid> ids) { return {false, {}, false, std::move(ids)}; }

    // Whether the change may concern these samples beyond their names and
    // tags: always for a change of any kind; for an edit in place, when it
    // added one of them.
    bool reaches(const QSet<QUuid> &ids) const
    {
        return all || std::any_of(appended.begin(), appended.end(), [&](const QUuid &id) { return ids.contains(id); });
    }

    bool operator==(const SampleChange &) const = default;
};

// What one foldersChanged() notice covers, so that a listener whose content
// depends on samples' folders can tell a folder that can hold nothing yet
// from a change that may have moved samples into or out of a subtree.
struct FolderChange
{
    // Folders may have been added, removed, renamed, moved or replaced.
    bool all = true;
    // Otherwise: folders just made, parents before their subfolders. No
    // sample is in any of them yet; one put there later comes with a notice
    // of the samples.
    std::vector<QUuid> made;

    static FolderChange everything() { return {}; }
    static FolderChange madeEmpty(std::vector<QUuid> ids) { return {false, std::move(ids)}; }

    bool operator==(const FolderChange &) const = default;
};

// What one setsChanged() notice covers.
struct SetChange
{
    // Sets may have been added, removed or reordered, or any of them changed.
    bool all = true;
    // Otherwise: the sets changed in place.
    QSet<QUuid> sets;

    static SetChange everything() { return {}; }
    static SetChange inPlace(QSet<QUuid> ids) { return {false, std::move(ids)}; }

    // Whether the change may concern this set.
    bool reaches(const QUuid &setID) const { return all || sets.contains(setID); }

    bool operator==(const SetChange &) const = default;
};

} // namespace tarnwick::library
