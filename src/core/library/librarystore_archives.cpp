/*
 * Plans exports of sets, folders or the whole library, and imports sets back. The two plan
 * builders write no audio: they give each recording and sample a distinct path and fill a manifest
 * that names those same paths, recordings first because sample regions refer to them. Import reads
 * the manifest, creates folders, brings in recordings, then samples, and finally stores a set and
 * an import record. That record lists the samples, set, folders and recordings that came in, and
 * removal works from it. All of it runs on m_content, which is replaced list by list through
 * setters such as setImports and setFolders.
 */
#include "library/librarystore.h"

#include "archive/folderscanner.h"
#include "archive/manifestjson.h"
#include "common/filenames.h"
#include "common/nativefile.h"
#include "common/referencedate.h"
#include "library/tags.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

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
// Import and removal both find this top-level folder by its exact name, case included. Changing
// the text would make imports start a second folder beside the one existing libraries have.
const QString kImportsFolder = QStringLiteral("Imports");

// Folder paths in an export keep at most this many names, the nearest ones.
constexpr int kMaxExportDepth = 64;

// Manifests carry whole seconds.
QDateTime exportMoment()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Drops the millisecond part, so 12:00:05.730 becomes 12:00:05.000; the time is cut, not
    // rounded.
    return now.addMSecs(-now.time().msec());
}

// Null when no record has the ID. The pointer is into the vector passed in, so it must not be used
// after that vector is replaced.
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
    // Climbs from the folder to its parents and prepends each name, so the outermost kept name
    // comes first. A stop folder ends the climb and its own name is left out. No folder, or a
    // folder that is itself a stop, gives an empty string, which uniqueExportPath takes as the top
    // level of the export.
    QStringList components;
    std::optional<Folder> current = folderID ? folder(*folderID) : std::nullopt;
    int level = 0;
    while (current) {
        // The level limit also ends the climb if parent links ever form a loop.
        if (stops.contains(current->id) || level == kMaxExportDepth)
            break;
        components.prepend(archive::SetArchive::fittedName(
            common::safeName(current->name, kFolderFallback), 0));
        current = current->parentID ? folder(*current->parentID) : std::nullopt;
        ++level;
    }
    return components.join(QLatin1Char('/'));
}

// Plans one file for each known recording in `ids` and returns both the manifest entries and a map
// from recording ID to path. exportEntry needs that map, so this has to run before any sample
// entry is built. IDs without a recording are skipped.
LibraryStore::ExportedSources LibraryStore::addSourceFiles(const QSet<QUuid> &ids, QSet<QString> &used,
                                                           std::vector<ExportFile> &files) const
{
    std::vector<const SourceAudio *> chosen;
    for (const SourceAudio &source : m_content.sources) {
        if (ids.contains(source.id))
            chosen.push_back(&source);
    }
    // Name order decides which of two equal names gets the number. Equal names keep their library
    // order, so the same library gives the same paths each time, which the unordered `ids` could
    // not ensure.
    std::stable_sort(chosen.begin(), chosen.end(), [](const SourceAudio *a, const SourceAudio *b) {
        return archive::FolderScanner::standardLess(a->name, b->name);
    });

    ExportedSources result;
    for (const SourceAudio *source : chosen) {
        const QString path = uniqueExportPath(
            kSourceAudioFolder, common::safeName(source->name, kRecordingFallback), used);
        result.paths.insert(source->id, path);
        // A file name that would reach outside "Sources" is never read; the
        // export then fails on this file as on a missing one.
        files.push_back(ExportFile{path, sourceFilePath(*source).value_or(QString())});
        result.entries.push_back(SetManifest::SourceEntry{.file = path, .name = source->name, .tags = source->tags});
    }
    return result;
}

