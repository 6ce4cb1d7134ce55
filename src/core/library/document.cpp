#include "library/document.h"

#include "library/volcaspec.h"

#include <atomic>

namespace tarnwick::library {

namespace {

constexpr qint64 kLargestDocument = qint64(2) << 30;
std::atomic<qint64> largestForTests{0};

} // namespace

qint64 largestDocumentSize()
{
    const qint64 set = largestForTests.load();
    return set > 0 ? set : kLargestDocument;
}

void setLargestDocumentSizeForTests(qint64 bytes)
{
    largestForTests = bytes;
}

namespace {

QString defaultSetName()
{
    return QStringLiteral("My Volca");
}

} // namespace

LibraryContent LibraryContent::firstLaunch()
{
    LibraryContent content;
    content.sets.push_back(SampleSet::make(defaultSetName()));
    return content;
}

LibraryContent LibraryContent::fromDocument(LibraryDocument document)
{
    LibraryContent content;
    content.samples = std::move(document.samples);
    content.folders = std::move(document.folders).value_or(std::vector<Folder>{});
    content.imports = std::move(document.imports).value_or(std::vector<ImportRecord>{});
    content.sources = std::move(document.sources).value_or(std::vector<SourceAudio>{});
    if (document.protectedSlots)
        for (qint64 slot : *document.protectedSlots)
            if (slot >= 0 && slot < VolcaSpec::slotCount)
                content.protectedSlots.insert(int(slot));
    if (document.sets) {
        // The default set comes from the missing key, not from the version.
        content.sets = std::move(*document.sets);
        for (SampleSet &set : content.sets)
            set.normalizeSlots();
    } else {
        content.sets.push_back(
            SampleSet::make(defaultSetName(), std::move(document.slots).value_or(std::vector<std::optional<QUuid>>{})));
    }
    return content;
}

void LibraryChange::merge(LibraryChange later)
{
    samples.merge(std::move(later.samples));
    sources.merge(std::move(later.sources));
    folders = std::move(later.folders);
    sets = std::move(later.sets);
    protectedSlots = std::move(later.protectedSlots);
    imports = std::move(later.imports);
}

namespace {

template <typename Record>
RecordListChange<Record> wholeList(const std::vector<Record> &records)
{
    RecordListChange<Record> change;
    change.order.reserve(records.size());
    change.changed.reserve(qsizetype(records.size()));
    for (const Record &record : records) {
        change.order.push_back(record.id);
        if (change.changed.contains(record.id))
            change.repeated.insert(record.id, {});
        else
            change.changed.insert(record.id, record);
    }
    if (!change.repeated.isEmpty()) {
        for (const Record &record : records)
            if (const auto it = change.repeated.find(record.id); it != change.repeated.end())
                it->push_back(record);
        for (auto it = change.repeated.cbegin(); it != change.repeated.cend(); ++it)
            change.changed.remove(it.key());
    }
    return change;
}

} // namespace

LibraryChange LibraryChange::whole(const LibraryContent &content)
{
    LibraryChange change;
    change.samples = wholeList(content.samples);
    change.sources = wholeList(content.sources);
    change.folders = content.folders;
    change.sets = content.sets;
    change.protectedSlots = content.protectedSlots;
    change.imports = content.imports;
    return change;
}

} // namespace tarnwick::library
