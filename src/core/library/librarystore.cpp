/*
 * Holds a library's records in memory, tells listeners when they change, and marks which samples
 * and sources differ for the writer. A new sample or source vector is compared with the kept one
 * before it is moved in, because the marks come from that comparison; the signal follows once the
 * new value is in place. Samples also have an index that is rebuilt with their vector, so that ids
 * can be turned into positions. Requests and errors shown to the user are kept beside the content
 * and leave no marks. Running work is counted by objects that live as long as the work does, and
 * the importing state is derived from those counts.
 */
#include "library/librarystore.h"

#include "library/libraryfolder.h"
#include "library/tags.h"

#include <QDir>

#include <algorithm>

namespace tarnwick::library {

// Loads before the constructor returns, so signals emitted by that load come too early for any
// outside listener: a caller reads the state afterwards instead.
LibraryStore::LibraryStore(const QString &folder, QObject *parent)
    : LibraryStore(folder, Loading::now, parent)
{
}

LibraryStore::LibraryStore(const QString &folder, Loading loading, QObject *parent)
    : QObject(parent)
    , m_rootURL(QDir(folder).absolutePath())
{
    // m_rootURL has to be set by now, as documentPath() builds on it. The callback does no more
    // than queue a call, so takeSaveOutcomes() runs from the event loop of the store's thread and
    // not inside the saver's own call.
    m_saver = std::make_unique<DocumentSaver>(m_rootURL, documentPath(), [this] {
        // Queued to this thread; dropped when the store is gone by then.
        QMetaObject::invokeMethod(this, [this] { takeSaveOutcomes(); }, Qt::QueuedConnection);
    });
    if (loading == Loading::inBackground)
        loadInBackground();
    else
        load();
}

// The saver writes what is still waiting before it stops.
LibraryStore::~LibraryStore() = default;

// --- Requests and state --------------------------------------------------------

void LibraryStore::setAudioImportTarget(AudioImportTarget target)
{
    assign(m_audioImportTarget, target, &LibraryStore::audioImportTargetChanged);
}

void LibraryStore::setSourceFocus(std::optional<SourceFocus> focus)
{
    assign(m_sourceFocus, std::move(focus), &LibraryStore::sourceFocusChanged);
}

bool LibraryStore::isImporting() const
{
    // The sum is above zero while at least one of these four kinds runs. Other kinds of work don't
    // count as importing.
    return workUnderWay(Work::sampleImport) + workUnderWay(Work::recordingImport) + workUnderWay(Work::setImport)
               + workUnderWay(Work::folderImport)
           > 0;
}

// Counts one piece of work for as long as the object lives. The importing state is read before and
// after the count changes, so its signal goes out only when it flips: with two overlapping imports
// the count goes 0, 1, 2, 1, 0 and isImportingChanged is emitted at the first step and the last.
// The store is held by reference and has to outlive the object.
LibraryStore::WorkUnderWay::WorkUnderWay(LibraryStore &store, Work kind)
    : m_store(store)
    , m_kind(kind)
{
    const bool importing = m_store.isImporting();
    ++m_store.m_workUnderWay[std::size_t(kind)];
    Q_EMIT m_store.workUnderWayChanged();
    if (m_store.isImporting() != importing)
        Q_EMIT m_store.isImportingChanged();
}

LibraryStore::WorkUnderWay::~WorkUnderWay()
{
    const bool importing = m_store.isImporting();
    --m_store.m_workUnderWay[std::size_t(m_kind)];
    Q_EMIT m_store.workUnderWayChanged();
    if (m_store.isImporting() != importing)
        Q_EMIT m_store.isImportingChanged();
}

void LibraryStore::setImportErrors(std::vector<QString> errors)
{
    assign(m_importErrors, std::move(errors), &LibraryStore::importErrorsChanged);
}

void LibraryStore::addImportError(const QString &line)
{
    // Adding a line is a change in itself, so the signal is emitted without a comparison, even for
    // a line that is already listed.
    m_importErrors.push_back(line);
    Q_EMIT importErrorsChanged();
}

void LibraryStore::setImporterPresented(bool presented)
{
    assign(m_isImporterPresented, presented, &LibraryStore::isImporterPresentedChanged);
}

void LibraryStore::setImportFolderID(std::optional<QUuid> folderID)
{
    assign(m_importFolderID, std::move(folderID), &LibraryStore::importFolderIDChanged);
}

void LibraryStore::setBackupRequest(std::optional<BackupRequest> request)
{
    assign(m_backupRequest, std::move(request), &LibraryStore::backupRequestChanged);
}

void LibraryStore::setSendRequest(std::optional<SendRequest> request)
{
    assign(m_sendRequest, std::move(request), &LibraryStore::sendRequestChanged);
}

void LibraryStore::setFolderPicker(std::optional<FolderPickerPurpose> purpose)
{
    assign(m_folderPicker, std::move(purpose), &LibraryStore::folderPickerChanged);
}

void LibraryStore::setFolderImportRequest(std::optional<FolderImportRequest> request)
{
    assign(m_folderImportRequest, std::move(request), &LibraryStore::folderImportRequestChanged);
}

void LibraryStore::setLibraryExportRequest(std::optional<LibraryExportRequest> request)
{
    assign(m_libraryExportRequest, std::move(request), &LibraryStore::libraryExportRequestChanged);
}

void LibraryStore::setExportSetID(std::optional<QUuid> setID)
{
    assign(m_exportSetID, std::move(setID), &LibraryStore::exportSetIDChanged);
}

void LibraryStore::setImportSummary(std::optional<archive::ImportSummary> summary)
{
    assign(m_importSummary, std::move(summary), &LibraryStore::importSummaryChanged);
}

void LibraryStore::setRemoveImportID(std::optional<QUuid> importID)
{
    assign(m_removeImportID, std::move(importID), &LibraryStore::removeImportIDChanged);
}

void LibraryStore::setLoadError(std::optional<QString> error)
{
    assign(m_loadError, std::move(error), &LibraryStore::loadErrorChanged);
}

void LibraryStore::setSaveError(std::optional<QString> error)
{
    assign(m_saveError, std::move(error), &LibraryStore::saveErrorChanged);
}

// --- Persisted properties --------------------------------------------------------

template <typename Record>
void LibraryStore::markDifferences(const std::vector<Record> &before, const std::vector<Record> &after,
                                   ChangeMarks &marks)
{
    // With equal sizes the vectors are compared position by position. From A, B, C to A, B with a
    // new name, C, only B is marked and the order stands. From A, B to B, A, both ids are marked
    // and reordered is set.
    bool sameIDs = before.size() == after.size();
    if (sameIDs) {
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (before[i] == after[i])
                continue;
            marks.changed.insert(after[i].id);
            if (before[i].id != after[i].id) {
                sameIDs = false;
                marks.reordered = true;
                // The id that stood here before is marked too, as it has moved or is gone.
                marks.changed.insert(before[i].id);
            }
        }
    } else {
        // With different sizes, positions no longer match, so records are looked up by id. From A,
        // B, C to A, C, nothing is marked as changed and reordered alone tells of the removal. The
        // map points into the old vector, which must stay untouched until the loop is done. When
        // an id occurs twice there, the later record is the one compared.
        marks.reordered = true;
        QHash<QUuid, const Record *> earlier;
        earlier.reserve(qsizetype(before.size()));
        for (const Record &record : before)
            earlier.insert(record.id, &record);
        for (const Record &record : after)
            if (const auto it = earlier.constFind(record.id); it == earlier.cend() || !(**it == record))
                marks.changed.insert(record.id);
    }
    // The same ids in the same places repeat exactly as before, so the repeated set still holds.
    if (sameIDs)
        return;
    // An id held twice had no kept text: once held by one record, it needs one.
    for (const QUuid &id : std::as_const(marks.repeated))
        marks.changed.insert(id);
    // Rebuilt from the new vector, after the old entries were marked above. An insert that leaves
    // the size of seen as it was means that the id had already come up.
    marks.repeated.clear();
    QSet<QUuid> seen;
    seen.reserve(qsizetype(after.size()));
    for (const Record &record : after) {
        const qsizetype count = seen.size();
        seen.insert(record.id);
        if (seen.size() == count)
            marks.repeated.insert(record.id);
    }
}