// Paths are compared in lower case, so two names that differ only in case don't overwrite each
// other on a file system that ignores case. With "drums/kick.wav" already in `used`, directory
// "Drums" and base "Kick" give "Drums/Kick 2.wav", then "Drums/Kick 3.wav". The same `used` has to
// serve a whole plan.
QString LibraryStore::uniqueExportPath(const QString &directory, const QString &base, QSet<QString> &used)
{
    // The name is shortened before the number and extension are added, with room held back for
    // them; fitting the finished name instead could cut the number off again.
    const QString fitted = archive::SetArchive::fittedName(base, archive::SetArchive::kSuffixReserveBytes);
    const QString stem = directory.isEmpty() ? fitted : directory + QLatin1Char('/') + fitted;
    const QString extension = QStringLiteral(".wav");
    QString candidate = stem + extension;
    for (qint64 number = 2; used.contains(candidate.toLower()); ++number)
        candidate = stem + QLatin1Char(' ') + QString::number(number) + extension;
    used.insert(candidate.toLower());
    return candidate;
}

// Builds the manifest's view of a sample. A region is written only if its recording has a path in
// this export; otherwise the sample still goes out, without a region, so the manifest doesn't
// point at a recording that isn't in it.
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

// Plans the export of one set, or nothing if the set is unknown. The slots are walked three times:
// to collect the recordings, to give each sample a path, and to write the slot entries, since each
// step needs the result of the one before.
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

    // The pointers are into m_content.samples, which this const method leaves unchanged while they
    // are in use.
    QHash<QUuid, const Sample *> byID;
    byID.reserve(qsizetype(m_content.samples.size()));
    for (const Sample &sample : m_content.samples)
        byID.insert(sample.id, &sample);
    // Slots 0 to 99 are exported, the same range that recordImportedSet accepts.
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
        // A sample in several slots is exported once. If it sits in slots 3 and 7, the plan gets
        // one file and one sample entry, and two slot entries that name the same path.
        if (!id || samplePaths.contains(*id))
            continue;
        const Sample *sample = byID.value(*id);
        if (!sample)
            continue;
        const QString directory = exportDirectory(sample->folderID, stops);
        const QString path =
            uniqueExportPath(directory, common::safeName(sample->name, kSampleFallback), used);
        samplePaths.insert(*id, path);
        plan.files.push_back(ExportFile{path, sampleFilePath(*sample).value_or(QString())});
        plan.manifest.samples.push_back(exportEntry(*sample, path, sources.paths));
    }

    for (qsizetype slot = 0; slot < slotCount; ++slot) {
        const auto &id = set->slots[std::size_t(slot)];
        // An empty slot, or one whose sample is no longer in the library, has no path here and
        // gets no entry. The slot numbers of the others don't shift.
        if (id && samplePaths.contains(*id))
            plan.manifest.slots.push_back(SetManifest::SlotEntry{.slot = slot, .file = samplePaths.value(*id)});
    }

    plan.manifest.name = set->name;
    plan.manifest.exported = exportMoment();
    // Without recordings the optional list stays unset rather than becoming an empty list.
    if (!sources.entries.empty())
        plan.manifest.sources = sources.entries;
    return plan;
}

