/*
 * Checks which files and which manifest the store plans for exporting a set, a folder or the whole
 * library, and how it looks up import records and imported regions. The helpers change only the
 * fixture's content; store() hands that content to the store, and plan() goes through store()
 * before it asks for the plan of the first set. A test therefore builds its library first and asks
 * afterwards, and later additions reach the store with the next store() call. Expected paths are
 * relative to the export folder, while each file's source is a path inside the library.
 */
#include "library/librarystore.h"

#include "common/uuidtext.h"

#include "support/printers.h"
#include "support/storetesting.h"

#include <QDate>
#include <QDir>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::library;
using archive::SetManifest;
using tarnwick::testing::TestStore;

namespace {

// A library built in memory; nothing is saved and no audio exists.
class ExportPlanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_store = std::make_unique<TestStore>(m_dir.path());
        // place() and plan() work on this first set, so it must stay at index 0.
        m_content.sets.push_back(SampleSet::make(QStringLiteral("Live")));
    }

    QUuid addFolder(const QString &name, std::optional<QUuid> parent = std::nullopt)
    {
        const QUuid id = QUuid::createUuid();
        m_content.folders.push_back(Folder{id, name, parent});
        return id;
    }

    // The stored file ends in .aif although planned paths end in .wav, so a test can tell the
    // library's file from the exported one.
    QUuid addSource(const QString &name, std::vector<QString> tags = {})
    {
        const QUuid id = QUuid::createUuid();
        m_content.sources.push_back(SourceAudio{.id = id,
                                                .name = name,
                                                .fileName = common::uuidString(id) + QStringLiteral(".aif"),
                                                .frameCount = 1000,
                                                .tags = std::move(tags)});
        return id;
    }

    QUuid addSample(const QString &name, std::optional<QUuid> folder = std::nullopt,
                    std::optional<SampleRegion> region = std::nullopt, std::vector<QString> tags = {})
    {
        const QUuid id = QUuid::createUuid();
        m_content.samples.push_back(Sample{.id = id,
                                           .name = name,
                                           .fileName = common::uuidString(id) + QStringLiteral(".wav"),
                                           .folderID = folder,
                                           .tags = std::move(tags),
                                           .region = region});
        return id;
    }

    // The slot is not range-checked, so it must be a valid index into the set's slots. The sample
    // ID may be unknown to the library, which is how a deleted sample is set up.
    void place(const QUuid &sample, int slot) { m_content.sets[0].slots[std::size_t(slot)] = sample; }

    // Rebuilds the name addSample gave the file, from the ID alone; it doesn't look the sample up.
    QString sampleFile(const QUuid &id) const
    {
        return QDir(m_store->samplesFolderPath()).filePath(common::uuidString(id) + QStringLiteral(".wav"));
    }
    QString sourceFile(const QUuid &id) const
    {
        return QDir(m_store->sourcesFolderPath()).filePath(common::uuidString(id) + QStringLiteral(".aif"));
    }

    // Passes the content again on every call, so a reference kept from an earlier call shows the
    // new content too. m_content keeps its own copy and can be extended afterwards.
    TestStore &store()
    {
        m_store->setContent(m_content);
        return *m_store;
    }

    // A missing plan is recorded as a failure and replaced by an empty one, so the checks that
    // follow still run.
    LibraryStore::SetExportPlan plan()
    {
        auto result = store().exportPlan(m_content.sets[0].id);
        EXPECT_TRUE(result.has_value());
        return result.value_or(LibraryStore::SetExportPlan{});
    }

    // Keeps the plan's order, since the tests compare order as well as names.
    static std::vector<QString> paths(const std::vector<archive::SetArchive::ExportFile> &files)
    {
        std::vector<QString> result;
        for (const auto &file : files)
            result.push_back(file.relativePath);
        return result;
    }

    static QDateTime fixedDate() { return QDateTime(QDate(2024, 3, 9), QTime(10, 11, 12), Qt::UTC); }

    QTemporaryDir m_dir;
    std::unique_ptr<TestStore> m_store;
    LibraryContent m_content;
};

} // namespace

TEST_F(ExportPlanTest, NoPlanForAnUnknownSet)
{
    EXPECT_FALSE(store().exportPlan(QUuid::createUuid()).has_value());
}

