/*
 * Builds set folders on disk, imports them into a sample library and checks the outcome, from a
 * full export and import round trip to folders that must be refused. A test writes a manifest and
 * WAV files, runs the import through the fixture, then compares the returned summary with the
 * store's sets, folders, samples and import records. The fixture waits for an import to end, so
 * the store can be read straight afterwards. Imported items are found by name or as the newest
 * entry, and their ids are then compared with one another.
 */
#include "archivetesting.h"

#include "library/tags.h"

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>

using namespace tarnwick;
using namespace tarnwick::testing::archives;

namespace {

class SetImportTest : public ArchiveTest
{
protected:
    std::expected<archive::ImportSummary, archive::SetImportError> importSet(const QString &folder)
    {
        return wait(store().importSet(folder));
    }

    // Unwraps the summary of an import that should succeed. On an error the test is marked failed
    // with the error's message, but a default summary is returned, so the caller runs on and its
    // later checks may fail as well.
    archive::ImportSummary imported(const QString &folder)
    {
        auto summary = importSet(folder);
        EXPECT_TRUE(summary.has_value()) << (summary ? "" : archive::errorMessage(summary.error()).toStdString());
        return summary.value_or(archive::ImportSummary{});
    }

    // Gives one entry per slot, in slot order, so a slot number can index the result. An empty
    // slot and a slot whose id matches no sample both give nullopt; a test that must tell them
    // apart looks at set.slots itself.
    std::vector<std::optional<QString>> slotNames(const SampleSet &set) const
    {
        std::vector<std::optional<QString>> names;
        for (const auto &id : set.slots) {
            const auto sample = id ? m_store->sample(*id) : std::nullopt;
            names.push_back(sample ? std::optional<QString>(sample->name) : std::nullopt);
        }
        return names;
    }
};

} // namespace

