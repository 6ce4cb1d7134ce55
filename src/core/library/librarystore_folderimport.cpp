/*
 * Imports the files of a scanned folder as samples, along with the recordings their regions refer
 * to. importScannedFiles drives the run: it settles the base folder, brings in the recordings,
 * then takes the files one after another, passing REX files to importREX, which can turn one file
 * into several samples. Both coroutines share the set of known duplicate keys, the lists of
 * created folders and imported ids, and the result. Once the loop ends or is cancelled, created
 * folders left empty are removed, then the import is recorded and the library saved.
 */
#include "library/librarystore.h"

#include "audio/rex/rexdecoder.h"
#include "audio/temporaryfolder.h"
#include "common/filenames.h"
#include "common/referencedate.h"
#include "library/tags.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace tarnwick::library {

namespace {

using archive::REXImportMode;
using archive::ScannedFile;

// The folders a relative path passes through, empty components dropped.
std::vector<QString> folderNamesOf(const QString &relativePath)
{
    // "drums/kicks/a.wav" gives "drums" and "kicks"; a bare "a.wav" gives an empty list.
    QStringList parts = relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // An empty path leaves no parts, and removeLast must not be called on an empty list.
    if (!parts.isEmpty())
        parts.removeLast();
    return {parts.begin(), parts.end()};
}

} // namespace

// Two samples count as duplicates when name (ignoring case), frame count and rounded rate agree;
// the audio itself is not compared. "Kick" with 2000 frames at 44100.0 Hz becomes
// "kick|2000|44100".
std::optional<QString> LibraryStore::duplicateKey(const QString &name, qint64 frames, double sampleRate)
{
    // The cast below is undefined for NaN, infinity or values outside qint64, whose limit is about
    // 9.22e18. Such a rate gives no key, and callers then treat the file as not a duplicate.
    if (!std::isfinite(sampleRate) || std::abs(sampleRate) >= 9.2e18)
        return std::nullopt;
    const auto rate = static_cast<qint64>(std::round(sampleRate));
    return name.toLower() + QLatin1Char('|') + QString::number(frames) + QLatin1Char('|') + QString::number(rate);
}

// A snapshot of the library as it stands; importers must insert the keys of what they add
// themselves.
QSet<QString> LibraryStore::duplicateKeys() const
{
    QSet<QString> keys;
    keys.reserve(qsizetype(m_content.samples.size()));
    for (const Sample &sample : m_content.samples)
        if (auto key = duplicateKey(sample.name, sample.frameCount, sample.sampleRate))
            keys.insert(*key);
    return keys;
}

// Settles where the import goes. rootFolder is set just when this run makes the top folder, which
// also starts the created list.
LibraryStore::ImportFolders LibraryStore::makeImportFolders(const archive::ImportDestination &destination,
                                                         const QString &importName)
{
    ImportFolders folders;
    switch (destination.kind) {
    case archive::ImportDestination::Kind::existing:
        // A destination folder that no longer exists leaves base unset, the same outcome as
        // topLevel.
        if (folder(destination.folderID))
            folders.base = destination.folderID;
        break;
    case archive::ImportDestination::Kind::newFolder: {
        const QUuid id = createFolderQuietly(uniqueFolderName(importName, std::nullopt), std::nullopt);
        folders.base = id;
        folders.rootFolder = id;
        folders.created.push_back(id);
        break;
    }
    case archive::ImportDestination::Kind::topLevel:
        break;
    }
    return folders;
}

