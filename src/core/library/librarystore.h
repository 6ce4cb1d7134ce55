#pragma once

#include "archive/folderimport.h"
#include "archive/folderscanner.h"
#include "archive/importsummary.h"
#include "archive/librarymanifest.h"
#include "archive/setarchive.h"
#include "archive/setmanifest.h"
#include "audio/sourceoverview.h"
#include "common/nativefile.h"
#include "library/document.h"
#include "library/documentsaver.h"
#include "library/importerror.h"
#include "library/previouslibrary.h"
#include "library/recordindex.h"
#include "library/records.h"
#include "library/requests.h"
#include "library/changes.h"
#include "library/storevalues.h"

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <utility>
#include <vector>

namespace tarnwick::library {

// The single owner of the library: its records, every file in the library
// folder and the requests screens pass to one another. Lives on the GUI
// thread; screens get it through their constructors.
//
// Every property has a change signal that fires only when the property is
// given a value that differs from the one it holds. Every operation that may
// change a persisted property ends by saving "library.json".
//
// The operations are spread over source files by concern:
//   librarystore.cpp              state, requests, lookups
//   librarystore_persistence.cpp  load, save, reload
//   librarystore_previouslibrary.cpp  bringing in an earlier library
//   librarystore_folderimport.cpp     scanned folders and REX loops
//   librarystore_archives.cpp     set and library export plans, set import,
//                                 import records and removing an import
//   librarystore_import.cpp       importing audio files as samples
//   librarystore_samples.cpp      deleting, renaming, moving and tagging samples
//   librarystore_folders.cpp      the folder tree
//   librarystore_sets.cpp         sets
//   librarystore_slots.cpp        slots and protected slots
//   librarystore_sources.cpp      source recordings: import, overviews,
//                                 their samples, tags, deletion
//   librarystore_cutting.cpp      cutting and re-cutting samples from them
class LibraryStore : public QObject
{
    Q_OBJECT

public:
    // Loads the library in `folder` before returning; the folder need not
    // exist. Never fails: a damaged document sets loadError().
    explicit LibraryStore(const QString &folder, QObject *parent = nullptr);
    // When the library is read.
    enum class Loading
    {
        // Before the constructor returns.
        now,
        // On a worker: the store starts empty and isLoading() until
        // loadingChanged() says the library is in; nothing is saved,
        // imported or written into the library folder before.
        inBackground,
    };
    LibraryStore(const QString &folder, Loading loading, QObject *parent = nullptr);
    ~LibraryStore() override;

    // --- Persisted in "library.json" ---------------------------------------
    const std::vector<Sample> &samples() const { return m_content.samples; }
    const std::vector<Folder> &folders() const { return m_content.folders; }
    const std::vector<SampleSet> &sets() const { return m_content.sets; }
    // Library-wide protected device slots, 0 ... 99.
    const std::set<int> &protectedSlots() const { return m_content.protectedSlots; }
    const std::vector<ImportRecord> &imports() const { return m_content.imports; }
    const std::vector<SourceAudio> &sources() const { return m_content.sources; }
    const LibraryContent &content() const { return m_content; }

    // --- State and requests (never saved) ----------------------------------
    AudioImportTarget audioImportTarget() const { return m_audioImportTarget; }
    void setAudioImportTarget(AudioImportTarget target);

    const std::optional<SourceFocus> &sourceFocus() const { return m_sourceFocus; }
    void setSourceFocus(std::optional<SourceFocus> focus);

    // Work under way that a quit waits for, by kind. Several may run at once
    // (two windows, or a set import during a folder import): each counts
    // from its start to its end.
    enum class Work {
        // Audio files becoming samples.
        sampleImport,
        // Audio files becoming source recordings.
        recordingImport,
        setImport,
        folderImport,
        // A new sample cut from a recording, and a sample cut again.
        cut,
        recut,
        // A backup's take saved to the library as a sample.
        backupSave,
        // A sample made into a recording of its own, to open as source audio.
        sourceFromSample,
    };
    static constexpr int kWorkKinds = int(Work::sourceFromSample) + 1;
    // Holds one piece of work as under way for its lifetime.
    class WorkUnderWay
    {
    public:
        WorkUnderWay(LibraryStore &store, Work kind);
        ~WorkUnderWay();
        WorkUnderWay(const WorkUnderWay &) = delete;
        WorkUnderWay &operator=(const WorkUnderWay &) = delete;

    private:
        LibraryStore &m_store;
        Work m_kind;
    };
    // How many pieces of this kind are under way.
    int workUnderWay(Work kind) const { return m_workUnderWay[std::size_t(kind)]; }
    // Whether any import is under way: of audio files, recordings, a set or
    // a scanned folder.
    bool isImporting() const;
    // Whether a sample is being cut or cut again.
    bool isCutting() const { return workUnderWay(Work::cut) + workUnderWay(Work::recut) > 0; }

    // Lines waiting for the main window's alert, which empties the list.
    const std::vector<QString> &importErrors() const { return m_importErrors; }
    void setImportErrors(std::vector<QString> errors);
    void addImportError(const QString &line);

    bool isImporterPresented() const { return m_isImporterPresented; }
    void setImporterPresented(bool presented);

    const std::optional<QUuid> &importFolderID() const { return m_importFolderID; }
    void setImportFolderID(std::optional<QUuid> folderID);

    const std::optional<BackupRequest> &backupRequest() const { return m_backupRequest; }
    void setBackupRequest(std::optional<BackupRequest> request);

    const std::optional<SendRequest> &sendRequest() const { return m_sendRequest; }
    void setSendRequest(std::optional<SendRequest> request);

    const std::optional<FolderPickerPurpose> &folderPicker() const { return m_folderPicker; }
    void setFolderPicker(std::optional<FolderPickerPurpose> purpose);

