// Bringing in an earlier library: the copy, its refusals, and that neither the
// earlier folder nor a refused library is changed.

#include "library/librarystore.h"
#include "library/previouslibrary.h"

#include "support/samplerecord.h"
#include "support/printers.h"
#include "support/storetesting.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick::library;
using tarnwick::testing::TestStore;

namespace {

// Creates missing parent folders and replaces an existing file. The ASSERTs need a void function
// and leave only this helper; the calling test goes on, with the failure recorded.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Gives empty bytes when the file can't be opened, so a missing file and an empty one look alike.
// Tests that need a file to be gone ask QFileInfo::exists() instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Every file below `folder` with its bytes, and every folder as an entry of
// its own, by relative path.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    // Hidden and system entries are included, so a working folder left behind under a dotted name
    // shows up as a difference.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Folders get a marker in place of bytes, so an empty folder that appears or vanishes
        // changes the snapshot too. Relative paths keep the keys independent of where the library
        // lies.
        entries.insert(base.relativeFilePath(info.filePath()), info.isDir() ? QByteArray("<folder>") : readFile(info.filePath()));
    }
    return entries;
}

// Takes the shared test record and sets the file name, the part the import checks and the copied
// audio has to match.
Sample sampleRecord(const QString &name, const QString &fileName)
{
    Sample s = tarnwick::testing::sampleRecord(name);
    s.fileName = fileName;
    s.fileSize = 10;
    return s;
}

// The numbers agree with each other: 2 s at 48000 frames per second makes 96000 frames. Each call
// makes a new id, so two records are never equal by accident.
SourceAudio sourceRecord(const QString &name, const QString &fileName)
{
    return SourceAudio{.id = QUuid::createUuid(), .name = name, .fileName = fileName, .originalPath = QStringLiteral("/x"),
                       .duration = 2, .sampleRate = 48000, .channels = 2, .frameCount = 96000, .fileSize = 20,
                       .peaks = std::vector<float>(160, 0.5f), .dateAdded = 7e8};
}

// The members are public because the lambdas in RefusalsTouchNothing reach the fixture through a
// PreviousLibraryTest reference. The test classes derive from it, and protected access wouldn't
// work through a reference to the base.
class PreviousLibraryTest : public ::testing::Test
{
public:
    // The current and the earlier library lie in separate branches of one temporary folder, so
    // each can be captured with snapshot() without seeing the other.
    QString current() const { return dir.filePath(QStringLiteral("current/Quenlo")); }
    QString earlier() const { return dir.filePath(QStringLiteral("earlier/Quenlo")); }
    QString in(const QString &folder, const QString &relative) const { return QDir(folder).filePath(relative); }

    // An earlier library of one sample, one recording and one folder, with
    // their audio files.
    LibraryContent writeEarlierLibrary()
    {
        LibraryContent content = LibraryContent::firstLaunch();
        content.samples.push_back(sampleRecord(QStringLiteral("Kick"), QStringLiteral("AAA.wav")));
        content.sources.push_back(sourceRecord(QStringLiteral("Jam"), QStringLiteral("BBB.wav")));
        content.folders.push_back(Folder{QUuid::createUuid(), QStringLiteral("Drums"), std::nullopt});
        // The slot refers to the sample by id, so the sample has to be in the list before this
        // line. The link gives the comparison after the import something that breaks if ids change
        // on the way.
        content.sets.front().slots[5] = content.samples.front().id;
        content.protectedSlots = {5, 7};
        {
            // The store lives only in this block: it writes library.json and is gone before an
            // import reads the folder.
            TestStore store(earlier());
            store.setContent(content);
            EXPECT_TRUE(store.save());
        }
        // The audio is written by hand under the names the records use, since setContent() and
        // save() are given records and no audio.
        writeFile(in(earlier(), QStringLiteral("Samples/AAA.wav")), "kick audio");
        writeFile(in(earlier(), QStringLiteral("Sources/BBB.wav")), "jam audio");
        // No record names this file. It lies beside its recording and has to come along with the
        // folder.
        writeFile(in(earlier(), QStringLiteral("Sources/BBB.overview")), "jam overview");
        // Returned so that a test can compare it with what the current store holds after the
        // import.
        return content;
    }