// A set exported from one library and imported into another comes back with
// its slots, names, tags, folders and regions.
TEST_F(SetImportTest, ExportThenImportRoundTrip)
{
    const SourceAudio take = addRecording(QStringLiteral("Take"), 4000);
    const QUuid kits = store().createFolder(QStringLiteral("Kits"));
    const QUuid drums = store().createFolder(QStringLiteral("Drums"), kits);
    const Sample kick = addSample(QStringLiteral("Kick"), 300, drums, {QStringLiteral("drum"), QStringLiteral("kick")},
                                  SampleRegion{take.id, 100, 400});
    const Sample hat = addSample(QStringLiteral("Hat: open"), 200, kits);
    const Sample snare = addSample(QStringLiteral("Snare"), 250, std::nullopt, {}, std::nullopt, true);
    const QUuid setID = store().createSet(QStringLiteral("Live"));
    // Hat fills two slots, so the set has four filled slots but three samples. That is why
    // placedInSet must be 4 later while the record lists 3 sample ids.
    ASSERT_TRUE(store().assign(hat.id, 0, setID));
    ASSERT_TRUE(store().assign(kick.id, 3, setID));
    ASSERT_TRUE(store().assign(hat.id, 7, setID));
    ASSERT_TRUE(store().assign(snare.id, 10, setID));

    const auto plan = store().exportPlan(setID);
    ASSERT_TRUE(plan.has_value());
    const auto contents = archive::SetArchive::payload(plan->files, plan->manifest);
    ASSERT_TRUE(contents.has_value());
    const QString folder = at(QStringLiteral("export/Live"));
    writeFolder(folder, *contents);

    // Into a second library.
    m_store = std::make_unique<TestStore>(at(QStringLiteral("Other")));
    // The first store is gone by now and the folder is all the new library has to work from. Ids
    // such as setID and kick.id belong to the old library, so the checks below look things up by
    // name.
    const archive::ImportSummary summary = imported(folder);
    EXPECT_EQ(summary.setName, QStringLiteral("Live"));
    EXPECT_EQ(summary.placedInSet, 4);
    EXPECT_TRUE(summary.extras.empty());
    EXPECT_TRUE(summary.missing.empty());
    EXPECT_TRUE(summary.failed.empty());
    EXPECT_TRUE(summary.protectedSlots.empty());
    EXPECT_EQ(summary.sources, 1);
    EXPECT_FALSE(store().isImporting());

    ASSERT_EQ(store().sets().size(), 2u); // the new library's own set, then the import's
    const SampleSet &set = store().sets().back();
    EXPECT_EQ(set.name, QStringLiteral("Live"));
    auto names = slotNames(set);
    EXPECT_EQ(names[0], QStringLiteral("Hat: open"));
    EXPECT_EQ(names[3], QStringLiteral("Kick"));
    EXPECT_EQ(names[7], QStringLiteral("Hat: open"));
    EXPECT_EQ(names[10], QStringLiteral("Snare"));
    EXPECT_EQ(set.assignedCount(), 4);

    // The folders are rebuilt below Imports and a root named after the set: Imports, Live, Kits,
    // Drums. Snare had no folder when exported, so it lands directly in the root.
    const auto imports = folderNamed(QStringLiteral("Imports"), std::nullopt);
    ASSERT_TRUE(imports.has_value());
    const auto root = folderNamed(QStringLiteral("Live"), imports->id);
    ASSERT_TRUE(root.has_value());
    const auto importedKits = folderNamed(QStringLiteral("Kits"), root->id);
    ASSERT_TRUE(importedKits.has_value());
    const auto importedDrums = folderNamed(QStringLiteral("Drums"), importedKits->id);
    ASSERT_TRUE(importedDrums.has_value());

    const auto newKick = sampleNamed(QStringLiteral("Kick"));
    ASSERT_TRUE(newKick.has_value());
    EXPECT_EQ(newKick->folderID, importedDrums->id);
    EXPECT_EQ(newKick->tags, (std::vector<QString>{QStringLiteral("drum"), QStringLiteral("kick")}));
    EXPECT_EQ(newKick->frameCount, 300);
    ASSERT_EQ(store().sources().size(), 1u);
    EXPECT_EQ(store().sources()[0].name, QStringLiteral("Take"));
    EXPECT_EQ(store().sources()[0].frameCount, 4000);
    // The region must carry the recording's id in this library, with the frame range unchanged.
    EXPECT_EQ(newKick->region, (SampleRegion{store().sources()[0].id, 100, 400}));
    EXPECT_EQ(sampleNamed(QStringLiteral("Hat: open"))->folderID, importedKits->id);
    const auto newSnare = sampleNamed(QStringLiteral("Snare"));
    EXPECT_EQ(newSnare->folderID, root->id);
    EXPECT_EQ(newSnare->sampleRate, 48000);
    EXPECT_EQ(newSnare->channels, 2);

    ASSERT_EQ(store().imports().size(), 1u);
    const ImportRecord &record = store().imports()[0];
    EXPECT_EQ(record.name, QStringLiteral("Live"));
    EXPECT_EQ(record.sourcePath, folder);
    EXPECT_EQ(record.setID, set.id);
    EXPECT_EQ(record.rootFolderID, root->id);
    // Order counts in this comparison: each parent stands before its children. Imports is listed
    // too because the import had to create it.
    EXPECT_EQ(record.folderIDs,
              (std::vector<QUuid>{imports->id, root->id, importedKits->id, importedDrums->id}));
    EXPECT_EQ(record.sampleIDs.size(), 3u);
    EXPECT_EQ(record.sourceIDs, std::vector<QUuid>{store().sources()[0].id});

    // Everything was saved.
    TestStore &again = reopen();
    EXPECT_EQ(again.imports(), store().imports());
    EXPECT_EQ(again.samples().size(), 3u);
}

