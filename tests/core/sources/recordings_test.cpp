/*
 * Runs a library store through the import of whole recordings, the loading of their overviews, the
 * matching of exported recordings and the lookups by id and tag. A test writes its input files,
 * starts the store's task, waits for it, and then compares three things that have to agree: the
 * returned ids or result, the store's lists and error lines, and the files on disk. Several tests
 * delete or damage files between calls, so the order of their steps decides which source an answer
 * can come from. Paths and cleanup come from the fixture; only the matching table opens its stores
 * in folders of its own.
 */
#include "sourcetesting.h"

#include "audio/sourceoverview.h"
#include "common/referencedate.h"

#include "../ncw/ncwbuilder.h"

#include <QSignalSpy>

using namespace tarnwick;
using namespace tarnwick::testing::sources;
using tarnwick::audio::SourceOverview;

namespace {

using RecordingsTest = SourcesTest;

// Expected file names are this text plus an extension. The shared helper keeps them in one
// spelling, while QUuid::toString() would by default put braces around the id.
QString uuidText(const QUuid &id)
{
    return common::uuidString(id);
}

} // namespace

// The good files stand first and last with two bad ones between them, which shows that a failure
// neither stops the batch nor leaves a gap. Ids, sources and error lines each keep the order of
// the input list.
TEST_F(RecordingsTest, ImportKeepsGoodFilesAndReportsTheOthers)
{
    TestStore store(root());
    const QString first = writeRecording(QStringLiteral("Kick Loop.wav"), 3000, 2, 48000);
    const QString broken = input(QStringLiteral("notes.wav"));
    ASSERT_TRUE(writeFile(broken, "not audio"));
    const QString empty = writeRecording(QStringLiteral("Silence.wav"), 0);
    const QString third = writeRecording(QStringLiteral("Take.01.aiff"), 700, 1, 44100,
                                         SF_FORMAT_AIFF | SF_FORMAT_PCM_24);

    // The spy has to exist before the import starts, or it would miss the change to importing. The
    // count of 2 expected below is one change on and one change off.
    QSignalSpy importing(&store, &LibraryStore::isImportingChanged);
    // Lower bound for the date the store sets itself; a second reading after the import gives the
    // upper bound.
    const double before = common::referenceNow();
    const auto ids = wait(store.importSources({first, broken, empty, third}));

    // Fatal, because the lines below index both lists. The same holds for the size check on the
    // errors.
    ASSERT_EQ(ids.size(), 2u);
    ASSERT_EQ(store.sources().size(), 2u);
    EXPECT_EQ(store.sources()[0].id, ids[0]);
    EXPECT_EQ(store.sources()[1].id, ids[1]);
    EXPECT_FALSE(store.isImporting());
    EXPECT_EQ(importing.count(), 2);

    const auto &errors = store.importErrors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("notes.wav: "))) << errors[0].toStdString();
    EXPECT_EQ(errors[1], QStringLiteral("Silence.wav: The file contains no audio."));

    const SourceAudio &kick = store.sources()[0];
    EXPECT_EQ(kick.name, QStringLiteral("Kick Loop"));
    EXPECT_EQ(kick.fileName, uuidText(kick.id) + QStringLiteral(".wav"));
    EXPECT_EQ(kick.originalPath, first);
    EXPECT_EQ(kick.frameCount, 3000);
    EXPECT_EQ(kick.sampleRate, 48000);
    EXPECT_EQ(kick.channels, 2);
    EXPECT_DOUBLE_EQ(kick.duration, 3000.0 / 48000.0);
    // Tags are taken from the file name in lower case: "Kick Loop" gives kick and loop, while
    // "Take.01" further down gives none.
    EXPECT_EQ(kick.tags, (std::vector<QString>{QStringLiteral("kick"), QStringLiteral("loop")}));
    EXPECT_GE(kick.dateAdded, before);
    EXPECT_LE(kick.dateAdded, common::referenceNow());
    const QString kickFile = QDir(sourcesFolder()).filePath(kick.fileName);
    // The audio is copied byte for byte, not encoded again, so the two files can be compared
    // whole.
    EXPECT_EQ(readFile(kickFile), readFile(first));
    EXPECT_EQ(kick.fileSize, QFileInfo(kickFile).size());
    // The peaks come from the overview: the ramp reaches 0.5 in every column.
    ASSERT_EQ(kick.peaks.size(), 160u);
    // The fatal size check before this keeps max_element from returning end(), which must not be
    // dereferenced.
    EXPECT_NEAR(*std::max_element(kick.peaks.begin(), kick.peaks.end()), 0.5f, 0.01f);

    const SourceAudio &take = store.sources()[1];
    EXPECT_EQ(take.name, QStringLiteral("Take.01"));
    EXPECT_EQ(take.fileName, uuidText(take.id) + QStringLiteral(".aiff"));
    EXPECT_EQ(take.channels, 1);
    EXPECT_EQ(take.sampleRate, 44100);
    EXPECT_TRUE(take.tags.empty());

    // Each recording owns its audio and its overview, and nothing else is left.
    QStringList expected{kick.fileName, uuidText(kick.id) + QStringLiteral(".overview"), take.fileName,
                         uuidText(take.id) + QStringLiteral(".overview")};
    // The ids are random, so the order of the four names isn't known in advance. Sorting matches
    // the list that entries() returns ordered by name.
    expected.sort();
    EXPECT_EQ(entries(sourcesFolder()), expected);
    EXPECT_TRUE(SourceOverview::read(store.overviewURL(kick)));
    EXPECT_TRUE(store.overviewCache().contains(kick.id));
    EXPECT_TRUE(temporaryEntries().isEmpty());

    // Both recordings reached "library.json".
    TestStore reloaded(root());
    // A second store on the same root sees only what the first one wrote to disk, so equality
    // covers every field that the comparison covers, and the order of the list too.
    EXPECT_EQ(reloaded.sources(), store.sources());
}