TEST_F(ExportPlanTest, EmptySetGivesAnEmptyManifest)
{
    const auto result = plan();
    EXPECT_TRUE(result.files.empty());
    EXPECT_TRUE(result.manifest.samples.empty());
    EXPECT_TRUE(result.manifest.slots.empty());
    // Without recordings the list is absent altogether, unlike samples and slots, which are
    // present but empty.
    EXPECT_FALSE(result.manifest.sources.has_value());
    EXPECT_EQ(result.manifest.name, QStringLiteral("Live"));
    EXPECT_EQ(result.manifest.format, QStringLiteral("volca-sample-set"));
    // The export time carries whole seconds only, matching the manifest's text form. The next
    // check allows five seconds for a slow run.
    EXPECT_EQ(result.manifest.exported.time().msec(), 0);
    EXPECT_LE(std::abs(result.manifest.exported.secsTo(QDateTime::currentDateTimeUtc())), 5);
}

// The golden manifest of a small set: a folder inside an import's root, a
// sample cut from a recording, one sample in two slots, a deleted sample.
TEST_F(ExportPlanTest, GoldenManifest)
{
    // The import's root and what lies above it are left out of exported paths: Imports/Old
    // Set/Drums gives "Drums/Kick.wav", and a sample directly in Old Set lands at the top.
    const QUuid imports = addFolder(QStringLiteral("Imports"));
    const QUuid root = addFolder(QStringLiteral("Old Set"), imports);
    const QUuid drums = addFolder(QStringLiteral("Drums"), root);
    ImportRecord record{.id = QUuid::createUuid(), .name = QStringLiteral("Old Set"), .rootFolderID = root};
    m_content.imports.push_back(record);
    const QUuid take = addSource(QStringLiteral("Take: 1"), {QStringLiteral("jam")});
    const QUuid kick = addSample(QStringLiteral("Kick"), drums, SampleRegion{take, 100, 900},
                                 {QStringLiteral("drum"), QStringLiteral("kick")});
    const QUuid hat = addSample(QStringLiteral("Hat/Open"), root);
    // This ID belongs to no sample, so slot 5 must appear neither among the files nor in the
    // manifest's slots.
    const QUuid gone = QUuid::createUuid();
    place(hat, 0);
    place(kick, 3);
    place(gone, 5);
    // The same sample in slots 3 and 7 gives one file and one sample entry, but two slot entries
    // that name the same file.
    place(kick, 7);

    auto result = plan();
    // Recordings come first, then samples in slot order: the hat in slot 0 precedes the kick in
    // slot 3, though the kick was added earlier. Slashes and colons turn into hyphens in file
    // names, while the manifest keeps the real names.
    EXPECT_EQ(paths(result.files), (std::vector<QString>{QStringLiteral("Source Audio/Take- 1.wav"),
                                                         QStringLiteral("Hat-Open.wav"),
                                                         QStringLiteral("Drums/Kick.wav")}));
    EXPECT_EQ(result.files[0].source, sourceFile(take));
    EXPECT_EQ(result.files[1].source, sampleFile(hat));
    EXPECT_EQ(result.files[2].source, sampleFile(kick));

    // The current time would change the text on each run, so a fixed one is put in before
    // encoding.
    result.manifest.exported = fixedDate();
    const auto bytes = result.manifest.encoded();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, QByteArray(R"({
  "exported" : "2024-03-09T10:11:12Z",
  "format" : "volca-sample-set",
  "name" : "Live",
  "samples" : [
    {
      "file" : "Hat-Open.wav",
      "name" : "Hat/Open",
      "tags" : []
    },
    {
      "file" : "Drums/Kick.wav",
      "name" : "Kick",
      "region" : {
        "end" : 900,
        "source" : "Source Audio/Take- 1.wav",
        "start" : 100
      },
      "tags" : [
        "drum",
        "kick"
      ]
    }
  ],
  "slots" : [
    {
      "file" : "Hat-Open.wav",
      "slot" : 0
    },
    {
      "file" : "Drums/Kick.wav",
      "slot" : 3
    },
    {
      "file" : "Drums/Kick.wav",
      "slot" : 7
    }
  ],
  "sources" : [
    {
      "file" : "Source Audio/Take- 1.wav",
      "name" : "Take: 1",
      "tags" : [
        "jam"
      ]
    }
  ],
  "version" : 1
})"));
}