    const std::optional<FolderImportRequest> &folderImportRequest() const { return m_folderImportRequest; }
    void setFolderImportRequest(std::optional<FolderImportRequest> request);

    const std::optional<LibraryExportRequest> &libraryExportRequest() const { return m_libraryExportRequest; }
    void setLibraryExportRequest(std::optional<LibraryExportRequest> request);

    const std::optional<QUuid> &exportSetID() const { return m_exportSetID; }
    void setExportSetID(std::optional<QUuid> setID);

    const std::optional<archive::ImportSummary> &importSummary() const { return m_importSummary; }
    void setImportSummary(std::optional<archive::ImportSummary> summary);

    const std::optional<QUuid> &removeImportID() const { return m_removeImportID; }
    void setRemoveImportID(std::optional<QUuid> importID);

    // The library folder, as given to the constructor (made absolute).
    const QString &rootURL() const { return m_rootURL; }

    // Set when "library.json" exists but couldn't be read or decoded. While
    // set, nothing is saved and no library file is written over or deleted.
    const std::optional<QString> &loadError() const { return m_loadError; }

    // Keeps the library from being saved or its files changed, for `reason`
    // (the library's lock couldn't be taken): shown as loadError() says, the
    // library is open for reading only until the next start.
    void openReadOnly(const QString &reason);
    // Whether the library is still being read in the background.
    bool isLoading() const { return m_isLoading; }
    // For tests: called on the worker before a load in the background reads
    // the library.
    static void setBackgroundLoadHook(std::function<void()> hook);
    // For tests: called on the worker before a file is copied into the
    // library (a sample's or a recording's).
    static void setCopyHook(std::function<void()> hook);

    // The console line of the last failed save ("Couldn't save library: " and
    // the reason), kept until a save succeeds.
    const std::optional<QString> &saveError() const { return m_saveError; }

    // Whether a save is waiting or being written; savingFinished() follows.
    bool isSaving() const;
    // Blocks until every save asked for has been written or has failed, and
    // takes in their outcomes.
    void waitForSaves();
    // The same two for quitting: the writer still taking in the library as
    // loaded (checking its records' text, which only spares later saves
    // work) is no save, as the document on disk already holds that library.
    bool hasSavesToWrite() const;
    void waitForSavesWritten();

    // --- Lookups -------------------------------------------------------------
    // The first sample with this id.
    std::optional<Sample> sample(const QUuid &id) const;
    // The position in samples() of the first sample with this id, found
    // without a pass over the library.
    std::optional<std::size_t> samplePosition(const QUuid &id) const { return m_sampleIndex.find(m_content.samples, id); }
    // The positions in samples() of the samples with these ids, in library
    // order: every record of an id that two records hold.
    std::vector<std::size_t> samplePositions(const QSet<QUuid> &ids) const;

    // No samples, recordings or folders and no filled slot in any set. A
    // library that couldn't be loaded, or is still loading, is never empty.
    bool isLibraryEmpty() const;

    QString documentPath() const;
    QString samplesFolderPath() const;
    QString sourcesFolderPath() const;
    // Where the record's audio file lies; none when its file name isn't one
    // plain file name, so nothing outside the library folder is reached.
    std::optional<QString> sampleFilePath(const Sample &sample) const;
    std::optional<QString> sourceFilePath(const SourceAudio &source) const;

    // === Archives (librarystore_archives.cpp) ===================================
    // Export plans read the library only: they change nothing, save nothing
    // and don't look at the disk.

    // Everything an exported set folder holds: the recordings its samples
    // were cut from (under "Source Audio") first, then each sample once, in
    // the order of the first slot it fills.
    struct SetExportPlan
    {
        std::vector<archive::SetArchive::ExportFile> files;
        archive::SetManifest manifest;

        bool operator==(const SetExportPlan &) const = default;
    };
    // None when no set has the id.
    std::optional<SetExportPlan> exportPlan(const QUuid &setID) const;

    // Everything an exported library (or one folder with its subfolders)
    // holds, and the name of the folder to make for it.
    struct LibraryExportPlan
    {
        std::vector<archive::SetArchive::ExportFile> files;
        archive::LibraryManifest manifest;
        QString name;

        bool operator==(const LibraryExportPlan &) const = default;
    };
    // None: the whole library, with every recording; a folder: the samples
    // in it and below it, with the recordings they were cut from.
    LibraryExportPlan libraryExportPlan(const std::optional<QUuid> &folderID) const;

    // The first import record, in the order of imports(), that lists the
    // sample among those it brought in.
    std::optional<ImportRecord> importRecordOwning(const QUuid &sampleID) const;
    // The first import record with this id.
    std::optional<ImportRecord> importRecord(const QUuid &id) const;

    // An imported sample that sets other than its import's own set use.
    struct ImportConflict
    {
        Sample sample;
        // In the order of sets().
        std::vector<SampleSet> sets;

        bool operator==(const ImportConflict &) const = default;
    };
    // The record's samples still in the library that another set holds, in
    // the record's order; empty when no record has the id.
    std::vector<ImportConflict> importConflicts(const QUuid &recordID) const;

    // Takes back what an import brought in: its samples but those in
    // `keeping`, its set, the recordings it added that no sample is cut from
    // any more (one that only samples of one other import still use passes to
    // that import), the folders it made once they are empty, and "Imports"
    // once nothing is left in it. The kept samples stay where they are. Saves;
    // nothing when no record has the id.
    void removeImport(const QUuid &recordID, const QSet<QUuid> &keeping);