// Sends the same two bad files through both import paths of one store and compares the error lines
// as whole lists, so wording and order have to agree.
TEST_F(RecordingsTest, FailedFileIsNamedAlikeAsSampleAndAsRecording)
{
    const QString broken = input(QStringLiteral("notes.wav"));
    ASSERT_TRUE(writeFile(broken, "not audio"));
    const QString empty = writeRecording(QStringLiteral("Silence.wav"), 0);

    TestStore store(root());
    wait(store.importFiles({broken, empty}));
    // Kept as a copy, because the store's own list is emptied on the next line and filled again by
    // the second import.
    const std::vector<QString> asSamples = store.importErrors();
    // Emptied by hand so that no line of the sample import can be counted among those of the
    // recording import.
    store.setImportErrors({});
    wait(store.importSources({broken, empty}));
    const std::vector<QString> asRecordings = store.importErrors();

    ASSERT_EQ(asRecordings.size(), 2u);
    EXPECT_EQ(asRecordings, asSamples);
    // The reader's line names the user's file, never the library's copy,
    // which is gone by then.
    EXPECT_TRUE(asRecordings[0].startsWith(QStringLiteral("notes.wav: Couldn't open \u201C%1\u201D: ").arg(broken)))
        << asRecordings[0].toStdString();
    // The input folder lies beside the library root, not inside it, so the path of the user's file
    // can't contain root(). A match here could only come from a path within the library.
    EXPECT_FALSE(asRecordings[0].contains(root())) << asRecordings[0].toStdString();
    EXPECT_EQ(asRecordings[1], QStringLiteral("Silence.wav: The file contains no audio."));

    EXPECT_TRUE(store.samples().empty());
    EXPECT_TRUE(store.sources().empty());
    // A folder that doesn't exist also lists as empty, so these two checks hold whether or not the
    // import created the folders.
    EXPECT_TRUE(entries(samplesFolder()).isEmpty());
    EXPECT_TRUE(entries(sourcesFolder()).isEmpty());
}

// Covers two ways to add nothing: an empty list, and a list in which each file fails. Neither may
// create "library.json".
TEST_F(RecordingsTest, ImportWithNothingToAddWritesNothing)
{
    TestStore store(root());
    QSignalSpy importing(&store, &LibraryStore::isImportingChanged);
    EXPECT_TRUE(wait(store.importSources({})).empty());
    // An empty list doesn't even switch the importing state on and off, unlike the mixed import
    // above with its two changes.
    EXPECT_EQ(importing.count(), 0);

    // Every file fails: one line each, and the library stays unwritten.
    const QString missing = input(QStringLiteral("gone.wav"));
    const QString empty = writeRecording(QStringLiteral("empty.wav"), 0);
    // The first path was never written, and the second file is valid but has zero frames, so the
    // two fail for different reasons.
    EXPECT_TRUE(wait(store.importSources({missing, empty})).empty());
    EXPECT_EQ(store.importErrors().size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(document()));
    EXPECT_TRUE(entries(sourcesFolder()).isEmpty());
}

