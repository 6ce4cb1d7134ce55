// REX loops in the folder import, through the stand-in REX library: the three
// modes, their folders and tags, duplicates, failures and cancelling.

#include "library/tags.h"

#include "importfixture.h"
#include "rexresources.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing::folders;
using namespace tarnwick::testing::rex;
using archive::LibraryImportResult;
using archive::REXImportMode;
using standin::Failure;
using standin::LoopShape;

namespace {

// Two bars at 120 BPM; slices of 100 frames and more, one of none.
LoopShape loopOf(int slices)
{
    LoopShape shape;
    // At the shape's unchanged tempo and rate, 120 BPM and 44.1 kHz, one beat lasts half a second,
    // which gives the 22,050 frames that TheThreeModes expects of the whole loop.
    shape.ppqLength = 15360; // one beat: 22,050 frames
    // Each slice gets a length of its own, so a test can tell from the frame count which slice it
    // holds: slice 03 has index 2 and therefore 102 frames.
    for (int i = 0; i < slices; ++i)
        shape.sliceFrames.push_back(100 + i);
    return shape;
}

// Builds the tags an imported item should carry: those found in its own name, then those found in
// the relative path of its loop file, then the kind. They are put in library order at the end,
// because the tests compare whole vectors and not sets.
std::vector<QString> expectedTags(const QString &name, const QString &relativePath, const QString &kind)
{
    std::vector<QString> tags = library::AutoTagger::tags(name);
    for (const QString &tag : library::AutoTagger::tags(relativePath))
        tags.push_back(tag);
    tags.push_back(kind);
    library::sortTags(tags);
    return tags;
}

class REXImportTest : public ImportTest
{
protected:
    // Temporary WAV files go to a folder of this test's own, where nothing
    // else runs, so that none left behind can be missed.
    void SetUp() override
    {
        ASSERT_TRUE(audio::REXDecoder::isAvailable());
        ASSERT_TRUE(temporary.isValid());
        // The old value must be read before the next line replaces it; TearDown puts it back for
        // the tests that follow in this process.
        m_previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temporary.path().toUtf8());
    }
    void TearDown() override
    {
        // This has to run while the member temporary still exists, as its destructor removes the
        // folder together with whatever was left in it.
        EXPECT_TRUE(QDir(temporary.path()).isEmpty()) << "a temporary folder was left behind";
        qputenv("TMPDIR", m_previousTemp);
    }

    // Compares the full path, so samples in subfolders are left out, and keeps the store's order,
    // so the expected lists check order as well as names. A folder without samples and a folder
    // that doesn't exist both give an empty list.
    std::vector<QString> namesIn(const QString &folderPath) const
    {
        std::vector<QString> names;
        for (const auto &sample : store.samples())
            if (pathOf(sample.folderID) == folderPath)
                names.push_back(sample.name);
        return names;
    }

    QTemporaryDir temporary;

private:
    QByteArray m_previousTemp;
};

} // namespace

TEST_F(REXImportTest, TheThreeModes)
{
    QDir().mkpath(scanned(QStringLiteral("Loops")));
    writeLoop(scanned(QStringLiteral("Loops/Amen.rx2")), loopOf(12));
    // One row per mode, with the sample names expected beside the loop file and in the folder
    // named after it, and the exact progress reports. A report gives the items finished before the
    // next one starts, and the total comes last: 12 slices report 0 to 12, while loop and slices
    // together make 13 items and report 0 to 13.
    struct Case
    {
        REXImportMode mode;
        std::vector<QString> loopFolder;
        std::vector<QString> sliceFolder;
        std::vector<qint64> progress;
    } cases[] = {
        {REXImportMode::loop, {QStringLiteral("Amen")}, {}, {0, 1}},
        {REXImportMode::slices, {}, {}, {}},
        {REXImportMode::both, {QStringLiteral("Amen")}, {}, {}},
    };
    std::vector<QString> slices;
    for (int i = 1; i <= 12; ++i)
        slices.push_back(QStringLiteral("Amen slice %1").arg(i, 2, 10, QLatin1Char('0')));
    cases[1].sliceFolder = slices;
    cases[2].sliceFolder = slices;
    for (qint64 i = 0; i < 12; ++i)
        cases[1].progress.push_back(i);
    cases[1].progress.push_back(12);
    for (qint64 i = 0; i < 13; ++i)
        cases[2].progress.push_back(i);
    cases[2].progress.push_back(13);

    for (const Case &c : cases) {
        SCOPED_TRACE(archive::rawValue(c.mode).toStdString());
        // Each mode starts from a fresh library; otherwise the items of the mode before would be
        // skipped as duplicates.
        store.setContent(library::LibraryContent::firstLaunch());
        ImportOptions options;
        options.rexMode = c.mode;
        const LibraryImportResult result = importFolder(scanned(), options);
        // The message is evaluated only when the expectation fails, which means the list has an
        // entry, so front() is never called on an empty one.
        EXPECT_TRUE(result.failed.empty()) << result.failed.front().toStdString();
        EXPECT_EQ(result.imported, qint64(c.loopFolder.size() + c.sliceFolder.size()));
        EXPECT_EQ(namesIn(QStringLiteral("Drums / Loops")), c.loopFolder);
        EXPECT_EQ(namesIn(QStringLiteral("Drums / Loops / Amen")), c.sliceFolder);
        EXPECT_EQ(progressReports, c.progress);
        if (!c.loopFolder.empty()) {
            EXPECT_EQ(sampleNamed(QStringLiteral("Amen"))->tags,
                      expectedTags(QStringLiteral("Amen"), QStringLiteral("Loops/Amen.rx2"), QStringLiteral("loop")));
            EXPECT_EQ(sampleNamed(QStringLiteral("Amen"))->frameCount, 22050);
            EXPECT_EQ(sampleNamed(QStringLiteral("Amen"))->region, std::nullopt);
        }
        if (!c.sliceFolder.empty()) {
            const library::Sample *slice = sampleNamed(QStringLiteral("Amen slice 03"));
            ASSERT_NE(slice, nullptr);
            // A slice takes its path tags from the loop file it was cut from, as it has no file of
            // its own in the scanned folder.
            EXPECT_EQ(slice->tags, expectedTags(QStringLiteral("Amen slice 03"), QStringLiteral("Loops/Amen.rx2"),
                                                QStringLiteral("slice")));
            EXPECT_EQ(slice->frameCount, 102);
        }
        EXPECT_EQ(saved(), store.content());
    }
}