    // Brings an exported set folder in as a new set: every audio file in it
    // becomes a sample below a new folder in "Imports", named and tagged as
    // the manifest says, cut from the folder's recordings where it names
    // them; the slots are filled as exported; an import record lists what was
    // made. Files are matched to the manifest's paths without regard to
    // letter case, and only files found in the folder are read. Files that
    // fail are reported in the summary and the import goes on. Saves once, at
    // the end. Fails, with the library unchanged, when the folder has no
    // usable manifest or "Samples" can't be made. A coroutine on the GUI
    // thread; the caller keeps the store alive until it has finished.
    // `progress` hears the files of the folder handled so far and their
    // number, on the GUI thread, from the start to the last file.
    QCoro::Task<std::expected<archive::ImportSummary, archive::SetImportError>>
    importSet(QString folder, std::function<void(qint64 done, qint64 total)> progress = {});

    // === End of archives

    // --- Operations ----------------------------------------------------------
    // Asks the main window for its file importer, adding `target`. Not saved.
    void presentAudioImporter(AudioImportTarget target);

    static std::optional<QString> normalizedTag(const QString &text);

    // === Folder import and the earlier library ===============================
    // (librarystore_folderimport.cpp, librarystore_previouslibrary.cpp)

    // Where the earlier build kept its library: "Quenlo" in its sandboxed data
    // folder below the user's real home (PreviousLibrary::folder), the
    // application id taken from the setting PreviousLibrary::applicationIDKey.
    // Worked out on every call.
    static QString previousLibraryFolder();

    // Copies the earlier library in `folder` ("library.json", "Samples",
    // "Sources", "library-v1-backup.json") into this library and loads it.
    // Only into an empty library that was read without error. The earlier
    // folder is only read. The current items it replaces are moved aside and
    // deleted only once the copy has loaded; on any failure they are put back
    // and the library stays as it was.
    std::expected<void, PreviousLibraryError> importPreviousLibrary(const QString &folder);

    // The key that tells a folder import a sample is already there: the name
    // lower-cased, "|", the length in frames, "|", the rate rounded to a whole
    // number (halves away from zero): "kick 01|44100|44100". None for a rate
    // that isn't a finite number a 64-bit integer holds; such a file is never
    // taken for a duplicate.
    static std::optional<QString> duplicateKey(const QString &name, qint64 frames, double sampleRate);
    // The keys of every sample of the library.
    QSet<QString> duplicateKeys() const;

    // Imports the files a folder scan found and the user kept, in their order:
    // first the recordings the scan's manifest names (`sourceFiles`), then
    // one sample per ordinary file and the samples of each REX loop as
    // `rexMode` says. Samples go into `destination`, below folders repeating
    // their place in the scanned folder when `keepSubfolders`; names, tags
    // and regions come from the manifest's entries. With `skipDuplicates`,
    // files whose duplicate key the library or the run already has are left
    // out. `progress` is called on this thread with the number of expected
    // samples handled so far. A stop request is looked for before each file
    // and each REX item; what was imported until then stays.
    //
    // Saves after each ordinary file that leaves the count of imported
    // samples a multiple of 50, and at the end. Removes the folders it made
    // that stayed empty and, when it imported a sample or added a recording,
    // appends an import record. Never fails as a whole: failures are lines of
    // the result. isImporting() is set meanwhile. The store must outlive the
    // task.
    QCoro::Task<archive::LibraryImportResult> importScannedFiles(
        std::vector<archive::ScannedFile> files, archive::FolderScan scan, archive::ImportDestination destination,
        bool keepSubfolders, bool skipDuplicates, archive::REXImportMode rexMode,
        std::vector<archive::ScannedFile> sourceFiles, std::function<void(qint64)> progress,
        std::stop_token stop = {});

    // === End of folder import and the earlier library =======================

    // === Source recordings (librarystore_sources.cpp, librarystore_cutting.cpp)
    //
    // A recording owns two files in "Sources": its audio, named by its id and
    // the playable file's extension, and its overview cache, named by its id
    // and ".overview". A sample cut from it names it in its region.
    //
    // The awaiting operations are coroutines on the GUI thread: copying,
    // decoding, rendering and overview building run on worker threads. Callers
    // keep the store alive until a task has finished.

    // What bringing back the recordings of an exported set or library did.
    struct ImportedSources
    {
        // Lower-cased relative path -> the recording it now has (reused or new).
        QHash<QString, QUuid> map;
        // The recordings created, in file order.
        std::vector<QUuid> added;
        qint64 matched = 0;
        // "path: reason", one per file that couldn't be added.
        std::vector<QString> failed;

        bool operator==(const ImportedSources &) const = default;
    };

    // One recording file of an exported folder: its path relative to that
    // folder, as the manifest names it, and where it lies.
    struct SourceFile
    {
        QString path;
        QString url;

        bool operator==(const SourceFile &) const = default;
    };

    // The first recording with this id.
    std::optional<SourceAudio> source(const QUuid &id) const;
    // The samples cut from a recording, by region start; ties keep library order.
    std::vector<Sample> samples(const QUuid &cutFrom) const;
    // Every tag of every recording with the number of times it occurs, by tag.
    std::vector<TagCount> sourceTagCounts() const;

    // Copies each file into "Sources" as a new recording, one after another,
    // saving after each one added. Failures become lines of importErrors().
    // Returns the ids added, in the order of `urls`.
    QCoro::Task<std::vector<QUuid>> importSources(std::vector<QString> urls);

    // Brings back the recordings an exported set or library carries, reusing
    // a recording the library already has for the same audio. `entries` is
    // keyed by the lower-cased relative path. Appends but doesn't save: the
    // importer saves once at its end.
    QCoro::Task<ImportedSources> importSourceFiles(std::vector<SourceFile> files,
                                                   QHash<QString, archive::SetManifest::SourceEntry> entries);