// A failure of the folder itself is reported once, without a file name in front, and the importing
// state must still return to false.
TEST_F(RecordingsTest, ImportWhenTheSourcesFolderCannotBeMade)
{
    // The root has to exist before the blocking file can be written into it; SetUp() creates only
    // the input folder.
    QDir().mkpath(root());
    // A plain file that already has the name "Sources" makes it impossible to create a directory
    // there.
    ASSERT_TRUE(writeFile(sourcesFolder(), "a file in the way"));
    TestStore store(root());
    const auto ids = wait(store.importSources({writeRecording(QStringLiteral("a.wav"), 100)}));
    EXPECT_TRUE(ids.empty());
    ASSERT_EQ(store.importErrors().size(), 1u);
    EXPECT_TRUE(store.importErrors()[0].startsWith(QStringLiteral("Couldn't create the library folder: ")));
    EXPECT_FALSE(store.isImporting());
    EXPECT_FALSE(QFileInfo::exists(document()));
}

// Checks how the stored extension is chosen: a WAV file without an extension gets ".wav", "AIFF"
// becomes lower case, and a decoded file takes the extension of its copy. The display name loses
// the extension in each case.
TEST_F(RecordingsTest, FileNamesFollowThePlayableFile)
{
    TestStore store(root());
    const QString bare = writeRecording(QStringLiteral("Field"), 400);
    const QString loud = writeRecording(QStringLiteral("Take.AIFF"), 400, 1, 44100, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);

    // An NCW file is decoded first: its copy is a WAV file, its path the NCW file's.
    namespace ncw = tarnwick::testing::ncw;
    // The 600 is the number of frames the table below expects to get back after decoding.
    const ncw::Built built = ncw::build(ncw::makeFile({1, 16, false, 600, {0}}));
    const QString drum = input(QStringLiteral("Drum.ncw"));
    ASSERT_TRUE(writeFile(drum, built.bytes));

    const auto ids = wait(store.importSources({bare, loud, drum}));
    // Fatal, since the loop pairs ids with table rows by position. The first error is added to the
    // message to show why a file was refused, and the test for an empty list guards the index.
    ASSERT_EQ(ids.size(), 3u) << (store.importErrors().empty() ? std::string() : store.importErrors()[0].toStdString());
    // Rows stand in the order of the import list, because ids come back in that order.
    const struct
    {
        QString name;
        QString extension;
        QString originalPath;
        qint64 frames;
    } expected[] = {
        {QStringLiteral("Field"), QStringLiteral(".wav"), bare, 400},
        {QStringLiteral("Take"), QStringLiteral(".aiff"), loud, 400},
        {QStringLiteral("Drum"), QStringLiteral(".wav"), drum, 600},
    };
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto recording = store.source(ids[i]);
        ASSERT_TRUE(recording);
        EXPECT_EQ(recording->name, expected[i].name);
        EXPECT_EQ(recording->fileName, uuidText(recording->id) + expected[i].extension);
        EXPECT_EQ(recording->originalPath, expected[i].originalPath);
        EXPECT_EQ(recording->frameCount, expected[i].frames);
    }
    // The decoded NCW file's temporary folder is gone.
    EXPECT_TRUE(temporaryEntries().isEmpty());
}

