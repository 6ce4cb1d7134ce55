/*
 * Checks what removing an import deletes from a library and what it must leave. Records come about
 * in two ways: importSetFolder writes a set folder to disk and has the store import it, while
 * addRecord adds a record by hand to reach states such as one with no list of recordings. A test
 * then calls removeImport with the ids of the samples to keep, waits for the saves and inspects
 * the store and the files on disk. Kept samples, recordings still in use and folders that aren't
 * empty have to survive.
 */
#include "archivetesting.h"

using namespace tarnwick;
using namespace tarnwick::testing::archives;

namespace {

class RemoveImportTest : public ArchiveTest
{
protected:
    // Imports a set folder of `files` (each in slot order) with the recording
    // "Take" that the first file is cut from.
    ImportRecord importSetFolder(const QString &name, const std::vector<QString> &files)
    {
        SetManifest manifest = manifestNamed(name);
        manifest.sources = std::vector<SetManifest::SourceEntry>{
            {.file = QStringLiteral("Source Audio/Take.wav"), .name = QStringLiteral("Take"), .tags = {}}};
        // The folder is needed before the audio can be written into it. The manifest is still
        // incomplete here; its final form is written after the loop.
        const QString folder = setFolder(name, manifest);
        for (std::size_t i = 0; i < files.size(); ++i) {
            manifest.samples.push_back({.file = files[i], .name = QFileInfo(files[i]).baseName(), .tags = {}});
            // Only the first sample is cut from Take, so the recording depends on that sample
            // alone.
            if (i == 0)
                manifest.samples.back().region = SetManifest::RegionEntry{QStringLiteral("Source Audio/Take.wav"), 0, 50};
            // The slot number is the position in `files`, so tests can find files[1] through
            // slots[1] of the imported set.
            manifest.slots.push_back({qint64(i), files[i]});
            writeWAV(QDir(folder).filePath(files[i]), 100);
        }
        writeWAV(QDir(folder).filePath(QStringLiteral("Source Audio/Take.wav")), 1000, 2, 48000);
        // ASSERT macros work only in functions that return void. This helper returns a record, so
        // a failure here is reported and the helper carries on.
        EXPECT_TRUE(writeFile(QDir(folder).filePath(QStringLiteral("volca-set.json")), *manifest.encoded()));
        const auto summary = wait(store().importSet(folder));
        EXPECT_TRUE(summary.has_value());
        // Takes the last record as the new one, which relies on an import adding its record at the
        // end.
        return store().imports().back();
    }

    // A record made by hand over samples of the library.
    ImportRecord addRecord(const QString &name, std::vector<QUuid> samples,
                           std::optional<std::vector<QUuid>> sources = std::vector<QUuid>{},
                           std::vector<QUuid> folders = {})
    {
        // setID isn't given, so the record stands for an import that made no set. For sourceIDs,
        // an empty list and no list at all are different states, and removal treats them
        // differently.
        ImportRecord record{.id = QUuid::createUuid(), .name = name, .sampleIDs = std::move(samples),
                            .folderIDs = std::move(folders), .sourceIDs = std::move(sources)};
        // setImports is given the whole list, so the existing records are copied and extended;
        // passing just the new one would drop the rest.
        std::vector<ImportRecord> records = store().imports();
        records.push_back(record);
        store().setImports(std::move(records));
        EXPECT_TRUE(store().save());
        return record;
    }

    // Returns a copy of the first match. Records returned earlier by the helpers don't follow
    // later changes, so a test has to call this again to see what a removal did to another record.
    std::optional<ImportRecord> recordNamed(const QString &name) const
    {
        for (const ImportRecord &record : m_store->imports())
            if (record.name == name)
                return record;
        return std::nullopt;
    }

    // Sorted by name, so the result can be compared with an exact list.
    QStringList sampleFiles() const
    {
        return QDir(m_store->samplesFolderPath()).entryList(QDir::Files, QDir::Name);
    }
};

} // namespace

