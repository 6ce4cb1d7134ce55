#include "libopsfixture.h"

#include "audio/rex/rexlibrary.h"
#include "audio/temporaryfolder.h"
#include "common/referencedate.h"
#include "library/tags.h"
#include "ncw/ncwbuilder.h"
#include "rexfixtures.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tarnwick;
using namespace tarnwick::library;
using namespace tarnwick::testing;

namespace {

// A temporary directory of this process alone, so that a decoder's folder
// left behind shows; and the REX stand-in in a resource folder of our own.
class ImportEnvironment : public ::testing::Environment
{
public:
    // Runs once, before the first test. The first folder is made before TMPDIR points at it, and
    // the folders made afterwards, the REX one and each fixture's own, then land inside it.
    void SetUp() override
    {
        m_temp = std::make_unique<QTemporaryDir>();
        m_previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_temp->path().toLocal8Bit());
        m_resources = std::make_unique<QTemporaryDir>();
        // The bundle goes in a "REX" subfolder, while the loader is given the folder above it.
        rex::makeBundle(m_resources->filePath(QStringLiteral("REX")), rex::kBundle, rex::StandIn::full,
                        QStringLiteral("1.8.1"));
        audio::REXLoader::setResourceFolderForTesting(m_resources->path());
    }
    void TearDown() override
    {
        // qgetenv() gives an empty array for an unset variable as well as for an empty one, so
        // either way the variable ends up unset. Folders are deleted after that, the inner one
        // before the one that holds it.
        m_previousTemp.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", m_previousTemp);
        m_resources.reset();
        m_temp.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QTemporaryDir> m_resources;
    QByteArray m_previousTemp;
};

// Registered while globals are initialised, so it is in place before the tests run. GoogleTest
// takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] auto *const environment = ::testing::AddGlobalTestEnvironment(new ImportEnvironment);

// Decoders' folders still in the temporary directory.
QStringList decoderLeftovers()
{
    // QDir::tempPath() follows TMPDIR, so this looks only in the process's own folder and other
    // programs' "ncw-" or "rex-" folders can't upset the result.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("ncw-*"), QStringLiteral("rex-*")}, QDir::Dirs);
}

// Writes a 16-bit stereo NCW file and returns its path, so that a call can stand directly in a
// list of inputs. It makes no folder itself; the tests call it after audio() has made "in".
QString ncwFile(const QString &path, quint32 frames)
{
    const auto built = ncw::build(ncw::makeFile({.channels = 2, .bits = 16, .frames = frames, .widths = {0, 9}}));
    writeFile(path, built.bytes);
    return path;
}

class ImportTest : public LibOpsTest
{
protected:
    // A failed assertion here keeps the test body from running, so a missing REX decoder shows as
    // one clear failure instead of as odd import errors.
    void SetUp() override { ASSERT_TRUE(audio::REXDecoder::isAvailable()); }

    // The sample's copy: named by its id, the same bytes as `original`.
    void expectCopyOf(const Sample &sample, const QString &original, const QString &extension)
    {
        EXPECT_EQ(sample.fileName, sample.id.toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('.') + extension);
        const QString copy = QDir(samplesFolder()).filePath(sample.fileName);
        // An empty `original` skips the byte comparison. Decoded formats need this: their copy is
        // a new WAV whose bytes differ from the NCW or REX input.
        if (!original.isEmpty()) {
            EXPECT_EQ(readFile(copy), readFile(original));
        }
        EXPECT_EQ(sample.fileSize, QFileInfo(copy).size());
    }
};

} // namespace