// Removes one source of the overview after another, so that each call can be answered in just one
// way: from memory, from the cache file, or by building from the audio. The steps depend on each
// other and can't be reordered.
TEST_F(RecordingsTest, OverviewFromMemoryThenCacheFileThenRebuilt)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Long.wav"), 5000);
    const QString audioFile = QDir(sourcesFolder()).filePath(recording.fileName);
    const QString cacheFile = store.overviewURL(recording);
    EXPECT_EQ(cacheFile, QDir(sourcesFolder()).filePath(uuidText(recording.id) + QStringLiteral(".overview")));
    // Reference value, built directly from the library's copy while that file still exists. Each
    // later answer is compared with it.
    const auto built = SourceOverview::build(audioFile);
    ASSERT_TRUE(built);

    // From memory: the import left it there, so no file is read.
    const QByteArray cacheBytes = readFile(cacheFile);
    // Both files are kept in memory, since they are deleted now and put back one at a time below.
    const QByteArray audioBytes = readFile(audioFile);
    ASSERT_TRUE(QFile::remove(cacheFile));
    ASSERT_TRUE(QFile::remove(audioFile));
    EXPECT_EQ(wait(store.overview(recording)), *built);

    // From the cache file: a reload empties the memory; the audio stays unread.
    ASSERT_TRUE(writeFile(cacheFile, cacheBytes));
    // Needed because the previous call would otherwise still be answered from memory. The audio is
    // still deleted at this point, so only the restored cache file can give the result.
    store.reload();
    EXPECT_FALSE(store.overviewCache().contains(recording.id));
    EXPECT_EQ(wait(store.overview(recording)), *built);
    EXPECT_TRUE(store.overviewCache().contains(recording.id));

    // A damaged cache file is rebuilt from the audio and written back.
    ASSERT_TRUE(writeFile(audioFile, audioBytes));
    ASSERT_TRUE(writeFile(cacheFile, "VOSV damaged"));
    // Without this reload the overview loaded a moment ago would be returned and the damaged file
    // never opened.
    store.reload();
    EXPECT_EQ(wait(store.overview(recording)), *built);
    EXPECT_EQ(SourceOverview::read(cacheFile), *built);

    // Once loaded, the files are not needed again in this run.
    ASSERT_TRUE(QFile::remove(cacheFile));
    ASSERT_TRUE(QFile::remove(audioFile));
    EXPECT_EQ(wait(store.overview(recording)), *built);
}

// A failed load must leave no trace, or a later call would repeat the failure although the audio
// is back.
TEST_F(RecordingsTest, OverviewOfUnreadableRecordingIsNoneAndNotCached)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Gone.wav"), 1000);
    const QString audioFile = QDir(sourcesFolder()).filePath(recording.fileName);
    const QByteArray audioBytes = readFile(audioFile);
    ASSERT_TRUE(QFile::remove(audioFile));
    ASSERT_TRUE(QFile::remove(store.overviewURL(recording)));
    // Clears the copy the import left in memory. With the audio and cache files gone as well,
    // there is nothing left to answer from.
    store.reload();

    EXPECT_FALSE(wait(store.overview(recording)));
    // The failure isn't stored as an entry, which is what lets the retry below reach the restored
    // file.
    EXPECT_FALSE(store.overviewCache().contains(recording.id));

    // The next call tries again.
    ASSERT_TRUE(writeFile(audioFile, audioBytes));
    EXPECT_TRUE(wait(store.overview(recording)));
    EXPECT_TRUE(QFileInfo::exists(store.overviewURL(recording)));

    // A file name that leaves "Sources" is never read.
    SourceAudio escaping = recording;
    escaping.id = QUuid::createUuid();
    escaping.fileName = QStringLiteral("../inputs/Gone.wav");
    EXPECT_FALSE(wait(store.overview(escaping)));
}

TEST_F(RecordingsTest, OverviewOfRecordingDeletedMeanwhileLeavesNoCacheFile)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Brief.wav"), 1000);
    ASSERT_TRUE(QFile::remove(store.overviewURL(recording)));
    // With the cache file removed and the memory emptied, the next call has to build from the
    // audio, which gives the deletion something to race with.
    store.reload();

    // Whether the build wins the race with the deletion or not, no cache
    // file of the deleted recording stays behind.
    auto loading = store.overview(recording);
    // Called after the task was created but before it is awaited, so the build may be at any stage
    // when the recording disappears.
    store.deleteSource(recording.id, false);
    wait(std::move(loading));
    // An empty folder means the recording's audio is gone too, not just the overview.
    EXPECT_TRUE(entries(sourcesFolder()).isEmpty());
    EXPECT_FALSE(store.overviewCache().contains(recording.id));
}

// Only samples whose region names the asked recording are returned, ordered by where the region
// begins and not by their place in the list.
TEST_F(RecordingsTest, SamplesCutFromARecordingInRegionOrder)
{
    TestStore store(root());
    const QUuid source = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    auto cut = [](const QString &name, std::optional<SampleRegion> region) {
        return Sample{.id = QUuid::createUuid(), .name = name, .fileName = name + QStringLiteral(".wav"),
                      .region = region};
    };
    // The list is out of order on purpose and holds two entries that must be left out: one with no
    // region and one cut from another recording. Expected starts are 0, 100, 100 and 48000.
    store.setSamples({
        cut(QStringLiteral("late"), SampleRegion{source, 48000, 50000}),
        cut(QStringLiteral("plain"), std::nullopt),
        cut(QStringLiteral("tie 1"), SampleRegion{source, 100, 200}),
        cut(QStringLiteral("elsewhere"), SampleRegion{other, 0, 10}),
        cut(QStringLiteral("first"), SampleRegion{source, 0, 100}),
        cut(QStringLiteral("tie 2"), SampleRegion{source, 100, 300}),
    });
    std::vector<QString> names;
    for (const Sample &sample : store.samples(source))
        names.push_back(sample.name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("tie 1"), QStringLiteral("tie 2"),
                                           QStringLiteral("late")}));
    EXPECT_TRUE(store.samples(QUuid::createUuid()).empty());
}