TEST_F(REXImportTest, ASecondImportSkipsEveryItem)
{
    QDir().mkpath(scanned());
    writeLoop(scanned(QStringLiteral("Amen.rx2")), loopOf(3));
    ImportOptions options;
    options.destination = archive::ImportDestination::topLevel();
    // The options leave the mode at its default, which imports both kinds: 1 loop and 3 slices
    // make 4 items.
    ASSERT_EQ(importFolder(scanned(), options).imported, 4);
    // A copy and not a reference, so it still shows the folders of the first run after the second
    // one.
    const auto foldersBefore = store.folders();

    const LibraryImportResult again = importFolder(scanned(), options);
    EXPECT_EQ(again.imported, 0);
    EXPECT_EQ(again.duplicatesSkipped, 4);
    // The slice folder was reused the first time and is not made again.
    EXPECT_EQ(store.folders(), foldersBefore);
    // A run that adds nothing leaves no import record, so only the first run's is there.
    EXPECT_EQ(store.imports().size(), 1u);
}

TEST_F(REXImportTest, FailuresAreLinesAndTheRunGoesOn)
{
    LoopShape refused = loopOf(8);
    refused.failures = {Failure{"create", 106}};
    QDir().mkpath(scanned(QStringLiteral("A")));
    QDir().mkpath(scanned(QStringLiteral("B")));
    writeLoop(scanned(QStringLiteral("A/Refused.rx2")), refused);
    writeLoop(scanned(QStringLiteral("B/Good.rx2")), loopOf(2));

    // The first file is rejected once the scan measured it.
    const archive::FolderScan found = scan(scanned());
    ASSERT_EQ(found.files.size(), 2u);
    const LibraryImportResult result = importScan(found, found.files);
    ASSERT_EQ(result.failed, (std::vector<QString>{QStringLiteral("A/Refused.rx2: The REX file is damaged.")}));
    // Only the good loop counts here: 1 loop and 2 slices.
    EXPECT_EQ(result.imported, 3);
    // 1 + 8 for the refused loop although it gave nothing, then 1 + 2.
    EXPECT_EQ(progressReports, (std::vector<qint64>{9, 9, 10, 11, 12}));
    // No "Drums / A" appears: a folder whose only file was refused is not kept.
    EXPECT_EQ(folderNames(), (std::vector<QString>{QStringLiteral("Drums"), QStringLiteral("Drums / B"),
                                                   QStringLiteral("Drums / B / Good")}));
}

TEST_F(REXImportTest, ItemsThatCantBeWrittenFailOneByOne)
{
    QDir().mkpath(scanned());
    writeLoop(scanned(QStringLiteral("Amen.rx2")), loopOf(2));
    const archive::FolderScan found = scan(scanned());
    // Changed only after the scan, so that the scan succeeds and the failures come from writing
    // the items.
    qputenv("TMPDIR", dir.filePath(QStringLiteral("no such folder")).toUtf8());
    const LibraryImportResult result = importScan(found, found.files);
    qputenv("TMPDIR", temporary.path().toUtf8());
    EXPECT_EQ(result.imported, 0);
    // The loop could be opened, so each line names the item that failed; a loop refused as a whole
    // gives one line with its relative path instead.
    EXPECT_EQ(result.failed, (std::vector<QString>{QStringLiteral("Amen: The temporary folder isn't available."),
                                                   QStringLiteral("Amen slice 01: The temporary folder isn't available."),
                                                   QStringLiteral("Amen slice 02: The temporary folder isn't available.")}));
    // The folders made for them are gone again.
    EXPECT_TRUE(store.folders().empty());
}

TEST_F(REXImportTest, CancellingWhileTheFifthSliceIsMade)
{
    QDir().mkpath(scanned());
    writeLoop(scanned(QStringLiteral("Amen.rx2")), loopOf(8));
    std::stop_source stop;
    ImportOptions options;
    options.rexMode = REXImportMode::slices;
    options.stop = stop.get_token();
    options.progress = [&](qint64 count) {
        // A count of 4 is reported after four slices are finished and before the fifth is made, so
        // the stop arrives while the fifth is in progress. That slice is still completed and kept,
        // which makes 5 imported.
        if (count == 4)
            stop.request_stop();
    };
    const LibraryImportResult result = importFolder(scanned(), options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.imported, 5);
    EXPECT_EQ(namesIn(QStringLiteral("Drums / Amen")).back(), QStringLiteral("Amen slice 05"));
    // After the stop no further item is reported, but the last report still jumps to the full
    // total of 8.
    EXPECT_EQ(progressReports, (std::vector<qint64>{0, 1, 2, 3, 4, 8}));
    // The import record lists just the slices that made it into the library, not the 8 that were
    // planned.
    EXPECT_EQ(store.imports().back().sampleIDs.size(), 5u);
}