TEST_F(ImportTest, BatchOfGoodAndBadFiles)
{
    TestStore store(root());
    const QUuid folder = QUuid::createUuid();
    // Good files stand at 0, 3, 5 and 7, bad ones at 1, 2, 4 and 6, so a failure must neither stop
    // the batch nor disturb the order. A braced list is evaluated from left to right, so audio()
    // has made the input folder before ncwFile() writes into it.
    const QStringList files = {
        audio(QStringLiteral("Kick_01.WAV"), 441),
        audio(QStringLiteral("empty.wav"), 0),
        textFile(QStringLiteral("notes.txt"), "not audio at all\n"),
        audio(QStringLiteral("noext"), 200, 2, 48000),
        input(QStringLiteral("missing.wav")),
        audio(QStringLiteral("Snare – “808” #1 (cöpy).a.b.aiff"), 300, 1, 22050, 0x020000 | 0x0002),
        textFile(QStringLiteral("broken.ncw"), "NCW? no."),
        ncwFile(input(QStringLiteral("Pad.ncw")), 700),
    };

    QSignalSpy importing(&store, &LibraryStore::isImportingChanged);
    // One entry per samplesChanged(), telling whether the document existed at that moment. Four
    // false entries later prove four separate announcements, all before the first save.
    std::vector<bool> savedWhenAppended;
    QObject::connect(&store, &LibraryStore::samplesChanged,
                     [&] { savedWhenAppended.push_back(QFileInfo::exists(document())); });
    // Overwritten at each signal, so it keeps what the disk held at the last one. savedSamples()
    // opens a fresh store, so a true value means that the document with all four samples was
    // already written.
    bool savedBeforeErrors = false;
    QObject::connect(&store, &LibraryStore::importErrorsChanged,
                     [&] { savedBeforeErrors = savedSamples().size() == 4; });

    // Lower bound for the date the import stamps on its samples; a second reading after the import
    // gives the upper bound.
    const double before = common::referenceNow();
    wait(store.importFiles({files.begin(), files.end()}, folder, {QStringLiteral("drums")}));

    // The good files became samples, in order.
    ASSERT_EQ(store.samples().size(), 4u);
    const Sample &kick = store.samples()[0];
    EXPECT_EQ(kick.name, QStringLiteral("Kick_01"));
    // "drums" was handed in and "kick" comes from the name "Kick_01"; the result is sorted.
    EXPECT_EQ(kick.tags, (std::vector<QString>{QStringLiteral("drums"), QStringLiteral("kick")}));
    EXPECT_EQ(kick.folderID, folder);
    EXPECT_EQ(kick.frameCount, 441);
    EXPECT_EQ(kick.channels, 1);
    EXPECT_EQ(kick.sampleRate, 44100);
    // 441 frames at 44100 per second make 0.01 seconds.
    EXPECT_DOUBLE_EQ(kick.duration, 0.01);
    EXPECT_EQ(kick.peaks.size(), 160u);
    EXPECT_FALSE(kick.region);
    EXPECT_GE(kick.dateAdded, before);
    EXPECT_LE(kick.dateAdded, common::referenceNow());
    // The copy's extension is lower case although the input was named "Kick_01.WAV".
    expectCopyOf(kick, files[0], QStringLiteral("wav"));

    const Sample &noext = store.samples()[1];
    EXPECT_EQ(noext.name, QStringLiteral("noext"));
    // This name suggests no tag, so only the one handed in is left.
    EXPECT_EQ(noext.tags, std::vector<QString>{QStringLiteral("drums")});
    EXPECT_EQ(noext.channels, 2);
    EXPECT_EQ(noext.sampleRate, 48000);
    // An input without an extension still gets one for its copy, here "wav", while the bytes stay
    // the same.
    expectCopyOf(noext, files[3], QStringLiteral("wav"));

    const Sample &odd = store.samples()[2];
    // Only the last suffix is cut from the name: ".a.b" stays and ".aiff" goes.
    EXPECT_EQ(odd.name, QStringLiteral("Snare – “808” #1 (cöpy).a.b"));
    EXPECT_EQ(odd.tags, (std::vector<QString>{QStringLiteral("drums"), QStringLiteral("snare")}));
    expectCopyOf(odd, files[5], QStringLiteral("aiff"));

    const Sample &pad = store.samples()[3];
    EXPECT_EQ(pad.name, QStringLiteral("Pad"));
    EXPECT_EQ(pad.tags, (std::vector<QString>{QStringLiteral("drums"), QStringLiteral("pad")}));
    EXPECT_EQ(pad.frameCount, 700);
    expectCopyOf(pad, {}, QStringLiteral("wav"));

    // One line per bad file, in order, after the single save at the end.
    const auto &errors = store.importErrors();
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0], QStringLiteral("empty.wav: The file contains no audio."));
    // Only the file name in front is compared, because the rest of the message isn't fixed by this
    // test.
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("notes.txt: "))) << errors[1].toStdString();
    EXPECT_TRUE(errors[2].startsWith(QStringLiteral("missing.wav: "))) << errors[2].toStdString();
    EXPECT_EQ(errors[3], QStringLiteral("broken.ncw: Not a readable NCW file (it may be encrypted)."));
    EXPECT_EQ(savedWhenAppended, std::vector<bool>(4, false));
    EXPECT_TRUE(savedBeforeErrors);
    EXPECT_EQ(savedSamples(), store.samples());

    // Nothing half-made stays behind.
    QSet<QString> copies;
    for (const Sample &s : store.samples())
        copies.insert(s.fileName);
    // Comparing sets catches both a copy missing for a sample and a stray file that no sample
    // names.
    EXPECT_EQ(entriesOf(samplesFolder()), copies);
    EXPECT_EQ(decoderLeftovers(), QStringList{});
    // Importing copies, so the user's file must still be where it was.
    EXPECT_TRUE(QFileInfo::exists(files[0]));

    // One signal for the start and one for the end, however many files the batch has.
    ASSERT_EQ(importing.size(), 2);
    EXPECT_FALSE(store.isImporting());
}