    QTemporaryDir dir;
};

} // namespace

// Checks how the folder is put together from a home folder and an application id. An id that is no
// plain name, or is empty, is replaced by the default id, so "../../etc" can't lead out of
// .var/app.
TEST_F(PreviousLibraryTest, TheFolderIsTheDataFolderOfTheEarlierApplication)
{
    struct Case
    {
        QString id;
        QString expected;
    } cases[] = {
        {QStringLiteral("org.example.Quenlo"), QStringLiteral("/home/u/.var/app/org.example.Quenlo/data/Quenlo")},
        {QString(PreviousLibrary::defaultApplicationID),
         QStringLiteral("/home/u/.var/app/") + PreviousLibrary::defaultApplicationID + QStringLiteral("/data/Quenlo")},
        // Nothing but one plain name may come from the setting.
        {QStringLiteral("../../etc"), QStringLiteral("/home/u/.var/app/") + PreviousLibrary::defaultApplicationID
                                          + QStringLiteral("/data/Quenlo")},
        {QStringLiteral(".."), QStringLiteral("/home/u/.var/app/") + PreviousLibrary::defaultApplicationID
                                   + QStringLiteral("/data/Quenlo")},
        {QString(), QStringLiteral("/home/u/.var/app/") + PreviousLibrary::defaultApplicationID
                        + QStringLiteral("/data/Quenlo")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        // The home folder is passed in, so the expected paths are the same on each machine. The
        // two checks after the loop cover the real home folder.
        EXPECT_EQ(PreviousLibrary::folder(QStringLiteral("/home/u"), c.id), c.expected);
    }
    EXPECT_TRUE(LibraryStore::previousLibraryFolder().startsWith(PreviousLibrary::realHomeFolder() + QStringLiteral("/.var/app/")));
    EXPECT_TRUE(LibraryStore::previousLibraryFolder().endsWith(QStringLiteral("/data/Quenlo")));
}

TEST_F(PreviousLibraryTest, CopiesTheEarlierLibraryAndLoadsIt)
{
    const LibraryContent content = writeEarlierLibrary();
    writeFile(in(earlier(), QStringLiteral("library-v1-backup.json")), "earlier backup");
    // Taken before the import and compared near the end: bringing a library in must only read the
    // earlier folder.
    const auto before = snapshot(earlier());

    // The current library: never saved, or saved with its empty first set,
    // with leftovers of its own in the folders that get replaced.
    writeFile(in(current(), QStringLiteral("Samples/old.wav")), "old");
    // Both libraries have a file of this name with different bytes, so the check below shows which
    // one stays: the earlier library's.
    writeFile(in(current(), QStringLiteral("library-v1-backup.json")), "current backup");
    TestStore store(current());
    ASSERT_TRUE(store.save());
    // The import accepts only an empty library. A saved document with its empty first set still
    // counts as empty.
    ASSERT_TRUE(store.isLibraryEmpty());

    const auto result = store.importPreviousLibrary(earlier());
    ASSERT_TRUE(result.has_value()) << errorMessage(result.error()).toStdString();

    // Compares the whole content, so the ids, the filled slot 5 and the protected slots have to
    // arrive unchanged.
    EXPECT_EQ(store.content(), content);
    EXPECT_FALSE(store.loadError());
    // The document is the same byte for byte: it was copied, not written anew from the loaded
    // content.
    EXPECT_EQ(readFile(store.documentPath()), readFile(in(earlier(), QStringLiteral("library.json"))));
    EXPECT_EQ(readFile(in(current(), QStringLiteral("Samples/AAA.wav"))), QByteArray("kick audio"));
    // Samples is replaced as a whole and not merged, so the leftover is gone.
    EXPECT_FALSE(QFileInfo::exists(in(current(), QStringLiteral("Samples/old.wav"))));
    EXPECT_EQ(readFile(in(current(), QStringLiteral("Sources/BBB.overview"))), QByteArray("jam overview"));
    EXPECT_EQ(readFile(in(current(), QStringLiteral("library-v1-backup.json"))), QByteArray("earlier backup"));
    // Nothing of the copy's own working folders stays behind.
    QStringList left = QDir(current()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Sorts by character code: capitals come first, and "library-v1-backup.json" precedes
    // "library.json" because "-" is below ".".
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Samples"), QStringLiteral("Sources"), QStringLiteral("library-v1-backup.json"),
                           QStringLiteral("library.json")}));
    EXPECT_EQ(snapshot(earlier()), before);

    // Now the library holds something: a second run is refused.
    const auto again = store.importPreviousLibrary(earlier());
    // Has to be an ASSERT, since error() may only be read when there is no value.
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(errorMessage(again.error()),
              QStringLiteral("An earlier library can only be brought into an empty library."));
}