// Plans an export of one folder, or of the whole library when no folder is given. The manifest
// gets samples and recordings but no slots, and the export's name goes into the plan itself, not
// the manifest.
LibraryStore::LibraryExportPlan LibraryStore::libraryExportPlan(const std::optional<QUuid> &folderID) const
{
    std::vector<Sample> chosen;
    QSet<QUuid> stops;
    QSet<QUuid> sourceIDs;
    if (!folderID) {
        // The whole library takes every recording, even one no sample is cut from. A folder export
        // takes just those its samples refer to.
        chosen = m_content.samples;
        for (const SourceAudio &source : m_content.sources)
            sourceIDs.insert(source.id);
    } else {
        // Stopping at the chosen folder makes the paths relative to it: a sample in its subfolder
        // "Drums" lands in "Drums/", and one directly in it at the top level.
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

    // As for the recordings, sorting first makes the numbering of equal names repeatable.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Sample &a, const Sample &b) {
        return archive::FolderScanner::standardLess(a.name, b.name);
    });
    for (const Sample &sample : chosen) {
        const QString directory = exportDirectory(sample.folderID, stops);
        const QString path =
            uniqueExportPath(directory, common::safeName(sample.name, kSampleFallback), used);
        plan.files.push_back(ExportFile{path, sampleFilePath(sample).value_or(QString())});
        plan.manifest.samples.push_back(exportEntry(sample, path, sources.paths));
    }

    const std::optional<Folder> chosenFolder = folderID ? folder(*folderID) : std::nullopt;
    // An ID with no folder behind it falls back to the library's name.
    plan.name = chosenFolder ? common::safeName(chosenFolder->name, kFolderFallback)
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
    // Turns a manifest region into one on a recording in the library. Whenever a check fails the
    // result is empty, and the sample is kept as a plain one rather than refused. The recording
    // must already be in the library, because its length is read from there.
    if (!entry)
        return std::nullopt;
    const auto found = sources.constFind(entry->source.toLower());
    if (found == sources.constEnd())
        return std::nullopt;
    const std::optional<SourceAudio> source = this->source(*found);
    if (!source)
        return std::nullopt;
    // The end may equal the frame count but not pass it. For a recording of 1000 frames, 0 to 1000
    // is accepted, while 500 to 500, 1000 to 1001 and -1 to 20 are not.
    if (entry->start < 0 || entry->start >= entry->end || entry->end > source->frameCount)
        return std::nullopt;
    return SampleRegion{source->id, entry->start, entry->end};
}

namespace {

// The bytes of "volca-set.json" in the folder: a regular file whose resolved
// path stays inside the folder, so that a link can't make the import read
// something else. Missing for anything else or a failed read.
std::expected<QByteArray, archive::SetArchiveError> readSetManifest(const QString &folder)
{
    // Resolves links in the folder's own path, so that the file's resolved path is compared with a
    // resolved root. The result is empty when the folder doesn't exist.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return std::unexpected(archive::SetArchiveError::missingManifest);
    // The slash at the end matters for a prefix: without it "/music/set2" would seem to lie inside
    // "/music/set".
    auto bytes =
        archive::ManifestJson::readFileInside(QDir(root).filePath(SetManifest::fileName), root + QLatin1Char('/'));
    if (!bytes)
        return std::unexpected(bytes.error() == archive::ManifestJson::ManifestFileProblem::tooLarge
                                   ? archive::SetArchiveError::manifestTooLarge
                                   : archive::SetArchiveError::missingManifest);
    return *std::move(bytes);
}

// Widens a manifest error to the import's error type. The last line relies on there being just
// these two alternatives; std::get throws if a third one is held.
archive::SetImportError importError(const archive::ManifestError &error)
{
    if (const auto *archiveError = std::get_if<archive::SetArchiveError>(&error))
        return *archiveError;
    return std::get<archive::ManifestDecodingError>(error);
}

// The first entry for each lower-cased file name. The pointers are into `manifest`.
QHash<QString, const SetManifest::SampleEntry *> sampleEntriesByKey(const SetManifest &manifest)
{
    QHash<QString, const SetManifest::SampleEntry *> entries;
    for (const SetManifest::SampleEntry &entry : manifest.samples) {
        const QString key = entry.file.toLower();
        if (!entries.contains(key))
            entries.insert(key, &entry);
    }
    return entries;
}

// Holds copies, unlike the sample map, and also keeps the first entry of a repeated name. A
// manifest without recordings gives an empty map, so that importSet treats every file found as a
// sample.
QHash<QString, SetManifest::SourceEntry> sourceEntriesByKey(const SetManifest &manifest)
{
    QHash<QString, SetManifest::SourceEntry> entries;
    if (manifest.sources) {
        for (const SetManifest::SourceEntry &entry : *manifest.sources) {
            const QString key = entry.file.toLower();
            if (!entries.contains(key))
                entries.insert(key, entry);
        }
    }
    return entries;
}

} // namespace

