/*
 * Checks how the store cuts a sample file out of a recording, re-cuts it to another range and
 * cleans up afterwards. A typical test imports a recording, takes createSample() or updateRegion()
 * to its result through wait(), and then compares the store's records, the document on disk and
 * the files in the samples and temporary folders. Some tests upset the save or the sample while a
 * re-cut is under way, to show that a file goes only once no saved document and no other record
 * needs it.
 */
#include "sourcetesting.h"

#include "audio/temporaryfolder.h"
#include "common/uuidtext.h"
#include "library/documentsaver.h"
#include "support/consolecapture.h"

#include <QThread>

#include <atomic>
#include <csignal>

#include <sys/resource.h>

using namespace tarnwick;
using namespace tarnwick::testing::sources;
using tarnwick::audio::AudioAnalyzerError;
using tarnwick::testing::ConsoleCapture;
using tarnwick::testing::readAudio;

namespace {

class CuttingTest : public SourcesTest
{
protected:
    // The frames [start, end) of the recording's file, interleaved.
    std::vector<float> framesOf(const SourceAudio &recording, qint64 start, qint64 end)
    {
        // readAudio() fills in the channel count, which turns frame numbers into positions in the
        // interleaved data: in stereo, frames 1000 to 1500 are the floats from 2000 up to 3000.
        int channels = 0;
        const auto all = readAudio(QDir(sourcesFolder()).filePath(recording.fileName), &channels);
        return {all.begin() + start * channels, all.begin() + end * channels};
    }
    std::vector<float> audioOf(const Sample &sample)
    {
        return readAudio(QDir(samplesFolder()).filePath(sample.fileName));
    }
};

} // namespace

TEST_F(CuttingTest, CreateSampleFromRange)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Jam.wav"), 4000);
    const QUuid nowhere = QUuid::createUuid(); // a folder id that names no folder is kept

    // The range is half-open, so 1000 to 1500 gives 500 frames. Each tag is trimmed, loses its "#"
    // and is put in lower case; the blank one is dropped and the rest are sorted, but repeats
    // stay, so " Kick" and "#kick" give "kick" twice.
    auto made = wait(store.createSample(recording.id, 1000, 1500, QStringLiteral("Hit 1"), nowhere,
                                        {QStringLiteral(" Kick"), QStringLiteral("#kick"), QStringLiteral("  "),
                                         QStringLiteral("Bass")}));
    // The streamed message is built only when the assertion fails, so error() isn't asked of a
    // result that holds a sample.
    ASSERT_TRUE(made) << errorMessage(made.error()).toStdString();
    const Sample &sample = *made;
    EXPECT_EQ(sample.name, QStringLiteral("Hit 1"));
    EXPECT_EQ(sample.fileName, common::uuidString(sample.id) + QStringLiteral(".wav"));
    EXPECT_EQ(sample.region, (SampleRegion{recording.id, 1000, 1500}));
    EXPECT_EQ(sample.folderID, nowhere);
    EXPECT_EQ(sample.tags, (std::vector<QString>{QStringLiteral("bass"), QStringLiteral("kick"), QStringLiteral("kick")}));
    EXPECT_EQ(sample.frameCount, 500);
    EXPECT_EQ(sample.channels, 2);
    EXPECT_EQ(sample.sampleRate, 48000);
    EXPECT_EQ(audioOf(sample), framesOf(recording, 1000, 1500));

    ASSERT_EQ(store.samples().size(), 1u);
    EXPECT_EQ(store.samples()[0], sample);
    EXPECT_TRUE(temporaryEntries().isEmpty());
    TestStore reloaded(root());
    EXPECT_EQ(reloaded.samples(), store.samples());
}

TEST_F(CuttingTest, CreateSampleFailures)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Jam.wav"), 1000);
    // Taken after the import, so a later write that changes the document shows up. The local hides
    // the method of the same name, hence this->.
    const QByteArray document = readFile(this->document());

    // The last range starts at 1000 in a recording of 1000 frames, whose last frame is 999, so
    // nothing is left of it. All three cases end in the same emptyFile error, the missing
    // recording too.
    const struct Case
    {
        const char *what;
        QUuid source;
        qint64 start;
        qint64 end;
    } cases[] = {
        {"no such recording", QUuid::createUuid(), 0, 100},
        {"empty range", recording.id, 500, 500},
        {"range beyond the end", recording.id, 1000, 2000},
    };
    for (const Case &c : cases) {
        auto made = wait(store.createSample(c.source, c.start, c.end, QStringLiteral("x"), std::nullopt, {}));
        ASSERT_FALSE(made) << c.what;
        EXPECT_EQ(made.error(), ImportError(AudioAnalyzerError::emptyFile)) << c.what;
        EXPECT_EQ(errorMessage(made.error()), QStringLiteral("The file contains no audio.")) << c.what;
    }
    EXPECT_TRUE(store.samples().empty());
    EXPECT_EQ(readFile(this->document()), document);
    EXPECT_TRUE(entries(samplesFolder()).isEmpty());
    EXPECT_TRUE(temporaryEntries().isEmpty());
}