    // The recording's overview cache file in "Sources".
    QString overviewURL(const SourceAudio &source) const;
    // The recording's overview: from memory, else its cache file, else built
    // from its audio and written back. None when nothing can be read.
    QCoro::Task<std::optional<audio::SourceOverview>> overview(SourceAudio source);

    // Asks the source editor to show the sample within its recording; a
    // sample not cut from an existing recording first becomes a recording of
    // its own. Returns at once; a failure becomes a line of importErrors().
    void openAsSource(const QUuid &sampleID);
    // The recording the sample is cut from, or a new one made from its file,
    // with the sample linked to all of it.
    QCoro::Task<ImportResult<QUuid>> makeSource(QUuid fromSample);

    // Renames and saves; with `saving` false the name changes at once and
    // the caller saves with saveLibrary() when a burst of typing is over.
    void renameSource(const QUuid &id, const QString &name, bool saving = true);
    // Saves "library.json" now, as every operation does at its end; the
    // outcome shows in saveError().
    void saveLibrary();
    void addSourceTag(const QString &tag, const QSet<QUuid> &ids);
    void removeSourceTag(const QString &tag, const QSet<QUuid> &ids);
    // The top-level folder named like the recording, made when missing; none
    // when no recording has the id.
    std::optional<QUuid> folderForSource(const QUuid &sourceID);

    // Removes the recording, its files and every reference to it; its cut
    // samples go too, or stay as ordinary samples.
    void deleteSource(const QUuid &id, bool deletingSamples);

    // Renders frames [start, end) of a recording into a new sample.
    QCoro::Task<ImportResult<Sample>> createSample(QUuid fromSource, qint64 start, qint64 end,
                                                                  QString name, std::optional<QUuid> folderID,
                                                                  std::vector<QString> tags);
    // Re-cuts a sample from its recording: a new file under a fresh name,
    // the same sample id, name, folder, tags and date. Does nothing when the
    // sample, its region or its recording is gone.
    QCoro::Task<ImportResult<void>> updateRegion(QUuid of, qint64 start, qint64 end);

    // Deletes the temporary folder that holds `file`: only one of ours,
    // directly in the temporary directory. Errors are ignored.
    static void removeTemporaryFolder(const QString &file);

    // === End of source recordings

    // === Importing audio files as samples (librarystore_import.cpp) ==========
    // Coroutines on the GUI thread: decoding, copying and analysis run on
    // worker threads, one file after another, and the store changes only
    // between them, on the GUI thread. A caller may drop the task: the work
    // runs to its end all the same. The store must outlive the task.

    // Imports the files, in order, as samples filed in `folderID` (none = top
    // level), each named after its file without the last extension and tagged
    // with the tags suggested for that name plus `extraTags` (already in normal
    // form). Saves once at the end, then adds one line per failed file
    // ("file.ext: reason") to importErrors(). isImporting() is set meanwhile.
    // An empty list does nothing.
    QCoro::Task<> importFiles(std::vector<QString> paths, std::optional<QUuid> folderID = std::nullopt,
                              std::vector<QString> extraTags = {});

    // Adds one recorded audio file as a sample with the given folder and tags
    // (normalised here), appends it and saves. The file itself stays where it
    // is. On failure the library is unchanged and nothing is left in "Samples".
    QCoro::Task<ImportResult<Sample>> addRecording(QString path, QString name, std::optional<QUuid> folderID,
                                                   std::vector<QString> tags);

    // === End of importing audio files as samples ==============================

    // === Samples and tags (librarystore_samples.cpp) ==========================
    // Sample ids are passed as sets; an id no sample has is skipped. Each
    // operation saves once before it returns, unless it says otherwise.

    // Deletes the samples: takes them out of samples(), of every import
    // record's list and of every set's slots (the sets' dates stay), saves,
    // and only once that save succeeded deletes their files from "Samples".
    // Source recordings stay. Saves also for an empty set of ids.
    void remove(const QSet<QUuid> &ids);
    // The name exactly as given, untrimmed. Nothing (no save) when no sample has the id.
    void rename(const QUuid &id, const QString &name);
    // Files the samples in `folderID` (none = top level).
    void moveSamples(const QSet<QUuid> &ids, const std::optional<QUuid> &folderID);
    // Every tag samples carry, with how many carry it, in plain string order.
    std::vector<TagCount> tagCounts() const;
    // The tags of tagCounts(), in its order.
    std::vector<QString> allTags() const;
    // Normalises `text` and adds it to each sample lacking it; nothing (no
    // save) when it normalises to nothing.
    void addTag(const QString &text, const QSet<QUuid> &ids);
    // Adds the tags suggested for each sample's name.
    void autoTag(const QSet<QUuid> &ids);
    // Removes exactly `tag` (not normalised) from each sample.
    void removeTag(const QString &tag, const QSet<QUuid> &ids);
    // Replaces `tag` by the normalised `text` in every sample carrying it,
    // merging the two where a sample has both. Nothing (no save) when the text
    // normalises to nothing or to `tag` itself.
    void renameTag(const QString &tag, const QString &text);
    // Removes `tag` from every sample. Recordings keep their tags.
    void deleteTag(const QString &tag);

    // === End of samples and tags ===============================================

    // === Folders (librarystore_folders.cpp) ====================================
    // Folders are records in one flat list; the tree is made by parent ids
    // alone. Children are ordered by name as a file manager lists names for
    // the user's locale (digit runs by value: "Kit 2" before "Kit 10"), equal
    // names in library order. A damaged tree (a cycle, a folder whose parent
    // is missing) never makes a walk endless: walks from the top level never
    // reach a cycle, and every walk visits a folder at most once.