TEST_F(RemoveImportTest, RemovesEverythingTheImportMade)
{
    const QString sourcesFolder = store().sourcesFolderPath();
    const ImportRecord record = importSetFolder(QStringLiteral("Kit"), {QStringLiteral("a.wav"),
                                                                        QStringLiteral("Sub/Deeper/b.wav")});
    EXPECT_EQ(store().samples().size(), 2u);
    EXPECT_EQ(store().sources().size(), 1u);
    EXPECT_EQ(record.folderIDs.size(), 4u); // Imports, Kit, Sub, Deeper
    // One set is the import's and the other was there before it, which is why one remains after
    // the removal.
    ASSERT_EQ(store().sets().size(), 2u);

    // The empty second argument means that no sample is kept.
    store().removeImport(record.id, {});

    store().waitForSaves();
    EXPECT_TRUE(store().imports().empty());
    EXPECT_TRUE(store().samples().empty());
    EXPECT_TRUE(store().sources().empty());
    EXPECT_TRUE(store().folders().empty());
    EXPECT_EQ(store().sets().size(), 1u);
    EXPECT_FALSE(store().set(*record.setID).has_value());
    EXPECT_TRUE(sampleFiles().isEmpty());
    EXPECT_TRUE(QDir(sourcesFolder).entryList(QDir::Files).isEmpty());

    // Saved.
    TestStore &again = reopen();
    // Read again from disk after reopening, which shows that the removal was saved and not just
    // made in memory.
    EXPECT_TRUE(again.samples().empty());
    EXPECT_TRUE(again.folders().empty());
    EXPECT_TRUE(again.imports().empty());
}

TEST_F(RemoveImportTest, KeptSamplesStayWithTheirFolders)
{
    const ImportRecord record = importSetFolder(QStringLiteral("Kit"), {QStringLiteral("Deep/a.wav"),
                                                                        QStringLiteral("Deep/Deeper/b.wav"),
                                                                        QStringLiteral("c.wav")});
    // A copy, because the set itself is deleted with the import further down.
    const SampleSet own = *store().set(*record.setID);
    const QUuid a = *own.slots[0];
    const QUuid b = *own.slots[1];
    const QUuid c = *own.slots[2];
    const QUuid other = store().createSet(QStringLiteral("Other"));
    // b and c now sit in a set the import didn't make, while a is used by the import's own set
    // alone.
    ASSERT_TRUE(store().assign(b, 4, other));
    ASSERT_TRUE(store().assign(c, 5, other));

    const auto conflicts = store().importConflicts(record.id);
    // a is missing from the conflicts, and b and c each list only Other: use in the import's own
    // set doesn't count, since that set goes too.
    ASSERT_EQ(conflicts.size(), 2u);
    EXPECT_EQ(conflicts[0].sample.id, b);
    EXPECT_EQ(conflicts[1].sample.id, c);
    ASSERT_EQ(conflicts[0].sets.size(), 1u);
    EXPECT_EQ(conflicts[0].sets[0].id, other);
    // An id that matches no record gives an empty list.
    EXPECT_TRUE(store().importConflicts(QUuid::createUuid()).empty());

    // Read before the removal so that b's folder can be compared afterwards.
    const QUuid deeperFolder = *store().sample(b)->folderID;
    // Only b is kept. c goes although another set uses it: the list passed in decides, not the
    // conflicts.
    store().removeImport(record.id, {b});
    store().waitForSaves();
    EXPECT_TRUE(store().imports().empty());
    EXPECT_FALSE(store().sample(a).has_value());
    EXPECT_FALSE(store().sample(c).has_value());
    ASSERT_TRUE(store().sample(b).has_value());
    EXPECT_EQ(store().sample(b)->folderID, deeperFolder);
    EXPECT_EQ(sampleFiles(), QStringList{store().sample(b)->fileName});
    EXPECT_FALSE(store().set(*record.setID).has_value());
    // c's slot in the other set is empty now, b's stays.
    EXPECT_EQ(store().set(other)->slots[4], b);
    EXPECT_FALSE(store().set(other)->slots[5].has_value());
    // Deeper, Deep, Kit and Imports hold b: all stay.
    EXPECT_EQ(store().folders().size(), 4u);
    EXPECT_EQ(store().path(deeperFolder), QStringLiteral("Imports / Kit / Deep / Deeper"));
    // The recording a was cut from is gone with a.
    EXPECT_TRUE(store().sources().empty());
}