// A re-cut replaces what follows from the audio, namely file name, frame count, duration and
// region, and keeps id, name, date, folder and tags. The new file gets a new name, so the old one
// can stay until a document naming the new one is saved.
TEST_F(CuttingTest, RecutKeepsTheSampleAndSwapsItsFile)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Jam.wav"), 4000);
    const QUuid folder = QUuid::createUuid();
    const Sample before =
        *wait(store.createSample(recording.id, 0, 300, QStringLiteral("Hit"), folder, {QStringLiteral("kick")}));

    ASSERT_TRUE(wait(store.updateRegion(before.id, 2000, 3000)));
    const Sample after = *store.sample(before.id);
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.name, before.name);
    EXPECT_EQ(after.dateAdded, before.dateAdded);
    EXPECT_EQ(after.folderID, folder);
    EXPECT_EQ(after.tags, before.tags);
    EXPECT_NE(after.fileName, before.fileName);
    EXPECT_TRUE(after.fileName.endsWith(QStringLiteral(".wav")));
    EXPECT_EQ(after.frameCount, 1000);
    EXPECT_DOUBLE_EQ(after.duration, 1000.0 / 48000.0);
    EXPECT_EQ(after.region, (SampleRegion{recording.id, 2000, 3000}));
    EXPECT_EQ(audioOf(after), framesOf(recording, 2000, 3000));

    // Only the new file is left, and the document names it.
    EXPECT_EQ(entries(samplesFolder()), QStringList{after.fileName});
    EXPECT_TRUE(temporaryEntries().isEmpty());
    TestStore reloaded(root());
    EXPECT_EQ(reloaded.sample(before.id), after);
}

TEST_F(CuttingTest, RecutWithNothingToCutIsQuiet)
{
    TestStore store(root());
    const Sample plain = addLibrarySample(store, QStringLiteral("Plain"), 100);
    Sample orphan = addLibrarySample(store, QStringLiteral("Orphan"), 100);
    orphan.region = SampleRegion{QUuid::createUuid(), 0, 100};
    store.setSamples({plain, orphan});
    ASSERT_TRUE(store.save());
    const QByteArray document = readFile(this->document());
    const QStringList files = entries(samplesFolder());

    // One sample without a region, one whose recording isn't in the library and one id that names
    // no sample: each counts as success and must leave records, document and files alone.
    for (const QUuid &id : {plain.id, orphan.id, QUuid::createUuid()})
        EXPECT_TRUE(wait(store.updateRegion(id, 0, 500)));
    EXPECT_EQ(store.samples(), (std::vector<Sample>{plain, orphan}));
    EXPECT_EQ(readFile(this->document()), document);
    EXPECT_EQ(entries(samplesFolder()), files);
    EXPECT_TRUE(temporaryEntries().isEmpty());
}

TEST_F(CuttingTest, RecutFailureChangesNothing)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Jam.wav"), 1000);
    const Sample sample = *wait(store.createSample(recording.id, 0, 100, QStringLiteral("Hit"), std::nullopt, {}));
    const QByteArray document = readFile(this->document());

    // An empty range at the very end of the recording yields no frames, so the re-cut fails, and
    // the old record, file and document must all stay.
    auto result = wait(store.updateRegion(sample.id, 1000, 1000));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), ImportError(AudioAnalyzerError::emptyFile));
    EXPECT_EQ(store.sample(sample.id), sample);
    EXPECT_EQ(readFile(this->document()), document);
    EXPECT_EQ(entries(samplesFolder()), QStringList{sample.fileName});
    EXPECT_TRUE(temporaryEntries().isEmpty());
}