    // The first folder with this id.
    std::optional<Folder> folder(const QUuid &id) const;
    // The folders directly inside `parent` (none = the top level), in child order.
    std::vector<Folder> childFolders(const std::optional<QUuid> &parent) const;
    // The outline below `parent`; a folder without subfolders has no child list.
    std::vector<FolderNode> folderNodes(const std::optional<QUuid> &parent = std::nullopt) const;
    // Every folder reachable from the top level, each directly before its
    // subtree, with its depth.
    std::vector<FlatFolder> flattenedFolders() const;
    // "Drums / Kicks / 909": the names from the top down, at most 65 of them.
    // Empty for none or an id no folder has.
    QString path(const std::optional<QUuid> &folderID) const;
    // The folder and every folder below it; always holds `folderID`.
    QSet<QUuid> descendantIDs(const QUuid &folderID) const;
    // The samples in the folder and every folder below it.
    qint64 sampleCount(const QUuid &folderID) const;
    // The samples a list shows, in library order.
    std::vector<Sample> samples(const LibraryScope &scope) const;
    // A new folder inside `parent` (not looked up), its name made unique among
    // its siblings ("Drums 2"); saves. The name is used as given otherwise.
    QUuid createFolder(const QString &name, const std::optional<QUuid> &parent = std::nullopt);
    // Trims the name; nothing (no save) when it is empty or no folder has the id.
    void renameFolder(const QUuid &id, const QString &name);
    // Removes the folder record only: its samples and subfolders move up to
    // its parent, import records forget it. Nothing (no save) when no folder
    // has the id.
    void deleteFolder(const QUuid &id);
    // Moves the folder into `parent` (none = top level); false, with nothing
    // changed, when that is the folder itself or lies below it, or when no
    // folder has the id.
    bool moveFolder(const QUuid &id, const std::optional<QUuid> &parent);
    // The top-level folder with exactly this name, made (and saved) when there is none.
    QUuid ensureFolder(const QString &name);

    // === End of folders ========================================================

    // === Sets (librarystore_sets.cpp) ==========================================
    // Every change of one set goes through mutateSet(), which stamps the set's
    // modified date and saves. An id that names no set changes and saves
    // nothing, unless the operation says otherwise.

    // The first set with this id.
    std::optional<SampleSet> set(const QUuid &id) const;
    // A new set of empty slots at the end, its name made unique among the sets
    // ("Live 2"); saves.
    QUuid createSet(const QString &name);
    // A copy of the set's slots with fresh dates, named "<name> copy" made
    // unique, right after the set; saves. None when no set has the id.
    std::optional<QUuid> duplicateSet(const QUuid &id);
    // Trims the name; nothing when it is empty. Names need not be unique.
    void renameSet(const QUuid &id, const QString &name);
    // Removes the set; import records forget it; the samples stay. Saves
    // also when no set has the id.
    void deleteSet(const QUuid &id);
    // Stamps the set as sent now.
    void markSent(const QUuid &id);
    // Puts back a whole slot list (undo and redo), protected slots included;
    // nothing unless it has exactly 100 entries.
    void restoreSlots(const std::vector<std::optional<QUuid>> &slots, const QUuid &setID);
    // Empties one slot; a protected slot or a number outside 0 ... 99 is left alone.
    void clearSlot(int slot, const QUuid &setID);
    // Seconds of device memory the set's filled slots take; a slot whose
    // sample is gone counts 0.
    double usedSeconds(const QUuid &setID) const;
    // The filled slots that aren't protected, ascending.
    std::vector<int> sendableSlots(const QUuid &setID) const;
    // Every set holding the sample, with the slots holding it.
    std::vector<SetUsage> setUsage(const QUuid &sampleID) const;

    // === End of sets ===========================================================

    // === Slots and protected slots (librarystore_slots.cpp) ====================
    // Protection belongs to the slot number, in every set. Writes to slots go
    // through mutateSet().

    // Protects or unprotects a slot; saves. Nothing for a number outside 0 ... 99.
    void setProtected(int slot, bool isProtected);
    // Puts the sample into the slot; false, with nothing changed, for a slot
    // outside 0 ... 99, a missing sample or set, or a protected slot unless
    // `force`.
    bool assign(const QUuid &sampleID, int slot, const QUuid &setID, bool force = false);
    // The sample in the slot; none for a missing set, slot or sample.
    std::optional<Sample> sample(int slot, const QUuid &setID) const;
    // Moves the slot's sample to `to`, swapping with what `to` held; copies
    // instead when `copy` or when `from` is protected. False, with nothing
    // changed, for equal or out-of-range slots, a protected `to`, a missing
    // set or an empty `from`.
    bool moveSlot(int from, int to, const QUuid &setID, bool copy = false);
    // Pastes copied slots: at the lowest target plus each clip's offset, or
    // one clip into every target. Writes past slot 99, into protected slots
    // and of samples that are gone are dropped. The slots written, in order.
    std::vector<int> paste(const std::vector<SlotClip> &clips, const std::vector<int> &targets,
                           const QUuid &setID);
    // Empties the given slots in one change (one save); protected slots and
    // numbers outside 0 ... 99 are left alone. Nothing, and no save, when
    // none of them holds a sample id, so a held Delete key costs no writes.
    void clearSlots(const std::set<int> &slots, const QUuid &setID);
    // Empties every slot that isn't protected.
    void clearAllSlots(const QUuid &setID);
    // The slots clearAllSlots() would empty.
    int clearableSlotCount(const QUuid &setID) const;
    // Puts the ids, in order, into the empty slots that aren't protected;
    // the number placed. Stamps and saves the set even when none is placed.
    int fillEmptySlots(const QUuid &setID, const std::vector<QUuid> &sampleIDs);