// Counts samples and subfolders once, then walks the created list backwards, so a chain of empty
// folders goes in one pass. Returns the created folders that remain, in their original order.
std::vector<QUuid> LibraryStore::removeEmptiedFolders(const std::vector<QUuid> &created)
{
    // Folders made for files that all failed or were skipped go again, the
    // deepest first: a subfolder is always made after its parent.
    QSet<QUuid> holdingSamples;
    for (const Sample &sample : m_content.samples)
        if (sample.folderID)
            holdingSamples.insert(*sample.folderID);
    QHash<QUuid, qint64> subfolders;
    QHash<QUuid, std::optional<QUuid>> parentOf;
    for (const Folder &f : m_content.folders) {
        parentOf.insert(f.id, f.parentID);
        if (f.parentID)
            ++subfolders[*f.parentID];
    }
    QSet<QUuid> emptied;
    for (auto it = created.rbegin(); it != created.rend(); ++it) {
        // The iterator is at the end when the folder is no longer in the library; otherwise it
        // points at an optional parent, hence the double dereference below.
        const auto parent = parentOf.constFind(*it);
        if (parent == parentOf.constEnd() || holdingSamples.contains(*it) || subfolders.value(*it) > 0)
            continue;
        emptied.insert(*it);
        // Lets the parent qualify when its turn comes: with A holding just an empty B, removing B
        // takes A's count from 1 to 0, and A goes next.
        if (*parent)
            --subfolders[**parent];
    }
    if (!emptied.isEmpty()) {
        std::vector<Folder> folders = m_content.folders;
        std::erase_if(folders, [&](const Folder &f) { return emptied.contains(f.id); });
        setFolders(std::move(folders));
    }
    // Kept: made by this run and still there (the user may have deleted one
    // while the import ran).
    std::vector<QUuid> kept;
    // parentOf was filled before the removal and still lists the emptied folders, so both tests
    // are needed.
    for (const QUuid &id : created)
        if (parentOf.contains(id) && !emptied.contains(id))
            kept.push_back(id);
    return kept;
}

// Appends one record for the whole run. The root folder is named just if it survived the clean-up,
// so kept must come from removeEmptiedFolders.
void LibraryStore::recordFolderImport(const QString &importName, const QString &root,
                                      const std::vector<QUuid> &imported, const std::optional<QUuid> &rootFolder,
                                      const std::vector<QUuid> &kept, const std::vector<QUuid> &sourceIDs)
{
    std::vector<ImportRecord> records = m_content.imports;
    records.push_back(ImportRecord{
        .id = QUuid::createUuid(),
        .name = importName,
        .date = common::referenceNow(),
        .sourcePath = QFileInfo(root).absoluteFilePath(),
        .sampleIDs = imported,
        .setID = std::nullopt,
        .rootFolderID = rootFolder && std::find(kept.begin(), kept.end(), *rootFolder) != kept.end() ? rootFolder
                                                                                                     : std::nullopt,
        .folderIDs = kept,
        .sourceIDs = sourceIDs,
    });
    setImports(std::move(records));
}