// Names that differ only in case would overwrite each other on a case-insensitive file system. The
// first keeps its plain name and later ones count up from 2 in their own spelling: "Kick", "kick
// 2", "kick 3". An empty name and one made of dots both fall back to "Sample", so those two clash
// as well.
TEST_F(ExportPlanTest, NamesClashWithoutRegardToCase)
{
    place(addSample(QStringLiteral("Kick")), 1);
    place(addSample(QStringLiteral("kick")), 2);
    place(addSample(QStringLiteral("kick")), 3);
    place(addSample(QStringLiteral("")), 4);
    place(addSample(QStringLiteral("...")), 5);
    EXPECT_EQ(paths(plan().files),
              (std::vector<QString>{QStringLiteral("Kick.wav"), QStringLiteral("kick 2.wav"),
                                    QStringLiteral("kick 3.wav"), QStringLiteral("Sample.wav"),
                                    QStringLiteral("Sample 2.wav")}));
}

TEST_F(ExportPlanTest, FolderPaths)
{
    const QUuid kits = addFolder(QStringLiteral("Kits"));
    const QUuid drums = addFolder(QStringLiteral("Drums"), kits);
    // The inner call creates Imports and its ID becomes the parent of Imported. Only Imported is
    // recorded as an import's root below, so paths are cut there.
    const QUuid importsRoot = addFolder(QStringLiteral("Imported"), addFolder(QStringLiteral("Imports")));
    const QUuid importedDrums = addFolder(QStringLiteral("Drums"), importsRoot);
    m_content.imports.push_back(ImportRecord{.id = QUuid::createUuid(), .rootFolderID = importsRoot});
    // Builds a chain of 70 folders, L0 to L69, to reach the limit on path depth.
    QUuid deep = addFolder(QStringLiteral("L0"));
    for (int level = 1; level < 70; ++level)
        deep = addFolder(QStringLiteral("L%1").arg(level), deep);
    // A folder whose parent is gone, and one that is its own parent.
    const QUuid orphan = addFolder(QStringLiteral("Orphan"), QUuid::createUuid());
    // The ID is needed before the folder exists so that it can name itself as parent, which
    // addFolder can't do.
    const QUuid loop = QUuid::createUuid();
    m_content.folders.push_back(Folder{loop, QStringLiteral("Loop"), loop});

    place(addSample(QStringLiteral("A"), drums), 0);
    place(addSample(QStringLiteral("B")), 1);
    place(addSample(QStringLiteral("C"), importedDrums), 2);
    place(addSample(QStringLiteral("D"), importsRoot), 3);
    place(addSample(QStringLiteral("E"), deep), 4);
    place(addSample(QStringLiteral("F"), orphan), 5);
    // A folder ID that matches no folder puts the sample at the top level.
    place(addSample(QStringLiteral("G"), QUuid::createUuid()), 6);
    place(addSample(QStringLiteral("H"), loop), 7);

    const auto files = paths(plan().files);
    ASSERT_EQ(files.size(), 8u);
    EXPECT_EQ(files[0], QStringLiteral("Kits/Drums/A.wav"));
    EXPECT_EQ(files[1], QStringLiteral("B.wav"));
    EXPECT_EQ(files[2], QStringLiteral("Drums/C.wav"));
    EXPECT_EQ(files[3], QStringLiteral("D.wav"));
    QStringList innermost;
    // Of 70 levels the 64 nearest the sample are kept, so the path starts at L6 (70 - 64) and ends
    // with L69.
    for (int level = 6; level < 70; ++level)
        innermost << QStringLiteral("L%1").arg(level);
    EXPECT_EQ(files[4], innermost.join(QLatin1Char('/')) + QStringLiteral("/E.wav"));
    EXPECT_EQ(files[5], QStringLiteral("Orphan/F.wav"));
    EXPECT_EQ(files[6], QStringLiteral("G.wav"));
    // The same limit ends the walk through the self-parented folder: its name appears 64 times
    // instead of repeating without end.
    EXPECT_EQ(files[7].count(QStringLiteral("Loop/")), 64);
}