// Checks lookup and counting on a list set directly, without files, in which one id appears twice.
TEST_F(RecordingsTest, SourceLookupAndTagCounts)
{
    TestStore store(root());
    auto recording = [](const QString &name, std::vector<QString> tags) {
        return SourceAudio{.id = QUuid::createUuid(), .name = name, .tags = std::move(tags)};
    };
    const QString kick = QStringLiteral("kick");
    const QString loop = QStringLiteral("loop");
    const QString upper = QStringLiteral("Zed");
    SourceAudio a = recording(QStringLiteral("a"), {kick, loop});
    SourceAudio b = recording(QStringLiteral("b"), {loop, loop});
    SourceAudio c = recording(QStringLiteral("c"), {upper});
    // A copy, so it brings a's tags along as well as its id. That gives kick 1 + 1 = 2 and loop 1
    // + 2 + 1 = 4, the second term being b's repeated tag.
    SourceAudio duplicate = a;
    duplicate.name = QStringLiteral("second with a's id");
    store.setSources({a, b, c, duplicate});

    // With two entries under one id the first in the list wins.
    EXPECT_EQ(store.source(a.id)->name, QStringLiteral("a"));
    EXPECT_FALSE(store.source(QUuid::createUuid()));
    // A tag a recording carries twice counts twice; plain order puts capitals first.
    EXPECT_EQ(store.sourceTagCounts(),
              (std::vector<TagCount>{{upper, 1}, {kick, 2}, {loop, 4}}));
    // The counts have to follow the list: tags of the previous recordings must not linger.
    store.setSources({});
    EXPECT_TRUE(store.sourceTagCounts().empty());
}

// Imports the same export twice. The first run adds what it can read, and the second must
// recognise those recordings and map them to the same ids.
TEST_F(RecordingsTest, ExportedRecordingsAreReusedOrAdded)
{
    TestStore store(root());
    const QString drums = writeRecording(QStringLiteral("drums.wav"), 800);
    const QString bass = writeRecording(QStringLiteral("Bass Take.wav"), 900);
    const QString broken = input(QStringLiteral("broken.wav"));
    ASSERT_TRUE(writeFile(broken, "no audio here"));
    // Each entry pairs the path inside the export with the file on disk. Error lines use the
    // first, so the user sees "Sources/broken.wav" and not a temporary location.
    const std::vector<LibraryStore::SourceFile> files{
        {QStringLiteral("Sources/Drums.WAV"), drums},
        {QStringLiteral("Sources/Bass Take.wav"), bass},
        {QStringLiteral("Sources/broken.wav"), broken},
    };
    // Keys are export paths in lower case, so "Sources/Drums.WAV" is found under
    // "sources/drums.wav". The result map uses the same form of key.
    QHash<QString, archive::SetManifest::SourceEntry> manifest;
    manifest.insert(QStringLiteral("sources/drums.wav"),
                   {QStringLiteral("Sources/Drums.WAV"), QStringLiteral("Drum Room"),
                    {QStringLiteral(" #Drums"), QStringLiteral("drums"), QStringLiteral("#")}});

    const auto first = wait(store.importSourceFiles(files, manifest));
    ASSERT_EQ(first.added.size(), 2u);
    EXPECT_EQ(first.matched, 0);
    ASSERT_EQ(first.failed.size(), 1u);
    EXPECT_TRUE(first.failed[0].startsWith(QStringLiteral("Sources/broken.wav: ")));
    // The broken file gets no key, so a lookup of its path would give a null id.
    EXPECT_EQ(first.map.size(), 2);
    const auto room = store.source(first.map.value(QStringLiteral("sources/drums.wav")));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->name, QStringLiteral("Drum Room"));
    // The entry's tags, normalised and sorted; repeats are kept.
    EXPECT_EQ(room->tags, (std::vector<QString>{QStringLiteral("drums"), QStringLiteral("drums")}));
    // This file has no manifest entry, so name and tags fall back to the file name: "Bass Take"
    // with the single tag bass.
    const auto take = store.source(first.map.value(QStringLiteral("sources/bass take.wav")));
    ASSERT_TRUE(take);
    EXPECT_EQ(take->name, QStringLiteral("Bass Take"));
    EXPECT_EQ(take->tags, (std::vector<QString>{QStringLiteral("bass")}));
    EXPECT_EQ(first.added, (std::vector<QUuid>{room->id, take->id}));
    // Nothing is saved here: the importer saves once at its end.
    EXPECT_FALSE(QFileInfo::exists(document()));

    // The same export again: every readable recording is matched, nothing copied.
    const QStringList before = entries(sourcesFolder());
    // Drums can only match through the manifest name "Drum Room", and the bass through its file
    // name, so both sources of a name are used for matching.
    const auto second = wait(store.importSourceFiles(files, manifest));
    EXPECT_TRUE(second.added.empty());
    EXPECT_EQ(second.matched, 2);
    EXPECT_EQ(second.map, first.map);
    ASSERT_EQ(second.failed.size(), 1u);
    EXPECT_TRUE(second.failed[0].startsWith(QStringLiteral("Sources/broken.wav: ")));
    EXPECT_EQ(entries(sourcesFolder()), before);
    EXPECT_EQ(store.sources().size(), 2u);

    // Manifest entries alone add nothing; without files the result equals a default one.
    EXPECT_EQ(wait(store.importSourceFiles({}, manifest)), LibraryStore::ImportedSources{});
}