TEST_F(CuttingTest, RecutOfSampleDeletedMeanwhileLeavesNoStrayFile)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Jam.wav"), 3000);
    const Sample sample = *wait(store.createSample(recording.id, 0, 100, QStringLiteral("Hit"), std::nullopt, {}));

    // The re-cut waits for its render; meanwhile the sample goes.
    auto recut = store.updateRegion(sample.id, 500, 2500);
    store.remove({sample.id});
    // The document is read only after the removal is on disk; otherwise that save, and not the
    // re-cut, could account for a difference at the end.
    store.waitForSaves();
    const QByteArray document = readFile(this->document());
    // The re-cut still reports success although there is no sample left to give the new file to.
    EXPECT_TRUE(wait(std::move(recut)));

    EXPECT_TRUE(store.samples().empty());
    EXPECT_TRUE(entries(samplesFolder()).isEmpty());
    EXPECT_TRUE(temporaryEntries().isEmpty());
    EXPECT_EQ(readFile(this->document()), document);
}

TEST_F(CuttingTest, RecutWhoseSaveFailsPutsTheOldFileBack)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Jam.wav"), 3000);
    const Sample sample = *wait(store.createSample(recording.id, 0, 100, QStringLiteral("Hit"), std::nullopt, {}));
    store.waitForSaves();
    const QByteArray document = readFile(this->document());

    // A folder where "library.json" should be makes every save fail.
    auto recut = store.updateRegion(sample.id, 500, 2500);
    // The file must go before a folder can take its path. Both happen before the re-cut is waited
    // for, so its save meets the folder.
    ASSERT_TRUE(QFile::remove(this->document()));
    ASSERT_TRUE(QDir().mkpath(this->document()));
    auto result = wait(std::move(recut));

    ASSERT_FALSE(result);
    EXPECT_TRUE(errorMessage(result.error()).startsWith(QStringLiteral("Couldn't save library: ")))
        << errorMessage(result.error()).toStdString();
    // The record is back at its old region and file name, although the new file is still in the
    // folder.
    EXPECT_EQ(store.sample(sample.id), sample);
    // The new file waits for a save that no longer names it to be on disk.
    EXPECT_EQ(entries(samplesFolder()).size(), 2);
    EXPECT_TRUE(entries(samplesFolder()).contains(sample.fileName));
    EXPECT_EQ(audioOf(sample), framesOf(recording, 0, 100));
    EXPECT_TRUE(temporaryEntries().isEmpty());

    // Saving works again: the document still names the old file, and the
    // first save that is on disk takes the new one.
    ASSERT_TRUE(QDir(this->document()).removeRecursively());
    ASSERT_TRUE(writeFile(this->document(), document));
    {
        TestStore reloaded(root());
        EXPECT_EQ(reloaded.sample(sample.id), sample);
    }
    ASSERT_TRUE(store.save());
    EXPECT_EQ(entries(samplesFolder()), QStringList{sample.fileName});
}