QCoro::Task<archive::LibraryImportResult> LibraryStore::importScannedFiles(
    std::vector<archive::ScannedFile> files, archive::FolderScan scan, archive::ImportDestination destination,
    bool keepSubfolders, bool skipDuplicates, archive::REXImportMode rexMode,
    std::vector<archive::ScannedFile> sourceFiles, std::function<void(qint64)> progress, std::stop_token stop)
{
    archive::LibraryImportResult result;
    const auto report = [&](qint64 count) {
        // Calling an empty std::function throws, so a caller without a progress callback is caught
        // here.
        if (progress)
            progress(count);
    };

    // Lives in the coroutine frame, so the work counts as under way across each co_await until the
    // coroutine finishes.
    const WorkUnderWay working(*this, Work::folderImport);
    if (auto folder = makeSamplesFolder(); !folder) {
        result.failed.push_back(folder.error());
        co_return result;
    }

    const QString importName = QFileInfo(QDir::cleanPath(scan.root)).fileName();
    ImportFolders target = makeImportFolders(destination, importName);
    const std::optional<QUuid> base = target.base;
    const std::optional<QUuid> rootFolder = target.rootFolder;
    std::vector<QUuid> created = std::move(target.created);

    // The recordings first, so the samples' regions can point at them.
    std::vector<SourceFile> recordingFiles;
    for (const ScannedFile &file : sourceFiles)
        recordingFiles.push_back(SourceFile{file.relativePath, file.url});
    QHash<QString, archive::SetManifest::SourceEntry> sourceEntries;
    for (const auto &[key, entry] : scan.sourceEntries)
        sourceEntries.insert(key, entry);
    QCoro::Task<ImportedSources> importingRecordings = importSourceFiles(std::move(recordingFiles), sourceEntries);
    const ImportedSources recordings = co_await importingRecordings;
    // Assigning loses nothing: the one earlier entry in failed is followed by a return.
    result.failed = recordings.failed;
    // Three added and two matched recordings give sources 5 and sourcesReused 2.
    result.sources = qint64(recordings.added.size()) + recordings.matched;
    result.sourcesReused = recordings.matched;

    // Without skipDuplicates the set starts empty and is still filled below, but never consulted.
    QSet<QString> known = skipDuplicates ? duplicateKeys() : QSet<QString>();
    std::vector<QUuid> imported;
    qint64 count = 0;

    for (const ScannedFile &file : files) {
        if (stop.stop_requested()) {
            result.cancelled = true;
            break;
        }

        if (file.rexSlices) {
            const qint64 before = count;
            // The references and the lambda's captures stay valid because the step is awaited
            // before any of these locals can go away.
            QCoro::Task<> step = importREX(file, rexMode, keepSubfolders, base, skipDuplicates, known, created,
                                           imported, result, [&](qint64 item) { report(before + item); }, stop);
            co_await step;
            // Advances by the expected number even if items failed or were skipped. After a stop
            // inside importREX, cancelled is already set and the check at the top of the loop ends
            // the run.
            count += archive::expectedSamples(rexMode, *file.rexSlices);
            report(count);
            continue;
        }

        // The lookup uses the lowercased path, so entries must be keyed in lower case. A matching
        // entry supplies name, tags and region; otherwise name and tags come from the file name.
        const auto entry = scan.entries.find(file.relativePath.toLower());
        const bool hasEntry = entry != scan.entries.end();
        const QString name = hasEntry ? entry->second.name : common::fileStem(file.relativePath);
        const std::optional<QString> key = duplicateKey(name, file.frames, file.sampleRate);
        if (skipDuplicates && key && known.contains(*key)) {
            ++result.duplicatesSkipped;
            report(++count);
            continue;
        }

        // Comes after the duplicate check, so a skipped file makes no folders. A file that fails
        // in makeSample may leave some, which removeEmptiedFolders clears.
        const std::optional<QUuid> folderID =
            folderPath(keepSubfolders ? folderNamesOf(file.relativePath) : std::vector<QString>{}, base, created);
        // The file the scan saw, never a link put in its place since.
        QCoro::Task<ImportResult<Sample>> making = makeSample(file.url, name, common::RegularFile::Links::refuse);
        ImportResult<Sample> made = co_await making;
        if (made) {
            Sample sample = std::move(*made);
            sample.folderID = folderID;
            sample.tags = normalizedTags(hasEntry ? entry->second.tags : AutoTagger::tags(name), Repeats::keep);
            sample.region = hasEntry ? importedRegion(entry->second.region, recordings.map) : std::nullopt;
            // The id is read before the sample is moved away.
            imported.push_back(sample.id);
            appendSample(std::move(sample));
            // Makes a second file with the same key later in this run a duplicate too. A failed
            // file adds no key, so a later twin still gets its chance.
            if (key)
                known.insert(*key);
            ++result.imported;
        } else {
            result.failed.push_back(file.relativePath + QStringLiteral(": ") + errorMessage(made.error()));
        }
        if (result.imported % 50 == 0)
            save();
        report(++count);
    }

    const std::vector<QUuid> kept = removeEmptiedFolders(created);
    // A run that merely matched recordings already in the library leaves no record.
    if (!imported.empty() || !recordings.added.empty())
        recordFolderImport(importName, scan.root, imported, rootFolder, kept, recordings.added);

    // Also reached after a cancel, so what was imported up to then is kept, along with the folder
    // clean-up.
    save();
    co_return result;
}

