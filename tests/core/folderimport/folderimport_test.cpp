// The scanned-folder import without REX support: destinations, names, tags,
// regions, duplicates, empty folders, saving, cancelling and the record.

#include "archive/librarymanifest.h"
#include "library/tags.h"

#include "importfixture.h"

#include <QSignalSpy>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing::folders;
using archive::ImportDestination;
using archive::LibraryImportResult;

namespace {

archive::SetManifest::SampleEntry entry(const QString &file, const QString &name, std::vector<QString> tags = {},
                                        std::optional<archive::SetManifest::RegionEntry> region = std::nullopt)
{
    return {file, name, std::move(tags), std::move(region)};
}

// Leaving out sources keeps the list absent from the manifest, which is not the same as passing an
// empty one.
void writeLibraryManifest(const QString &folder, std::vector<archive::SetManifest::SampleEntry> samples,
                          std::optional<std::vector<archive::SetManifest::SourceEntry>> sources = std::nullopt)
{
    archive::LibraryManifest manifest;
    // A fixed time, so the manifest doesn't change from run to run.
    manifest.exported = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    manifest.samples = std::move(samples);
    manifest.sources = std::move(sources);
    writeFile(QDir(folder).filePath(QStringLiteral("volca-library.json")), manifest.encoded().value());
}

} // namespace

// With nothing to import, the folder made for the run is removed again and no record is left, yet
// the library document is still written.
TEST_F(ImportTest, AnEmptyRunMakesAndRemovesItsFolder)
{
    QDir().mkpath(scanned());
    const LibraryImportResult result = importFolder(scanned());
    EXPECT_EQ(result, LibraryImportResult{});
    EXPECT_TRUE(store.folders().empty());
    EXPECT_TRUE(store.imports().empty());
    EXPECT_FALSE(store.isImporting());
    // Saves finish in the background, so the file can only be looked for after this wait.
    store.waitForSaves();
    EXPECT_TRUE(QFileInfo::exists(QDir(libraryRoot()).filePath(QStringLiteral("library.json"))));
    EXPECT_TRUE(progressReports.empty());
}

TEST_F(ImportTest, Destinations)
{
    wav(scanned(QStringLiteral("Kick.wav")), 300);

    // A new folder each time, named after the scanned folder.
    ImportOptions options;
    // The same file is imported five times below. With skipping on, only the first run would add a
    // sample.
    options.skipDuplicates = false;
    EXPECT_EQ(importFolder(scanned(), options).imported, 1);
    EXPECT_EQ(importFolder(scanned(), options).imported, 1);
    // The second run finds the name taken and adds a number to its folder. The records checked
    // below both keep the plain name of the scanned folder.
    EXPECT_EQ(folderNames(), (std::vector<QString>{QStringLiteral("Drums"), QStringLiteral("Drums 2")}));
    ASSERT_EQ(store.imports().size(), 2u);
    for (const auto &record : store.imports()) {
        EXPECT_EQ(record.name, QStringLiteral("Drums"));
        EXPECT_EQ(record.sourcePath, scanned());
        ASSERT_TRUE(record.rootFolderID);
        // The root folder is itself among the folders the run made, and here it is the only one.
        EXPECT_EQ(record.folderIDs, std::vector<QUuid>{*record.rootFolderID});
        EXPECT_EQ(record.sampleIDs.size(), 1u);
        EXPECT_EQ(record.setID, std::nullopt);
        EXPECT_EQ(record.sourceIDs, std::vector<QUuid>{});
    }
    EXPECT_EQ(store.imports()[1].name, QStringLiteral("Drums"));
    EXPECT_EQ(pathOf(store.sample(store.imports()[1].sampleIDs.front())->folderID), QStringLiteral("Drums 2"));

    // An existing folder that is gone by the start: the top level.
    const QUuid gone = QUuid::createUuid();
    options.destination = ImportDestination::existing(gone);
    EXPECT_EQ(importFolder(scanned(), options).imported, 1);
    EXPECT_EQ(store.imports().back().rootFolderID, std::nullopt);
    EXPECT_EQ(store.sample(store.imports().back().sampleIDs.front())->folderID, std::nullopt);

    // An existing folder, and the top level.
    const QUuid target = store.folders().front().id;
    options.destination = ImportDestination::existing(target);
    EXPECT_EQ(importFolder(scanned(), options).imported, 1);
    EXPECT_EQ(store.sample(store.imports().back().sampleIDs.front())->folderID, target);
    // The target was there before, so it isn't recorded as a folder this run made.
    EXPECT_EQ(store.imports().back().folderIDs, std::vector<QUuid>{});
    options.destination = ImportDestination::topLevel();
    EXPECT_EQ(importFolder(scanned(), options).imported, 1);
    EXPECT_EQ(store.sample(store.imports().back().sampleIDs.front())->folderID, std::nullopt);
    // What is on disk after the last run matches what is in memory.
    EXPECT_EQ(saved(), store.content());
}