// Recordings are ordered by name with numbers compared by value, so "Take 9" precedes "Take 10"
// although it was added later and would sort after it as plain text. Recordings that no placed
// sample was cut from are left out, as "Unused" shows.
TEST_F(ExportPlanTest, RecordingsComeFirstInNameOrder)
{
    const QUuid take10 = addSource(QStringLiteral("Take 10"));
    const QUuid take9 = addSource(QStringLiteral("Take 9"));
    const QUuid takeA = addSource(QStringLiteral("Take"));
    const QUuid takeB = addSource(QStringLiteral("take"));
    addSource(QStringLiteral("Unused"));
    // A user's folder with the same name as the recordings' folder shares its paths. Recordings
    // claim their names first, so the sample "Take 9" in it becomes "Source Audio/Take 9 2.wav".
    const QUuid sourceAudio = addFolder(QStringLiteral("Source Audio"));
    place(addSample(QStringLiteral("a"), std::nullopt, SampleRegion{take10, 0, 10}), 0);
    place(addSample(QStringLiteral("b"), std::nullopt, SampleRegion{take9, 0, 10}), 1);
    place(addSample(QStringLiteral("c"), std::nullopt, SampleRegion{takeA, 0, 10}), 2);
    place(addSample(QStringLiteral("d"), std::nullopt, SampleRegion{takeB, 0, 10}), 3);
    place(addSample(QStringLiteral("Take 9"), sourceAudio), 4);
    // A region of a recording that no longer exists: no region, no recording.
    const QUuid lost = addSample(QStringLiteral("lost"), std::nullopt, SampleRegion{QUuid::createUuid(), 0, 10});
    place(lost, 5);

    const auto result = plan();
    EXPECT_EQ(paths(result.files),
              (std::vector<QString>{QStringLiteral("Source Audio/Take.wav"), QStringLiteral("Source Audio/take 2.wav"),
                                    QStringLiteral("Source Audio/Take 9.wav"), QStringLiteral("Source Audio/Take 10.wav"),
                                    QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav"),
                                    QStringLiteral("d.wav"), QStringLiteral("Source Audio/Take 9 2.wav"),
                                    QStringLiteral("lost.wav")}));
    ASSERT_TRUE(result.manifest.sources.has_value());
    EXPECT_EQ(result.manifest.sources->size(), 4u);
    // Regions refer to the recording by its exported path. Sample 0 was cut from "Take 10", the
    // last recording in name order, so the link doesn't depend on matching positions.
    EXPECT_EQ(result.manifest.samples[0].region->source, QStringLiteral("Source Audio/Take 10.wav"));
    EXPECT_FALSE(result.manifest.samples[5].region.has_value());
}

// The limit of 255 counts UTF-8 bytes, not characters. The " 2.wav" ending takes 6 bytes and
// leaves 249 for the stem, which holds at most 124 of these two-byte characters, or 248 bytes.
TEST_F(ExportPlanTest, LongNamesAreShortenedBeforeTheNumber)
{
    const QString longName(400, QChar(0x00E9)); // two UTF-8 bytes each
    place(addSample(longName), 0);
    place(addSample(longName), 1);
    const auto files = paths(plan().files);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_LE(files[0].toUtf8().size(), 255);
    EXPECT_LE(files[1].toUtf8().size(), 255);
    // chopped(4) removes ".wav". Both files share the same stem, so the first is already short
    // enough to leave room for the number.
    EXPECT_EQ(files[1], files[0].chopped(4) + QStringLiteral(" 2.wav"));
    EXPECT_TRUE(longName.startsWith(files[0].chopped(4)));

    QSet<QString> used;
    const QString folder(300, QLatin1Char('f'));
    const QUuid id = addFolder(folder);
    // A folder name has no extension or number to make room for, so its 300 one-byte characters
    // are cut to the full 255.
    EXPECT_EQ(store().exportDirectory(id, {}), QString(255, QLatin1Char('f')));
    EXPECT_EQ(TestStore::uniqueExportPath(QString(), QStringLiteral("a"), used), QStringLiteral("a.wav"));
    // The first call recorded its path in the set, so "A" now clashes with "a" despite the
    // different case. Calls for one export must share the same set.
    EXPECT_EQ(TestStore::uniqueExportPath(QString(), QStringLiteral("A"), used), QStringLiteral("A 2.wav"));
}