// The incoming file has 500 frames at 44100 Hz in each row, and only the stored recording and the
// manifest name vary. Name, rounded rate and length must all agree for a match.
TEST_F(RecordingsTest, MatchingTable)
{
    // The first spelling uses one code point for the last letter, the second a plain e followed by
    // a combining accent. QString's == compares code units and would call them different.
    const QString composed = QStringLiteral("Caf\u00E9");
    const QString decomposed = QStringLiteral("Cafe\u0301");
    // Halves round away from zero: 44100.5 becomes 44101 and fails, while 44099.5 becomes 44100
    // and matches. Cutting off the fraction would instead turn 44099.5 into 44099.
    const struct Case
    {
        const char *what;
        QString storedName;
        double storedRate;
        qint64 storedFrames;
        QString entryName;
        bool matched;
    } cases[] = {
        {"same", QStringLiteral("Take 1"), 44100, 500, QStringLiteral("Take 1"), true},
        {"rate rounds down", QStringLiteral("Take 1"), 44100.4, 500, QStringLiteral("Take 1"), true},
        {"rate rounds up, away", QStringLiteral("Take 1"), 44100.5, 500, QStringLiteral("Take 1"), false},
        {"rate just below", QStringLiteral("Take 1"), 44099.5, 500, QStringLiteral("Take 1"), true},
        {"case counts", QStringLiteral("Take 1"), 44100, 500, QStringLiteral("take 1"), false},
        {"length differs", QStringLiteral("Take 1"), 44100, 501, QStringLiteral("Take 1"), false},
        {"canonically equal", composed, 44100, 500, decomposed, true},
    };
    for (const Case &c : cases) {
        // A fresh folder for each row, so that a recording added by one row can't be matched by
        // the next.
        QTemporaryDir folder;
        TestStore store(folder.filePath(QStringLiteral("lib")));
        // No audio file exists for this entry, so a match can only rest on the stored fields.
        const SourceAudio stored{.id = QUuid::createUuid(), .name = c.storedName, .fileName = QStringLiteral("x.wav"),
                                 .sampleRate = c.storedRate, .frameCount = c.storedFrames};
        store.setSources({stored});
        const QString file = writeRecording(QStringLiteral("take.wav"), 500, 1, 44100);
        // Hides the fixture's entries() for the rest of the loop body.
        QHash<QString, archive::SetManifest::SourceEntry> entries;
        entries.insert(QStringLiteral("take.wav"), {QStringLiteral("take.wav"), c.entryName, {}});
        const auto result = wait(store.importSourceFiles({{QStringLiteral("take.wav"), file}}, entries));
        EXPECT_EQ(result.matched, c.matched ? 1 : 0) << c.what;
        // In a row without a match the map holds the id of the newly added recording, so the
        // comparison must give false.
        EXPECT_EQ(result.map.value(QStringLiteral("take.wav")) == stored.id, c.matched) << c.what;
        EXPECT_EQ(store.sources().size(), c.matched ? 1u : 2u) << c.what;
    }
}
