/*
 * Checks what deleting a recording takes with it: its audio and overview files, the links and
 * import records that name it, the samples cut from it if asked for, and its folder once that is
 * empty. The fixture builds a small library with all of these; the tests call deleteSource() on it
 * and inspect the store. Files go only after a save that no longer names them, so the checks on
 * them wait for the saves first.
 */
#include "sourcetesting.h"

using namespace tarnwick;
using namespace tarnwick::testing::sources;

namespace {

class DeletingTest : public SourcesTest
{
protected:
    // A recording with two samples cut from it, in the top-level folder named
    // like it, one of them in slot 5 of the first set; and an import record
    // that brought the recording in.
    void SetUp() override
    {
        SourcesTest::SetUp();
        makeLibrary(root());
    }

    // Also called once per case with a fresh path: emplace() ends the previous store, and the
    // members below are filled anew.
    void makeLibrary(const QString &path)
    {
        store.emplace(path);
        recording = importRecording(*store, QStringLiteral("Session"), 2000);
        folder = *store->folderForSource(recording.id);
        first = *wait(store->createSample(recording.id, 0, 100, QStringLiteral("One"), folder, {}));
        second = *wait(store->createSample(recording.id, 500, 700, QStringLiteral("Two"), folder, {}));
        std::vector<SampleSet> sets = store->sets();
        // Relies on a new library bringing at least one set, as none is added here.
        sets[0].slots[5] = first.id;
        store->setSets(sets);
        // One import record lists the recording and the other has no list at all, so a check can
        // tell a list that was emptied from one that was never there.
        importRecord = ImportRecord{.id = QUuid::createUuid(), .name = QStringLiteral("Import"),
                                    .sourceIDs = std::vector<QUuid>{recording.id}};
        oldImport = ImportRecord{.id = QUuid::createUuid(), .name = QStringLiteral("Old")};
        store->setImports({importRecord, oldImport});
        ASSERT_TRUE(store->save());
        // Fills the overview cache; without it the check that the entry is gone would pass for a
        // recording that never had one.
        ASSERT_TRUE(wait(store->overview(recording)));
    }

    bool hasFolder(const QUuid &id) const
    {
        const auto &folders = store->folders();
        return std::any_of(folders.begin(), folders.end(), [&](const Folder &f) { return f.id == id; });
    }

    void expectRecordingGone()
    {
        // The files go once the save that forgets them is on disk.
        store->waitForSaves();
        EXPECT_FALSE(store->source(recording.id));
        EXPECT_TRUE(store->samples(recording.id).empty());
        EXPECT_FALSE(store->overviewCache().contains(recording.id));
        EXPECT_TRUE(entries(sourcesFolder()).isEmpty());
        EXPECT_EQ(store->imports()[0].sourceIDs, std::vector<QUuid>{});
        EXPECT_EQ(store->imports()[1].sourceIDs, std::nullopt);
        TestStore reloaded(root());
        EXPECT_EQ(reloaded.content(), store->content());
    }

    std::optional<TestStore> store;
    // These are copies from the set-up. They keep the ids and file names for checks after the
    // store has dropped or changed the records.
    SourceAudio recording;
    QUuid folder;
    Sample first;
    Sample second;
    ImportRecord importRecord;
    ImportRecord oldImport;
};

} // namespace

TEST_F(DeletingTest, UnknownRecordingChangesNothing)
{
    const LibraryContent before = store->content();
    // The document is removed first, so that a save would show as the file coming back.
    ASSERT_TRUE(QFile::remove(document()));
    store->deleteSource(QUuid::createUuid(), true);
    EXPECT_EQ(store->content(), before);
    EXPECT_FALSE(QFileInfo::exists(document()));
}

TEST_F(DeletingTest, KeepingTheSamples)
{
    store->deleteSource(recording.id, false);
    expectRecordingGone();

    // The samples stay, unlinked, in their folder and slot, with their files.
    ASSERT_EQ(store->samples().size(), 2u);
    for (const Sample &sample : store->samples()) {
        EXPECT_FALSE(sample.region);
        EXPECT_EQ(sample.folderID, folder);
        EXPECT_TRUE(QFileInfo::exists(QDir(samplesFolder()).filePath(sample.fileName)));
    }
    EXPECT_EQ(store->sets()[0].slots[5], first.id);
    EXPECT_TRUE(hasFolder(folder));
}

TEST_F(DeletingTest, DeletingTheSamples)
{
    store->deleteSource(recording.id, true);
    expectRecordingGone();

    EXPECT_TRUE(store->samples().empty());
    EXPECT_TRUE(entries(samplesFolder()).isEmpty());
    EXPECT_EQ(store->sets()[0].slots[5], std::nullopt);
    // Its folder is empty now, so it goes.
    EXPECT_FALSE(hasFolder(folder));
}