// The counterpart to the leftovers in CopiesTheEarlierLibraryAndLoadsIt. There the earlier library
// had recordings and samples of its own; here it has no recording, so the current file in Sources
// stays, while Samples still arrives.
TEST_F(PreviousLibraryTest, KeepsCurrentItemsTheEarlierLibraryLacks)
{
    {
        // The block ends the earlier store before the import reads its folder.
        TestStore store(earlier());
        LibraryContent content = LibraryContent::firstLaunch();
        content.samples.push_back(sampleRecord(QStringLiteral("Kick"), QStringLiteral("AAA.wav")));
        store.setContent(content);
        ASSERT_TRUE(store.save());
    }
    writeFile(in(earlier(), QStringLiteral("Samples/AAA.wav")), "kick audio");
    writeFile(in(current(), QStringLiteral("Sources/keep.wav")), "kept");

    TestStore store(current());
    ASSERT_TRUE(store.importPreviousLibrary(earlier()).has_value());
    EXPECT_EQ(readFile(in(current(), QStringLiteral("Sources/keep.wav"))), QByteArray("kept"));
    EXPECT_EQ(readFile(in(current(), QStringLiteral("Samples/AAA.wav"))), QByteArray("kick audio"));
    // The one sample comes from the earlier library, so the store has loaded the copied document
    // and doesn't keep its own empty content.
    EXPECT_EQ(store.samples().size(), 1u);
}

TEST_F(PreviousLibraryTest, AVersion1LibraryIsMigratedAfterTheCopy)
{
    // The old form: one list of slots at the top level, and no sets.
    const QByteArray version1 = R"({"samples":[],"slots":[null,null]})";
    writeFile(in(earlier(), QStringLiteral("library.json")), version1);

    TestStore store(current());
    ASSERT_TRUE(store.importPreviousLibrary(earlier()).has_value());
    // The backup holds the document as it was before the migration. The last check finds none in
    // the earlier folder, so the migration worked on the copy.
    EXPECT_EQ(readFile(in(current(), QStringLiteral("library-v1-backup.json"))), version1);
    // The old slots become a single set with a given name. The size is an ASSERT because front()
    // needs an element.
    ASSERT_EQ(store.sets().size(), 1u);
    EXPECT_EQ(store.sets().front().name, QStringLiteral("My Volca"));
    EXPECT_FALSE(QFileInfo::exists(in(earlier(), QStringLiteral("library-v1-backup.json"))));
}