// Makes a new folder for the set inside the shared imports folder, creating the latter if needed.
// `created` lists only folders made now: an imports folder that was already there is left out, so
// this import's record doesn't claim it.
LibraryStore::SetImportFolders LibraryStore::makeSetImportFolders(const QString &setName)
{
    SetImportFolders folders;
    std::optional<QUuid> importsID;
    for (const Folder &candidate : childFolders(std::nullopt)) {
        if (candidate.name == kImportsFolder) {
            importsID = candidate.id;
            break;
        }
    }
    if (!importsID) {
        importsID = createFolderQuietly(kImportsFolder, std::nullopt);
        folders.created.push_back(*importsID);
    }
    folders.rootID = createFolderQuietly(uniqueFolderName(setName, importsID), importsID);
    folders.created.push_back(folders.rootID);
    return folders;
}

// Last step of importSet, run once the samples are in the library: builds the set, stores it with
// the import record, saves, and sums up the result. `folders` and `placing` are taken by value so
// their lists can be moved out.
archive::ImportSummary LibraryStore::recordImportedSet(const SetManifest &manifest, const QString &folder,
                                                       const ImportedSources &recordings, SetImportFolders folders,
                                                       const QSet<QString> &present, PlacedSamples placing)
{
    // Missing means not found in the folder. A file that was found but couldn't be turned into a
    // sample is reported among the failures instead.
    std::vector<QString> missing;
    for (const SetManifest::SampleEntry &entry : manifest.samples) {
        if (!present.contains(entry.file.toLower()))
            missing.push_back(entry.file);
    }

    SampleSet set = SampleSet::make(uniqueSetName(manifest.name));
    std::vector<int> protectedList;
    for (const SetManifest::SlotEntry &slot : manifest.slots) {
        // The number comes from the manifest and is used as an index below, so this check has to
        // come first. If two entries name the same slot, the later one wins.
        if (slot.slot < 0 || slot.slot > 99)
            continue;
        const auto sampleID = placing.placed.constFind(slot.file.toLower());
        // Only samples with a manifest entry are in `placed`. A slot whose file failed, is missing
        // or came in as an extra stays empty.
        if (sampleID == placing.placed.constEnd())
            continue;
        set.slots[std::size_t(slot.slot)] = *sampleID;
        // A protected slot is still filled in the new set; it is merely listed in the summary.
        if (m_content.protectedSlots.contains(int(slot.slot)))
            protectedList.push_back(int(slot.slot));
    }
    std::sort(protectedList.begin(), protectedList.end());

    std::vector<SampleSet> sets = m_content.sets;
    sets.push_back(set);
    setSets(std::move(sets));
    // The record keeps the manifest's name, while the set may have been given a different, unique
    // one. Its recordings are those newly added, not the ones matched to recordings the library
    // already had, so removing this import doesn't consider the latter.
    std::vector<ImportRecord> records = m_content.imports;
    records.push_back(ImportRecord{.id = QUuid::createUuid(),
                                   .name = manifest.name,
                                   .date = common::referenceNow(),
                                   .sourcePath = QFileInfo(folder).absoluteFilePath(),
                                   .sampleIDs = std::move(placing.importedIDs),
                                   .setID = set.id,
                                   .rootFolderID = folders.rootID,
                                   .folderIDs = std::move(folders.created),
                                   .sourceIDs = recordings.added});
    setImports(std::move(records));
    save();

    archive::ImportSummary summary;
    summary.setName = set.name;
    summary.placedInSet = set.assignedCount();
    summary.extras = std::move(placing.extras);
    summary.missing = std::move(missing);
    summary.failed = recordings.failed;
    summary.failed.insert(summary.failed.end(), placing.failures.begin(), placing.failures.end());
    summary.protectedSlots = std::move(protectedList);
    // Counts both kinds: 3 recordings added and 2 matched give 5.
    summary.sources = qint64(recordings.added.size()) + recordings.matched;
    return summary;
}

