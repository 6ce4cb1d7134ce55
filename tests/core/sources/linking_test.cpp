/*
 * Checks the ways between a sample and the recording it belongs to. openAsSource() and
 * makeSource() lead from a sample to its recording, and make one from the sample's own file when
 * there is none; folderForSource() leads from a recording to the top-level folder named like it.
 * openAsSource() reports through sourceFocus() or importErrors(), if need be only after
 * waitForFocusOrError(), while makeSource() hands back a result for wait(). Renaming and tagging
 * recordings are tested too, with an eye to which calls save.
 */
#include "sourcetesting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

using namespace tarnwick;
using namespace tarnwick::testing::sources;

namespace {

using LinkingTest = SourcesTest;

// openAsSource() runs on by itself; wait until it has told the store something.
void waitForFocusOrError(LibraryStore &store)
{
    // Gives up after ten seconds without failing the test, so the caller must check which of the
    // two it got.
    QDeadlineTimer deadline(10000);
    while (!store.sourceFocus() && store.importErrors().empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST_F(LinkingTest, SampleCutFromExistingRecordingOpensAtOnce)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Take"), 2000);
    const Sample sample = *wait(store.createSample(recording.id, 100, 600, QStringLiteral("Hit"), std::nullopt, {}));
    const QByteArray document = readFile(this->document());

    store.openAsSource(sample.id);
    // No events are processed in between: the recording exists, so the focus must be set when
    // openAsSource() returns, and the document stays as it was.
    ASSERT_TRUE(store.sourceFocus());
    EXPECT_EQ(store.sourceFocus()->sourceID, recording.id);
    EXPECT_EQ(store.sourceFocus()->sampleID, sample.id);
    EXPECT_EQ(store.sources().size(), 1u);
    EXPECT_EQ(readFile(this->document()), document);

    // Every focus is a new request.
    const QUuid first = store.sourceFocus()->id;
    store.openAsSource(sample.id);
    EXPECT_NE(store.sourceFocus()->id, first);
}

TEST_F(LinkingTest, PlainSampleBecomesARecordingOfItsOwn)
{
    TestStore store(root());
    const Sample sample = addLibrarySample(store, QStringLiteral("Break"), 900, {QStringLiteral("loop")});

    store.openAsSource(sample.id);
    EXPECT_FALSE(store.sourceFocus()); // not before the recording exists
    waitForFocusOrError(store);
    ASSERT_TRUE(store.importErrors().empty()) << store.importErrors()[0].toStdString();
    ASSERT_TRUE(store.sourceFocus());
    ASSERT_EQ(store.sources().size(), 1u);

    const SourceAudio &recording = store.sources()[0];
    EXPECT_EQ(store.sourceFocus()->sourceID, recording.id);
    EXPECT_EQ(store.sourceFocus()->sampleID, sample.id);
    EXPECT_EQ(recording.name, QStringLiteral("Break"));
    EXPECT_EQ(recording.tags, sample.tags);
    EXPECT_EQ(recording.originalPath, QStringLiteral("Library sample \u201CBreak\u201D"));
    EXPECT_EQ(recording.frameCount, 900);
    // The files must match byte for byte, not just in their audio.
    EXPECT_EQ(readFile(QDir(sourcesFolder()).filePath(recording.fileName)),
              readFile(QDir(samplesFolder()).filePath(sample.fileName)));
    EXPECT_TRUE(store.overviewCache().contains(recording.id));

    const Sample linked = *store.sample(sample.id);
    // The link covers the whole file, frames 0 to 900, since the recording is the sample itself.
    EXPECT_EQ(linked.region, (SampleRegion{recording.id, 0, 900}));
    TestStore reloaded(root());
    EXPECT_EQ(reloaded.sources(), store.sources());
    EXPECT_EQ(reloaded.samples(), store.samples());
}

TEST_F(LinkingTest, RegionOfDeletedRecordingIsReplaced)
{
    TestStore store(root());
    Sample sample = addLibrarySample(store, QStringLiteral("Orphan"), 500);
    // The region points at a recording the library doesn't have. makeSource() must treat the
    // sample as unlinked and replace the stale 10 to 20 by the full 0 to 500.
    sample.region = SampleRegion{QUuid::createUuid(), 10, 20};
    store.setSamples({sample});

    auto made = wait(store.makeSource(sample.id));
    ASSERT_TRUE(made);
    EXPECT_NE(*made, sample.region->sourceID);
    EXPECT_EQ(store.sample(sample.id)->region, (SampleRegion{*made, 0, 500}));

    // Now linked: asking again returns the same recording and changes nothing.
    const QByteArray document = readFile(this->document());
    EXPECT_EQ(wait(store.makeSource(sample.id)), made);
    EXPECT_EQ(store.sources().size(), 1u);
    EXPECT_EQ(readFile(this->document()), document);
}

TEST_F(LinkingTest, SampleRemovedMeanwhileLeavesTheRecordingUnlinked)
{
    TestStore store(root());
    const Sample sample = addLibrarySample(store, QStringLiteral("Brief"), 400);
    auto making = store.makeSource(sample.id);
    // The sample goes before the result is collected. The recording is kept all the same, just
    // without a sample linked to it.
    store.setSamples({});
    auto made = wait(std::move(making));
    ASSERT_TRUE(made);
    EXPECT_TRUE(store.source(*made));
    EXPECT_TRUE(store.samples().empty());
}

TEST_F(LinkingTest, FailuresBecomeImportErrors)
{
    // Without a sample there is no name to quote, so the message falls back on the word "sample".
    // The second text stops after the colon and leaves the reason open.
    const struct Case
    {
        const char *what;
        bool sampleExists;
        QString expectedStart;
    } cases[] = {
        {"no such sample", false,
         QStringLiteral("Couldn't open \u201Csample\u201D as source audio: The file contains no audio.")},
        {"file missing", true, QStringLiteral("Couldn't open \u201CLost\u201D as source audio: ")},
    };
    for (const Case &c : cases) {
        // Each case has a library of its own, so errors of one don't count in the next.
        QTemporaryDir folder;
        TestStore store(folder.filePath(QStringLiteral("lib")));
        QUuid id = QUuid::createUuid();
        if (c.sampleExists) {
            // The record names a file that is never written.
            const Sample sample{.id = id, .name = QStringLiteral("Lost"), .fileName = QStringLiteral("gone.wav")};
            store.setSamples({sample});
        }
        store.openAsSource(id);
        waitForFocusOrError(store);
        EXPECT_FALSE(store.sourceFocus()) << c.what;
        ASSERT_EQ(store.importErrors().size(), 1u) << c.what;
        EXPECT_TRUE(store.importErrors()[0].startsWith(c.expectedStart)) << c.what << ": "
                                                                        << store.importErrors()[0].toStdString();
        // A failure must leave no half-made recording and no document; setSamples() above writes
        // none by itself, so one could only come from openAsSource().
        EXPECT_TRUE(store.sources().empty()) << c.what;
        EXPECT_FALSE(QFileInfo::exists(QDir(folder.filePath(QStringLiteral("lib"))).filePath("library.json")))
            << c.what;
    }
}

TEST_F(LinkingTest, RenamingAndTaggingRecordings)
{
    TestStore store(root());
    const SourceAudio a{.id = QUuid::createUuid(), .name = QStringLiteral("A"), .tags = {QStringLiteral("loop")}};
    const SourceAudio b{.id = QUuid::createUuid(), .name = QStringLiteral("B"),
                        .tags = {QStringLiteral("kick"), QStringLiteral("zed")}};
    store.setSources({a, b});
    auto tagsOf = [&](const SourceAudio &recording) { return store.source(recording.id)->tags; };
    // Pending saves are finished first, so the answer is settled. The document is removed between
    // steps, so that its presence speaks for the calls since then.
    auto written = [&] {
        store.waitForSaves();
        return QFileInfo::exists(document());
    };

    // A blank name is taken as it is, without trimming.
    store.renameSource(a.id, QStringLiteral("  "));
    EXPECT_EQ(store.source(a.id)->name, QStringLiteral("  "));
    EXPECT_TRUE(written());
    QFile::remove(document());
    store.renameSource(QUuid::createUuid(), QStringLiteral("x"));
    EXPECT_FALSE(written());

    // Nothing remains of the tag once the "#" is gone, so nothing is added or saved.
    store.addSourceTag(QStringLiteral("#"), {a.id, b.id});
    EXPECT_FALSE(written());

    // The tag is stored as "kick". `a` gets it sorted in ahead of "loop", and `b`, which has it
    // already, doesn't get it twice.
    store.addSourceTag(QStringLiteral("  #Kick "), {a.id, b.id});
    EXPECT_EQ(tagsOf(a), (std::vector<QString>{QStringLiteral("kick"), QStringLiteral("loop")}));
    EXPECT_EQ(tagsOf(b), (std::vector<QString>{QStringLiteral("kick"), QStringLiteral("zed")}));
    EXPECT_TRUE(written());

    // Removing goes by the stored form.
    store.removeSourceTag(QStringLiteral("Kick"), {a.id, b.id});
    EXPECT_EQ(tagsOf(a), (std::vector<QString>{QStringLiteral("kick"), QStringLiteral("loop")}));
    store.removeSourceTag(QStringLiteral("kick"), {a.id});
    EXPECT_EQ(tagsOf(a), (std::vector<QString>{QStringLiteral("loop")}));
    EXPECT_EQ(tagsOf(b), (std::vector<QString>{QStringLiteral("kick"), QStringLiteral("zed")}));

    // Nothing to change still saves.
    QFile::remove(document());
    store.removeSourceTag(QStringLiteral("none"), {});
    EXPECT_TRUE(written());
}

TEST_F(LinkingTest, FolderForRecording)
{
    TestStore store(root());
    const SourceAudio drums{.id = QUuid::createUuid(), .name = QStringLiteral("Drums")};
    store.setSources({drums});
    // Two near misses: one differs only in case, the other has the right name but a parent.
    const Folder lower{.id = QUuid::createUuid(), .name = QStringLiteral("drums")};
    const Folder nested{.id = QUuid::createUuid(), .name = QStringLiteral("Drums"), .parentID = lower.id};
    store.setFolders({lower, nested});

    EXPECT_FALSE(store.folderForSource(QUuid::createUuid()));
    EXPECT_FALSE(QFileInfo::exists(document()));

    // Neither the other case nor a subfolder answers: a new top-level folder.
    const auto made = store.folderForSource(drums.id);
    ASSERT_TRUE(made);
    EXPECT_NE(*made, lower.id);
    EXPECT_NE(*made, nested.id);
    ASSERT_EQ(store.folders().size(), 3u);
    EXPECT_EQ(store.folders()[2], (Folder{*made, QStringLiteral("Drums"), std::nullopt}));
    store.waitForSaves();
    EXPECT_TRUE(QFileInfo::exists(document()));

    QFile::remove(document());
    // The second call finds the folder made before; as nothing changes, the removed document must
    // not come back.
    EXPECT_EQ(store.folderForSource(drums.id), made);
    EXPECT_EQ(store.folders().size(), 3u);
    EXPECT_FALSE(QFileInfo::exists(document()));

    // Of two top-level folders named alike, the first in the library answers.
    const Folder twin{.id = QUuid::createUuid(), .name = QStringLiteral("Drums")};
    // The twin goes in front of the existing folders, so the first match is now another one than
    // before.
    std::vector<Folder> folders{twin};
    folders.insert(folders.end(), store.folders().begin(), store.folders().end());
    store.setFolders(folders);
    EXPECT_EQ(store.folderForSource(drums.id), twin.id);
}
