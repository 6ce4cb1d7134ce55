#pragma once

#include <QSet>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace tarnwick::library {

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

} // namespace tarnwick::library