// Imports a set folder. Failures up to the samples folder end the task with an error before any
// record is changed; after that, a file that fails is noted in the summary and the import goes on.
// The arguments are by value because the coroutine outlives the call that started it.
QCoro::Task<std::expected<archive::ImportSummary, archive::SetImportError>> LibraryStore::importSet(QString folder,
                                                                                                 std::function<void(qint64, qint64)> progress)
{
    using Result = std::expected<archive::ImportSummary, archive::SetImportError>;

    const auto bytes = readSetManifest(folder);
    if (!bytes)
        co_return Result(std::unexpected(archive::SetImportError(bytes.error())));
    auto decoded = SetManifest::decode(*bytes);
    if (!decoded)
        co_return Result(std::unexpected(importError(decoded.error())));
    const SetManifest manifest = *std::move(decoded);

    // A local of the coroutine, so it lives across each co_await until the task finishes, on the
    // error return below as well.
    const WorkUnderWay working(*this, Work::setImport);
    if (auto made = makeSamplesFolder(); !made) {
        co_return Result(std::unexpected(archive::SetImportError(
            audio::AudioFileError{made.error()})));
    }

    // The records change from here on, and the import runs to its end.
    SetImportFolders folders = makeSetImportFolders(manifest.name);
    const QUuid rootID = folders.rootID;

    // The manifest's paths are only keys: each is matched against the files
    // found in the folder and never opened itself.
    const QHash<QString, const SetManifest::SampleEntry *> sampleEntries = sampleEntriesByKey(manifest);
    // sampleEntries points into `manifest`, which therefore has to stay alive and unchanged until
    // the last sample is done.
    QHash<QString, SetManifest::SourceEntry> sourceEntries = sourceEntriesByKey(manifest);

    const QString root = QFileInfo(folder).canonicalFilePath();
    const std::vector<QString> files = archive::SetArchive::audioFiles(root);
    QSet<QString> present;
    std::vector<SourceFile> recordingFiles;
    std::vector<QString> sampleFiles;
    for (const QString &path : files) {
        // Keys are lower-cased just as in the manifest maps, so "Kick.WAV" on disk matches
        // "kick.wav" in the manifest.
        const QString key = common::readableText(path).toLower();
        present.insert(key);
        // Recordings are checked first: a file listed both as a recording and as a sample is
        // brought in as a recording.
        if (sourceEntries.contains(key))
            recordingFiles.push_back(SourceFile{common::readableText(path), QDir(root).filePath(path)});
        else
            sampleFiles.push_back(path);
    }

    const qint64 total = qint64(files.size());
    qint64 done = 0;
    const auto report = [&] {
        if (progress)
            progress(done, total);
    };
    // The recordings then count as one step and the samples one by one. With 12 files, 2 of them
    // recordings, the calls report 0, 2, 3 and so on up to 12, each of 12.
    report();

    // Recordings go first because importedRegion needs the finished map from file names to
    // recording IDs.
    QCoro::Task<ImportedSources> importingSources = importSourceFiles(recordingFiles, sourceEntries);
    const ImportedSources recordings = co_await importingSources;
    done += qint64(recordingFiles.size());
    report();

    PlacedSamples placing;
    for (const QString &foundPath : sampleFiles) {
        // What people read; the found path itself is what is opened.
        const QString path = common::readableText(foundPath);
        const QString key = path.toLower();
        const SetManifest::SampleEntry *entry = sampleEntries.value(key);
        // Splits "Drums/808/Kick.wav" into the folders "Drums" and "808" and the file name. The
        // folders are recreated below the set's folder; a file at the top level goes straight into
        // it.
        QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString fileName = parts.isEmpty() ? path : parts.takeLast();
        // A listed file takes its name and tags from the manifest. Any other is named after the
        // file, and its tags are worked out from that name.
        const QString name = entry ? entry->name : common::fileStem(fileName);
        const std::vector<QString> suggested = entry ? entry->tags : AutoTagger::tags(name);
        const std::vector<QString> folderNames(parts.begin(), parts.end());
        const std::optional<QUuid> folderID = folderPath(folderNames, rootID, folders.created);

        // The file found, never a link put in its place since.
        QCoro::Task<ImportResult<Sample>> making =
            makeSample(QDir(root).filePath(foundPath), name, common::RegularFile::Links::refuse);
        ImportResult<Sample> made = co_await making;
        // Counted before the result is looked at, so failed files move the progress on too and it
        // still reaches the total.
        ++done;
        report();
        if (!made) {
            placing.failures.push_back(path + QStringLiteral(": ") + errorMessage(made.error()));
            continue;
        }
        Sample sample = *std::move(made);
        sample.folderID = folderID;
        // A tag the manifest gives twice stays twice, as in the folder import.
        sample.tags = normalizedTags(suggested, Repeats::keep);
        sample.region = importedRegion(entry ? entry->region : std::nullopt, recordings.map);
        // Extras are recorded as well, so removing the import takes them along. The ID has to be
        // read here, before the sample is moved away below.
        placing.importedIDs.push_back(sample.id);
        if (entry)
            placing.placed.insert(key, sample.id);
        else
            placing.extras.push_back(path);
        appendSample(std::move(sample));
    }

    archive::ImportSummary summary = recordImportedSet(manifest, folder, recordings, std::move(folders),
                                                       present, std::move(placing));
    co_return Result(std::move(summary));
}