// An empty list returns before any state changes: no signals, and not even the library folder is
// made.
TEST_F(ImportTest, EmptyListChangesNothing)
{
    TestStore store(root());
    QSignalSpy importing(&store, &LibraryStore::isImportingChanged);
    wait(store.importFiles({}));
    EXPECT_EQ(importing.size(), 0);
    EXPECT_FALSE(QFileInfo::exists(root()));
}

// A batch without a single good file still ends in a save, so the document appears although there
// are no samples to put in it.
TEST_F(ImportTest, BatchWhereEveryFileFailsStillSaves)
{
    TestStore store(root());
    wait(store.importFiles({audio(QStringLiteral("a.wav"), 0), input(QStringLiteral("gone.flac"))}));
    EXPECT_TRUE(store.samples().empty());
    EXPECT_EQ(store.importErrors().size(), 2u);
    EXPECT_TRUE(QFileInfo::exists(document()));
    EXPECT_EQ(entriesOf(samplesFolder()), QSet<QString>{});
}

// Files aren't matched against earlier ones. Each pass gets a new id, and since the copy is named
// by its id the two can't collide.
TEST_F(ImportTest, SameFileTwiceGivesTwoCopies)
{
    TestStore store(root());
    const QString file = audio(QStringLiteral("Loop 1.wav"));
    wait(store.importFiles({file, file}));
    ASSERT_EQ(store.samples().size(), 2u);
    EXPECT_NE(store.samples()[0].id, store.samples()[1].id);
    EXPECT_NE(store.samples()[0].fileName, store.samples()[1].fileName);
    EXPECT_EQ(entriesOf(samplesFolder()).size(), 2);
}

