/*
 * Edits the samples of m_content and the tags they carry. A tag, name or folder edit changes the
 * sample in place, calls markSampleChanged for it, announces the batch once through
 * notifySamplesChanged and then calls save. The methods share m_tagCounts, the remembered tag
 * totals, which tagCounts fills and a notification drops unless the edit left them right. An edit
 * that adds or removes one tag on given samples therefore patches the totals with adjustTagCount
 * first and announces afterwards.
 */
#include "library/librarystore.h"

#include "library/tags.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace tarnwick::library {

namespace {

void sortAscending(std::vector<QString> &tags)
{
    // plainLess is also the order of the remembered tag counts, so a sample's tags and the list
    // from tagCounts sort alike.
    std::sort(tags.begin(), tags.end(), plainLess);
}

bool contains(const std::vector<QString> &tags, const QString &tag)
{
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

} // namespace

// Takes the samples out of every place that names them: the sample list, the import records and
// the set slots. Their files are only collected here and handed to the save callback.
void LibraryStore::remove(const QSet<QUuid> &ids)
{
    std::vector<Sample> kept;
    kept.reserve(m_content.samples.size());
    // The removed samples' files.
    std::vector<FileToDelete> removedFiles;
    // The path is looked up while the sample is still at hand. A sample without a path is removed
    // all the same and just leaves no file to delete.
    for (const Sample &sample : m_content.samples) {
        if (!ids.contains(sample.id))
            kept.push_back(sample);
        else if (const auto path = sampleFilePath(sample))
            removedFiles.push_back({FileToDelete::Kind::sampleAudio, sample.fileName, *path});
    }
    if (kept.size() != m_content.samples.size())
        setSamples(std::move(kept));

    // By the ids given, not the samples found: an id whose sample is already
    // gone still leaves the import records and the slots.
    std::vector<ImportRecord> imports = m_content.imports;
    for (ImportRecord &record : imports)
        std::erase_if(record.sampleIDs, [&](const QUuid &id) { return ids.contains(id); });
    setImports(std::move(imports));

    // A slot is emptied, not erased, so the slots after it keep their numbers. Protected slots are
    // emptied too, since their sample no longer exists.
    std::vector<SampleSet> sets = m_content.sets;
    for (SampleSet &set : sets)
        for (std::optional<QUuid> &slot : set.slots)
            if (slot && ids.contains(*slot))
                slot.reset();
    setSets(std::move(sets));

    // A file is deleted only once the document on disk no longer names it:
    // when the save fails, the files wait for the next save that succeeds.
    save([this, removedFiles = std::move(removedFiles)](bool durable) mutable {
        deleteWhenUnnamed(std::move(removedFiles), durable);
    });
}

// Drops the remembered tag counts unless the caller vouches for them with countsKept, or the
// change touches names only and not the whole list. The reset comes before the signal, so a
// directly connected receiver that asks for tagCounts gets fresh numbers.
void LibraryStore::notifySamplesChanged(SampleChange change, bool countsKept)
{
    if (!countsKept && (change.all || !change.namesOnly))
        m_tagCounts.reset();
    Q_EMIT samplesChanged(change);
}

// Stores the name as given, without trimming. An unknown id returns before the save, while an
// unchanged name skips the signal but still saves.
void LibraryStore::rename(const QUuid &id, const QString &name)
{
    const std::optional<std::size_t> at = samplePosition(id);
    if (!at)
        return;
    Sample *it = &m_content.samples[*at];
    if (it->name != name) {
        it->name = name;
        markSampleChanged(id);
        notifySamplesChanged(SampleChange::inPlace({id}, true));
    }
    save();
}

void LibraryStore::moveSamples(const QSet<QUuid> &ids, const std::optional<QUuid> &folderID)
{
    bool changed = false;
    for (Sample &sample : m_content.samples) {
        // Samples already in the target folder are skipped, so they are not marked. An empty
        // folderID takes a sample out of its folder.
        if (ids.contains(sample.id) && sample.folderID != folderID) {
            sample.folderID = folderID;
            markSampleChanged(sample.id);
            changed = true;
        }
    }
    if (changed)
        notifySamplesChanged(SampleChange::everything());
    save();
}

// Counts once and remembers the result until a change drops it. A tag listed twice in one sample
// counts twice, which is why removeTag reports the number of erased entries and not of samples.
// Samples tagged {dry, kick} and {kick} give dry 1, kick 2.
std::vector<TagCount> LibraryStore::tagCounts() const
{
    if (m_tagCounts)
        return *m_tagCounts;
    QHash<QString, qint64> counts;
    for (const Sample &sample : m_content.samples)
        for (const QString &tag : sample.tags)
            ++counts[tag];
    std::vector<TagCount> result;
    result.reserve(size_t(counts.size()));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        result.push_back(TagCount{it.key(), it.value()});
    // The hash has no order, and adjustTagCount searches the remembered list by halving, so it
    // must be sorted by plainLess.
    std::sort(result.begin(), result.end(), [](const TagCount &a, const TagCount &b) { return plainLess(a.tag, b.tag); });
    m_tagCounts = result;
    return result;
}

// Keeps the remembered counts in step with a tag edit, which spares the next tagCounts a pass over
// all samples. With nothing remembered there is nothing to patch, and the next call counts afresh.
void LibraryStore::adjustTagCount(const QString &tag, qint64 delta)
{
    if (!m_tagCounts || delta == 0)
        return;
    std::vector<TagCount> &counts = *m_tagCounts;
    // Finds the tag's entry or the place where it belongs. With {bass 2, kick 1}, adding hat to
    // three samples inserts hat 3 before kick, and taking kick off its one sample brings it to 0
    // and erases the entry.
    const auto at = std::lower_bound(counts.begin(), counts.end(), tag,
                                     [](const TagCount &count, const QString &t) { return plainLess(count.tag, t); });
    if (at != counts.end() && at->tag == tag) {
        at->count += delta;
        if (at->count <= 0)
            counts.erase(at);
    } else if (delta > 0) {
        counts.insert(at, TagCount{tag, delta});
    } else {
        // Counted without this tag: the remembered counts were wrong.
        m_tagCounts.reset();
    }
}

std::vector<QString> LibraryStore::allTags() const
{
    std::vector<QString> tags;
    // tagCounts returns a copy, so moving the texts out leaves the remembered counts intact.
    for (TagCount &count : tagCounts())
        tags.push_back(std::move(count.tag));
    return tags;
}

// Text that gives no normalized tag changes nothing and saves nothing. Samples that already have
// the tag are left out of the change.
void LibraryStore::addTag(const QString &text, const QSet<QUuid> &ids)
{
    const std::optional<QString> tag = normalizedTag(text);
    if (!tag)
        return;
    QSet<QUuid> changed;
    for (const std::size_t at : samplePositions(ids)) {
        Sample &sample = m_content.samples[at];
        if (!contains(sample.tags, *tag)) {
            sample.tags.push_back(*tag);
            sortAscending(sample.tags);
            markSampleChanged(sample.id);
            changed.insert(sample.id);
        }
    }
    if (!changed.isEmpty()) {
        // Each changed sample gained exactly one entry, so their number is the delta. It has to be
        // read before the next line moves the set away.
        adjustTagCount(*tag, changed.size());
        notifySamplesChanged(SampleChange::inPlace(std::move(changed), false), true);
    }
    save();
}

void LibraryStore::autoTag(const QSet<QUuid> &ids)
{
    bool changed = false;
    for (Sample &sample : m_content.samples) {
        if (!ids.contains(sample.id))
            continue;
        // Works on a copy, so that only a sample whose list really differs is marked. The lists
        // are compared whole, so a different order alone counts as a difference.
        std::vector<QString> tags = sample.tags;
        const std::vector<QString> suggested = AutoTagger::tags(sample.name);
        tags.insert(tags.end(), suggested.begin(), suggested.end());
        sortTags(tags);
        if (tags != sample.tags) {
            sample.tags = std::move(tags);
            markSampleChanged(sample.id);
            changed = true;
        }
    }
    if (changed)
        notifySamplesChanged(SampleChange::everything());
    save();
}

// Matches the tag exactly as given, without the normalizing that addTag does.
void LibraryStore::removeTag(const QString &tag, const QSet<QUuid> &ids)
{
    QSet<QUuid> changed;
    qint64 erased = 0;
    for (const std::size_t at : samplePositions(ids)) {
        Sample &sample = m_content.samples[at];
        // All repeats of the tag go at once, and each is counted: a sample listing it twice adds 2
        // to erased but only one id to changed.
        if (const auto gone = std::erase(sample.tags, tag); gone > 0) {
            erased += qint64(gone);
            markSampleChanged(sample.id);
            changed.insert(sample.id);
        }
    }
    if (!changed.isEmpty()) {
        adjustTagCount(tag, -erased);
        notifySamplesChanged(SampleChange::inPlace(std::move(changed), false), true);
    }
    save();
}

// Renames the tag on all samples. A sample that already has the new tag ends up with it once:
// renaming bd to kick turns {bd, kick} into {kick}.
void LibraryStore::renameTag(const QString &tag, const QString &text)
{
    const std::optional<QString> renamed = normalizedTag(text);
    if (!renamed || *renamed == tag)
        return;
    bool changed = false;
    for (Sample &sample : m_content.samples) {
        // The erase doubles as the test for the old tag, so samples without it are neither sorted
        // nor marked.
        if (std::erase(sample.tags, tag) == 0)
            continue;
        if (!contains(sample.tags, *renamed))
            sample.tags.push_back(*renamed);
        sortAscending(sample.tags);
        markSampleChanged(sample.id);
        changed = true;
    }
    if (changed)
        notifySamplesChanged(SampleChange::everything());
    save();
}

void LibraryStore::deleteTag(const QString &tag)
{
    bool changed = false;
    for (Sample &sample : m_content.samples) {
        // Erasing keeps the order of the remaining tags, so no sort is needed.
        if (std::erase(sample.tags, tag) > 0) {
            markSampleChanged(sample.id);
            changed = true;
        }
    }
    if (changed)
        notifySamplesChanged(SampleChange::everything());
    save();
}

} // namespace tarnwick::library