// Renders one REX file and imports its items one by one, reporting through the reference
// parameters. A failed item is noted and the rest go on; a file that can't be rendered adds one
// failure and makes no folders.
QCoro::Task<> LibraryStore::importREX(archive::ScannedFile file, archive::REXImportMode mode, bool keepSubfolders,
                                      std::optional<QUuid> under, bool skipDuplicates, QSet<QString> &known,
                                      std::vector<QUuid> &created, std::vector<QUuid> &imported,
                                      archive::LibraryImportResult &result, std::function<void(qint64)> progress,
                                      std::stop_token stop)
{
    namespace REX = audio::REXDecoder;
    const bool renderLoop = mode != REXImportMode::slices;
    const bool renderSlices = mode != REXImportMode::loop;
    QFuture<std::expected<std::vector<REX::Rendered>, REX::Error>> rendering =
        QtConcurrent::run(&REX::render, file.url, renderLoop, renderSlices);
    std::expected<std::vector<REX::Rendered>, REX::Error> items = co_await rendering;
    if (!items) {
        result.failed.push_back(file.relativePath + QStringLiteral(": ") + REX::errorMessage(items.error()));
        co_return;
    }

    const std::optional<QUuid> fileFolder =
        folderPath(keepSubfolders ? folderNamesOf(file.relativePath) : std::vector<QString>{}, under, created);
    std::optional<QUuid> sliceFolder;

    for (size_t i = 0; i < items->size(); ++i) {
        if (stop.stop_requested()) {
            result.cancelled = true;
            co_return;
        }
        // Passes the number of items already dealt with; the caller adds its own count, so item 2
        // after 10 finished files reports 12.
        if (progress)
            progress(qint64(i));
        const REX::Rendered &item = (*items)[i];
        // Frames are taken from the first channel; the test avoids calling front() on an empty
        // vector.
        const qint64 frames = item.channels.empty() ? 0 : qint64(item.channels.front().size());
        const std::optional<QString> key = duplicateKey(item.name, frames, item.sampleRate);
        if (skipDuplicates && key && known.contains(*key)) {
            ++result.duplicatesSkipped;
            continue;
        }

        // In both mode the loop must be the first rendered item: with 8 slices, index 0 is the
        // loop and 1 to 8 are slices.
        const bool isLoop = mode == REXImportMode::loop || (mode == REXImportMode::both && i == 0);
        // Made when the first slice passes the duplicate check, then reused for the rest. With
        // subfolders kept, slices of "beats/amen.rx2" go to "beats/amen" and the loop to "beats".
        if (!isLoop && !sliceFolder)
            sliceFolder = folderPath({common::fileStem(file.relativePath)}, fileFolder, created);
        const std::optional<QUuid> folderID = isLoop ? fileFolder : sliceFolder;

        QFuture<audio::AudioResult<QString>> writing = QtConcurrent::run(&REX::writeTemporaryWAV, item);
        audio::AudioResult<QString> wav = co_await writing;
        if (!wav) {
            result.failed.push_back(item.name + QStringLiteral(": ") + audio::errorMessage(wav.error()));
            continue;
        }
        QCoro::Task<ImportResult<Sample>> making = makeSample(*wav, item.name);
        ImportResult<Sample> made = co_await making;
        // Done before the result is checked, so the temporary folder goes on failure as well as
        // success, but not before makeSample has finished reading from it.
        audio::removeTemporaryFolder(QFileInfo(*wav).absolutePath());
        if (!made) {
            result.failed.push_back(item.name + QStringLiteral(": ") + errorMessage(made.error()));
            continue;
        }

        Sample sample = std::move(*made);
        sample.folderID = folderID;
        std::vector<QString> tags = AutoTagger::tags(item.name);
        for (const QString &tag : AutoTagger::tags(file.relativePath))
            tags.push_back(tag);
        tags.push_back(isLoop ? QStringLiteral("loop") : QStringLiteral("slice"));
        // Item name and file path can yield the same tag, so repeats are dropped here, unlike for
        // plain files.
        sample.tags = normalizedTags(tags, Repeats::drop);
        imported.push_back(sample.id);
        appendSample(std::move(sample));
        if (key)
            known.insert(*key);
        ++result.imported;
    }
}

} // namespace tarnwick::library
