/*
 * Imports recordings into the library, provides their overviews, links samples to them and deletes
 * them with what belongs to them. A new recording is first copied by makeSource, which returns a
 * filled record, and the caller then adds it with appendSource. File reading and overview building
 * run on worker threads while the coroutines wait. The library can change during a wait, so
 * records are looked up again by id afterwards. Overviews are shared through m_overviewCache and a
 * file per recording.
 */
#include "library/librarystore.h"

#include "audio/audiofile.h"
#include "common/filenames.h"
#include "common/nativefile.h"
#include "common/referencedate.h"
#include "common/uuidtext.h"
#include "library/tags.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <map>

// g++ 12 destroys temporaries of a co_await expression twice when they own
// memory: every task and future is made in a statement of its own first.

namespace tarnwick::library {

namespace {

const QLatin1String kOverviewSuffix{".overview"};

// Names are equal when they are the same text, in any canonically equivalent
// form; case and spaces count.
bool sameText(const QString &a, const QString &b)
{
    // The plain comparison comes first, so equal texts are not normalized. The second one makes é
    // as one character equal to e followed by a combining accent.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// A file's length and rate, when the audio reader opens it directly.
struct AudioLength
{
    qint64 frames = 0;
    int sampleRate = 0;
};

// Gives nothing when the file can't be opened. importSourceFiles then skips the search for a match
// and goes on to the import.
std::optional<AudioLength> audioLength(const QString &path)
{
    auto file = audio::AudioFile::openRead(path);
    if (!file)
        return std::nullopt;
    return AudioLength{file->frames(), file->sampleRate()};
}

bool sameRoundedRate(double a, double b)
{
    // Rates such as 44099.6 and 44100 count as equal. Infinite and not-a-number values are ruled
    // out first, because llround has no defined result for them.
    return std::isfinite(a) && std::isfinite(b) && std::llround(a) == std::llround(b);
}

} // namespace

// --- Lookups ---------------------------------------------------------------------

std::optional<SourceAudio> LibraryStore::source(const QUuid &id) const
{
    return recordWithID(m_content.sources, id);
}

std::vector<Sample> LibraryStore::samples(const QUuid &cutFrom) const
{
    std::vector<Sample> result;
    // Only samples with a region are taken, so the comparison below can dereference it. The stable
    // sort keeps the library's order among cuts that start at the same frame.
    for (const Sample &sample : m_content.samples)
        if (sample.region && sample.region->sourceID == cutFrom)
            result.push_back(sample);
    std::stable_sort(result.begin(), result.end(), [](const Sample &a, const Sample &b) {
        return a.region->startFrame < b.region->startFrame;
    });
    return result;
}

std::vector<TagCount> LibraryStore::sourceTagCounts() const
{
    // The map keeps its keys in plainLess order, so the result needs no sorting. The function is
    // passed to the constructor as well, since a default-made pointer would be null. These counts
    // are not remembered between calls.
    std::map<QString, qint64, decltype(&plainLess)> counts(&plainLess);
    for (const SourceAudio &source : m_content.sources)
        for (const QString &tag : source.tags)
            ++counts[tag];
    std::vector<TagCount> result;
    result.reserve(counts.size());
    for (const auto &[tag, count] : counts)
        result.push_back(TagCount{tag, count});
    return result;
}

QString LibraryStore::overviewURL(const SourceAudio &source) const
{
    // A plain file path, built from the recording's id alone, so renaming the recording does not
    // lose its overview.
    return QDir(sourcesFolderPath()).filePath(common::uuidString(source.id) + kOverviewSuffix);
}

// --- Overviews -------------------------------------------------------------------

QCoro::Task<std::optional<audio::SourceOverview>> LibraryStore::overview(SourceAudio recording)
{
    // Looks in memory first, then in the overview file, and builds from the audio last. Failures
    // are not remembered, so a later call tries again.
    if (const auto cached = m_overviewCache.constFind(recording.id); cached != m_overviewCache.constEnd())
        co_return *cached;

    // What the worker hands back. written is set only when this call created the overview file,
    // and decides whether the file is removed again below.
    struct Loaded
    {
        std::optional<audio::SourceOverview> overview;
        bool written = false;
    };
    // Both paths are worked out before the worker starts. It captures copies and never reaches
    // into the store from its thread.
    const QString cachePath = overviewURL(recording);
    const std::optional<QString> audioPath = sourceFilePath(recording);
    QFuture<Loaded> loading = QtConcurrent::run([cachePath, audioPath] {
        Loaded result;
        // A readable overview file is enough on its own, even when the recording has no audio
        // path.
        if ((result.overview = audio::SourceOverview::read(cachePath)))
            return result;
        if (!audioPath)
            return result;
        auto built = audio::SourceOverview::build(*audioPath);
        if (!built)
            return result;
        // A failed write still returns the built overview. It then lives only in memory, and has
        // to be built again once that is gone.
        result.written = built->write(cachePath).has_value();
        result.overview = std::move(*built);
        return result;
    });
    Loaded loaded = co_await loading;

    if (!loaded.overview)
        co_return std::nullopt;
    if (!source(recording.id)) {
        // Deleted while the overview was built: a cache file written now
        // would outlive it in "Sources".
        if (loaded.written)
            QFile::remove(cachePath);
        co_return loaded.overview;
    }
    // Reached only while the recording is still in the library, so no entry is cached for a
    // deleted one.
    m_overviewCache.insert(recording.id, *loaded.overview);
    co_return loaded.overview;
}

// --- Making recordings ---------------------------------------------------------

std::expected<void, QString> LibraryStore::makeSourcesFolder()
{
    // The refusal is checked before the folder is made, so a refused copy leaves no folder behind.
    if (auto refusal = copyRefusal())
        return std::unexpected(*refusal);
    if (auto made = common::makeFolders(sourcesFolderPath()); !made)
        return std::unexpected(QStringLiteral("Couldn't create the library folder: ") + made.error());
    return {};
}

// Copies the file and describes the copy in a record, but does not add it to the library. The
// caller may still change name and tags, and must call appendSource.
QCoro::Task<ImportResult<SourceAudio>> LibraryStore::makeSource(QString from, common::RegularFile::Links links)
{
    QCoro::Task<ImportResult<LibraryCopy>> copying = copyIntoLibrary(from, LibraryCopy::Target::sources, links);
    ImportResult<LibraryCopy> copied = co_await copying;
    if (!copied)
        co_return std::unexpected(copied.error());

    // The copy comes with its overview, so the first call to overview finds it in memory. The key
    // is the id that the record takes over below.
    m_overviewCache.insert(copied->id, *copied->overview);
    SourceAudio recording;
    recording.id = copied->id;
    recording.name = common::fileStem(common::readableText(from));
    recording.fileName = copied->fileName;
    recording.originalPath = common::readableText(QFileInfo(from).absoluteFilePath());
    recording.frameCount = copied->frameCount;
    recording.sampleRate = copied->sampleRate;
    recording.duration = copied->duration;
    recording.channels = copied->channels;
    recording.fileSize = copied->fileSize;
    recording.peaks = std::move(copied->peaks);
    recording.dateAdded = common::referenceNow();
    // The tags come from the file's name. A caller that renames the recording keeps them unless it
    // sets others.
    recording.tags = normalizedTags(AutoTagger::tags(recording.name), Repeats::keep);
    co_return recording;
}

// Imports the files one after another and returns the new ids. A file that fails adds an error
// line and does not stop the others.
QCoro::Task<std::vector<QUuid>> LibraryStore::importSources(std::vector<QString> urls)
{
    if (urls.empty())
        co_return {};
    // Lives until the coroutine ends, so the import counts as running through all its waits and on
    // each return.
    const WorkUnderWay working(*this, Work::recordingImport);
    // Without the folder every copy would fail, so one error is reported in place of one per file.
    if (auto made = makeSourcesFolder(); !made) {
        addImportError(made.error());
        co_return {};
    }

    std::vector<QUuid> added;
    std::vector<QString> lines;
    for (const QString &url : urls) {
        QCoro::Task<ImportResult<SourceAudio>> making = makeSource(url);
        ImportResult<SourceAudio> made = co_await making;
        if (made) {
            // The id is taken before the record is moved away. Saving after each file keeps the
            // finished recordings if a later one fails or the import is cut short.
            added.push_back(made->id);
            appendSource(std::move(*made));
            save();
        } else {
            lines.push_back(QFileInfo(url).fileName() + QStringLiteral(": ") + errorMessage(made.error()));
        }
    }

    if (!lines.empty()) {
        // Appends to the errors already shown, in a single update once all files are done.
        std::vector<QString> errors = m_importErrors;
        errors.insert(errors.end(), lines.begin(), lines.end());
        setImportErrors(std::move(errors));
    }
    co_return added;
}

QCoro::Task<LibraryStore::ImportedSources> LibraryStore::importSourceFiles(
    std::vector<SourceFile> files, QHash<QString, archive::SetManifest::SourceEntry> entries)
{
    // Sorts each file into matched, added or failed. The map leads from the lower-case path to the
    // recording's id, whether old or new. Nothing is saved here, so that falls to the caller.
    ImportedSources result;
    if (files.empty())
        co_return result;
    // A folder that can't be made shows in each copy's failure.
    (void)makeSourcesFolder();

    for (const SourceFile &file : files) {
        // entries must be keyed by lower-case paths as well, or no entry is found and the file's
        // own name is used.
        const QString key = file.path.toLower();
        const auto entry = entries.constFind(key);
        const bool hasEntry = entry != entries.constEnd();
        const QString name = hasEntry ? entry->name : common::fileStem(common::readableText(file.url));

        const QString url = file.url;
        QFuture<std::optional<AudioLength>> reading = QtConcurrent::run([url] { return audioLength(url); });
        const std::optional<AudioLength> length = co_await reading;
        if (length) {
            // The list is read after the wait, so it is current. It also holds what earlier rounds
            // of this loop appended: two files in one batch with the same name, length and rate
            // share one recording.
            const auto &list = m_content.sources;
            const auto match = std::find_if(list.begin(), list.end(), [&](const SourceAudio &s) {
                return sameText(s.name, name) && s.frameCount == length->frames
                       && sameRoundedRate(s.sampleRate, length->sampleRate);
            });
            if (match != list.end()) {
                result.map.insert(key, match->id);
                ++result.matched;
                continue;
            }
        }

        // The files of a folder walk: a link put in one's place since is not
        // followed.
        QCoro::Task<ImportResult<SourceAudio>> making = makeSource(file.url, common::RegularFile::Links::refuse);
        ImportResult<SourceAudio> made = co_await making;
        if (!made) {
            result.failed.push_back(file.path + QStringLiteral(": ") + errorMessage(made.error()));
            continue;
        }
        // The name searched for above replaces the one makeSource took from the file, so that a
        // repeated import finds this recording. Tags from the entry replace the suggested ones,
        // even with an empty list.
        made->name = name;
        if (hasEntry)
            made->tags = normalizedTags(entry->tags, Repeats::keep);
        result.map.insert(key, made->id);
        result.added.push_back(made->id);
        appendSource(std::move(*made));
    }
    co_return result;
}

// --- Samples and their recordings ------------------------------------------------

void LibraryStore::openAsSource(const QUuid &sampleID)
{
    // A sample whose recording still exists is shown at once. Otherwise a recording is made from
    // the sample's file first. A missing sample takes that way too, and ends as an import error.
    const std::optional<Sample> found = sample(sampleID);
    if (found && found->region && source(found->region->sourceID)) {
        setSourceFocus(SourceFocus{.sourceID = found->region->sourceID, .sampleID = sampleID});
        return;
    }
    const QString displayName = found ? found->name : QStringLiteral("sample");
    // Runs on by itself; nobody waits for it.
    [](LibraryStore *store, QUuid id, QString display) -> QCoro::Task<> {
        // The store, id and name come in as parameters because a coroutine copies those into its
        // own frame. Captures would be gone with the temporary lambda at the first wait.
        QCoro::Task<ImportResult<QUuid>> making = store->makeSource(id);
        ImportResult<QUuid> made = co_await making;
        if (made)
            store->setSourceFocus(SourceFocus{.sourceID = *made, .sampleID = id});
        else
            store->addImportError(QStringLiteral("Couldn't open “%1” as source audio: ").arg(display)
                                  + errorMessage(made.error()));
    }(this, sampleID, displayName);
}

// Returns the recording the sample was cut from, or makes one from the sample's own file and links
// the two. If the sample's recording was deleted, a new one takes its place.
QCoro::Task<ImportResult<QUuid>> LibraryStore::makeSource(QUuid fromSample)
{
    const std::optional<Sample> found = sample(fromSample);
    if (!found)
        co_return std::unexpected(audio::AudioAnalyzerError::emptyFile);
    if (found->region && source(found->region->sourceID))
        co_return found->region->sourceID;

    // A quit waits for the new recording: it and the sample's link to it are
    // in the library, not only its files, before the process ends.
    const WorkUnderWay working(*this, Work::sourceFromSample);
    if (auto made = makeSourcesFolder(); !made)
        co_return std::unexpected(audio::AudioFileError{made.error()});
    const std::optional<QString> file = sampleFilePath(*found);
    if (!file)
        co_return std::unexpected(
            audio::AudioFileError{QStringLiteral("The file “%1” isn't in the library folder.").arg(found->fileName)});

    QCoro::Task<ImportResult<SourceAudio>> making = makeSource(*file);
    ImportResult<SourceAudio> made = co_await making;
    if (!made)
        co_return std::unexpected(made.error());
    SourceAudio recording = std::move(*made);
    // Name, tags and origin come from the sample and replace what makeSource derived from the
    // library file.
    recording.name = found->name;
    recording.tags = found->tags;
    recording.originalPath = QStringLiteral("Library sample “%1”").arg(found->name);
    // The id and length are needed for the link below, after the record itself has been moved.
    const QUuid id = recording.id;
    const qint64 frameCount = recording.frameCount;
    appendSource(std::move(recording));

    // The sample may have gone while the recording was made.
    if (const std::optional<std::size_t> at = samplePosition(fromSample)) {
        // The region covers the whole recording, from frame 0 to its length, since the recording
        // is a copy of the sample. If the sample is gone, the recording stays without a link.
        Sample linked = m_content.samples[*at];
        linked.region = SampleRegion{id, 0, frameCount};
        replaceSample(linked);
    }
    save();
    co_return id;
}

// With saving false the change stays in memory, so a caller can make several and then write them
// once with saveLibrary. An unknown id does nothing.
void LibraryStore::renameSource(const QUuid &id, const QString &name, bool saving)
{
    std::optional<SourceAudio> found = source(id);
    if (!found)
        return;
    found->name = name;
    replaceSource(*found);
    if (saving)
        save();
}

void LibraryStore::saveLibrary()
{
    save();
}

void LibraryStore::addSourceTag(const QString &tag, const QSet<QUuid> &ids)
{
    const std::optional<QString> normal = normalizedTag(tag);
    if (!normal)
        return;
    // Edits a copy of the list and hands it over whole, so setSources takes in all changed
    // recordings in one step.
    std::vector<SourceAudio> list = m_content.sources;
    for (SourceAudio &source : list) {
        // Recordings that already have the tag are skipped, which keeps it from being listed
        // twice.
        if (!ids.contains(source.id) || std::find(source.tags.begin(), source.tags.end(), *normal) != source.tags.end())
            continue;
        source.tags.push_back(*normal);
        std::stable_sort(source.tags.begin(), source.tags.end(), plainLess);
    }
    setSources(std::move(list));
    save();
}

void LibraryStore::removeSourceTag(const QString &tag, const QSet<QUuid> &ids)
{
    std::vector<SourceAudio> list = m_content.sources;
    // The tag must match exactly as given. It is not normalized as in addSourceTag.
    for (SourceAudio &source : list)
        if (ids.contains(source.id))
            std::erase(source.tags, tag);
    setSources(std::move(list));
    save();
}

// Recording and folder are tied by name alone: the first top-level folder with the recording's
// name is returned, else one is made. After either is renamed, the next call no longer finds the
// old folder.
std::optional<QUuid> LibraryStore::folderForSource(const QUuid &sourceID)
{
    const std::optional<SourceAudio> recording = source(sourceID);
    if (!recording)
        return std::nullopt;
    for (const Folder &folder : childFolders(std::nullopt))
        if (sameText(folder.name, recording->name))
            return folder.id;
    const QUuid id = createFolderQuietly(recording->name, std::nullopt);
    save();
    return id;
}

// --- Deleting recordings -----------------------------------------------------------

void LibraryStore::deleteSource(const QUuid &id, bool deletingSamples)
{
    // Kept as a copy, because the name and file name are still needed after the record has left
    // the list. The samples and the folder go first, then the recording and its traces in the
    // import records, and the files last.
    const std::optional<SourceAudio> recording = source(id);
    if (!recording)
        return;

    // The ids are collected before anything changes: once the regions are reset, samples(id) finds
    // nothing.
    QSet<QUuid> cut;
    for (const Sample &sample : samples(id))
        cut.insert(sample.id);
    if (deletingSamples) {
        remove(cut);
    } else {
        std::vector<Sample> list = m_content.samples;
        // The samples stay playable from their own files and only lose the region, which would
        // point at a recording that no longer exists.
        for (Sample &sample : list)
            if (cut.contains(sample.id))
                sample.region.reset();
        setSamples(std::move(list));
    }

    // Only the first top-level folder named like the recording is its folder;
    // it goes once nothing lies in it.
    for (const Folder &folder : childFolders(std::nullopt)) {
        if (!sameText(folder.name, recording->name))
            continue;
        const auto &allSamples = m_content.samples;
        const auto &allFolders = m_content.folders;
        // Looked at after the samples were dealt with, so a folder that held only deleted cuts
        // counts as empty. Samples that were kept hold it in place.
        const bool holdsSample = std::any_of(allSamples.begin(), allSamples.end(),
                                             [&](const Sample &s) { return s.folderID == folder.id; });
        const bool holdsFolder = std::any_of(allFolders.begin(), allFolders.end(),
                                             [&](const Folder &f) { return f.parentID == folder.id; });
        if (!holdsSample && !holdsFolder) {
            std::vector<Folder> folders = allFolders;
            std::erase_if(folders, [&](const Folder &f) { return f.id == folder.id; });
            setFolders(std::move(folders));
        }
        break;
    }

    // The entry in memory goes with the record, or overview would keep answering for the deleted
    // id.
    m_overviewCache.remove(id);
    std::vector<SourceAudio> sourceList = m_content.sources;
    std::erase_if(sourceList, [&](const SourceAudio &s) { return s.id == id; });
    setSources(std::move(sourceList));

    std::vector<ImportRecord> importList = m_content.imports;
    // sourceIDs is optional, and a record without the list has nothing to remove.
    for (ImportRecord &record : importList)
        if (record.sourceIDs)
            std::erase(*record.sourceIDs, id);
    setImports(std::move(importList));

    // The files go only once "library.json" no longer names the recording:
    // a failed save leaves the document pointing at files that still exist.
    // A failed save keeps them for the next one that succeeds.
    std::vector<FileToDelete> files;
    // The path comes from the copy made at the start, since the record is gone from m_content. The
    // overview file is listed whether or not it exists.
    if (const auto audioPath = sourceFilePath(*recording))
        files.push_back({FileToDelete::Kind::sourceAudio, recording->fileName, *audioPath});
    files.push_back({FileToDelete::Kind::overview, common::uuidString(recording->id), overviewURL(*recording)});
    save([this, files = std::move(files)](bool durable) mutable { deleteWhenUnnamed(std::move(files), durable); });
}

} // namespace tarnwick::library