    // === End of slots and protected slots ======================================

Q_SIGNALS:
    void samplesChanged(const tarnwick::library::SampleChange &change);
    void foldersChanged(const tarnwick::library::FolderChange &change);
    void setsChanged(const tarnwick::library::SetChange &change);
    void protectedSlotsChanged();
    void importsChanged();
    void sourcesChanged();
    void audioImportTargetChanged();
    void sourceFocusChanged();
    void isImportingChanged();
    // Any count of workUnderWay() moved.
    void workUnderWayChanged();
    void importErrorsChanged();
    void isImporterPresentedChanged();
    void importFolderIDChanged();
    void backupRequestChanged();
    void sendRequestChanged();
    void folderPickerChanged();
    void folderImportRequestChanged();
    void libraryExportRequestChanged();
    void exportSetIDChanged();
    void importSummaryChanged();
    void removeImportIDChanged();
    void loadErrorChanged();
    // isLoading() changed: the library has been read (or failed to be).
    void loadingChanged();
    void saveErrorChanged();
    // Every save asked for has been written or has failed.
    void savingFinished();

protected:
    // === Archives: steps shared by the export plans and the imports
    //     (librarystore_archives.cpp)

    // The file-safe names of the folders from `folderID` up, joined by "/":
    // at most the 64 nearest the sample, stopping below the first folder in
    // `stops`. Empty for none, a missing folder or a folder in `stops`.
    QString exportDirectory(const std::optional<QUuid> &folderID, const QSet<QUuid> &stops) const;

    struct ExportedSources
    {
        // Recording id -> its path in the export.
        QHash<QUuid, QString> paths;
        std::vector<archive::SetManifest::SourceEntry> entries;
    };
    // Gives each recording named in `ids` its path under "Source Audio", in
    // name order, and appends its file; ids of no recording are passed over.
    ExportedSources addSourceFiles(const QSet<QUuid> &ids, QSet<QString> &used,
                                   std::vector<archive::SetArchive::ExportFile> &files) const;

    // "directory/base.wav", or "directory/base N.wav" with the first N from 2
    // whose lower-cased form `used` doesn't hold yet; records it there. The
    // base is shortened to fit one file name with room for the number.
    static QString uniqueExportPath(const QString &directory, const QString &base, QSet<QString> &used);

    // The manifest entry of an exported sample; its region only when its
    // recording was exported too.
    static archive::SetManifest::SampleEntry exportEntry(const Sample &sample, const QString &path,
                                                         const QHash<QUuid, QString> &sourcePaths);

    // The sample region a manifest's region entry stands for: its recording
    // found by the lower-cased path in `sources` (path -> recording id), and
    // only when 0 <= start < end <= the recording's frame count.
    std::optional<SampleRegion> importedRegion(const std::optional<archive::SetManifest::RegionEntry> &entry,
                                               const QHash<QString, QUuid> &sources) const;

    // The folders a set import fills: the imports folder (made when missing)
    // and a new folder named after the set inside it; `created` lists those made.
    struct SetImportFolders
    {
        QUuid rootID;
        std::vector<QUuid> created;
    };
    SetImportFolders makeSetImportFolders(const QString &setName);

    // Where a folder import puts its samples: `base` (none: the top level),
    // the new folder it made for them if any, and the folders made so far.
    struct ImportFolders
    {
        std::optional<QUuid> base;
        std::optional<QUuid> rootFolder;
        std::vector<QUuid> created;
    };
    ImportFolders makeImportFolders(const archive::ImportDestination &destination, const QString &importName);
    // Removes the folders of `created` left without samples or subfolders and
    // returns the rest that still exist, in order.
    std::vector<QUuid> removeEmptiedFolders(const std::vector<QUuid> &created);
    // Adds the import record of a folder import.
    void recordFolderImport(const QString &importName, const QString &root, const std::vector<QUuid> &imported,
                            const std::optional<QUuid> &rootFolder, const std::vector<QUuid> &kept,
                            const std::vector<QUuid> &sourceIDs);

    // The samples a set import made: their ids in file order, the manifest's
    // files they stand for (lower-cased path -> id), the files the manifest
    // doesn't name and "path: reason" for each file that failed.
    struct PlacedSamples
    {
        std::vector<QUuid> importedIDs;
        QHash<QString, QUuid> placed;
        std::vector<QString> extras;
        std::vector<QString> failures;
    };
    // Adds the imported set and its import record, saves, and sums it up.
    archive::ImportSummary recordImportedSet(const archive::SetManifest &manifest, const QString &folder,
                                             const ImportedSources &recordings, SetImportFolders folders,
                                             const QSet<QString> &present, PlacedSamples placing);

    // === End of archives

    // --- Persistence (librarystore_persistence.cpp) --------------------------
    // Hands the persisted properties to the writer thread, which writes
    // "library.json" atomically; nothing while loadError() is set. Saves asked
    // for while one is being written become one. `done` runs on this thread
    // once the outcome is known: true when the document on disk holds this
    // state or a later one, false when that save failed (then saveError()
    // says why) or nothing is saved. Delete a file the document still names
    // only from a `done` that was given true.
    void save(std::function<void(bool durable)> done = {});
    // The same, to await.
    QFuture<bool> saveAndReport();
    // Forgets the whole library and loads it again.
    void reload();
    // Whether operations may write over or delete files of the library folder.
    bool mayChangeLibraryFiles() const { return !m_loadError.has_value() && !m_isLoading; }