void LibraryStore::setSamples(std::vector<Sample> samples)
{
    if (m_content.samples == samples)
        return;
    // Has to come before the move, while the old vector is still there to compare with. The index
    // is rebuilt before the notice, so that a listener looking up a sample by id gets a position
    // in the new vector.
    markDifferences(m_content.samples, samples, m_sampleMarks);
    m_content.samples = std::move(samples);
    m_sampleIndex.rebuild(m_content.samples);
    notifySamplesChanged(SampleChange::everything());
}

void LibraryStore::setFolders(std::vector<Folder> folders)
{
    assign(m_content.folders, std::move(folders), &LibraryStore::foldersChangedAnyhow);
}

void LibraryStore::setSets(std::vector<SampleSet> sets)
{
    if (m_content.sets == sets)
        return;
    // The same sets in the same order: only those that differ changed.
    SetChange change = SetChange::inPlace({});
    // A different count, or a different id at any position, turns the change into everything() and
    // drops the ids gathered so far. With three sets of which only the second differs, the change
    // names that one id.
    if (sets.size() != m_content.sets.size()) {
        change = SetChange::everything();
    } else {
        for (std::size_t i = 0; i < sets.size() && !change.all; ++i) {
            if (sets[i].id != m_content.sets[i].id)
                change = SetChange::everything();
            else if (sets[i] != m_content.sets[i])
                change.sets.insert(sets[i].id);
        }
    }
    m_content.sets = std::move(sets);
    notifySetsChanged(std::move(change));
}