TEST_F(CuttingTest, ARecutWhoseSaveFailsKeepsItsFileWhileASavedDocumentNamesIt)
{
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Jam.wav"), 3000);
    const Sample sample = *wait(store.createSample(recording.id, 0, 100, QStringLiteral("Hit"), std::nullopt, {}));
    store.waitForSaves();

    // Files may grow to no size while `full`, as on a full disk (root too).
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit unlimited{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    // Only the soft limit is lowered: a process without privileges can lower its hard limit but
    // not raise it again. The captured copy holds the original values, so diskFull(false) restores
    // them.
    const auto diskFull = [unlimited](bool full) {
        rlimit limit = unlimited;
        if (full)
            limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    };
    // The re-cut's save fails; an edit made while it was written is saved
    // right after it, naming the new file; the save that gives the sample
    // its old file back fails too.
    std::atomic<int> writes{0};
    // The hook holds a save while the test's thread goes on and edits, so the two talk through
    // atomics.
    std::atomic<bool> firstHeld{false};
    std::atomic<bool> release{false};
    // Writes are numbered as they come: 1 is the re-cut's save, 2 the rename's, 3 the one that
    // puts the old file back. The first is held until `release`, so the rename surely falls within
    // it. The limit is set anew for each write, so 1 and 3 fail while 2, between them, can
    // succeed.
    library::DocumentSaver::setWriteHook([&] {
        const int n = ++writes;
        if (n == 1) {
            firstHeld = true;
            while (!release.load())
                QThread::msleep(1);
        }
        diskFull(n == 1 || n == 3);
    });
    auto recut = store.updateRegion(sample.id, 500, 2500);
    // Events are processed while waiting, so that a re-cut that goes on through the event loop can
    // reach its save.
    while (!firstHeld.load())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    store.rename(sample.id, QStringLiteral("Renamed"));
    release = true;
    ConsoleCapture console;
    auto result = wait(std::move(recut));
    // The limit may be lifted only after the last save has run, or the third write could succeed.
    // Hook, limit and signal handler are process-wide and the hook refers to locals, so all are
    // reset before the assertions below, which can leave the test early.
    store.waitForSaves();
    diskFull(false);
    library::DocumentSaver::setWriteHook({});
    std::signal(SIGXFSZ, previousHandler);
    ASSERT_FALSE(result);
    // With fewer than three writes the planned failures didn't all happen, and the checks below
    // would prove little.
    ASSERT_GE(writes.load(), 3);

    // Every file the document on disk names is there.
    const auto namedOnDisk = [&] {
        const QByteArray bytes = readFile(document());
        const auto saved = library::decodeLibraryDocument(std::string_view(bytes.constData(), size_t(bytes.size())));
        QStringList names;
        for (const Sample &s : saved->samples)
            names << s.fileName;
        return names;
    };
    for (const QString &name : namedOnDisk())
        EXPECT_TRUE(entries(samplesFolder()).contains(name)) << name.toStdString();

    // A later save that succeeds names the old file again and takes the new one.
    ASSERT_TRUE(store.save());
    EXPECT_EQ(namedOnDisk(), QStringList{sample.fileName});
    EXPECT_EQ(entries(samplesFolder()), QStringList{sample.fileName});
    // The rollback takes back the cut alone; the name given meanwhile stays.
    EXPECT_EQ(store.sample(sample.id)->name, QStringLiteral("Renamed"));
}

TEST_F(CuttingTest, RemoveTemporaryFolderOnlyTakesOurFolders)
{
    const QString ours = *audio::makeTemporaryFolder(QStringLiteral("region-"));
    const QString rex = *audio::makeTemporaryFolder(QStringLiteral("rex-"));
    const QString other = *audio::makeTemporaryFolder(QStringLiteral("export-"));
    const QString library = QDir(root()).filePath(QStringLiteral("Samples"));
    ASSERT_TRUE(QDir().mkpath(library));
    // It bears the right prefix but lies inside another temporary folder, not directly in the
    // temporary directory.
    const QString nested = QDir(ours).filePath(QStringLiteral("region-") + common::newUuidString());
    ASSERT_TRUE(QDir().mkpath(nested));
    for (const QString &folder : {ours, rex, other, library, nested})
        ASSERT_TRUE(writeFile(QDir(folder).filePath(QStringLiteral("a.wav")), "x"));

    // Neither the library, nor a folder of another kind, nor one deeper down.
    LibraryStore::removeTemporaryFolder(QDir(library).filePath(QStringLiteral("a.wav")));
    LibraryStore::removeTemporaryFolder(QDir(other).filePath(QStringLiteral("a.wav")));
    LibraryStore::removeTemporaryFolder(QDir(nested).filePath(QStringLiteral("a.wav")));
    // The folder of this path is the temporary directory itself, which must not be removed.
    LibraryStore::removeTemporaryFolder(tempPath() + QStringLiteral("/a.wav"));
    for (const QString &folder : {ours, rex, other, library, nested})
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("a.wav")))) << folder.toStdString();

    // These removals come last because `nested` lies inside `ours` and goes with it.
    LibraryStore::removeTemporaryFolder(QDir(ours).filePath(QStringLiteral("a.wav")));
    LibraryStore::removeTemporaryFolder(QDir(rex).filePath(QStringLiteral("a.wav")));
    EXPECT_FALSE(QFileInfo::exists(ours));
    EXPECT_FALSE(QFileInfo::exists(rex));
    EXPECT_TRUE(QFileInfo::exists(other));
}

TEST_F(CuttingTest, RecutKeepsAFileAnotherSampleStillNames)
{
    // Only a hand-edited or merged document lets two records share a file.
    TestStore store(root());
    const SourceAudio recording = importRecording(store, QStringLiteral("Jam.wav"), 4000);
    const Sample cut = *wait(store.createSample(recording.id, 0, 300, QStringLiteral("Hit"), std::nullopt, {}));
    // The copy keeps the file name and region under an id of its own, so two records name one
    // file.
    Sample twin = cut;
    twin.id = QUuid::createUuid();
    twin.name = QStringLiteral("Twin");
    store.setSamples({cut, twin});
    ASSERT_TRUE(store.save());

    ASSERT_TRUE(wait(store.updateRegion(cut.id, 1000, 2000)));
    const Sample after = *store.sample(cut.id);
    EXPECT_NE(after.fileName, cut.fileName);
    QStringList expected{after.fileName, cut.fileName};
    expected.sort();
    EXPECT_EQ(entries(samplesFolder()), expected);
    EXPECT_EQ(audioOf(*store.sample(twin.id)), framesOf(recording, 0, 300));
}