TEST_F(RemoveImportTest, TheImportsSetGoesEvenWhenItIsTheOnlyOne)
{
    const ImportRecord record = importSetFolder(QStringLiteral("Kit"), {QStringLiteral("a.wav")});
    // Leaves the import's set as the only one, so removal has to end with no sets at all and must
    // not keep or create one in its place.
    std::vector<SampleSet> sets = {*store().set(*record.setID)};
    store().setSets(std::move(sets));
    store().removeImport(record.id, {});
    store().waitForSaves();
    EXPECT_TRUE(store().sets().empty());
}

TEST_F(RemoveImportTest, UnknownRecordChangesNothing)
{
    importSetFolder(QStringLiteral("Kit"), {QStringLiteral("a.wav")});
    // Takes the whole content, so a change to any compared part would show, not only to the
    // imports.
    const LibraryContent before = store().content();
    store().removeImport(QUuid::createUuid(), {});
    store().waitForSaves();
    EXPECT_EQ(store().content(), before);
}

TEST_F(RemoveImportTest, RecordingsPassToTheOneImportStillUsingThem)
{
    // Each recording stands for one outcome: Shared is used by one other record, Mixed by two,
    // Kept by a sample that is kept, and Untouched by a record that has no list of recordings.
    const SourceAudio shared = addRecording(QStringLiteral("Shared"), 1000);
    const SourceAudio mixed = addRecording(QStringLiteral("Mixed"), 1000);
    const SourceAudio kept = addRecording(QStringLiteral("Kept"), 1000);
    const SourceAudio untouched = addRecording(QStringLiteral("Untouched"), 1000);

    const Sample a = addSample(QStringLiteral("a"), 100);
    const Sample keptSample = addSample(QStringLiteral("k"), 100, std::nullopt, {}, SampleRegion{kept.id, 0, 10});
    const Sample b = addSample(QStringLiteral("b"), 100, std::nullopt, {}, SampleRegion{shared.id, 0, 10});
    const Sample b2 = addSample(QStringLiteral("b2"), 100, std::nullopt, {}, SampleRegion{mixed.id, 0, 10});
    const Sample c = addSample(QStringLiteral("c"), 100, std::nullopt, {}, SampleRegion{mixed.id, 0, 10});
    const Sample loose = addSample(QStringLiteral("loose"), 100, std::nullopt, {}, SampleRegion{untouched.id, 0, 10});

    // A lists three recordings, but its own samples are cut only from Kept. That leaves the fate
    // of Shared and Mixed to the samples of B and C.
    const ImportRecord importA =
        addRecord(QStringLiteral("A"), {a.id, keptSample.id}, std::vector<QUuid>{shared.id, mixed.id, kept.id});
    const ImportRecord importB = addRecord(QStringLiteral("B"), {b.id, b2.id});
    const ImportRecord importC = addRecord(QStringLiteral("C"), {c.id});
    // Written before recordings existed: no list at all.
    const ImportRecord old = addRecord(QStringLiteral("Old"), {loose.id}, std::nullopt);

    store().removeImport(old.id, {});

    store().waitForSaves();
    // With no list, the record claims no recordings, so Untouched stays even though the only
    // sample cut from it belonged to that record.
    EXPECT_TRUE(store().source(untouched.id).has_value());

    store().removeImport(importA.id, {keptSample.id});

    store().waitForSaves();
    // Shared is used by B's samples alone: B takes it over.
    EXPECT_EQ(recordNamed(QStringLiteral("B"))->sourceIDs, std::vector<QUuid>{shared.id});
    // Mixed is used by B and C: it stays and neither lists it.
    EXPECT_TRUE(store().source(mixed.id).has_value());
    EXPECT_EQ(recordNamed(QStringLiteral("C"))->sourceIDs, std::vector<QUuid>{});
    // Kept is used by a kept sample that no record lists any more: it stays.
    EXPECT_TRUE(store().source(kept.id).has_value());
    EXPECT_TRUE(store().sample(keptSample.id).has_value());

    // Removing B now takes the shared recording with it.
    store().removeImport(importB.id, {});
    store().waitForSaves();
    // B was created with an empty list, so Shared can go only because the previous removal handed
    // it over.
    EXPECT_FALSE(store().source(shared.id).has_value());
    // Mixed is now used by c alone, but B never listed it, so removing B leaves it in place.
    EXPECT_TRUE(store().source(mixed.id).has_value());
    EXPECT_EQ(importC.sampleIDs, std::vector<QUuid>{c.id});
}