TEST_F(ImportTest, REXLoopsImportTheirWholeLoop)
{
    TestStore store(root());
    // rex::writeLoop() is the first to write here, with no audio() call before it to make the
    // input folder.
    QDir().mkpath(input({}));
    const QString loop = rex::writeLoop(input(QStringLiteral("Loop.RX2")), standin::LoopShape{.sliceFrames = {100, 200}});
    standin::LoopShape refused;
    refused.failures = {{"create", -3}};
    const QString bad = rex::writeLoop(input(QStringLiteral("Bad.rex")), refused);

    wait(store.importFiles({loop, bad}));

    ASSERT_EQ(store.samples().size(), 1u);
    const Sample &sample = store.samples()[0];
    EXPECT_EQ(sample.name, QStringLiteral("Loop"));
    EXPECT_EQ(sample.tags, std::vector<QString>{QStringLiteral("loop")});
    EXPECT_EQ(sample.channels, 2);
    // Two bars of 4/4 at 120 BPM.
    EXPECT_EQ(sample.frameCount, 4 * 44100);
    expectCopyOf(sample, {}, QStringLiteral("wav"));
    ASSERT_EQ(store.importErrors().size(), 1u);
    EXPECT_TRUE(store.importErrors()[0].startsWith(QStringLiteral("Bad.rex: The REX")));
    EXPECT_EQ(entriesOf(samplesFolder()), QSet<QString>{sample.fileName});
    EXPECT_EQ(decoderLeftovers(), QStringList{});
}

TEST_F(ImportTest, UncreatableSamplesFolderEndsTheBatch)
{
    // The library folder is a file, so nothing can be made inside it.
    ASSERT_TRUE(writeFile(root(), "in the way"));
    TestStore store(root());
    QSignalSpy importing(&store, &LibraryStore::isImportingChanged);
    wait(store.importFiles({audio(QStringLiteral("a.wav"))}));
    // The message names the folder's problem and not "a.wav", as it concerns the batch and not one
    // file.
    ASSERT_EQ(store.importErrors().size(), 1u);
    EXPECT_TRUE(store.importErrors()[0].startsWith(QStringLiteral("Couldn't create the library folder: ")));
    EXPECT_TRUE(store.samples().empty());
    // The importing state must be left again on this early exit too, or the store would seem busy
    // for good.
    EXPECT_EQ(importing.size(), 2);
    EXPECT_EQ(readFile(root()), QByteArray("in the way"));
}

TEST_F(ImportTest, LoadErrorImportsNothing)
{
    // A document that can't be read is never saved, so a copy made now could
    // never be named by it and would stay behind.
    QDir().mkpath(root());
    ASSERT_TRUE(writeFile(document(), "{ damaged"));
    TestStore store(root());
    ASSERT_TRUE(store.loadError());
    // Three ways in, importFiles(), addRecording() and importSources(), must all refuse with this
    // same text.
    const QString refusal = QStringLiteral(
        "Nothing was imported: the library file couldn't be read, so nothing is added to the library until this "
        "is fixed.");

    wait(store.importFiles({audio(QStringLiteral("hat.wav")), audio(QStringLiteral("kick.wav"))}));
    EXPECT_EQ(store.importErrors(), std::vector<QString>{refusal});
    EXPECT_FALSE(store.isImporting());

    // A recording reports its refusal in the returned value, while the batch calls put theirs in
    // importErrors().
    auto added = wait(store.addRecording(audio(QStringLiteral("take.wav")), QStringLiteral("Take"), {}, {}));
    ASSERT_FALSE(added);
    EXPECT_EQ(errorMessage(added.error()), refusal);

    // Cleared first, or the message left by importFiles() could make the next check pass.
    store.setImportErrors({});
    wait(store.importSources({audio(QStringLiteral("long.wav"))}));
    EXPECT_EQ(store.importErrors(), std::vector<QString>{refusal});

    EXPECT_TRUE(store.samples().empty());
    EXPECT_TRUE(store.sources().empty());
    // Not even an empty "Samples" folder may have been made next to the document.
    EXPECT_EQ(entriesOf(root()), QSet<QString>{QStringLiteral("library.json")});
    EXPECT_EQ(readFile(document()), QByteArray("{ damaged"));
}