void LibraryStore::setProtectedSlots(std::set<int> slots)
{
    assign(m_content.protectedSlots, std::move(slots), &LibraryStore::protectedSlotsChanged);
}

void LibraryStore::setImports(std::vector<ImportRecord> imports)
{
    assign(m_content.imports, std::move(imports), &LibraryStore::importsChanged);
}

void LibraryStore::setSources(std::vector<SourceAudio> sources)
{
    if (m_content.sources == sources)
        return;
    markDifferences(m_content.sources, sources, m_sourceMarks);
    m_content.sources = std::move(sources);
    Q_EMIT sourcesChanged();
}

// Adds one source without comparing the whole vector: the marks name the new id and the order is
// not flagged as changed.
void LibraryStore::appendSource(SourceAudio source)
{
    const QUuid id = source.id;
    // Checked before the push, since afterwards the new record would match itself. The id was
    // copied first because source is moved from below.
    if (std::any_of(m_content.sources.begin(), m_content.sources.end(),
                    [&](const SourceAudio &s) { return s.id == id; }))
        m_sourceMarks.repeated.insert(id);
    m_sourceMarks.changed.insert(id);
    m_sourceMarks.appended.push_back(id);
    m_content.sources.push_back(std::move(source));
    Q_EMIT sourcesChanged();
}

// The marks are reset before the setters run, because a setter given equal records returns early
// and would mark nothing. The parts are replaced one after another, so a slot run directly by
// setsChanged still sees the old protected slots, imports and sources.
void LibraryStore::setContent(LibraryContent content)
{
    // A whole new library: the writer is told of every record again.
    m_sampleMarks = {{}, true, {}};
    m_sourceMarks = {{}, true, {}};
    setSamples(std::move(content.samples));
    setFolders(std::move(content.folders));
    setSets(std::move(content.sets));
    setProtectedSlots(std::move(content.protectedSlots));
    setImports(std::move(content.imports));
    setSources(std::move(content.sources));
}

// Replaces the first record with the same id and passes on what assign() returns; false also means
// that no record has that id. Nothing is appended.
template <typename Record>
bool LibraryStore::replaceRecord(std::vector<Record> &records, const Record &record, void (LibraryStore::*changed)())
{
    const auto it = std::find_if(records.begin(), records.end(), [&](const Record &r) { return r.id == record.id; });
    if (it == records.end())
        return false;
    return assign(*it, record, changed);
}

void LibraryStore::notifySetsChanged(SetChange change)
{
    Q_EMIT setsChanged(change);
}

bool LibraryStore::replaceSample(const Sample &sample)
{
    // Samples' notices go out through notifySamplesChanged(), not assign().
    const std::optional<std::size_t> at = samplePosition(sample.id);
    // The replacement has the same id at the same position, so the index needs no rebuild. An
    // unknown id or an equal record returns false with no mark and no notice.
    if (!at || m_content.samples[*at] == sample)
        return false;
    m_content.samples[*at] = sample;
    markSampleChanged(sample.id);
    notifySamplesChanged(SampleChange::everything());
    return true;
}

bool LibraryStore::replaceFolder(const Folder &folder)
{
    return replaceRecord(m_content.folders, folder, &LibraryStore::foldersChangedAnyhow);
}