TEST_F(RemoveImportTest, FoldersGoOnlyWhenEmpty)
{
    const ImportRecord record = importSetFolder(QStringLiteral("Kit"), {QStringLiteral("One/Two/Three/a.wav"),
                                                                        QStringLiteral("Other/b.wav")});
    // Slot 1 holds the second file, Other/b.wav, so this is the folder Other.
    const QUuid otherFolder = *store().sample(*store().set(*record.setID)->slots[1])->folderID;
    // The user files a sample of their own into a folder the import made.
    const Sample mine = addSample(QStringLiteral("mine"), 100, otherFolder);

    store().removeImport(record.id, {});

    store().waitForSaves();
    // One, Two and Three emptied from the deepest up; Other, Kit and Imports
    // hold the user's sample.
    std::vector<QString> names;
    for (const Folder &folder : store().folders())
        names.push_back(folder.name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Imports"), QStringLiteral("Kit"), QStringLiteral("Other")}));
    EXPECT_EQ(store().sample(mine.id)->folderID, otherFolder);
}

TEST_F(RemoveImportTest, ImportsStaysWhileAnotherImportListsIt)
{
    const ImportRecord first = importSetFolder(QStringLiteral("First"), {QStringLiteral("a.wav")});
    const ImportRecord second = importSetFolder(QStringLiteral("Second"), {QStringLiteral("b.wav")});
    // This makes First the record that lists Imports, so removing First is what puts that folder
    // at risk.
    ASSERT_EQ(second.folderIDs.size(), 1u); // its root only: "Imports" was there

    store().removeImport(first.id, {});

    store().waitForSaves();
    ASSERT_TRUE(folderNamed(QStringLiteral("Imports"), std::nullopt).has_value());
    store().removeImport(second.id, {});
    store().waitForSaves();
    // Second listed only its own root when it was imported, yet Imports has to go with it now that
    // First is gone.
    EXPECT_TRUE(store().folders().empty());
}

TEST_F(RemoveImportTest, ConflictsOfARecordWithoutASet)
{
    const Sample a = addSample(QStringLiteral("a"), 100);
    const Sample b = addSample(QStringLiteral("b"), 100);
    const QUuid first = store().createSet(QStringLiteral("First"));
    const QUuid second = store().createSet(QStringLiteral("Second"));
    // a goes into Second before First and into a lower slot there. The conflict still lists First,
    // then Second, so the order follows neither the assignments nor the slot numbers.
    ASSERT_TRUE(store().assign(a.id, 0, second));
    ASSERT_TRUE(store().assign(a.id, 1, first));
    // The record lists an id with no sample behind it, then b, which is in no set, then a. Only a
    // may be reported, and the unknown id must be skipped without trouble.
    const ImportRecord record = addRecord(QStringLiteral("Folder"), {QUuid::createUuid(), b.id, a.id});

    const auto conflicts = store().importConflicts(record.id);
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].sample, *store().sample(a.id));
    ASSERT_EQ(conflicts[0].sets.size(), 2u);
    EXPECT_EQ(conflicts[0].sets[0].id, first);
    EXPECT_EQ(conflicts[0].sets[1].id, second);
}