// A stored file name that leads out of the samples folder gives an empty source path. The sample
// keeps its entry in the plan, so the code that copies files must expect an empty source.
TEST_F(ExportPlanTest, SamplesWithUnsafeFileNamesReadNothingOutside)
{
    const QUuid id = addSample(QStringLiteral("Evil"));
    m_content.samples.back().fileName = QStringLiteral("../../../etc/passwd");
    place(id, 0);
    const auto result = plan();
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_TRUE(result.files[0].source.isEmpty());
}

// With no folder given, the plan covers every sample and recording, including a recording that no
// sample uses. Equal names keep the order in which they were added, so the Kick added first gets
// the plain file name and the one with a region becomes "Kick 2".
TEST_F(ExportPlanTest, LibraryPlanOfTheWholeLibrary)
{
    const QUuid kits = addFolder(QStringLiteral("Kits"));
    const QUuid unused = addSource(QStringLiteral("Unused"));
    const QUuid take = addSource(QStringLiteral("Take"));
    const QUuid second = addSample(QStringLiteral("Kick"), kits);
    addSample(QStringLiteral("A/B: C"));
    const QUuid first = addSample(QStringLiteral("Kick"), kits, SampleRegion{take, 5, 50});
    addSample(QStringLiteral("kick"), kits);
    addSample(QStringLiteral(" .. "));

    auto result = store().libraryExportPlan(std::nullopt);
    EXPECT_EQ(result.name, QStringLiteral("Tarnwick Library"));
    // Samples at the top level precede those in folders. Sorting goes by the library's name, not
    // the file name: " .. " comes before "A/B: C", although it is written as "Sample.wav".
    EXPECT_EQ(paths(result.files),
              (std::vector<QString>{QStringLiteral("Source Audio/Take.wav"), QStringLiteral("Source Audio/Unused.wav"),
                                    QStringLiteral("Sample.wav"), QStringLiteral("A-B- C.wav"),
                                    QStringLiteral("Kits/Kick.wav"), QStringLiteral("Kits/Kick 2.wav"),
                                    QStringLiteral("Kits/kick 3.wav")}));
    EXPECT_EQ(result.files[1].source, sourceFile(unused));
    EXPECT_EQ(result.files[4].source, sampleFile(second));
    EXPECT_EQ(result.files[5].source, sampleFile(first));

    result.manifest.exported = fixedDate();
    // Keeps the expected text short: only the first sample's entry is encoded, while the
    // recordings stay complete. A library manifest has its own format string and carries no name
    // or slots.
    result.manifest.samples.resize(1);
    const auto bytes = result.manifest.encoded();
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, QByteArray(R"({
  "exported" : "2024-03-09T10:11:12Z",
  "format" : "volca-sample-library",
  "samples" : [
    {
      "file" : "Sample.wav",
      "name" : " .. ",
      "tags" : []
    }
  ],
  "sources" : [
    {
      "file" : "Source Audio/Take.wav",
      "name" : "Take",
      "tags" : []
    },
    {
      "file" : "Source Audio/Unused.wav",
      "name" : "Unused",
      "tags" : []
    }
  ],
  "version" : 1
})"));
}

// Exporting one folder takes in its subfolders and makes paths relative to it, so
// "Drums/Snare.wav" has no "Kits- Live" in front. The folder's cleaned name becomes the plan's
// name. Unlike a whole-library export, it brings only the recordings its samples were cut from.
TEST_F(ExportPlanTest, LibraryPlanOfOneFolder)
{
    const QUuid kits = addFolder(QStringLiteral("Kits: Live"));
    const QUuid drums = addFolder(QStringLiteral("Drums"), kits);
    const QUuid other = addFolder(QStringLiteral("Other"));
    const QUuid used = addSource(QStringLiteral("Used"));
    addSource(QStringLiteral("Unused"));
    addSample(QStringLiteral("Snare"), drums, SampleRegion{used, 0, 10});
    addSample(QStringLiteral("Kick"), kits);
    addSample(QStringLiteral("Outside"), other);
    addSample(QStringLiteral("Top"));

    const auto result = store().libraryExportPlan(kits);
    EXPECT_EQ(result.name, QStringLiteral("Kits- Live"));
    // The folder's own samples come before those in its subfolders, so Kick precedes Snare
    // although it was added second.
    EXPECT_EQ(paths(result.files), (std::vector<QString>{QStringLiteral("Source Audio/Used.wav"),
                                                         QStringLiteral("Kick.wav"), QStringLiteral("Drums/Snare.wav")}));
    ASSERT_EQ(result.manifest.samples.size(), 2u);
    EXPECT_EQ(result.manifest.samples[1].region,
              (SetManifest::RegionEntry{QStringLiteral("Source Audio/Used.wav"), 0, 10}));

    const auto empty = store().libraryExportPlan(other);
    EXPECT_EQ(empty.name, QStringLiteral("Other"));
    // The one file is the sample "Outside"; it has no region, so no recording comes along.
    EXPECT_EQ(empty.files.size(), 1u);

    const auto noSamples = store().libraryExportPlan(addFolder(QStringLiteral("Empty")));
    EXPECT_TRUE(noSamples.files.empty());
    EXPECT_TRUE(noSamples.manifest.samples.empty());
    EXPECT_FALSE(noSamples.manifest.sources.has_value());

    // An ID that matches no folder falls back to the name of a whole-library export.
    EXPECT_EQ(store().libraryExportPlan(QUuid::createUuid()).name, QStringLiteral("Tarnwick Library"));
}