bool LibraryStore::replaceSet(const SampleSet &set)
{
    const auto it = std::find_if(m_content.sets.begin(), m_content.sets.end(),
                                 [&](const SampleSet &s) { return s.id == set.id; });
    if (it == m_content.sets.end() || *it == set)
        return false;
    *it = set;
    // Only this set differs and none moved, so listeners are told its id alone.
    notifySetsChanged(SetChange::inPlace({set.id}));
    return true;
}

bool LibraryStore::replaceImport(const ImportRecord &record)
{
    return replaceRecord(m_content.imports, record, &LibraryStore::importsChanged);
}

bool LibraryStore::replaceSource(const SourceAudio &source)
{
    // When nothing was replaced, the marks stay as they are.
    if (!replaceRecord(m_content.sources, source, &LibraryStore::sourcesChanged))
        return false;
    markSourceChanged(source.id);
    return true;
}

// --- Lookups ---------------------------------------------------------------------

std::optional<Sample> LibraryStore::sample(const QUuid &id) const
{
    if (const std::optional<std::size_t> at = samplePosition(id))
        return m_content.samples[*at];
    return std::nullopt;
}

// Returns positions in ascending order, leaving out ids that no sample has.
std::vector<std::size_t> LibraryStore::samplePositions(const QSet<QUuid> &ids) const
{
    std::vector<std::size_t> positions;
    const std::vector<Sample> &samples = m_content.samples;
    // An id two records hold is found only by a pass, as is a selection of
    // a good part of the library.
    if (m_sampleIndex.hasRepeats() || std::size_t(ids.size()) > samples.size() / 16) {
        // With 1600 samples the limit is 100: 100 ids are looked up one by one, 101 take this
        // pass. Below 16 samples the limit is 0, so any selection that isn't empty comes here.
        // Both records of a repeated id are found.
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (ids.contains(samples[i].id))
                positions.push_back(i);
        return positions;
    }
    positions.reserve(std::size_t(ids.size()));
    for (const QUuid &id : ids)
        if (const std::optional<std::size_t> at = samplePosition(id))
            positions.push_back(*at);
    // A QSet has no defined order, so the positions are sorted to match what the pass above
    // returns.
    std::sort(positions.begin(), positions.end());
    return positions;
}

bool LibraryStore::isLibraryEmpty() const
{
    // While loading, or after a failed load, empty vectors say nothing about what is on disk, so
    // the library is not reported as empty.
    if (m_loadError || m_isLoading)
        return false;
    if (!m_content.samples.empty() || !m_content.sources.empty() || !m_content.folders.empty())
        return false;
    // Sets count only once something is assigned in them, so a library holding nothing but blank
    // sets is still empty. Imports and protected slots are not considered.
    return std::none_of(m_content.sets.begin(), m_content.sets.end(),
                        [](const SampleSet &set) { return set.assignedCount() > 0; });
}

QString LibraryStore::documentPath() const
{
    return QDir(m_rootURL).filePath(LibraryFolder::documentName);
}

QString LibraryStore::samplesFolderPath() const
{
    return QDir(m_rootURL).filePath(LibraryFolder::samplesFolderName);
}

QString LibraryStore::sourcesFolderPath() const
{
    return QDir(m_rootURL).filePath(LibraryFolder::sourcesFolderName);
}

std::optional<QString> LibraryStore::sampleFilePath(const Sample &sample) const
{
    // The name comes from the record, and QDir::filePath() returns an absolute path unchanged, so
    // a name that isn't a plain file name gives no path. Whether the file exists is not checked.
    if (!LibraryFolder::isPlainFileName(sample.fileName))
        return std::nullopt;
    return QDir(samplesFolderPath()).filePath(sample.fileName);
}

std::optional<QString> LibraryStore::sourceFilePath(const SourceAudio &source) const
{
    if (!LibraryFolder::isPlainFileName(source.fileName))
        return std::nullopt;
    return QDir(sourcesFolderPath()).filePath(source.fileName);
}

// --- Operations ----------------------------------------------------------------

void LibraryStore::presentAudioImporter(AudioImportTarget target)
{
    // The target is set first, so that a listener reacting to the importer being presented already
    // finds the right one.
    setAudioImportTarget(target);
    setImporterPresented(true);
}

std::optional<QString> LibraryStore::normalizedTag(const QString &text)
{
    // The qualifier is needed: without it the name would find this member function and call itself
    // without end.
    return library::normalizedTag(text);
}

} // namespace tarnwick::library
