#include "library/librarystore.h"

#include "archive/folderscanner.h"

#include <QDateTime>

#include <algorithm>

namespace tarnwick::library {

using archive::SetArchive::ExportFile;
using archive::SetManifest;

namespace {

const QString kSourceAudioFolder = QStringLiteral("Source Audio");
const QString kLibraryExportName = QStringLiteral("Tarnwick Library");
const QString kSampleFallback = QStringLiteral("Sample");
const QString kFolderFallback = QStringLiteral("Folder");
const QString kRecordingFallback = QStringLiteral("Recording");

// Folder paths in an export keep at most this many names, the nearest ones.
constexpr int kMaxExportDepth = 64;

// Manifests carry whole seconds.
QDateTime exportMoment()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return now.addMSecs(-now.time().msec());
}

template <typename Record>
const Record *findRecord(const std::vector<Record> &records, const QUuid &id)
{
    const auto it = std::find_if(records.begin(), records.end(), [&](const Record &r) { return r.id == id; });
    return it == records.end() ? nullptr : &*it;
}

} // namespace

// --- Export plans ------------------------------------------------------------------

QString LibraryStore::exportDirectory(const std::optional<QUuid> &folderID, const QSet<QUuid> &stops) const
{
    QStringList components;
    std::optional<Folder> current = folderID ? folder(*folderID) : std::nullopt;
    int level = 0;
    while (current) {
        if (stops.contains(current->id) || level == kMaxExportDepth)
            break;
        components.prepend(archive::SetArchive::fittedName(
            archive::SetArchive::safeName(current->name, kFolderFallback), 0));
        current = current->parentID ? folder(*current->parentID) : std::nullopt;
        ++level;
    }
    return components.join(QLatin1Char('/'));
}

LibraryStore::ExportedSources LibraryStore::addSourceFiles(const QSet<QUuid> &ids, QSet<QString> &used,
                                                           std::vector<ExportFile> &files) const
{
    std::vector<const SourceAudio *> chosen;
    for (const SourceAudio &source : m_content.sources) {
        if (ids.contains(source.id))
            chosen.push_back(&source);
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const SourceAudio *a, const SourceAudio *b) {
        return archive::FolderScanner::standardLess(a->name, b->name);
    });

    ExportedSources result;
    for (const SourceAudio *source : chosen) {
        const QString path = uniqueExportPath(
            kSourceAudioFolder, archive::SetArchive::safeName(source->name, kRecordingFallback), used);
        result.paths.insert(source->id, path);
        // A file name that would reach outside "Sources" is never read; the
        // export then fails on this file as on a missing one.
        files.push_back(ExportFile{path, sourceFilePath(*source).value_or(QString())});
        result.entries.push_back(SetManifest::SourceEntry{.file = path, .name = source->name, .tags = source->tags});
    }
    return result;
}

QString LibraryStore::uniqueExportPath(const QString &directory, const QString &base, QSet<QString> &used)
{
    const QString fitted = archive::SetArchive::fittedName(base, archive::SetArchive::kSuffixReserveBytes);
    const QString stem = directory.isEmpty() ? fitted : directory + QLatin1Char('/') + fitted;
    const QString extension = QStringLiteral(".wav");
    QString candidate = stem + extension;
    for (qint64 number = 2; used.contains(candidate.toLower()); ++number)
        candidate = stem + QLatin1Char(' ') + QString::number(number) + extension;
    used.insert(candidate.toLower());
    return candidate;
}

SetManifest::SampleEntry LibraryStore::exportEntry(const Sample &sample, const QString &path,
                                                   const QHash<QUuid, QString> &sourcePaths)
{
    SetManifest::SampleEntry entry{.file = path, .name = sample.name, .tags = sample.tags, .region = std::nullopt};
    if (sample.region) {
        const auto source = sourcePaths.constFind(sample.region->sourceID);
        if (source != sourcePaths.constEnd())
            entry.region = SetManifest::RegionEntry{
                .source = *source, .start = sample.region->startFrame, .end = sample.region->endFrame};
    }
    return entry;
}