// --- Import records ----------------------------------------------------------------

std::optional<ImportRecord> LibraryStore::importRecordOwning(const QUuid &sampleID) const
{
    // The first record that lists the sample wins; a sample no import brought in has none.
    for (const ImportRecord &record : m_content.imports) {
        if (std::find(record.sampleIDs.begin(), record.sampleIDs.end(), sampleID) != record.sampleIDs.end())
            return record;
    }
    return std::nullopt;
}

std::optional<ImportRecord> LibraryStore::importRecord(const QUuid &id) const
{
    // Returns a copy, which stays valid when the list of imports is replaced.
    const ImportRecord *record = findRecord(m_content.imports, id);
    return record ? std::optional<ImportRecord>(*record) : std::nullopt;
}

std::vector<LibraryStore::ImportConflict> LibraryStore::importConflicts(const QUuid &recordID) const
{
    // Finds the import's samples that are also used in sets other than its own, each with those
    // sets. Samples deleted since the import are skipped. If the record has no set, every set that
    // uses a sample counts as another one.
    const ImportRecord *record = findRecord(m_content.imports, recordID);
    if (!record)
        return {};
    std::vector<ImportConflict> conflicts;
    for (const QUuid &sampleID : record->sampleIDs) {
        const std::optional<Sample> found = sample(sampleID);
        if (!found)
            continue;
        std::vector<SampleSet> others;
        for (const SetUsage &usage : setUsage(sampleID)) {
            if (usage.set.id != record->setID)
                others.push_back(usage.set);
        }
        if (!others.empty())
            conflicts.push_back(ImportConflict{*found, std::move(others)});
    }
    return conflicts;
}