TEST_F(DeletingTest, TheRecordingsFolderGoesOnlyWhenEmpty)
{
    // The folder goes only when neither a sample nor a subfolder is left in it. The first case
    // deletes both cut samples and nothing remains; the last keeps them, so the same folder stays.
    const struct Case
    {
        const char *what;
        bool deletingSamples;
        bool otherSample; // a sample not cut from the recording lies in the folder
        bool subfolder;
        bool folderStays;
    } cases[] = {
        {"emptied by the deletion", true, false, false, false},
        {"holds a sample of its own", true, true, false, true},
        {"holds a subfolder", true, false, true, true},
        {"holds the kept samples", false, false, false, true},
    };
    for (const Case &c : cases) {
        QTemporaryDir library;
        makeLibrary(library.filePath(QStringLiteral("lib")));
        if (c.otherSample) {
            std::vector<Sample> list = store->samples();
            list.push_back(Sample{.id = QUuid::createUuid(), .name = QStringLiteral("Other"),
                                  .fileName = QStringLiteral("other.wav"), .folderID = folder});
            store->setSamples(list);
        }
        if (c.subfolder) {
            std::vector<Folder> folders = store->folders();
            // This subfolder is itself empty and still keeps its parent.
            folders.push_back(Folder{QUuid::createUuid(), QStringLiteral("Inner"), folder});
            store->setFolders(folders);
        }
        store->deleteSource(recording.id, c.deletingSamples);
        EXPECT_EQ(hasFolder(folder), c.folderStays) << c.what;
    }
}

TEST_F(DeletingTest, OnlyTheFirstTopLevelFolderNamedLikeTheRecordingIsJudged)
{
    // Without samples in either: the first goes, the second, empty too, stays;
    // a folder of that name inside another is never looked at.
    store->deleteSource(recording.id, true);
    // The set-up's recording, samples and folder are gone by now, so only the folders set below
    // bear the name.
    const SourceAudio again = importRecording(*store, QStringLiteral("Session"), 100);
    const Folder parent{QUuid::createUuid(), QStringLiteral("Parent"), std::nullopt};
    const Folder a{QUuid::createUuid(), QStringLiteral("Session"), std::nullopt};
    const Folder b{QUuid::createUuid(), QStringLiteral("Session"), std::nullopt};
    const Folder nested{QUuid::createUuid(), QStringLiteral("Session"), parent.id};
    const Folder otherCase{QUuid::createUuid(), QStringLiteral("session"), std::nullopt};
    // `nested` stands first but has a parent, and `otherCase` differs in case, so `a` is the first
    // that counts. It is empty and goes; `b` stays though it is empty too.
    store->setFolders({nested, parent, a, otherCase, b});

    store->deleteSource(again.id, false);
    EXPECT_EQ(store->folders(), (std::vector<Folder>{nested, parent, otherCase, b}));
}

TEST_F(DeletingTest, FilesStayWhileTheDocumentStillNamesThem)
{
    const QStringList sourceFiles = entries(sourcesFolder());
    ASSERT_TRUE(QFile::remove(document()));
    // A folder in the document's place makes the save fail. The store forgets the recording all
    // the same, but its files stay, as no saved document has let go of them.
    ASSERT_TRUE(QDir().mkpath(document()));

    store->deleteSource(recording.id, false);
    store->waitForSaves();
    EXPECT_FALSE(store->source(recording.id));
    EXPECT_TRUE(store->saveError());
    EXPECT_EQ(entries(sourcesFolder()), sourceFiles);
}

TEST_F(DeletingTest, AFileAnotherRecordingStillNamesStays)
{
    // Only a hand-edited or merged document lets two records share a file.
    const QString audioFile = QDir(sourcesFolder()).filePath(recording.fileName);
    // Only id and name change, so both records name the same audio file.
    SourceAudio sameFile = recording;
    sameFile.id = QUuid::createUuid();
    sameFile.name = QStringLiteral("Same file");
    std::vector<SourceAudio> sources = store->sources();
    sources.push_back(sameFile);
    store->setSources(sources);

    store->deleteSource(recording.id, false);
    store->waitForSaves();
    EXPECT_EQ(store->sources(), std::vector<SourceAudio>{sameFile});
    EXPECT_TRUE(QFileInfo::exists(audioFile));
    // The overview belongs to the one record and goes, while the shared audio stays.
    EXPECT_FALSE(QFileInfo::exists(store->overviewURL(recording)));

    // Once no record names it, it goes.
    store->deleteSource(sameFile.id, false);
    store->waitForSaves();
    EXPECT_TRUE(entries(sourcesFolder()).isEmpty());
}