TEST_F(ImportTest, AddRecording)
{
    TestStore store(root());
    const QUuid folder = QUuid::createUuid();
    const QString take = audio(QStringLiteral("capture-take.wav"), 500);

    // The three tags end as two: " Backup " becomes "backup", "#" normalises to nothing and is
    // dropped, and the last is kept as it is.
    auto added = wait(store.addRecording(take, QStringLiteral("Slot 07"), folder,
                                        {QStringLiteral(" Backup "), QStringLiteral("#"), QStringLiteral("backup")}));
    ASSERT_TRUE(added) << errorMessage(added.error()).toStdString();
    EXPECT_EQ(added->name, QStringLiteral("Slot 07"));
    EXPECT_EQ(added->folderID, folder);
    // Tags handed in are normalised and sorted, never merged: a repeat stays.
    EXPECT_EQ(added->tags, (std::vector<QString>{QStringLiteral("backup"), QStringLiteral("backup")}));
    EXPECT_EQ(store.samples(), std::vector<Sample>{*added});
    EXPECT_EQ(savedSamples(), store.samples());
    EXPECT_TRUE(QFileInfo::exists(take));
    expectCopyOf(*added, take, QStringLiteral("wav"));
    EXPECT_TRUE(store.importErrors().empty());

    // A failure leaves the library as it was.
    const QByteArray saved = readFile(document());
    auto failed = wait(store.addRecording(audio(QStringLiteral("silent.wav"), 0), QStringLiteral("x"), {}, {}));
    ASSERT_FALSE(failed);
    // The error is compared as a value here, not as text, so the cause must reach the caller with
    // its type intact.
    EXPECT_EQ(failed.error(), ImportError(audio::AudioAnalyzerError::emptyFile));
    EXPECT_EQ(store.samples().size(), 1u);
    EXPECT_EQ(entriesOf(samplesFolder()), QSet<QString>{added->fileName});
    // The same bytes on disk show that the failed call left the document alone.
    EXPECT_EQ(readFile(document()), saved);
}

// A file that plays as it is comes back under its own path with no folder. One that needs decoding
// comes back inside a new temporary folder, which the caller has to remove after use.
TEST_F(ImportTest, PlayableFile)
{
    TestStore store(root());
    const QString wav = audio(QStringLiteral("plain.WAV"));
    auto plain = wait(store.playableFile(wav));
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, (PlayableFile{wav, std::nullopt}));

    auto decoded = wait(store.playableFile(ncwFile(input(QStringLiteral("Keys.NCW")), 100)));
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(decoded->temporaryFolder);
    EXPECT_EQ(QFileInfo(decoded->path).absolutePath(), *decoded->temporaryFolder);
    EXPECT_TRUE(QFileInfo(*decoded->temporaryFolder).fileName().startsWith(QStringLiteral("ncw-")));
    EXPECT_TRUE(audio::removeTemporaryFolder(*decoded->temporaryFolder));
    EXPECT_EQ(decoderLeftovers(), QStringList{});
}

// Two imports at once: the store is importing from the first one's start to
// the last one's end, whichever ends first, and says so once each way.
TEST_F(ImportTest, TwoImportsAtOnceCountUntilTheLastEnds)
{
    TestStore store(root());
    std::vector<QString> many;
    // Twelve files against one, so that the second import can finish while the first still has
    // work left.
    for (int i = 0; i < 12; ++i)
        many.push_back(audio(QStringLiteral("Many %1.wav").arg(i), 2000));
    const std::vector<QString> one{audio(QStringLiteral("One.wav"))};

    QSignalSpy importing(&store, &LibraryStore::isImportingChanged);
    bool manyDone = false;
    bool oneDone = false;
    QCoro::connect(store.importFiles(many), &store, [&] { manyDone = true; });
    QCoro::connect(store.importFiles(one), &store, [&] { oneDone = true; });
    // The wait runs the event loop, which lets both imports move on. Seeing the short one end
    // first proves that they interleave and don't queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return oneDone; }, 20000));
    EXPECT_FALSE(manyDone);
    EXPECT_TRUE(store.isImporting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return manyDone; }, 20000));
    finishSaves();
    EXPECT_FALSE(store.isImporting());
    // Two signals and not four: the second start and the first end leave the state as it was.
    EXPECT_EQ(importing.size(), 2);
    EXPECT_EQ(store.samples().size(), many.size() + one.size());
}