    // A file of the library folder that goes once the document on disk no
    // longer names it.
    struct FileToDelete
    {
        enum class Kind {
            // Named by a sample's fileName.
            sampleAudio,
            // Named by a recording's fileName.
            sourceAudio,
            // A recording's overview: `name` is the recording's id.
            overview,
        };
        Kind kind = Kind::sampleAudio;
        QString name;
        QString path;
    };
    // For the outcome of a save: when it is on disk (`durable`), deletes the
    // files no record names now; when it failed, keeps them for the next save
    // that is on disk with nothing else waiting, whenever that is. A failed
    // save never costs a file the document on disk names.
    void deleteWhenUnnamed(std::vector<FileToDelete> files, bool durable);

    // --- Changing persisted properties ---------------------------------------
    // Each notifies only when the value differs; none of them saves.
    void setSamples(std::vector<Sample> samples);
    void setFolders(std::vector<Folder> folders);
    void setSets(std::vector<SampleSet> sets);
    void setProtectedSlots(std::set<int> slots);
    void setImports(std::vector<ImportRecord> imports);
    void setSources(std::vector<SourceAudio> sources);
    void setContent(LibraryContent content);

    // Replace the first record with the same id, when it differs; false when
    // no record has the id or nothing changed.
    bool replaceSample(const Sample &sample);
    bool replaceFolder(const Folder &folder);
    bool replaceSet(const SampleSet &set);
    bool replaceImport(const ImportRecord &record);
    bool replaceSource(const SourceAudio &source);
    // A sample or recording was changed in place: its text must be made
    // anew by the next save.
    void markSampleChanged(const QUuid &id) { m_sampleMarks.changed.insert(id); }
    // Sends samplesChanged() with what changed. Every samplesChanged() goes
    // out through here. `countsKept`: the edit already brought tagCounts()
    // up to date.
    void notifySamplesChanged(SampleChange change, bool countsKept = false);
    // Sends setsChanged() with what changed.
    void notifySetsChanged(SetChange change);
    // Keeps the remembered tag counts, if any, up to date with an edit.
    void adjustTagCount(const QString &tag, qint64 delta);
    void markSourceChanged(const QUuid &id) { m_sourceMarks.changed.insert(id); }
    // Appends one recording to sources() and notifies.
    void appendSource(SourceAudio source);

    // === Importing: steps shared by the store's imports (librarystore_import.cpp)
    // Copies the file (decoded first when it is NCW or REX) into "Samples" under
    // a fresh UUID and analyses the copy: a sample named `name`, at the top
    // level, without tags or region, neither appended nor saved. "Samples" must
    // exist. On failure nothing is left in "Samples". With Links::refuse the
    // file must still be the regular file a folder walk found, not a link
    // put in its place since.
    QCoro::Task<ImportResult<Sample>> makeSample(QString path, QString name,
                                                 common::RegularFile::Links links = common::RegularFile::Links::follow);
    // The file to read for `path`: the file itself, or for NCW files and REX
    // loops a temporary WAV whose folder the caller deletes
    // (audio::removeTemporaryFolder) when done with it.
    QCoro::Task<ImportResult<PlayableFile>> playableFile(QString path);
    // The one road from a user's file into the library, for samples and
    // recordings alike: decodes it first when it needs it, copies it into the
    // target folder (which must exist) under a fresh UUID, and reads the copy
    // off the GUI thread. On failure nothing stays behind, and the errors
    // name `path`, never the copy. With Links::refuse a link put in the
    // file's place is not followed.
    QCoro::Task<ImportResult<LibraryCopy>> copyIntoLibrary(
        QString path, LibraryCopy::Target target, common::RegularFile::Links links = common::RegularFile::Links::follow);
    // Whether a file is decoded before it is copied (NCW files, REX loops).
    static bool needsDecoding(const QString &path);
    // Whether `path` is still a regular file and not a link; runs on a worker.
    static std::expected<void, QString> stillRegularFile(const QString &path);
    // Creates "Samples" with any missing folder above it; on failure the line
    // to show, which says why. Refused while loadError() is set.
    std::expected<void, QString> makeSamplesFolder();
    // Why nothing may be copied into "Samples" or "Sources" now: a document
    // that couldn't be read is never saved, so it could never name the copy,
    // which would stay behind unnamed.
    std::optional<QString> copyRefusal() const;
    // Appends one sample to samples() and notifies, without copying the list.
    void appendSample(Sample sample);
    // === End of importing: shared steps =======================================

    // === Folders and sets: steps of the store's imports ========================
    // (librarystore_folders.cpp, librarystore_sets.cpp) None of these saves.

    // `name`, or "name 2", "name 3" ... whichever no child of `parent` has.
    QString uniqueFolderName(const QString &name, const std::optional<QUuid> &parent) const;
    // Appends a folder with exactly this name; returns its id.
    QUuid createFolderQuietly(const QString &name, const std::optional<QUuid> &parent);
    // The chain of folders named `names` below `parent`, reusing existing
    // ones (the first match in library order) and making the rest, whose
    // ids are appended to `created`. The deepest folder; `parent` for no names.
    std::optional<QUuid> folderPath(const std::vector<QString> &names, const std::optional<QUuid> &parent,
                                    std::vector<QUuid> &created);
    // `name`, or "name 2", "name 3" ... whichever no set has.
    QString uniqueSetName(const QString &name) const;
    // Applies `change` to the set in place, stamps its modified date and saves.
    // False, with nothing changed or saved, when no set has the id.
    bool mutateSet(const QUuid &id, const std::function<void(SampleSet &)> &change);

    // === End of folders and sets: steps of the store's imports =================

    // === Source recordings: shared steps (librarystore_sources.cpp) ==========
    // Creates "Sources" with any missing folder above it; on failure the line
    // to show, which says why. Refused while loadError() is set.
    std::expected<void, QString> makeSourcesFolder();
    // Copies a file (decoded first when it needs it) into "Sources" with its
    // overview, and describes it. Neither appends nor saves; "Sources" must
    // exist.
    QCoro::Task<ImportResult<SourceAudio>> makeSource(QString from,
                                                      common::RegularFile::Links links = common::RegularFile::Links::follow);
    // === End of source recordings: shared steps ===============================