std::optional<LibraryStore::SetExportPlan> LibraryStore::exportPlan(const QUuid &setID) const
{
    const std::optional<SampleSet> set = this->set(setID);
    if (!set)
        return std::nullopt;

    // Paths stop at the folder an import made to hold what it brought in.
    QSet<QUuid> stops;
    for (const ImportRecord &record : m_content.imports) {
        if (record.rootFolderID)
            stops.insert(*record.rootFolderID);
    }

    QHash<QUuid, const Sample *> byID;
    byID.reserve(qsizetype(m_content.samples.size()));
    for (const Sample &sample : m_content.samples)
        byID.insert(sample.id, &sample);
    const qsizetype slotCount = std::min<qsizetype>(qsizetype(set->slots.size()), 100);

    QSet<QUuid> sourceIDs;
    for (qsizetype slot = 0; slot < slotCount; ++slot) {
        const auto &id = set->slots[std::size_t(slot)];
        const Sample *sample = id ? byID.value(*id) : nullptr;
        if (sample && sample->region)
            sourceIDs.insert(sample->region->sourceID);
    }

    SetExportPlan plan;
    QSet<QString> used;
    const ExportedSources sources = addSourceFiles(sourceIDs, used, plan.files);

    QHash<QUuid, QString> samplePaths;
    for (qsizetype slot = 0; slot < slotCount; ++slot) {
        const auto &id = set->slots[std::size_t(slot)];
        if (!id || samplePaths.contains(*id))
            continue;
        const Sample *sample = byID.value(*id);
        if (!sample)
            continue;
        const QString directory = exportDirectory(sample->folderID, stops);
        const QString path =
            uniqueExportPath(directory, archive::SetArchive::safeName(sample->name, kSampleFallback), used);
        samplePaths.insert(*id, path);
        plan.files.push_back(ExportFile{path, sampleFilePath(*sample).value_or(QString())});
        plan.manifest.samples.push_back(exportEntry(*sample, path, sources.paths));
    }

    for (qsizetype slot = 0; slot < slotCount; ++slot) {
        const auto &id = set->slots[std::size_t(slot)];
        if (id && samplePaths.contains(*id))
            plan.manifest.slots.push_back(SetManifest::SlotEntry{.slot = slot, .file = samplePaths.value(*id)});
    }

    plan.manifest.name = set->name;
    plan.manifest.exported = exportMoment();
    if (!sources.entries.empty())
        plan.manifest.sources = sources.entries;
    return plan;
}

LibraryStore::LibraryExportPlan LibraryStore::libraryExportPlan(const std::optional<QUuid> &folderID) const
{
    std::vector<Sample> chosen;
    QSet<QUuid> stops;
    QSet<QUuid> sourceIDs;
    if (!folderID) {
        chosen = m_content.samples;
        for (const SourceAudio &source : m_content.sources)
            sourceIDs.insert(source.id);
    } else {
        stops.insert(*folderID);
        chosen = samples(LibraryScope::folder(*folderID));
        for (const Sample &sample : chosen) {
            if (sample.region)
                sourceIDs.insert(sample.region->sourceID);
        }
    }

    LibraryExportPlan plan;
    QSet<QString> used;
    const ExportedSources sources = addSourceFiles(sourceIDs, used, plan.files);

    std::stable_sort(chosen.begin(), chosen.end(), [](const Sample &a, const Sample &b) {
        return archive::FolderScanner::standardLess(a.name, b.name);
    });
    for (const Sample &sample : chosen) {
        const QString directory = exportDirectory(sample.folderID, stops);
        const QString path =
            uniqueExportPath(directory, archive::SetArchive::safeName(sample.name, kSampleFallback), used);
        plan.files.push_back(ExportFile{path, sampleFilePath(sample).value_or(QString())});
        plan.manifest.samples.push_back(exportEntry(sample, path, sources.paths));
    }

    const std::optional<Folder> chosenFolder = folderID ? folder(*folderID) : std::nullopt;
    plan.name = chosenFolder ? archive::SetArchive::safeName(chosenFolder->name, kFolderFallback)
                             : kLibraryExportName;
    plan.manifest.exported = exportMoment();
    if (!sources.entries.empty())
        plan.manifest.sources = sources.entries;
    return plan;
}

// --- Set import ----------------------------------------------------------------------

std::optional<SampleRegion> LibraryStore::importedRegion(const std::optional<SetManifest::RegionEntry> &entry,
                                                         const QHash<QString, QUuid> &sources) const
{
    if (!entry)
        return std::nullopt;
    const auto found = sources.constFind(entry->source.toLower());
    if (found == sources.constEnd())
        return std::nullopt;
    const SourceAudio *source = findRecord(m_content.sources, *found);
    if (!source)
        return std::nullopt;
    if (entry->start < 0 || entry->start >= entry->end || entry->end > source->frameCount)
        return std::nullopt;
    return SampleRegion{source->id, entry->start, entry->end};
}

// --- Import records ----------------------------------------------------------------

std::optional<ImportRecord> LibraryStore::importRecordOwning(const QUuid &sampleID) const
{
    for (const ImportRecord &record : m_content.imports) {
        if (std::find(record.sampleIDs.begin(), record.sampleIDs.end(), sampleID) != record.sampleIDs.end())
            return record;
    }
    return std::nullopt;
}

std::optional<ImportRecord> LibraryStore::importRecord(const QUuid &id) const
{
    const ImportRecord *record = findRecord(m_content.imports, id);
    return record ? std::optional<ImportRecord>(*record) : std::nullopt;
}

} // namespace tarnwick::library