// Two samples are equal when name, frame count and rate agree. Case and file type are ignored:
// B/kick.aif repeats A/Kick.wav, while B/Kick.wav has one frame more and C/Kick.wav another rate.
// That leaves 3 imported and 1 skipped.
TEST_F(ImportTest, Duplicates)
{
    wav(scanned(QStringLiteral("A/Kick.wav")), 300);
    audioFile(scanned(QStringLiteral("B/kick.aif")), 300, 44100, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    wav(scanned(QStringLiteral("B/Kick.wav")), 301);
    wav(scanned(QStringLiteral("C/Kick.wav")), 300, 48000);

    struct Case
    {
        const char *what;
        bool skip;
        bool libraryHasKick;
        qint64 imported;
        qint64 skipped;
    } cases[] = {
        {"within the run", true, false, 3, 1},
        {"against the library too", true, true, 2, 2},
        {"nothing skipped when off", false, true, 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh library, otherwise samples of the case before would count
        // as duplicates.
        store.setContent(library::LibraryContent::firstLaunch());
        if (c.libraryHasKick) {
            library::Sample kick;
            kick.id = QUuid::createUuid();
            kick.name = QStringLiteral("KICK");
            kick.fileName = QStringLiteral("x.wav");
            // Matches B/Kick.wav with its 301 frames, which is why the second case skips one more
            // file. The name differs in case and the rate by a fraction, and neither prevents the
            // match.
            kick.frameCount = 301;
            kick.sampleRate = 44100.4;
            store.setSamples({kick});
        }
        ImportOptions options;
        options.skipDuplicates = c.skip;
        const LibraryImportResult result = importFolder(scanned(), options);
        EXPECT_EQ(result.imported, c.imported);
        EXPECT_EQ(result.duplicatesSkipped, c.skipped);
        EXPECT_TRUE(result.failed.empty());
        // A skipped file still counts in the progress.
        EXPECT_EQ(progressReports, (std::vector<qint64>{1, 2, 3, 4}));
    }
    // The first of two equal files is the one imported.
    store.setContent(library::LibraryContent::firstLaunch());
    importFolder(scanned());
    ASSERT_NE(sampleNamed(QStringLiteral("Kick")), nullptr);
    EXPECT_EQ(pathOf(sampleNamed(QStringLiteral("Kick"))->folderID), QStringLiteral("Drums / A"));
    // This lookup tells upper and lower case apart, unlike the duplicate check, so it shows that
    // the AIFF file was the one left out.
    EXPECT_EQ(sampleNamed(QStringLiteral("kick")), nullptr);
}

TEST_F(ImportTest, NamesTagsAndSubfolders)
{
    wav(scanned(QStringLiteral("Drums/Kick 01.wav")), 300);
    wav(scanned(QStringLiteral("A/B/c.wav")), 310);
    wav(scanned(QStringLiteral("A/d.wav")), 320);
    wav(scanned(QStringLiteral("top.wav")), 330);
    wav(scanned(QStringLiteral("Named/x.y.WAV")), 340);
    // The entry's path differs from the file in case on both sides of the slash and must still be
    // found. The tags cover a capital letter, a leading hash and a blank.
    writeLibraryManifest(scanned(), {entry(QStringLiteral("named/X.Y.wav"), QStringLiteral("Snare"),
                                           {QStringLiteral("Top"), QStringLiteral("#top"), QStringLiteral(" ")})});

    struct Case
    {
        bool keepSubfolders;
        // Kick 01 lies in a subfolder called Drums inside a scanned folder of that name, so
        // keeping subfolders gives Drums / Drums and the two must not be merged.
        std::map<QString, QString> folders; // sample -> folder path
    } cases[] = {
        {true,
         {{QStringLiteral("Kick 01"), QStringLiteral("Drums / Drums")},
          {QStringLiteral("c"), QStringLiteral("Drums / A / B")},
          {QStringLiteral("d"), QStringLiteral("Drums / A")},
          {QStringLiteral("top"), QStringLiteral("Drums")},
          {QStringLiteral("Snare"), QStringLiteral("Drums / Named")}}},
        {false,
         {{QStringLiteral("Kick 01"), QStringLiteral("Drums")},
          {QStringLiteral("c"), QStringLiteral("Drums")},
          {QStringLiteral("d"), QStringLiteral("Drums")},
          {QStringLiteral("top"), QStringLiteral("Drums")},
          {QStringLiteral("Snare"), QStringLiteral("Drums")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keepSubfolders);
        store.setContent(library::LibraryContent::firstLaunch());
        ImportOptions options;
        options.keepSubfolders = c.keepSubfolders;
        EXPECT_EQ(importFolder(scanned(), options).imported, 5);
        // Keyed by sample name, which works because the five names differ.
        std::map<QString, QString> folders;
        for (const auto &sample : store.samples())
            folders[sample.name] = pathOf(sample.folderID);
        EXPECT_EQ(folders, c.folders);
        // Every folder is made once and recorded.
        EXPECT_EQ(store.imports().back().folderIDs.size(), store.folders().size());
    }
    // These checks see the library of the last case. A file without a manifest entry is tagged
    // from its name.
    EXPECT_EQ(sampleNamed(QStringLiteral("Kick 01"))->tags, library::AutoTagger::tags(QStringLiteral("Kick 01")));
    // Manifest tags replace the automatic ones. They are lowercased and lose the hash, the blank
    // one is dropped, and the resulting repeat stays.
    EXPECT_EQ(sampleNamed(QStringLiteral("Snare"))->tags, (std::vector<QString>{QStringLiteral("top"), QStringLiteral("top")}));
    EXPECT_EQ(sampleNamed(QStringLiteral("Snare"))->region, std::nullopt);
}

TEST_F(ImportTest, FoldersThatStayedEmptyGo)
{
    wav(scanned(QStringLiteral("Good/kick.wav")), 300);
    writeFile(scanned(QStringLiteral("Bad/Worse/broken.wav")), "not audio");
    writeFile(scanned(QStringLiteral("Lost/broken.wav")), "not audio");

    // Files the scan found unreadable, handed to the import anyway: they fail
    // after their folders were made.
    const archive::FolderScan found = scan(scanned());
    std::vector<archive::ScannedFile> files = found.files;
    for (const QString &path : found.unreadable) {
        // Filled in by hand as though the scan had read it, so the import only finds out when it
        // opens the file.
        archive::ScannedFile file;
        file.relativePath = path;
        file.url = scanned(path);
        file.ext = QStringLiteral("wav");
        file.frames = 300;
        file.sampleRate = 44100;
        files.push_back(file);
    }

    const LibraryImportResult result = importScan(found, files);
    EXPECT_EQ(result.imported, 1);
    ASSERT_EQ(result.failed.size(), 2u);
    // Failures come in the order of the files and start with the path relative to the scanned
    // folder.
    EXPECT_TRUE(result.failed[0].startsWith(QStringLiteral("Bad/Worse/broken.wav: "))) << result.failed[0].toStdString();
    EXPECT_TRUE(result.failed[1].startsWith(QStringLiteral("Lost/broken.wav: "))) << result.failed[1].toStdString();
    // Bad held nothing but Worse, so removing empty folders has to work upwards: once Worse is
    // gone, Bad is empty as well.
    EXPECT_EQ(folderNames(), (std::vector<QString>{QStringLiteral("Drums"), QStringLiteral("Drums / Good")}));
    std::vector<QUuid> kept;
    for (const auto &f : store.folders())
        kept.push_back(f.id);
    // The record must not keep IDs of removed folders. Both lists are sorted because only their
    // members matter here.
    std::vector<QUuid> recorded = store.imports().back().folderIDs;
    std::sort(kept.begin(), kept.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, kept);
}

TEST_F(ImportTest, SavesEveryFiftySamplesAndWhileNothingWasImported)
{
    writeFile(scanned(QStringLiteral("000 broken.wav")), "not audio");
    // Names run from 001.wav to 051.wav. Padding keeps their order the same by text and by number.
    for (int i = 1; i <= 51; ++i)
        wav(scanned(QStringLiteral("%1.wav").arg(i, 3, 10, QLatin1Char('0'))), 100 + i);
    archive::FolderScan found = scan(scanned());
    archive::ScannedFile broken;
    broken.relativePath = QStringLiteral("000 broken.wav");
    broken.url = scanned(broken.relativePath);
    broken.frames = 10;
    broken.sampleRate = 44100;
    // The failing file goes first, so that one report comes while nothing has been imported.
    std::vector<archive::ScannedFile> files{broken};
    files.insert(files.end(), found.files.begin(), found.files.end());

    // At each report: how many samples the document on disk holds.
    std::vector<qint64> onDisk;
    ImportOptions options;
    options.progress = [&](qint64) {
        // The saves asked for so far, once written.
        store.waitForSaves();
        const QString document = QDir(libraryRoot()).filePath(QStringLiteral("library.json"));
        // -1 tells a document that doesn't exist yet from one that holds no samples.
        onDisk.push_back(QFileInfo::exists(document) ? qint64(saved().samples.size()) : -1);
    };
    const LibraryImportResult result = importScan(found, files, options);
    EXPECT_EQ(result.imported, 51);
    // One report for each file, failed or not. As the failure comes first, onDisk[n] is the state
    // on disk after n imported samples.
    ASSERT_EQ(onDisk.size(), 52u);
    EXPECT_EQ(onDisk[0], 0);  // saved after the failure, nothing imported yet
    EXPECT_EQ(onDisk[1], 0);  // one imported: not saved
    EXPECT_EQ(onDisk[49], 0);
    // The save at fifty samples is requested before the report for that file, so the report
    // already sees it. The next one would only come at a hundred, so sample 51 waits for the final
    // save.
    EXPECT_EQ(onDisk[50], 50);
    EXPECT_EQ(onDisk[51], 50);
    // The record is only in the final save.
    EXPECT_EQ(saved().samples.size(), 51u);
    EXPECT_EQ(saved().imports.size(), 1u);
}

TEST_F(ImportTest, CancellingDuringTheThirdFile)
{
    // One file in each of five folders, so the appearance of a folder shows which file the import
    // has reached.
    for (const char *name : {"1/a.wav", "2/b.wav", "3/c.wav", "4/d.wav", "5/e.wav"})
        wav(scanned(QString::fromLatin1(name)), 300);

    std::stop_source stop;
    // The third file's folder appears just before its sample is made.
    QObject::connect(&store, &library::LibraryStore::foldersChanged, &store, [&] {
        for (const auto &f : store.folders())
            if (f.name == QStringLiteral("3"))
                stop.request_stop();
    });
    ImportOptions options;
    options.stop = stop.get_token();
    const LibraryImportResult result = importFolder(scanned(), options);

    EXPECT_TRUE(result.cancelled);
    // A stop takes effect between files: the third is finished and the fourth is never begun.
    EXPECT_EQ(result.imported, 3);
    EXPECT_EQ(progressReports, (std::vector<qint64>{1, 2, 3}));
    // A cancelled run is recorded and saved like a complete one, with just the samples it got to.
    ASSERT_EQ(store.imports().size(), 1u);
    EXPECT_EQ(store.imports().front().sampleIDs.size(), 3u);
    EXPECT_EQ(saved(), store.content());
    EXPECT_FALSE(store.isImporting());
}

TEST_F(ImportTest, RecordingsAndRegionsFromTheManifest)
{
    wav(scanned(QStringLiteral("Source Audio/Jam.wav")), 2000);
    wav(scanned(QStringLiteral("Cuts/Hit.wav")), 300);
    writeFile(scanned(QStringLiteral("Cuts/Broken.wav")), "not audio");
    // The region names its recording in a different case than the file on disk, and the import
    // still has to connect the two.
    writeLibraryManifest(
        scanned(),
        {entry(QStringLiteral("Cuts/Hit.wav"), QStringLiteral("Hit"), {QStringLiteral("cut")},
               archive::SetManifest::RegionEntry{QStringLiteral("source audio/jam.WAV"), 100, 400})},
        std::vector<archive::SetManifest::SourceEntry>{
            {QStringLiteral("Source Audio/Jam.wav"), QStringLiteral("Jam session"), {QStringLiteral("Live")}}});

    const archive::FolderScan found = scan(scanned());
    // The recording is listed apart from the samples, so it doesn't appear in found.files and
    // isn't imported as a sample too.
    ASSERT_EQ(found.sources.size(), 1u);
    LibraryImportResult result = importScan(found, found.files);
    EXPECT_EQ(result.imported, 1);
    EXPECT_EQ(result.sources, 1);
    EXPECT_EQ(result.sourcesReused, 0);
    ASSERT_EQ(store.sources().size(), 1u);
    EXPECT_EQ(store.sources().front().name, QStringLiteral("Jam session"));
    const library::Sample *hit = sampleNamed(QStringLiteral("Hit"));
    ASSERT_NE(hit, nullptr);
    ASSERT_TRUE(hit->region);
    // The region points to the recording by its new library ID, so recordings have to be in the
    // library before the region can be resolved.
    EXPECT_EQ(hit->region->sourceID, store.sources().front().id);
    EXPECT_EQ(store.imports().back().sourceIDs, std::vector<QUuid>{store.sources().front().id});

    // Again, with only a failing file: the recording is reused and, since
    // nothing was added, no record is made.
    archive::ScannedFile broken;
    broken.relativePath = QStringLiteral("Cuts/Broken.wav");
    broken.url = scanned(broken.relativePath);
    broken.frames = 1;
    broken.sampleRate = 44100;
    // The same scan brings the recording along again, while the list of samples holds only the
    // broken file.
    result = importScan(found, {broken});
    EXPECT_EQ(result.imported, 0);
    // Reused recordings are included in this count, so sources - sourcesReused gives the number
    // added: here 1 - 1 = 0.
    EXPECT_EQ(result.sources, 1);
    EXPECT_EQ(result.sourcesReused, 1);
    EXPECT_EQ(store.imports().size(), 1u);

    // In a fresh library a run that only adds a recording still leaves a
    // record: no samples, the recording, no root folder.
    store.setContent(library::LibraryContent::firstLaunch());
    result = importScan(found, {broken});
    EXPECT_EQ(result.sources, 1);
    ASSERT_EQ(store.imports().size(), 1u);
    EXPECT_TRUE(store.imports().front().sampleIDs.empty());
    // The folder made for the run stayed empty and was removed, so the record must not refer to
    // it.
    EXPECT_EQ(store.imports().front().rootFolderID, std::nullopt);
    EXPECT_EQ(store.imports().front().sourceIDs, std::vector<QUuid>{store.sources().front().id});
    EXPECT_TRUE(store.folders().empty());
}

TEST_F(ImportTest, NoSamplesFolderNoImport)
{
    wav(scanned(QStringLiteral("Kick.wav")), 300);
    // The library folder is a file: nothing can be made inside it.
    writeFile(libraryRoot(), "in the way");
    // Created after the file is in place, so that this store never sees a usable library folder.
    TestStore blocked(libraryRoot());
    const archive::FolderScan found = scan(scanned());
    const LibraryImportResult result =
        wait(blocked.importScannedFiles(found.files, found, ImportDestination::newFolder(), true, true,
                                       archive::REXImportMode::both, {}, {}, {}));
    // The run ends with one message about the library folder itself, not with one that starts with
    // the path of a sample.
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_TRUE(result.failed[0].startsWith(QStringLiteral("Couldn't create the library folder: ")));
    EXPECT_EQ(result.imported, 0);
    // Giving up for lack of a folder is a failure and isn't reported as a cancellation.
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(blocked.folders().empty());
    EXPECT_TRUE(blocked.imports().empty());
    EXPECT_FALSE(blocked.isImporting());
    // The file in the way is left as it was, neither replaced nor emptied.
    EXPECT_EQ(readFile(libraryRoot()), QByteArray("in the way"));
}

TEST_F(ImportTest, AFolderOfEverything)
{
    // A few hundred files of every kind the scan meets.
    std::vector<archive::SetManifest::SampleEntry> named;
    int importable = 0;
    for (int i = 0; i < 150; ++i) {
        // The takes are spread over seven subfolders, 0 to 6: take 9 goes to WAV/2. Every tenth is
        // named in the manifest, 15 in all.
        const QString path = QStringLiteral("WAV/%1/take %2.wav").arg(i % 7).arg(i);
        wav(scanned(path), 100 + i);
        if (i % 10 == 0)
            named.push_back(entry(path, QStringLiteral("Named %1").arg(i), {QStringLiteral("Named")}));
        ++importable;
    }
    for (int i = 0; i < 20; ++i, ++importable)
        audioFile(scanned(QStringLiteral("AIFF/pad %1.aif").arg(i)), 200 + i, 48000, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    for (int i = 0; i < 20; ++i, ++importable)
        audioFile(scanned(QStringLiteral("FLAC/bass %1.flac").arg(i)), 300 + i, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    for (int i = 0; i < 5; ++i, ++importable)
        audioFile(scanned(QStringLiteral("MP3/lead %1.mp3").arg(i)), 2000, 44100, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    // Thirty files that bear an audio extension but hold no audio: empty ones, plain text and 2048
    // equal bytes.
    std::vector<QString> unreadable;
    for (int i = 0; i < 10; ++i) {
        unreadable.push_back(QStringLiteral("Bad/empty %1.wav").arg(i));
        writeFile(scanned(unreadable.back()), {});
        unreadable.push_back(QStringLiteral("Bad/text %1.wav").arg(i));
        writeFile(scanned(unreadable.back()), "plain text, not audio");
        unreadable.push_back(QStringLiteral("M4A/song %1.m4a").arg(i));
        writeFile(scanned(unreadable.back()), QByteArray(2048, 'a'));
        // Hidden files are passed over in silence: they are counted neither as importable nor as
        // unreadable.
        wav(scanned(QStringLiteral(".hidden %1.wav").arg(i)), 100);
    }
    wav(dir.filePath(QStringLiteral("elsewhere/secret.wav")), 100);
    // One link to a file and one to a folder, both leading outside the scanned folder. The scan
    // must neither follow them nor list them as unreadable.
    link(dir.filePath(QStringLiteral("elsewhere/secret.wav")), scanned(QStringLiteral("secret.wav")));
    link(dir.filePath(QStringLiteral("elsewhere")), scanned(QStringLiteral("elsewhere")));
    archive::SetManifest manifest;
    manifest.name = QStringLiteral("Exported");
    manifest.exported = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    manifest.samples = named;
    writeFile(scanned(QStringLiteral("volca-set.json")), manifest.encoded().value());

    common::ProgressCounter counter;
    const archive::FolderScan found = archive::FolderScanner::scan(scanned(), counter);
    // 150 WAV, 20 AIFF, 20 FLAC and 5 MP3 files make 195.
    EXPECT_EQ(qint64(found.files.size()), importable);
    std::vector<QString> foundUnreadable = found.unreadable;
    std::sort(foundUnreadable.begin(), foundUnreadable.end());
    std::sort(unreadable.begin(), unreadable.end());
    EXPECT_EQ(foundUnreadable, unreadable);
    // The counter ends one above both lists together: 195 + 30 + 1 = 226.
    EXPECT_EQ(counter.count(), importable + qint64(unreadable.size()) + 1);

    // Cancelled after the hundredth file: what was imported is kept,
    // recorded and saved.
    std::stop_source stop;
    ImportOptions options;
    options.stop = stop.get_token();
    options.progress = [&](qint64 count) {
        // The report comes after its file is done, so a stop requested here still keeps file 100
        // and prevents file 101.
        if (count == 100)
            stop.request_stop();
    };
    LibraryImportResult result = importScan(found, found.files, options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.imported, 100);
    EXPECT_EQ(store.samples().size(), 100u);
    EXPECT_EQ(store.imports().back().sampleIDs.size(), 100u);
    EXPECT_EQ(saved(), store.content());

    // Run again to the end: the hundred already there are skipped.
    result = importScan(found, found.files);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.imported, importable - 100);
    EXPECT_EQ(result.duplicatesSkipped, 100);
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(qint64(store.samples().size()), importable);
    // One file for each sample: neither the cancelled run nor the skipped duplicates left extra
    // copies behind.
    EXPECT_EQ(QDir(QDir(libraryRoot()).filePath(QStringLiteral("Samples"))).entryList(QDir::Files).size(), importable);
    const library::Sample *named0 = sampleNamed(QStringLiteral("Named 0"));
    ASSERT_NE(named0, nullptr);
    // The tag was written with a capital in the manifest and is stored in lower case.
    EXPECT_EQ(named0->tags, std::vector<QString>{QStringLiteral("named")});
}

TEST_F(ImportTest, AFileReplacedByALinkSinceTheScanIsNotFollowed)
{
    wav(scanned(QStringLiteral("kick.wav")), 100);
    wav(scanned(QStringLiteral("snare.wav")), 200);
    const QString secret = dir.filePath(QStringLiteral("elsewhere/secret.wav"));
    wav(secret, 300);
    const archive::FolderScan found = scan(scanned());
    ASSERT_EQ(found.files.size(), 2u);

    // Between the review and the import, a link takes the file's place.
    ASSERT_TRUE(QFile::remove(scanned(QStringLiteral("kick.wav"))));
    link(secret, scanned(QStringLiteral("kick.wav")));

    const LibraryImportResult result = importScan(found, found.files);
    // The failure stays with the one file, and the import goes on to the next.
    EXPECT_EQ(result.imported, 1);
    ASSERT_EQ(result.failed.size(), 1u);
    EXPECT_TRUE(result.failed[0].startsWith(QStringLiteral("kick.wav: "))) << result.failed[0].toStdString();
    ASSERT_EQ(store.samples().size(), 1u);
    EXPECT_EQ(store.samples()[0].name, QStringLiteral("snare"));
}

TEST_F(ImportTest, NamesThatAreNotUTF8AreImported)
{
    // A QString can't carry the broken name to the helper, so the file is written under a plain
    // name and then renamed by its raw bytes.
    wav(scanned(QStringLiteral("staging.wav")), 150);
    // rename() doesn't create folders, so the target folder has to exist beforehand.
    QDir().mkpath(scanned(QStringLiteral("Kits")));
    // The byte E9 followed by a dot isn't valid UTF-8.
    const QByteArray raw = QFile::encodeName(scanned(QStringLiteral("Kits"))) + QByteArray("/caf\xe9.wav");
    ASSERT_EQ(::rename(QFile::encodeName(scanned(QStringLiteral("staging.wav"))).constData(), raw.constData()), 0);

    const LibraryImportResult result = importFolder(scanned());
    // The message is only evaluated when the check fails, so failed[0] exists whenever it is read.
    EXPECT_TRUE(result.failed.empty()) << result.failed[0].toStdString();
    ASSERT_EQ(result.imported, 1);
    const library::Sample &sample = store.samples()[0];
    // The byte that can't be decoded becomes the replacement character in the sample's name.
    EXPECT_EQ(sample.name, QStringLiteral("caf") + QChar(0xFFFD));
    // The right length shows that the import opened the file by its real name and not by the
    // decoded one.
    EXPECT_EQ(sample.frameCount, 150);
    EXPECT_EQ(pathOf(sample.folderID), QStringLiteral("Drums / Kits"));
    // The copy in the library has a name that QString can express, so it can be found again in the
    // ordinary way.
    EXPECT_TRUE(QFileInfo::exists(QDir(libraryRoot()).filePath(QStringLiteral("Samples/") + sample.fileName)));
    // QTemporaryDir can't see the name to remove it.
    std::filesystem::remove_all(QFile::encodeName(scanned()).toStdString());
}