    // === Folder import: the REX step (librarystore_folderimport.cpp) =========
    // Imports one REX loop of a folder import: renders it, and makes a sample
    // of the whole loop in the file's folder and of each slice in a folder
    // named after the loop, as `mode` says. Changes the run's known keys,
    // created folders, imported ids and result in place; calls `progress`
    // with each item's index before handling it. Never saves.
    QCoro::Task<> importREX(archive::ScannedFile file, archive::REXImportMode mode, bool keepSubfolders,
                            std::optional<QUuid> under, bool skipDuplicates, QSet<QString> &known,
                            std::vector<QUuid> &created, std::vector<QUuid> &imported,
                            archive::LibraryImportResult &result, std::function<void(qint64)> progress,
                            std::stop_token stop);
    // === End of folder import: the REX step ====================================

    // Overviews of recordings already read or built; not observed.
    QHash<QUuid, audio::SourceOverview> &overviewCache() { return m_overviewCache; }

    // A folder notice of any kind, as assign() sends one.
    void foldersChangedAnyhow() { Q_EMIT foldersChanged(FolderChange::everything()); }

    // Stores `value` and emits `changed` when it differs from `member`.
    template <typename T, typename U>
    bool assign(T &member, U &&value, void (LibraryStore::*changed)())
    {
        if (member == value)
            return false;
        member = std::forward<U>(value);
        Q_EMIT(this->*changed)();
        return true;
    }

private:
    struct LoadResult
    {
        LibraryContent content;
        std::optional<QString> error;
        // The document as read, held open, and where each sample and
        // recording lies in it: the writer copies their text from it.
        std::shared_ptr<DocumentBase> base;
        DocumentSpans spans;
        // Made on the worker for a load in the background: the records'
        // order for the writer.
        std::optional<LibraryChange> loaded;
    };

    void load();
    // Starts the load on a worker; takeLoaded() takes in its result.
    void loadInBackground();
    // Makes the library folder ready and reads the document; no member is
    // touched, so it may run on a worker.
    static LoadResult readLibrary(const QString &root, const QString &documentPath);
    // Takes in what a load read: the content, the writer's texts, the error.
    void takeLoaded(LoadResult result);
    void setLoadError(std::optional<QString> error);
    void setSaveError(std::optional<QString> error);
    // Takes in the outcomes the writer thread has reported.
    void takeSaveOutcomes();
    // What changed since the last save, for the writer.
    LibraryChange takeChange();

    // Records of a large list changed since the last save.
    struct ChangeMarks
    {
        QSet<QUuid> changed;
        // Every record, as after a load or a whole new content.
        bool all = false;
        // Ids more than one record holds.
        QSet<QUuid> repeated;
        // Records were removed or moved: the writer is told the whole order.
        bool reordered = false;
        // Otherwise: ids added at the end, in order.
        std::vector<QUuid> appended;
    };
    template <typename Record>
    static RecordListChange<Record> takeListChange(const std::vector<Record> &records, ChangeMarks &marks,
                                                   const RecordIndex *index = nullptr);
    template <typename Record>
    static void markDifferences(const std::vector<Record> &before, const std::vector<Record> &after,
                                ChangeMarks &marks);

    template <typename Record>
    bool replaceRecord(std::vector<Record> &records, const Record &record, void (LibraryStore::*changed)());

    QString m_rootURL;
    LibraryContent m_content;
    QHash<QUuid, audio::SourceOverview> m_overviewCache;
    AudioImportTarget m_audioImportTarget = AudioImportTarget::samples;
    std::optional<SourceFocus> m_sourceFocus;
    std::array<int, kWorkKinds> m_workUnderWay{};
    std::vector<QString> m_importErrors;
    bool m_isImporterPresented = false;
    std::optional<QUuid> m_importFolderID;
    std::optional<BackupRequest> m_backupRequest;
    std::optional<SendRequest> m_sendRequest;
    std::optional<FolderPickerPurpose> m_folderPicker;
    std::optional<FolderImportRequest> m_folderImportRequest;
    std::optional<LibraryExportRequest> m_libraryExportRequest;
    std::optional<QUuid> m_exportSetID;
    std::optional<archive::ImportSummary> m_importSummary;
    std::optional<QUuid> m_removeImportID;
    std::optional<QString> m_loadError;
    // Why the library folder can't be written, as openReadOnly() was told.
    std::optional<QString> m_readOnlyReason;
    bool m_isLoading = false;
    std::optional<QString> m_saveError;
    ChangeMarks m_sampleMarks;
    // Where each sample id lies in m_content.samples: set up again by every
    // function that replaces, reorders, shortens or extends that list.
    RecordIndex m_sampleIndex;
    // tagCounts() as of the last change of samples: several screens ask for
    // it at each change, and counting goes through every sample.
    mutable std::optional<std::vector<TagCount>> m_tagCounts;
    ChangeMarks m_sourceMarks;
    struct WaitingSave
    {
        quint64 generation = 0;
        std::function<void(bool)> done;
    };
    std::vector<WaitingSave> m_waitingSaves;
    // The save of the whole library last asked for because the writer
    // lacked the text of records: saves before it wait for it.
    quint64 m_wholeSave = 0;
    // Files whose save failed: they go after the next save that is on disk.
    std::vector<FileToDelete> m_filesToDelete;
    void deleteKeptFiles();
    std::unique_ptr<DocumentSaver> m_saver;
};

} // namespace tarnwick::library