// Both lookups return the first match in list order. The shared sample is listed by "A" and "B"
// and belongs to "A"; two records carry the same ID and "B" is found, not "B again".
TEST_F(ExportPlanTest, ImportRecordLookups)
{
    const QUuid shared = QUuid::createUuid();
    const ImportRecord first{.id = QUuid::createUuid(), .name = QStringLiteral("A"), .sampleIDs = {QUuid::createUuid(), shared}};
    const ImportRecord second{.id = QUuid::createUuid(), .name = QStringLiteral("B"), .sampleIDs = {shared}};
    m_content.imports = {first, second, ImportRecord{.id = second.id, .name = QStringLiteral("B again")}};
    TestStore &s = store();
    EXPECT_EQ(s.importRecordOwning(shared), first);
    EXPECT_EQ(s.importRecordOwning(first.sampleIDs[0]), first);
    EXPECT_FALSE(s.importRecordOwning(QUuid::createUuid()).has_value());
    EXPECT_EQ(s.importRecord(second.id), second);
    EXPECT_FALSE(s.importRecord(QUuid::createUuid()).has_value());
}

TEST_F(ExportPlanTest, ImportedRegions)
{
    // The frame count is the upper bound for a region: its end is exclusive, so 0 to 1000 is the
    // whole recording and 1001 is too far.
    const QUuid take = addSource(QStringLiteral("Take")); // 1000 frames
    // Keys are lower-case paths, so the lookup must lower the manifest's path first; the "case"
    // row checks this. The second key leads to an ID the library doesn't hold, which must count as
    // no region.
    const QHash<QString, QUuid> sources{{QStringLiteral("source audio/take.wav"), take},
                                        {QStringLiteral("source audio/gone.wav"), QUuid::createUuid()}};
    struct Case
    {
        const char *label;
        std::optional<SetManifest::RegionEntry> entry;
        std::optional<SampleRegion> expected;
    } cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"whole", SetManifest::RegionEntry{QStringLiteral("Source Audio/Take.wav"), 0, 1000}, SampleRegion{take, 0, 1000}},
        {"case", SetManifest::RegionEntry{QStringLiteral("SOURCE AUDIO/take.WAV"), 10, 20}, SampleRegion{take, 10, 20}},
        {"start below 0", SetManifest::RegionEntry{QStringLiteral("Source Audio/Take.wav"), -1, 20}, std::nullopt},
        {"empty", SetManifest::RegionEntry{QStringLiteral("Source Audio/Take.wav"), 20, 20}, std::nullopt},
        {"reversed", SetManifest::RegionEntry{QStringLiteral("Source Audio/Take.wav"), 30, 20}, std::nullopt},
        {"past the end", SetManifest::RegionEntry{QStringLiteral("Source Audio/Take.wav"), 0, 1001}, std::nullopt},
        {"unknown path", SetManifest::RegionEntry{QStringLiteral("Other.wav"), 0, 10}, std::nullopt},
        {"recording gone", SetManifest::RegionEntry{QStringLiteral("Source Audio/Gone.wav"), 0, 10}, std::nullopt},
    };
    TestStore &s = store();
    // A region that doesn't fit is dropped whole, not clamped to the recording. The label tells
    // which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(s.importedRegion(c.entry, sources), c.expected) << c.label;
}