// Tries folders that must be turned down and checks after each one that the library content is
// unchanged and that the store no longer counts as importing.
TEST_F(SetImportTest, RefusedFoldersChangeNothing)
{
    const QString empty = at(QStringLiteral("sets/empty"));
    QDir().mkpath(empty);
    writeWAV(QDir(empty).filePath(QStringLiteral("Kick.wav")), 100);

    // Only the format string is altered after the helper has built the manifest, so the refusal
    // must come from that field.
    SetManifest library = manifestNamed(QStringLiteral("Lib"));
    library.format = QStringLiteral("volca-sample-library");
    const QString wrongFormat = setFolder(QStringLiteral("library"), library);
    writeWAV(QDir(wrongFormat).filePath(QStringLiteral("Kick.wav")), 100);

    const QString damaged = at(QStringLiteral("sets/damaged"));
    ASSERT_TRUE(writeFile(QDir(damaged).filePath(QStringLiteral("volca-set.json")), "{\"format\":"));

    // A manifest that is a link to a file outside the folder is not read.
    const QString linked = at(QStringLiteral("sets/linked"));
    QDir().mkpath(linked);
    const QString elsewhere = at(QStringLiteral("elsewhere.json"));
    ASSERT_TRUE(writeFile(elsewhere, *manifestNamed(QStringLiteral("X")).encoded()));
    ASSERT_TRUE(QFile::link(elsewhere, QDir(linked).filePath(QStringLiteral("volca-set.json"))));

    // Past the size any manifest can have (sparse: nothing is written).
    const QString huge = at(QStringLiteral("sets/huge"));
    QDir().mkpath(huge);
    {
        // The inner scope closes the file before the import opens it. The size is 64 * 1048576 + 1
        // = 67108865 bytes, one more than 64 MiB.
        QFile file(QDir(huge).filePath(QStringLiteral("volca-set.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize((qint64(64) << 20) + 1));
    }

    // An empty message means that only the refusal is checked, not its wording; the damaged file
    // uses this. A linked manifest is reported in the same words as an absent one.
    struct Case
    {
        QString folder;
        QString message;
    } cases[] = {
        {huge, QStringLiteral("volca-set.json is too large to be a Tarnwick set file.")},
        {empty, QStringLiteral("This folder has no volca-set.json, so it isn't an exported set.")},
        {at(QStringLiteral("sets/missing")),
         QStringLiteral("This folder has no volca-set.json, so it isn't an exported set.")},
        {wrongFormat, QStringLiteral("volca-set.json isn't a Tarnwick set file.")},
        {linked, QStringLiteral("This folder has no volca-set.json, so it isn't an exported set.")},
        {damaged, QString()},
    };
    const LibraryContent before = store().content();
    for (const Case &c : cases) {
        const auto result = importSet(c.folder);
        ASSERT_FALSE(result.has_value()) << c.folder.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(archive::errorMessage(result.error()), c.message);
        }
        EXPECT_EQ(store().content(), before);
        EXPECT_FALSE(store().isImporting());
    }
}

// Covers the gap between what a manifest lists and what the folder holds: absent files leave their
// slots empty, and unlisted audio still comes in as extras.
TEST_F(SetImportTest, MissingExtraAndCaseMismatchedFiles)
{
    SetManifest manifest = manifestNamed(QStringLiteral("Kit"));
    // kick.wav here, KICK.wav in the slot list and Kick.WAV on disk are three spellings of one
    // file, and slot 0 is filled only if they all match.
    for (const char *file : {"kick.wav", "Snare.wav", "Gone/One.wav", "gone two.wav"})
        manifest.samples.push_back({.file = QString::fromLatin1(file),
                                    .name = QStringLiteral("Name of ") + QString::fromLatin1(file),
                                    .tags = {}});
    manifest.slots = {{0, QStringLiteral("KICK.wav")}, {1, QStringLiteral("Snare.wav")},
                      {2, QStringLiteral("Gone/One.wav")}, {3, QStringLiteral("gone two.wav")}};
    const QString folder = setFolder(QStringLiteral("kit"), manifest);
    writeWAV(QDir(folder).filePath(QStringLiteral("Kick.WAV")), 100);
    writeWAV(QDir(folder).filePath(QStringLiteral("Snare.wav")), 100);
    writeWAV(QDir(folder).filePath(QStringLiteral("Loops/Bass Loop 01.wav")), 100);
    ASSERT_TRUE(writeFile(QDir(folder).filePath(QStringLiteral("notes.txt")), "not audio"));

    const archive::ImportSummary summary = imported(folder);
    // Four slots are listed, but the files for 2 and 3 don't exist, which leaves 0 and 1. The text
    // file must show up neither as an extra nor as a failure.
    EXPECT_EQ(summary.placedInSet, 2);
    EXPECT_EQ(summary.missing, (std::vector<QString>{QStringLiteral("Gone/One.wav"), QStringLiteral("gone two.wav")}));
    EXPECT_EQ(summary.extras, std::vector<QString>{QStringLiteral("Loops/Bass Loop 01.wav")});
    EXPECT_TRUE(summary.failed.empty());

    const SampleSet &set = store().sets().back();
    EXPECT_EQ(slotNames(set)[0], QStringLiteral("Name of kick.wav"));
    EXPECT_EQ(slotNames(set)[1], QStringLiteral("Name of Snare.wav"));
    EXPECT_FALSE(set.slots[2].has_value());
    EXPECT_FALSE(set.slots[3].has_value());

    // The extra file: named after its file, with suggested tags, in the
    // subfolder of the import's root folder, in no slot.
    const auto extra = sampleNamed(QStringLiteral("Bass Loop 01"));
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(extra->tags, AutoTagger::tags(QStringLiteral("Bass Loop 01")));
    const auto root = folderNamed(QStringLiteral("Kit"), folderNamed(QStringLiteral("Imports"), std::nullopt)->id);
    ASSERT_TRUE(root.has_value());
    const auto loops = folderNamed(QStringLiteral("Loops"), root->id);
    ASSERT_TRUE(loops.has_value());
    EXPECT_EQ(extra->folderID, loops->id);
    EXPECT_EQ(std::count(set.slots.begin(), set.slots.end(), std::optional<QUuid>(extra->id)), 0);
}

TEST_F(SetImportTest, SlotsTagsAndFailures)
{
    SetManifest manifest = manifestNamed(QStringLiteral("Kit"));
    // a.wav and A.wav name one file when case is ignored, so only the first entry may become a
    // sample. Of its tags, #Drum becomes drum, the blank one goes and Acid becomes acid; sorting
    // then gives acid, drum, drum.
    manifest.samples = {
        {.file = QStringLiteral("a.wav"), .name = QStringLiteral("First"),
         .tags = {QStringLiteral("#Drum"), QStringLiteral("  "), QStringLiteral("Acid"), QStringLiteral("drum")}},
        {.file = QStringLiteral("A.wav"), .name = QStringLiteral("Second"), .tags = {QStringLiteral("other")}},
        {.file = QStringLiteral("broken.wav"), .name = QStringLiteral("Broken"), .tags = {}},
    };
    // Slots 5, 9 and 12 end up filled. 100 and -1 are not placed, and 6 needs the broken file. The
    // second entry for 9 names a file that is neither listed nor on disk, so it must not displace
    // the first. 12 finds a.wav through A.WAV.
    manifest.slots = {{100, QStringLiteral("a.wav")}, {-1, QStringLiteral("a.wav")}, {5, QStringLiteral("a.wav")},
                      {6, QStringLiteral("broken.wav")}, {9, QStringLiteral("a.wav")}, {9, QStringLiteral("nothing.wav")},
                      {12, QStringLiteral("A.WAV")}};
    const QString folder = setFolder(QStringLiteral("kit"), manifest);
    writeWAV(QDir(folder).filePath(QStringLiteral("a.wav")), 100);
    ASSERT_TRUE(writeFile(QDir(folder).filePath(QStringLiteral("broken.wav")), "RIFF but not really"));
    // Protection doesn't keep an imported sample out of the new set: slot 5 is filled and also
    // reported. Slot 40 is protected but not used by the manifest, so it must stay out of the
    // report.
    store().setProtected(5, true);
    store().setProtected(40, true);

    const archive::ImportSummary summary = imported(folder);
    const SampleSet &set = store().sets().back();
    EXPECT_EQ(summary.placedInSet, 3);
    EXPECT_EQ(summary.protectedSlots, std::vector<int>{5});
    ASSERT_EQ(summary.failed.size(), 1u);
    EXPECT_TRUE(summary.failed[0].startsWith(QStringLiteral("broken.wav: "))) << summary.failed[0].toStdString();
    EXPECT_FALSE(set.slots[6].has_value());
    EXPECT_EQ(slotNames(set)[5], QStringLiteral("First"));
    EXPECT_EQ(slotNames(set)[9], QStringLiteral("First"));
    EXPECT_EQ(slotNames(set)[12], QStringLiteral("First"));

    // The first of two entries for one file wins; tags come out normalised
    // and sorted, blank ones dropped, repeats kept as the manifest has them.
    const auto first = sampleNamed(QStringLiteral("First"));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->tags,
              (std::vector<QString>{QStringLiteral("acid"), QStringLiteral("drum"), QStringLiteral("drum")}));
    EXPECT_FALSE(sampleNamed(QStringLiteral("Second")).has_value());
    EXPECT_EQ(store().samples().size(), 1u);
    // Nothing of the failed file is left in the library folder.
    EXPECT_EQ(QDir(store().samplesFolderPath()).entryList(QDir::Files).size(), 1);
}

// Set names and folder names are made unique separately, and a repeated import makes new copies
// instead of updating the earlier ones.
TEST_F(SetImportTest, NamesAndImportsFolder)
{
    const QUuid live = store().createSet(QStringLiteral("Live"));
    SetManifest manifest = manifestNamed(QStringLiteral("Live"));
    manifest.samples = {{.file = QStringLiteral("a.wav"), .name = QStringLiteral("A"), .tags = {}}};
    manifest.slots = {{0, QStringLiteral("a.wav")}};
    const QString folder = setFolder(QStringLiteral("live"), manifest);
    writeWAV(QDir(folder).filePath(QStringLiteral("a.wav")), 100);

    const archive::ImportSummary first = imported(folder);
    // A set called Live exists already, so the new one becomes Live 2. No folder has that name
    // yet, so the root folder stays Live, and the record keeps the manifest's name.
    EXPECT_EQ(first.setName, QStringLiteral("Live 2"));
    const auto imports = folderNamed(QStringLiteral("Imports"), std::nullopt);
    ASSERT_TRUE(imports.has_value());
    EXPECT_EQ(store().imports().back().folderIDs.front(), imports->id);
    EXPECT_EQ(store().imports().back().name, QStringLiteral("Live"));
    EXPECT_TRUE(folderNamed(QStringLiteral("Live"), imports->id).has_value());

    // Again: a second set, root folder and copy; "Imports" is reused and not listed.
    const archive::ImportSummary second = imported(folder);
    EXPECT_EQ(second.setName, QStringLiteral("Live 3"));
    const auto secondRoot = folderNamed(QStringLiteral("Live 2"), imports->id);
    ASSERT_TRUE(secondRoot.has_value());
    EXPECT_EQ(store().imports().back().folderIDs, std::vector<QUuid>{secondRoot->id});
    EXPECT_EQ(store().samples().size(), 2u);
    // These are the library's own set, the Live made above, Live 2 and Live 3.
    EXPECT_EQ(store().sets().size(), 4u);
    EXPECT_TRUE(store().set(live).has_value());
}

TEST_F(SetImportTest, RecordingsAreReusedOnASecondImport)
{
    SetManifest manifest = manifestNamed(QStringLiteral("Cut"));
    manifest.sources = std::vector<SetManifest::SourceEntry>{
        {.file = QStringLiteral("Source Audio/Take.wav"), .name = QStringLiteral("Take"), .tags = {QStringLiteral("#Jam")}}};
    // A's region runs from 10 to 500, 490 frames as in a.wav, and spells the recording's path in
    // another case, which must still match. B's region ends at 5000, past the recording's 1000
    // frames.
    manifest.samples = {
        {.file = QStringLiteral("a.wav"), .name = QStringLiteral("A"), .tags = {},
         .region = SetManifest::RegionEntry{QStringLiteral("source audio/TAKE.wav"), 10, 500}},
        {.file = QStringLiteral("b.wav"), .name = QStringLiteral("B"), .tags = {},
         .region = SetManifest::RegionEntry{QStringLiteral("Source Audio/Take.wav"), 10, 5000}},
    };
    const QString folder = setFolder(QStringLiteral("cut"), manifest);
    writeWAV(QDir(folder).filePath(QStringLiteral("Source Audio/Take.wav")), 1000, 2, 48000);
    writeWAV(QDir(folder).filePath(QStringLiteral("a.wav")), 490);
    writeWAV(QDir(folder).filePath(QStringLiteral("b.wav")), 100);

    const archive::ImportSummary first = imported(folder);
    EXPECT_EQ(first.sources, 1);
    ASSERT_EQ(store().sources().size(), 1u);
    const SourceAudio take = store().sources()[0];
    EXPECT_EQ(take.tags, std::vector<QString>{QStringLiteral("jam")});
    EXPECT_EQ(sampleNamed(QStringLiteral("A"))->region, (SampleRegion{take.id, 10, 500}));
    // A region beyond the recording's end is dropped.
    EXPECT_FALSE(sampleNamed(QStringLiteral("B"))->region.has_value());
    // The recording is no sample of the import.
    EXPECT_EQ(store().samples().size(), 2u);

    const archive::ImportSummary second = imported(folder);
    // The summary counts the recording although it was already present, while the record lists
    // only sources that this import added, hence none.
    EXPECT_EQ(second.sources, 1);
    EXPECT_EQ(store().sources().size(), 1u);
    EXPECT_EQ(store().imports().back().sourceIDs, std::vector<QUuid>{});
}

TEST_F(SetImportTest, NamesThatAreNotUTF8AreImported)
{
    // Made through the raw file API: a QString can't name "caf\xe9.wav".
    const SetManifest manifest = manifestNamed(QStringLiteral("Kit"));
    // The manifest lists no samples, so the file comes in as an extra. Qt writes it under a plain
    // name first, and rename then gives it the raw one.
    const QString folder = setFolder(QStringLiteral("kit"), manifest);
    writeWAV(QDir(folder).filePath(QStringLiteral("staging.wav")), 120);
    // The lone bytes e4 and e9 are not complete UTF-8 sequences. A hex escape runs on for as long
    // as hex digits follow, so it matters that n and a full stop come next in these literals.
    const QByteArray rawFolder = QFile::encodeName(folder) + QByteArray("/Kl\xe4nge");
    ASSERT_EQ(::mkdir(rawFolder.constData(), 0755), 0);
    ASSERT_EQ(::rename(QFile::encodeName(QDir(folder).filePath(QStringLiteral("staging.wav"))).constData(),
                       (rawFolder + QByteArray("/caf\xe9.wav")).constData()),
              0);

    const archive::ImportSummary summary = imported(folder);
    EXPECT_TRUE(summary.failed.empty()) << summary.failed[0].toStdString();
    const QString replacement(QChar(0xFFFD));
    EXPECT_EQ(summary.extras, std::vector<QString>{QStringLiteral("Kl") + replacement + QStringLiteral("nge/caf")
                                                   + replacement + QStringLiteral(".wav")});
    const auto sample = sampleNamed(QStringLiteral("caf") + replacement);
    ASSERT_TRUE(sample.has_value());
    // The 120 frames show that the audio was read from the real file, which the name with
    // replacement characters could not reach.
    EXPECT_EQ(sample->frameCount, 120);
    // QTemporaryDir can't see the name to remove it.
    std::filesystem::remove_all(QFile::encodeName(folder).toStdString());
}