// Undoes an import except for the samples in `keeping`. The order matters: samples go before
// recordings, which are judged by the samples still left, and folders go last, since they are
// removed only once empty.
void LibraryStore::removeImport(const QUuid &recordID, const QSet<QUuid> &keeping)
{
    const ImportRecord *found = findRecord(m_content.imports, recordID);
    if (!found)
        return;
    // A copy, because setImports below replaces the list that `found` points into.
    const ImportRecord record = *found;

    QSet<QUuid> deleting;
    for (const QUuid &id : record.sampleIDs) {
        if (!keeping.contains(id))
            deleting.insert(id);
    }

    // The record goes before the recordings are handled, so that importRecordOwning can no longer
    // name this import as the owner of a kept sample.
    std::vector<ImportRecord> records = m_content.imports;
    std::erase_if(records, [&](const ImportRecord &r) { return r.id == recordID; });
    setImports(std::move(records));

    remove(deleting);
    // The set may have been deleted by hand since the import.
    if (record.setID && set(*record.setID))
        deleteSet(*record.setID);

    // Recordings: gone when nothing is cut from them any more; handed to the
    // one other import whose samples alone still use them.
    for (const QUuid &sourceID : record.sourceIDs.value_or(std::vector<QUuid>{})) {
        // The samples are already removed, so this finds kept ones and those from elsewhere in the
        // library.
        std::vector<QUuid> users;
        for (const Sample &sample : m_content.samples) {
            if (sample.region && sample.region->sourceID == sourceID)
                users.push_back(sample.id);
        }
        if (users.empty()) {
            deleteSource(sourceID, false);
            continue;
        }
        std::optional<QUuid> heir;
        bool single = true;
        for (const QUuid &user : users) {
            const std::optional<ImportRecord> owner = importRecordOwning(user);
            const std::optional<QUuid> ownerID = owner ? std::optional<QUuid>(owner->id) : std::nullopt;
            // One user without an import, or two from different imports, leaves the recording in
            // the library with no new owner. Users from A and A hand it to A; users from A and B
            // hand it to nobody.
            if (!ownerID || (heir && *heir != *ownerID)) {
                single = false;
                break;
            }
            heir = ownerID;
        }
        if (!single || !heir)
            continue;
        std::vector<ImportRecord> updated = m_content.imports;
        for (ImportRecord &candidate : updated) {
            if (candidate.id != *heir)
                continue;
            std::vector<QUuid> ids = candidate.sourceIDs.value_or(std::vector<QUuid>{});
            // The heir's list names a recording at most once through this step, even if it had it
            // already.
            if (std::find(ids.begin(), ids.end(), sourceID) == ids.end())
                ids.push_back(sourceID);
            candidate.sourceIDs = std::move(ids);
            break;
        }
        setImports(std::move(updated));
    }

    // Folders the import made go once empty, the deepest first: each pass
    // may empty the parents of the folders it removed.
    QSet<QUuid> candidates(record.folderIDs.begin(), record.folderIDs.end());
    // Looks at m_content anew on each call, so it sees the folders removed in earlier passes. A
    // sample or folder that was added by hand also keeps a folder alive.
    const auto isEmpty = [this](const QUuid &id) {
        const auto &samples = m_content.samples;
        const auto &folders = m_content.folders;
        return std::none_of(samples.begin(), samples.end(), [&](const Sample &s) { return s.folderID == id; })
            && std::none_of(folders.begin(), folders.end(), [&](const Folder &f) { return f.parentID == id; });
    };
    // With "Imports/Set/Drums" all made by this import and now empty, the passes remove "Drums",
    // then "Set", then "Imports". Each pass takes at least one candidate away or stops, so the
    // loop ends.
    for (bool removed = true; removed;) {
        removed = false;
        // Collected separately because `candidates` must not change while it is being walked.
        QSet<QUuid> emptied;
        for (const QUuid &id : std::as_const(candidates)) {
            if (isEmpty(id))
                emptied.insert(id);
        }
        if (emptied.isEmpty())
            break;
        std::vector<Folder> folders = m_content.folders;
        std::erase_if(folders, [&](const Folder &f) { return emptied.contains(f.id); });
        setFolders(std::move(folders));
        candidates.subtract(emptied);
        removed = true;
    }

    // The imports folder may have been made by an import that was removed earlier, while this one
    // still filled it, so this record doesn't list it. It goes here if it is empty and no
    // remaining record claims it. The first match is the one makeSetImportFolders would use.
    for (const Folder &top : childFolders(std::nullopt)) {
        if (top.name != kImportsFolder)
            continue;
        const auto &remaining = m_content.imports;
        const bool listed = std::any_of(remaining.begin(), remaining.end(), [&](const ImportRecord &r) {
            return std::find(r.folderIDs.begin(), r.folderIDs.end(), top.id) != r.folderIDs.end();
        });
        if (!listed && isEmpty(top.id)) {
            std::vector<Folder> folders = m_content.folders;
            std::erase_if(folders, [&](const Folder &f) { return f.id == top.id; });
            setFolders(std::move(folders));
        }
        break;
    }

    save();
}

} // namespace tarnwick::library