// Runs each refusal through the same steps: prepare both folders, load the store, capture
// everything, import, compare. The reasons are a current library that isn't empty or can't be
// read, and an earlier one whose document is absent, malformed or names files outside its own
// folders.
TEST_F(PreviousLibraryTest, RefusalsTouchNothing)
{
    const QString currentDocumentLine = QStringLiteral("{\"samples\":[]}");
    // The two preparations of the current library may be null and are then skipped.
    // `prepareEarlier` is called without a check, so each case has to provide it.
    struct Case
    {
        const char *what;
        // Prepares the current library before the store is made; may be empty.
        std::function<void(PreviousLibraryTest &)> prepareCurrent;
        // Changes the store after it loaded.
        std::function<void(TestStore &)> changeStore;
        // Prepares the earlier folder.
        std::function<void(PreviousLibraryTest &)> prepareEarlier;
        QString message;
    } cases[] = {
        {"a sample", nullptr,
         [](TestStore &s) {
             // Starts from the first-launch content and adds a single item, so that item alone
             // makes the library count as not empty. The next two cases do the same with a folder
             // and a recording.
             LibraryContent c = LibraryContent::firstLaunch();
             c.samples.push_back(sampleRecord(QStringLiteral("S"), QStringLiteral("s.wav")));
             s.setContent(c);
         },
         [](PreviousLibraryTest &t) { t.writeEarlierLibrary(); },
         QStringLiteral("An earlier library can only be brought into an empty library.")},
        {"a folder", nullptr,
         [](TestStore &s) {
             LibraryContent c = LibraryContent::firstLaunch();
             c.folders.push_back(Folder{QUuid::createUuid(), QStringLiteral("F"), std::nullopt});
             s.setContent(c);
         },
         [](PreviousLibraryTest &t) { t.writeEarlierLibrary(); },
         QStringLiteral("An earlier library can only be brought into an empty library.")},
        {"a recording", nullptr,
         [](TestStore &s) {
             LibraryContent c = LibraryContent::firstLaunch();
             c.sources.push_back(sourceRecord(QStringLiteral("R"), QStringLiteral("r.wav")));
             s.setContent(c);
         },
         [](PreviousLibraryTest &t) { t.writeEarlierLibrary(); },
         QStringLiteral("An earlier library can only be brought into an empty library.")},
        {"a damaged current document",
         [](PreviousLibraryTest &t) { writeFile(t.in(t.current(), QStringLiteral("library.json")), "{damaged"); },
         nullptr, [](PreviousLibraryTest &t) { t.writeEarlierLibrary(); },
         QStringLiteral("The current library file couldn't be read, so an earlier library can't be brought in "
                        "until this is fixed.")},
        {"no library.json", nullptr, nullptr,
         [](PreviousLibraryTest &t) { writeFile(t.in(t.earlier(), QStringLiteral("Samples/AAA.wav")), "x"); },
         QStringLiteral("That folder has no library.json. Choose the “Quenlo” folder that holds it.")},
        {"a document that isn't one", nullptr, nullptr,
         [](PreviousLibraryTest &t) { writeFile(t.in(t.earlier(), QStringLiteral("library.json")), "[1,2]"); },
         QStringLiteral("The data isn't a JSON object.")},
        {"a sample file outside the library", nullptr, nullptr,
         [](PreviousLibraryTest &t) {
             TestStore s(t.earlier());
             LibraryContent c = LibraryContent::firstLaunch();
             c.samples.push_back(sampleRecord(QStringLiteral("ok"), QStringLiteral("ok.wav")));
             // Stands second, after a valid sample, so the message has to name index 1, counted
             // from zero. It shows that the check goes past the first record.
             c.samples.push_back(sampleRecord(QStringLiteral("S"), QStringLiteral("../../secret")));
             s.setContent(c);
             // save() accepts such a name, so the refusal has to come from the import's own check.
             ASSERT_TRUE(s.save());
         },
         QStringLiteral("The value “samples[1].fileName” isn't a plain file name.")},
        {"a recording file in a subfolder", nullptr, nullptr,
         [](PreviousLibraryTest &t) {
             TestStore s(t.earlier());
             LibraryContent c = LibraryContent::firstLaunch();
             // Stays inside the library, yet is refused as well: a file name may not contain a
             // folder.
             c.sources.push_back(sourceRecord(QStringLiteral("R"), QStringLiteral("a/b.wav")));
             s.setContent(c);
             ASSERT_TRUE(s.save());
         },
         QStringLiteral("The value “sources[0].fileName” isn't a plain file name.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the whole temporary folder, since both libraries of the case before lie in it,
        // and then makes it again at the same path.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        // Gives the current library a file that a wrongly started copy would replace or remove.
        writeFile(in(current(), QStringLiteral("Samples/mine.wav")), "mine");
        // Has to run before the store is made, because the store reads library.json when it is
        // constructed and would miss a damaged document written later.
        if (c.prepareCurrent)
            c.prepareCurrent(*this);
        c.prepareEarlier(*this);

        TestStore store(current());
        if (c.changeStore) {
            c.changeStore(store);
            // Saved so that the folder and the store agree before the snapshot; the import then
            // has no pending change it could write.
            ASSERT_TRUE(store.save());
        }
        const auto contentBefore = store.content();
        // Captured last, after the store has loaded and saved, so a difference later can only come
        // from the import.
        const auto currentBefore = snapshot(current());
        const auto earlierBefore = snapshot(earlier());

        const auto result = store.importPreviousLibrary(earlier());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(errorMessage(result.error()), c.message);
        // Checks the store in memory, and the next two lines the files on disk. A refusal must
        // leave all three as they were.
        EXPECT_EQ(store.content(), contentBefore);
        EXPECT_EQ(snapshot(current()), currentBefore);
        EXPECT_EQ(snapshot(earlier()), earlierBefore);
    }
}

TEST_F(PreviousLibraryTest, AFailedCopyLeavesTheCurrentLibraryAsItWas)
{
    writeEarlierLibrary();
    // The current library lies so deep that a long file name of the earlier
    // one no longer fits below it: copying that file fails, for any user.
    QString deep = dir.filePath(QStringLiteral("deep"));
    // Each round adds 201 characters, so the path ends up between 3800 and 4000 long. Linux allows
    // 4096 bytes for a path, which leaves room for short names below the library but not for the
    // long one. A single part of 200 stays within the usual limit of 255 for a name.
    while (deep.size() < 3800)
        deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    const QString root = QDir(deep).filePath(QStringLiteral("Quenlo"));
    // 240 characters plus ".wav" make 244, still a valid file name, so it can be written below the
    // much shorter path of the earlier library.
    writeFile(in(earlier(), QStringLiteral("Sources/") + QString(240, QLatin1Char('x')) + QStringLiteral(".wav")), "long");
    writeFile(in(root, QStringLiteral("Samples/mine.wav")), "mine");
    TestStore store(root);
    // The current library itself has to work at this depth, or the import would fail for another
    // reason than the one under test.
    ASSERT_TRUE(store.save());
    const auto currentBefore = snapshot(root);
    const auto contentBefore = store.content();

    const auto result = store.importPreviousLibrary(earlier());
    ASSERT_FALSE(result.has_value());
    // The failure comes as an audio file error, the kind used for a file that couldn't be copied,
    // not as a refusal of the library.
    EXPECT_TRUE(std::holds_alternative<tarnwick::audio::AudioFileError>(result.error()));
    EXPECT_TRUE(errorMessage(result.error()).startsWith(QStringLiteral("Couldn't copy “")))
        << errorMessage(result.error()).toStdString();
    // The copy may have brought over other files before it failed. None of them, and no working
    // folder, may be left, and mine.wav must still be in place.
    EXPECT_EQ(snapshot(root), currentBefore);
    EXPECT_EQ(store.content(), contentBefore);
    // Still empty, so the import isn't barred from a second try by what the failed one did.
    EXPECT_TRUE(store.isLibraryEmpty());
}
