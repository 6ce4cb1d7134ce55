/*
 * Runs LibraryStore against real files in a temporary folder. A test typically writes
 * library.json, opens a TestStore on the folder, changes it through the store's setters, and then
 * checks the content in memory, the load and save errors, the signals and the bytes left on disk.
 * Two rules recur: a document that could not be read is not written over, and clearing up after an
 * interrupted save removes just what that save left. Tests that open a store on a folder again do
 * so to see what a new start would find.
 */
#include "library/librarystore.h"

#include "common/passingwork.h"
#include "common/uuidtext.h"
#include "library/libraryfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include "support/samplerecord.h"
#include "support/printers.h"
#include "support/storetesting.h"
#include "support/filesizelimit.h"
#include "support/readonlyfolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnwick::library;
using tarnwick::testing::setReadOnly;
using tarnwick::testing::TestStore;

namespace {

const QString kLoadErrorPrefix =
    QStringLiteral("The library file couldn't be read, so changes won't be saved until this is fixed. (");

// A file that can't be opened gives an empty array, just like an empty file. Tests that must tell
// the two apart also ask QFileInfo::exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The ASSERT macros return from the function they stand in, so this helper has to return void, and
// a failure here is recorded without ending the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString uuidText(const QUuid &id)
{
    return tarnwick::common::uuidString(id);
}

// Samples made without a file name share a.wav. No audio is written for them; the tests that use
// them look at records only.
Sample makeSample(const QString &name, const QString &fileName = QStringLiteral("a.wav"))
{
    Sample s = tarnwick::testing::sampleRecord(name);
    s.fileName = fileName;
    s.fileSize = 88244;
    s.peaks = std::vector<float>(160, 0.5f);
    return s;
}

// Collects the console lines written while it lives.
class ConsoleCapture
{
public:
    // Qt takes a plain function pointer as its message handler, so the lambda can't capture and
    // the lines have to be static. They are cleared here because the list outlives the object. Two
    // captures alive at once would share one list.
    ConsoleCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            s_lines.push_back(text);
        });
    }
    ~ConsoleCapture() { qInstallMessageHandler(m_previous); }
    const std::vector<QString> &lines() const { return s_lines; }

private:
    static inline std::vector<QString> s_lines;
    QtMessageHandler m_previous = nullptr;
};

// Googletest builds a new fixture for each test, so each one gets its own temporary folder, which
// QTemporaryDir deletes with the fixture. The library folder inside it isn't created up front: the
// first launch test needs it to be missing.
class LibraryStoreTest : public ::testing::Test
{
protected:
    QString root() const { return dir.filePath(QStringLiteral("Quenlo")); }
    QString document() const { return QDir(root()).filePath(QStringLiteral("library.json")); }
    QString backup() const { return QDir(root()).filePath(QStringLiteral("library-v1-backup.json")); }
    void writeDocument(const QByteArray &json)
    {
        QDir().mkpath(root());
        writeFile(document(), json);
    }

    QTemporaryDir dir;
};

} // namespace

// With no folder on disk the store starts with one empty set of 100 slots. That is no error,
// counts as an empty library, and must not create the folder.
TEST_F(LibraryStoreTest, FirstLaunchWritesNothing)
{
    TestStore store(root());
    ASSERT_EQ(store.sets().size(), 1u);
    EXPECT_EQ(store.sets()[0].name, QStringLiteral("My Volca"));
    EXPECT_EQ(store.sets()[0].slots.size(), 100u);
    EXPECT_EQ(store.sets()[0].assignedCount(), 0);
    EXPECT_TRUE(store.samples().empty());
    EXPECT_TRUE(store.folders().empty());
    EXPECT_FALSE(store.loadError());
    EXPECT_TRUE(store.isLibraryEmpty());
    EXPECT_EQ(store.rootURL(), root());
    EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(LibraryStoreTest, LoadTable)
{
    const QUuid sampleID = QUuid::createUuid();
    const QString id = uuidText(sampleID);
    // Gives a JSON list whose first entry is an id and whose others are null, so a set made from
    // it has one filled slot whatever its length. The name works only with Qt's slots keyword
    // macro turned off.
    auto slots = [&](int count) {
        QStringList entries;
        for (int i = 0; i < count; ++i)
            entries << (i == 0 ? QStringLiteral("\"%1\"").arg(id) : QStringLiteral("null"));
        return QStringLiteral("[%1]").arg(entries.join(QLatin1Char(',')));
    };
    // The slot's id matches no record, as the samples lists in the table are empty; the slot must
    // still be counted as filled.
    auto set = [&](const QString &name, int count) {
        return QStringLiteral(R"({"id":"%1","name":"%2","slots":%3,"created":1,"modified":2})")
            .arg(uuidText(QUuid::createUuid()), name, slots(count));
    };

    // A document without a version counts as version 1, and loading one writes a backup unless a
    // backup is already there. A missing sets key gives the default set, while an empty sets list
    // stays empty. Version 7 loads like version 2. Sets are cut or padded to 100 slots, and
    // protected slots lose duplicates and numbers outside 0 to 99, so 3, 3, -1, 99, 100 leaves 3
    // and 99.
    struct Case
    {
        const char *what;
        QString json;
        bool existingBackup = false;
        // The length of this list is also the number of sets expected; filled must have as many
        // entries.
        std::vector<QString> setNames;
        std::vector<qint64> filled; // per set
        std::set<int> protectedSlots;
        bool backupWritten = false;
    } cases[] = {
        {"only samples", QStringLiteral(R"({"samples":[]})"), false, {QStringLiteral("My Volca")}, {0}, {}, true},
        {"version 1 slots", QStringLiteral(R"({"version":1,"samples":[],"slots":%1})").arg(slots(64)), false,
         {QStringLiteral("My Volca")}, {1}, {}, true},
        {"version 1, backup already there", QStringLiteral(R"({"samples":[]})"), true, {QStringLiteral("My Volca")},
         {0}, {}, false},
        {"version 2 without sets", QStringLiteral(R"({"version":2,"samples":[]})"), false,
         {QStringLiteral("My Volca")}, {0}, {}, false},
        {"version 7", QStringLiteral(R"({"version":7,"future":{"x":[1]},"samples":[],"sets":[%1]})").arg(set(QStringLiteral("A"), 100)),
         false, {QStringLiteral("A")}, {1}, {}, false},
        {"no sets", QStringLiteral(R"({"version":2,"samples":[],"sets":[]})"), false, {}, {}, {}, false},
        // As a text editor saves it: the mark is no part of the document.
        {"byte order mark", QString(QChar(0xFEFF)) + QStringLiteral(R"({"version":2,"samples":[],"sets":[]})"), false,
         {}, {}, {}, false},
        {"protected slots", QStringLiteral(R"({"version":2,"samples":[],"sets":[],"protectedSlots":[3,3,-1,99,100]})"),
         false, {}, {}, {3, 99}, false},
        {"sets of 120 and 10 slots",
         QStringLiteral(R"({"version":2,"samples":[],"sets":[%1,%2]})").arg(set(QStringLiteral("Big"), 120), set(QStringLiteral("Small"), 10)),
         false, {QStringLiteral("Big"), QStringLiteral("Small")}, {1, 1}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir caseDir;
        const QString folder = caseDir.path();
        const QByteArray bytes = c.json.toUtf8();
        writeFile(QDir(folder).filePath(QStringLiteral("library.json")), bytes);
        const QString backupPath = QDir(folder).filePath(QStringLiteral("library-v1-backup.json"));
        // The older backup holds other bytes than the document, so a store that wrote over it
        // would be noticed below.
        if (c.existingBackup)
            writeFile(backupPath, "old");

        TestStore store(folder);
        EXPECT_FALSE(store.loadError());
        // This has to be an ASSERT: the loop indexes the store's sets by the expected count and
        // would run past the end if there were fewer.
        ASSERT_EQ(store.sets().size(), c.setNames.size());
        for (std::size_t i = 0; i < c.setNames.size(); ++i) {
            EXPECT_EQ(store.sets()[i].name, c.setNames[i]);
            EXPECT_EQ(store.sets()[i].slots.size(), 100u);
            EXPECT_EQ(store.sets()[i].assignedCount(), c.filled[i]);
        }
        EXPECT_EQ(store.protectedSlots(), c.protectedSlots);
        if (c.existingBackup) {
            EXPECT_EQ(readFile(backupPath), QByteArray("old"));
        } else {
            EXPECT_EQ(QFileInfo::exists(backupPath), c.backupWritten);
        }
        // The backup must be the document byte for byte, not the content written out anew.
        if (c.backupWritten) {
            EXPECT_EQ(readFile(backupPath), bytes);
        }
        // Loading itself never writes the document.
        EXPECT_EQ(readFile(QDir(folder).filePath(QStringLiteral("library.json"))), bytes);
    }
}

// The old single slot list becomes a set of 100 slots, so the text "slots":[null] must be gone
// from the saved file. The start and end of the JSON also fix the order of its keys. The backup
// keeps the version 1 text even after the document has been replaced.
TEST_F(LibraryStoreTest, AMigratedLibrarySavesAsVersion2)
{
    writeDocument(R"({"samples":[],"slots":[null]})");
    TestStore store(root());
    ASSERT_TRUE(store.save());
    const QByteArray json = readFile(document());
    EXPECT_TRUE(json.startsWith(R"({"version":2,"samples":[],"folders":[],"sets":[{"id":")")) << json.constData();
    EXPECT_TRUE(json.endsWith(R"(],"protectedSlots":[],"imports":[],"sources":[]})")) << json.constData();
    EXPECT_FALSE(json.contains("\"slots\":[null]"));
    EXPECT_EQ(readFile(backup()), QByteArray(R"({"samples":[],"slots":[null]})"));
}

// The three inputs are JSON cut short, an object without samples, and an empty file. An empty file
// is thus damage and not a first launch.
TEST_F(LibraryStoreTest, ADamagedDocumentStopsAllSaving)
{
    for (const QByteArray &damaged : {QByteArray("{\"samples\":[{\"id\":"), QByteArray("{\"version\":2}"),
                                      QByteArray("")}) {
        SCOPED_TRACE(damaged.constData());
        writeDocument(damaged);
        TestStore store(root());
        ASSERT_TRUE(store.loadError());
        EXPECT_TRUE(store.loadError()->startsWith(kLoadErrorPrefix));
        EXPECT_TRUE(store.loadError()->endsWith(QLatin1Char(')')));
        EXPECT_TRUE(store.samples().empty());
        EXPECT_TRUE(store.sets().empty());
        // Although no samples or sets are held, the library must not pass for an empty one while
        // its document can't be read.
        EXPECT_FALSE(store.isLibraryEmpty());
        EXPECT_FALSE(store.mayChangeLibraryFiles());

        store.setSamples({makeSample(QStringLiteral("New"))});
        // A save refused because of the load error returns false but sets no save error; the load
        // error already tells the user.
        EXPECT_FALSE(store.save());
        EXPECT_FALSE(store.saveError());
        EXPECT_EQ(readFile(document()), damaged);
        EXPECT_FALSE(QFileInfo::exists(backup()));
    }
}

TEST_F(LibraryStoreTest, AnUnreadableDocumentIsNeverReplaced)
{
    // A folder where the document should be, and a link to nowhere.
    QDir().mkpath(document());
    {
        TestStore store(root());
        ASSERT_TRUE(store.loadError());
        EXPECT_TRUE(store.loadError()->startsWith(kLoadErrorPrefix));
        EXPECT_FALSE(store.save());
    }
    // The link comes second and needs the folder out of the way. QFileInfo::exists follows links
    // and says false for one that leads nowhere, so a check by that alone would take this for a
    // first launch.
    QDir(document()).removeRecursively();
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nowhere.json")), document()));
    TestStore store(root());
    EXPECT_TRUE(store.loadError());
    EXPECT_TRUE(store.sets().empty());
    EXPECT_FALSE(store.save());
    // Saving through the link would have created its target, so the target must still be missing.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("nowhere.json"))));
}

TEST_F(LibraryStoreTest, ReloadAfterRepairClearsTheError)
{
    writeDocument("not json");
    TestStore store(root());
    ASSERT_TRUE(store.loadError());
    // The spies are attached after the store has loaded the damaged text, so they count only what
    // reload emits.
    QSignalSpy errorSpy(&store, &LibraryStore::loadErrorChanged);
    QSignalSpy setsSpy(&store, &LibraryStore::setsChanged);

    // The repaired document has no sets key, so the default set appears and the store goes from no
    // sets to one. This gives the single setsChanged signal expected below.
    writeDocument(R"({"version":2,"samples":[],"folders":[{"id":"AAAAAAAA-0000-4000-8000-000000000001","name":"F"}]})");
    store.reload();
    EXPECT_FALSE(store.loadError());
    EXPECT_EQ(errorSpy.count(), 1);
    EXPECT_EQ(setsSpy.count(), 1);
    EXPECT_EQ(store.folders().size(), 1u);
    EXPECT_EQ(store.sets().size(), 1u);
    EXPECT_TRUE(store.save());
}

// The signal count follows the error's text: 1 for the number that can't be written, 2 when a
// different failure replaces it, 3 when a good save clears it. Each failure also puts one line on
// the console.
TEST_F(LibraryStoreTest, AFailedSaveIsReportedUntilASaveSucceeds)
{
    TestStore store(root());
    store.setSamples({makeSample(QStringLiteral("One"))});
    ASSERT_TRUE(store.save());
    const QByteArray saved = readFile(document());
    QSignalSpy spy(&store, &LibraryStore::saveErrorChanged);

    // A number without a JSON form.
    Sample broken = store.samples()[0];
    broken.duration = std::nan("");
    store.replaceSample(broken);
    {
        ConsoleCapture console;
        EXPECT_FALSE(store.save());
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_EQ(console.lines()[0],
                  QStringLiteral("Couldn't save library: The sample “One” can't be written: “duration” isn't a finite number."));
    }
    ASSERT_TRUE(store.saveError());
    EXPECT_EQ(*store.saveError(), QStringLiteral("Couldn't save library: The sample “One” can't be written: “duration” isn't a finite number."));
    // The record is refused before the document is touched, so the last good save is still on
    // disk.
    EXPECT_EQ(readFile(document()), saved);
    EXPECT_EQ(spy.count(), 1);

    // The file can't be replaced.
    broken.duration = 2;
    // The sample is valid again, so the next failure can only come from the file. A folder at the
    // document's path is used because a file can't be put in its place.
    store.replaceSample(broken);
    QFile::remove(document());
    QDir().mkpath(document());
    {
        ConsoleCapture console;
        EXPECT_FALSE(store.save());
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_TRUE(console.lines()[0].startsWith(QStringLiteral("Couldn't save library: ")));
    }
    EXPECT_TRUE(store.saveError());
    EXPECT_EQ(spy.count(), 2);

    // A good save clears it.
    QDir(document()).removeRecursively();
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(store.saveError());
    EXPECT_EQ(spy.count(), 3);
    // A fresh store reads the disk, which shows that the sample changed during the failed saves
    // was written in the end.
    TestStore again(root());
    EXPECT_EQ(again.samples(), store.samples());
}

// A regular file stands where the parent folder should be, so no folder can be made below it.
// Unlike taking away permissions, this stops root too.
TEST_F(LibraryStoreTest, SaveFailsWhenTheFolderCannotBeMade)
{
    const QString blocker = dir.filePath(QStringLiteral("file"));
    writeFile(blocker, "x");
    TestStore store(QDir(blocker).filePath(QStringLiteral("Quenlo")));
    ConsoleCapture console;
    EXPECT_FALSE(store.save());
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.lines()[0].startsWith(QStringLiteral("Couldn't save library: ")));
}

// The values are chosen to show losses on the way through JSON: a frame number of 2^40, which
// doesn't fit in 32 bits, a time with six decimals, a float peak of 0.1 that has no exact binary
// form, and a filled slot among empty ones.
TEST_F(LibraryStoreTest, SavedLibraryLoadsEqual)
{
    TestStore store(root());
    LibraryContent content = LibraryContent::firstLaunch();
    content.samples = {makeSample(QStringLiteral("A")), makeSample(QStringLiteral("B"))};
    content.samples[1].region = SampleRegion{QUuid::createUuid(), 5, 1LL << 40};
    content.sets[0].slots[7] = content.samples[0].id;
    content.sets[0].lastSent = 1e9 + 0.123456;
    content.protectedSlots = {0, 50};
    content.folders = {Folder{QUuid::createUuid(), QStringLiteral("F"), std::nullopt}};
    content.imports = {ImportRecord{.id = QUuid::createUuid(), .name = QStringLiteral("I"), .date = 1}};
    content.sources = {SourceAudio{.id = QUuid::createUuid(), .name = QStringLiteral("S"), .peaks = {0.1f},
                                   .tags = {QStringLiteral("t")}}};
    store.setContent(content);
    ASSERT_TRUE(store.save());
    TestStore again(root());
    EXPECT_EQ(again.content(), content);
}

// Samples, folders, recordings and filled slots make a library non-empty; import records,
// protected slots and sets with empty slots do not. A slot counts even if its id names no sample.
TEST_F(LibraryStoreTest, IsLibraryEmpty)
{
    struct Case
    {
        const char *what;
        std::function<void(LibraryContent &)> change;
        bool empty;
    } cases[] = {
        {"imports and protected slots only",
         [](LibraryContent &c) {
             c.imports.push_back(ImportRecord{.id = QUuid::createUuid()});
             c.protectedSlots = {1};
         },
         true},
        {"only empty sets", [](LibraryContent &c) { c.sets.push_back(SampleSet::make(QStringLiteral("B"))); }, true},
        {"no sets", [](LibraryContent &c) { c.sets.clear(); }, true},
        {"a folder", [](LibraryContent &c) { c.folders.push_back(Folder{.id = QUuid::createUuid()}); }, false},
        {"a sample", [](LibraryContent &c) { c.samples.push_back(makeSample(QStringLiteral("S"))); }, false},
        {"a recording", [](LibraryContent &c) { c.sources.push_back(SourceAudio{.id = QUuid::createUuid()}); }, false},
        {"a filled slot naming no sample", [](LibraryContent &c) { c.sets[0].slots[99] = QUuid::createUuid(); }, false},
    };
    // Nothing is saved in this loop, so each new store on the same folder starts from the first
    // launch content with its one empty set.
    for (const Case &c : cases) {
        TestStore store(root());
        LibraryContent content = store.content();
        c.change(content);
        store.setContent(content);
        EXPECT_EQ(store.isLibraryEmpty(), c.empty) << c.what;
    }
}

// Two records share one id here. The lookup has to give the earlier one, and an unknown id gives
// no value.
TEST_F(LibraryStoreTest, SampleLookupTakesTheFirstMatch)
{
    TestStore store(root());
    Sample first = makeSample(QStringLiteral("First"));
    Sample second = first;
    second.name = QStringLiteral("Second");
    store.setSamples({first, second});
    EXPECT_EQ(store.sample(first.id)->name, QStringLiteral("First"));
    EXPECT_FALSE(store.sample(QUuid::createUuid()));
}

// The store finds samples by id through an index of the list's positions:
// every change of the list must leave it answering as a pass over the list
// would, the first record of an id held twice included.
TEST_F(LibraryStoreTest, SampleLookupsFollowEveryChangeOfTheList)
{
    const auto many = [](int count, const QString &prefix) {
        std::vector<Sample> samples;
        for (int i = 0; i < count; ++i)
            samples.push_back(makeSample(prefix + QString::number(i), QStringLiteral("s%1.wav").arg(i)));
        return samples;
    };
    // The steps run in this order on one store, and each starts from the list the one before it
    // left. Adding or moving a step changes what the later ones test.
    struct Step
    {
        const char *what;
        std::function<void(TestStore &)> change;
    } steps[] = {
        {"a library set", [&](TestStore &store) { store.setSamples(many(100, QStringLiteral("A"))); }},
        {"reordered",
         [](TestStore &store) {
             // The list is copied, reversed and handed back. Its ids and length stay the same and
             // only positions change, so an index refreshed only when the length differs would be
             // wrong.
             std::vector<Sample> samples = store.samples();
             std::reverse(samples.begin(), samples.end());
             store.setSamples(std::move(samples));
         }},
        {"replaced by as many others", [&](TestStore &store) { store.setSamples(many(100, QStringLiteral("B"))); }},
        {"some removed",
         [](TestStore &store) {
             // Takes the ids at positions 0, 3, 6 and so on up to 99, which are 34 of the 100, so
             // the samples that stay move forward by differing amounts.
             QSet<QUuid> gone;
             for (std::size_t i = 0; i < store.samples().size(); i += 3)
                 gone.insert(store.samples()[i].id);
             store.remove(gone);
         }},
        {"appended one by one past the index's room",
         [&](TestStore &store) {
             for (Sample &sample : many(150, QStringLiteral("C")))
                 store.appendSample(std::move(sample));
         }},
        {"an id appended again",
         [](TestStore &store) {
             // The copy has the id of position 5 and goes to the end. A lookup must still answer 5
             // and give the record with the old name.
             Sample again = store.samples()[5];
             again.name = QStringLiteral("Again");
             store.appendSample(again);
         }},
        {"renamed and replaced in place",
         [](TestStore &store) {
             store.rename(store.samples()[7].id, QStringLiteral("Renamed"));
             Sample edited = store.samples()[8];
             edited.duration = 0.25;
             store.replaceSample(edited);
         }},
        {"the whole content replaced",
         [&](TestStore &store) {
             // The list gets 60 samples and then a second copy of the one at position 3, so the
             // last record, at position 60, shares its id with an earlier one.
             LibraryContent content = LibraryContent::firstLaunch();
             content.samples = many(60, QStringLiteral("D"));
             content.samples.push_back(content.samples[3]);
             store.setContent(std::move(content));
         }},
        {"read again from disk",
         [](TestStore &store) {
             // The assertion leaves only this lambda when the save fails; the reload is then
             // skipped and the loop goes on.
             ASSERT_TRUE(store.save());
             store.reload();
         }},
        {"emptied", [](TestStore &store) { store.setSamples({}); }},
        {"appended to an empty list", [&](TestStore &store) { store.appendSample(many(1, QStringLiteral("E"))[0]); }},
    };

    // Compares the store's answers with plain passes over the list. The passes are slow but use no
    // index, so they can't share a mistake with it.
    const auto check = [](const TestStore &store, const char *what) {
        const std::vector<Sample> &samples = store.samples();
        // Two fresh ids and the null id, none of which a record should have. They are looked up
        // alone and also mixed into the sets below, where they must add no position.
        std::vector<QUuid> absent{QUuid::createUuid(), QUuid::createUuid(), QUuid()};
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const QUuid &id = samples[i].id;
            // The first record with this id, which for a repeated id may lie before i.
            const std::size_t first = std::size_t(std::find_if(samples.begin(), samples.end(),
                                                               [&](const Sample &s) { return s.id == id; })
                                                  - samples.begin());
            EXPECT_EQ(store.samplePosition(id), std::optional<std::size_t>(first)) << what << ", sample " << i;
            EXPECT_EQ(store.sample(id), std::optional<Sample>(samples[first])) << what << ", sample " << i;
        }
        for (const QUuid &id : absent) {
            EXPECT_EQ(store.samplePosition(id), std::nullopt) << what;
            EXPECT_EQ(store.sample(id), std::nullopt) << what;
        }
        // A few ids (looked up) and most of them (a pass): library order,
        // every record of an id held twice.
        for (const std::size_t every : {std::size_t(40), std::size_t(1)}) {
            QSet<QUuid> ids(absent.begin(), absent.end());
            for (std::size_t i = 0; i < samples.size(); i += every)
                ids.insert(samples[i].id);
            // Going by position and not by id gives library order, and lists both positions of an
            // id held twice.
            std::vector<std::size_t> expected;
            for (std::size_t i = 0; i < samples.size(); ++i)
                if (ids.contains(samples[i].id))
                    expected.push_back(i);
            EXPECT_EQ(store.samplePositions(ids), expected) << what << ", every " << every << "th";
        }
    };

    TestStore store(root());
    check(store, "a new library");
    for (const Step &step : steps) {
        step.change(store);
        check(store, step.what);
    }
    // A store that loads the library finds its samples too.
    store.appendSample(makeSample(QStringLiteral("Last")));
    ASSERT_TRUE(store.save());
    // The store used so far kept its index up to date change by change; this one has to build it
    // from the file.
    TestStore loaded(root());
    ASSERT_EQ(loaded.samples(), store.samples());
    check(loaded, "loaded");
}

// A setter given the value already held stays silent, so each pair of equal calls below counts as
// one signal. This keeps listeners from doing their work again for nothing.
TEST_F(LibraryStoreTest, ChangeSignalsOnlyForRealChanges)
{
    TestStore store(root());
    QSignalSpy sendSpy(&store, &LibraryStore::sendRequestChanged);
    QSignalSpy samplesSpy(&store, &LibraryStore::samplesChanged);
    QSignalSpy protectedSpy(&store, &LibraryStore::protectedSlotsChanged);

    // The id isn't given, so it is made fresh with the object. Passing this same object twice
    // therefore compares equal, while one built from the same set and slots does not.
    const SendRequest request{.setID = QUuid::createUuid(), .slots = std::set<int>{1, 2}};
    store.setSendRequest(request);
    store.setSendRequest(request);
    EXPECT_EQ(sendSpy.count(), 1);
    // The same content under a fresh id is a new request.
    store.setSendRequest(SendRequest{.setID = request.setID, .slots = request.slots});
    EXPECT_EQ(sendSpy.count(), 2);
    store.setSendRequest(std::nullopt);
    store.setSendRequest(std::nullopt);
    EXPECT_EQ(sendSpy.count(), 3);

    const Sample sample = makeSample(QStringLiteral("S"));
    store.setSamples({sample});
    store.setSamples({sample});
    EXPECT_EQ(samplesSpy.count(), 1);
    // The result tells whether something changed: it is false for an equal record and also for an
    // id the library doesn't hold.
    EXPECT_FALSE(store.replaceSample(sample));
    Sample renamed = sample;
    renamed.name = QStringLiteral("T");
    EXPECT_TRUE(store.replaceSample(renamed));
    EXPECT_EQ(samplesSpy.count(), 2);
    EXPECT_FALSE(store.replaceSample(makeSample(QStringLiteral("Unknown"))));

    store.setProtectedSlots({4});
    store.setProtectedSlots({4});
    EXPECT_EQ(protectedSpy.count(), 1);

    // Requests carry fresh ids unless given one.
    EXPECT_NE(BackupRequest{}.id, BackupRequest{}.id);
    EXPECT_NE(SourceFocus{}.id, SourceFocus{}.id);
    EXPECT_NE(FolderImportRequest{}.id, FolderImportRequest{}.id);
    EXPECT_NE(LibraryExportRequest{}.id, LibraryExportRequest{}.id);
    EXPECT_EQ(FolderPickerPurpose::importSet(), FolderPickerPurpose::importSet());
    EXPECT_NE(FolderPickerPurpose::exportLibrary(std::nullopt), FolderPickerPurpose::exportLibrary(QUuid::createUuid()));
    EXPECT_EQ(LibraryScope::tag(QStringLiteral("a")), LibraryScope::tag(QStringLiteral("a")));
    EXPECT_NE(LibraryScope::tag(QStringLiteral("a")), LibraryScope::all());
    EXPECT_EQ(qHash(LibraryScope::folder(request.setID)), qHash(LibraryScope::folder(request.setID)));
}

// The first call keeps the target the store already had, so only the presented signal fires. The
// second changes the target while the importer is already shown, so only the target signal fires.
// Neither may create the library folder.
TEST_F(LibraryStoreTest, PresentAudioImporter)
{
    TestStore store(root());
    QSignalSpy targetSpy(&store, &LibraryStore::audioImportTargetChanged);
    QSignalSpy presentedSpy(&store, &LibraryStore::isImporterPresentedChanged);
    store.presentAudioImporter(AudioImportTarget::samples);
    EXPECT_TRUE(store.isImporterPresented());
    EXPECT_EQ(targetSpy.count(), 0);
    EXPECT_EQ(presentedSpy.count(), 1);
    store.presentAudioImporter(AudioImportTarget::sources);
    EXPECT_EQ(store.audioImportTarget(), AudioImportTarget::sources);
    EXPECT_TRUE(store.isImporterPresented());
    EXPECT_EQ(targetSpy.count(), 1);
    EXPECT_EQ(presentedSpy.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(LibraryStoreTest, FileNamesFromTheDocumentStayInsideTheLibrary)
{
    const QString outside = dir.filePath(QStringLiteral("outside.wav"));
    writeFile(outside, "keep");
    // Names that climb out of the folder, name the folder itself, are empty, hold a path or are
    // absolute. The last uses a backslash, which Linux allows in a plain file name; it is refused
    // all the same.
    QStringList names = {QStringLiteral("../outside.wav"), QStringLiteral("../../outside.wav"), QStringLiteral(".."),
                         QStringLiteral("."), QString(), QStringLiteral("a/b.wav"), QStringLiteral("/etc/passwd"),
                         QStringLiteral("..\\x.wav")};
    QStringList samples;
    // A backslash has to be doubled to stand in a JSON string; otherwise the document would fail
    // to parse and the names would not be reached.
    for (const QString &name : names) {
        samples << QStringLiteral(R"({"id":"%1","name":"N","fileName":"%2","duration":1,"sampleRate":1,"channels":1,)"
                                  R"("frameCount":1,"fileSize":1,"peaks":[],"dateAdded":0})")
                       .arg(uuidText(QUuid::createUuid()), QString(name).replace(QLatin1Char('\\'), QStringLiteral("\\\\")));
    }
    writeDocument(QStringLiteral(R"({"version":2,"samples":[%1]})").arg(samples.join(QLatin1Char(','))).toUtf8());
    TestStore store(root());
    // Googletest evaluates the streamed message only when the check fails, so the error is
    // dereferenced only when there is one.
    ASSERT_FALSE(store.loadError()) << store.loadError()->toStdString();
    // The records with unusable names are kept, so nothing drops out of the library; they merely
    // have no file path.
    ASSERT_EQ(store.samples().size(), std::size_t(names.size()));
    for (const Sample &sample : store.samples())
        EXPECT_FALSE(store.sampleFilePath(sample)) << sample.fileName.toStdString();
    EXPECT_FALSE(store.sourceFilePath(SourceAudio{.fileName = QStringLiteral("../outside.wav")}));

    // A record with a plain name shows that the refusal comes from the names and not from the
    // store, and that samples and sources resolve to different folders.
    Sample good = store.samples()[0];
    good.fileName = QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001.wav");
    EXPECT_EQ(store.sampleFilePath(good), QDir(root()).filePath(QStringLiteral("Samples/AAAAAAAA-0000-4000-8000-000000000001.wav")));
    EXPECT_EQ(store.sourceFilePath(SourceAudio{.fileName = good.fileName}),
              QDir(root()).filePath(QStringLiteral("Sources/AAAAAAAA-0000-4000-8000-000000000001.wav")));
    EXPECT_EQ(readFile(outside), QByteArray("keep"));
}

TEST_F(LibraryStoreTest, ADocumentThatIsNoRegularFileOrFarTooLargeIsALoadError)
{
    // A FIFO would block the read for ever, and a huge sparse file would be
    // read until memory ran out.
    QDir().mkpath(root());
    ASSERT_EQ(::mkfifo(QFile::encodeName(document()).constData(), 0600), 0);
    {
        TestStore store(root());
        ASSERT_TRUE(store.loadError());
        EXPECT_TRUE(store.loadError()->startsWith(kLoadErrorPrefix));
        EXPECT_TRUE(store.loadError()->contains(QStringLiteral("isn't a regular file"))) << store.loadError()->toStdString();
        EXPECT_FALSE(store.save());
    }
    // The FIFO has to go before the sparse file can be made under the same name.
    ASSERT_TRUE(QFile::remove(document()));
    {
        QFile sparse(document());
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // The cast comes before the shift because 3 << 30 doesn't fit in a 32-bit int. Growing an
        // empty file this way gives it a size of 3 GiB without writing data.
        ASSERT_TRUE(sparse.resize(qint64(3) << 30));
    }
    TestStore store(root());
    ASSERT_TRUE(store.loadError());
    EXPECT_TRUE(store.loadError()->contains(QStringLiteral("larger than"))) << store.loadError()->toStdString();
    EXPECT_FALSE(store.save());
    EXPECT_EQ(QFileInfo(document()).size(), qint64(3) << 30);
}

TEST_F(LibraryStoreTest, AVersion1DocumentStaysUntilItsBackupIsWritten)
{
    // This text is 44 bytes long, well over the 8 byte limit set below, so writing its backup has
    // to fail.
    const QByteArray version1 = R"({"samples":[],"slots":[null,null,null,null]})";
    writeDocument(version1);
    {
        // Files may grow to fewer bytes than the backup needs (this works for
        // root too, whom permissions don't stop).
        std::optional<tarnwick::testing::FileSizeLimit> limit(std::in_place, 8);
        ASSERT_TRUE(limit->isSet());
        TestStore store(root());
        // The limit covers only the store's construction, where the backup is attempted. It is
        // lifted here so that it can't affect the checks that follow.
        limit.reset();

        ASSERT_TRUE(store.loadError());
        EXPECT_TRUE(store.loadError()->startsWith(kLoadErrorPrefix));
        EXPECT_TRUE(store.loadError()->endsWith(QLatin1Char(')')));
        EXPECT_TRUE(store.loadError()->contains(QStringLiteral("library-v1-backup.json"))) << store.loadError()->toStdString();
        // The library shows, but nothing replaces the only copy of the document.
        EXPECT_EQ(store.sets().size(), 1u);
        EXPECT_FALSE(store.save());
        EXPECT_FALSE(QFileInfo::exists(backup()));
    }
    EXPECT_EQ(readFile(document()), version1);
    // With room to write, a new start makes the backup first, and only then is replacing the
    // version 1 document allowed.
    TestStore store(root());
    EXPECT_FALSE(store.loadError());
    EXPECT_EQ(readFile(backup()), version1);
    EXPECT_TRUE(store.save());
}

TEST_F(LibraryStoreTest, AReadOnlyLibraryFolderIsToldAtStart)
{
    writeDocument(R"({"version":2,"samples":[],"sets":[]})");
    if (!setReadOnly(root(), true))
        GTEST_SKIP() << "this file system can't make a folder read-only for this user";
    // Gives the folder its write permission back however the test ends, also when an ASSERT
    // returns early; otherwise the temporary folder couldn't be emptied. It is declared before the
    // store and so is destroyed after it.
    struct Writable
    {
        QString folder;
        ~Writable() { setReadOnly(folder, false); }
    } restore{root()};

    TestStore store(root());
    ASSERT_TRUE(store.loadError());
    const QString prefix =
        QStringLiteral("The library folder can't be written, so changes won't be saved until this is fixed. (");
    EXPECT_TRUE(store.loadError()->startsWith(prefix)) << store.loadError()->toStdString();
    EXPECT_FALSE(store.loadError()->contains(QStringLiteral("Existing file")));
    EXPECT_TRUE(store.loadError()->endsWith(QLatin1Char(')')));
    // The sets stay empty although the document itself could be read, and the refused save sets no
    // save error, as with a damaged document.
    EXPECT_TRUE(store.sets().empty());
    EXPECT_FALSE(store.save());
    EXPECT_FALSE(store.saveError());

    // The lock couldn't be taken: the reason is shown the same way.
    setReadOnly(root(), false);
    // The folder is writable again and this store loads without an error, so the one checked below
    // can only come from openReadOnly.
    TestStore unlocked(root());
    EXPECT_FALSE(unlocked.loadError());
    unlocked.openReadOnly(QStringLiteral("No space left on device"));
    // The prefix ends with an opening bracket; the reason given goes inside it and the closing
    // bracket follows.
    EXPECT_EQ(unlocked.loadError(), prefix + QStringLiteral("No space left on device)"));
    EXPECT_FALSE(unlocked.save());
}

TEST_F(LibraryStoreTest, LeftoversOfInterruptedWorkGoAtLoadAndNothingElse)
{
    // What a save cut short leaves: its temporary file under a name of the
    // writer's (as when the process dies while putting it in place) and the
    // note saying which file it is.
    writeDocument(R"({"version":2,"samples":[]})");
    const QString leftover = QDir(root()).filePath(QStringLiteral("library.json.Zq3xW9"));
    const QString note = QDir(root()).filePath(QStringLiteral(".library-saving"));
    QByteArray noted;
    {
        TestStore writing(root());
        // Its look at the folder's files is done before any are put there.
        QThreadPool::globalInstance()->waitForDone();
        tarnwick::common::passingWork().waitForDone();
        // The hook takes itself out first, so it acts on one write only. It runs while the
        // temporary file is open, keeps the note's text, and gives the open file a second name
        // with linkat by following its entry in /proc/self/fd. This works even for a file that has
        // no name yet.
        DocumentSaver::setWriteHook([&] {
            DocumentSaver::setWriteHook({});
            noted = readFile(note);
            // The file the writer has open in the library folder.
            for (const QString &fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
                const QString handle = QStringLiteral("/proc/self/fd/") + fd;
                if (QFileInfo(handle).symLinkTarget().startsWith(root() + QLatin1Char('/')))
                    ::linkat(AT_FDCWD, QFile::encodeName(handle).constData(), AT_FDCWD,
                             QFile::encodeName(leftover).constData(), AT_SYMLINK_FOLLOW);
            }
        });
        // Creating a set starts a save. The wait after it has to stay inside this block, because
        // the hook refers to local variables and must have run before they are checked.
        writing.createSet(QStringLiteral("Next"));
        writing.waitForSaves();
    }
    ASSERT_TRUE(QFileInfo::exists(leftover));
    ASSERT_FALSE(noted.isEmpty());
    // The save ran on to its end here, so the note is put back as it read in the middle of the
    // write, as a process that died there would have left it.
    writeFile(note, noted);
    // A folder of this name with a full id is a leftover and has to go with its content. The same
    // shape with a lower-case id is in the kept list below, so the case of the letters matters.
    const QString staging = QStringLiteral(".earlier-library-") + uuidText(QUuid::createUuid());
    QDir(root()).mkpath(staging + QStringLiteral("/Samples"));
    writeFile(QDir(root()).filePath(staging + QStringLiteral("/Samples/a.wav")), "x");
    // Names a person may have given, shaped like ours or nearly.
    const QStringList kept{QStringLiteral("library.json.backup"), QStringLiteral("library.json.aBcDe"),
                           QStringLiteral("library.json.aBcDeFg"), QStringLiteral("library.json.ab-def"),
                           QStringLiteral("library.json.240517"), QStringLiteral("library.json.Backup"),
                           QStringLiteral("library.json.old123"), QStringLiteral("library.json.Qx7pLm"),
                           QStringLiteral(".earlier-library-1234"), QStringLiteral(".earlier-library-")
                               + uuidText(QUuid::createUuid()).toLower(),
                           QStringLiteral("notes.txt")};
    for (const QString &name : kept)
        writeFile(QDir(root()).filePath(name), "mine");
    // Audio that no record names stays; the log counts it.
    QDir(root()).mkpath(QStringLiteral("Samples"));
    QDir(root()).mkpath(QStringLiteral("Sources"));
    writeFile(QDir(root()).filePath(QStringLiteral("Samples/stray.wav")), "x");
    writeFile(QDir(root()).filePath(QStringLiteral("Samples/other.aif")), "x");
    writeFile(QDir(root()).filePath(QStringLiteral("Sources/take.wav")), "x");
    // An overview file isn't audio: it is left in place but not counted, so the log names 1 file
    // in Sources, which is take.wav.
    writeFile(QDir(root()).filePath(QStringLiteral("Sources/AAAAAAAA-0000-4000-8000-000000000001.overview")), "x");

    // The capture has to be in place before the store is built, since loading starts the work that
    // writes the line.
    ConsoleCapture console;
    TestStore store(root());
    // The files are looked through in the background, so both pools must be done before the folder
    // and the console lines are checked.
    QThreadPool::globalInstance()->waitForDone();
    tarnwick::common::passingWork().waitForDone();
    EXPECT_FALSE(store.loadError());
    // The leftover, the staging folder and the saving note are missing from this list, so
    // comparing it with the whole folder shows that they went and that nothing else did.
    QStringList expected = kept;
    expected << QStringLiteral("library.json") << QStringLiteral("Samples") << QStringLiteral("Sources");
    expected.sort();
    // Hidden entries have to be asked for, or leftovers whose names begin with a dot would go
    // unseen. Both lists are then sorted the same way, as QDir's own order may differ.
    QStringList present = QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    present.sort();
    EXPECT_EQ(present, expected);
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Samples/stray.wav"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Sources/take.wav"))));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0],
              QStringLiteral("2 file(s) in “Samples” and 1 in “Sources” are named by no record; they are left where they are."));
}

// The saving note names the save's temporary file by device, inode and the
// inode's generation; a load removes a file only when all three are its own,
// and never the document or the lock, whatever a note says.
TEST_F(LibraryStoreTest, ASavingNoteRemovesOnlyTheVeryFileItNames)
{
    // The true identity of the file on disk. The table's functions turn it into a note that is
    // right, or wrong in one respect.
    struct Noted
    {
        quint64 device = 0;
        quint64 inode = 0;
        quint32 generation = 0;
    };
    const struct
    {
        const char *what;
        QString file;
        // A file system may give a freed inode number to a new file. The generation tells the two
        // apart, so a note with the generation one higher must not remove the file, nor may a note
        // without one or one cut short.
        std::function<QByteArray(const Noted &)> note;
        bool removed;
    } cases[] = {
        {"the save's own temporary", QStringLiteral("library.json.Ab12Cd"),
         [](const Noted &n) { return LibraryFolder::savingNoteText({n.device, n.inode, n.generation}); }, true},
        {"a note of the earlier kind, device and inode alone", QStringLiteral("my notes.txt"),
         [](const Noted &n) { return QByteArray::number(n.device) + ' ' + QByteArray::number(n.inode) + '\n'; },
         false},
        {"a later file given the inode number", QStringLiteral("my notes.txt"),
         [](const Noted &n) { return LibraryFolder::savingNoteText({n.device, n.inode, n.generation + 1}); }, false},
        {"a torn note", QStringLiteral("library.json.Ab12Cd"),
         [](const Noted &n) { return LibraryFolder::savingNoteText({n.device, n.inode, n.generation}).chopped(1); },
         false},
        {"the lock file", QStringLiteral(".library.lock"),
         [](const Noted &n) { return LibraryFolder::savingNoteText({n.device, n.inode, n.generation}); }, false},
        {"the document", QStringLiteral("library.json"),
         [](const Noted &n) { return LibraryFolder::savingNoteText({n.device, n.inode, n.generation}); }, false},
    };
    const QString notePath = QDir(root()).filePath(QStringLiteral(".library-saving"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeDocument(R"({"version":2,"samples":[]})");
        const QString path = QDir(root()).filePath(c.file);
        // The document has just been written and must keep its text, so that a load can succeed.
        if (c.file != QLatin1String("library.json"))
            writeFile(path, "mine");
        const QByteArray before = readFile(path);
        Noted noted;
        {
            // The generation is asked for through an open descriptor, and device and inode are
            // read from the same one, so all three belong to one file.
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            struct stat info{};
            ASSERT_EQ(::fstat(fd, &info), 0);
            const std::optional<quint32> generation = LibraryFolder::inodeGeneration(fd);
            ::close(fd);
            ASSERT_TRUE(generation.has_value()) << "the file system keeps no inode generation";
            noted = {quint64(info.st_dev), quint64(info.st_ino), *generation};
        }
        writeFile(notePath, c.note(noted));
        {
            TestStore store(root());
            EXPECT_FALSE(store.loadError());
        }
        EXPECT_EQ(QFileInfo::exists(path), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(readFile(path), before);
        }
        // The note goes in all cases, also when it is torn or its file was spared, so it can't be
        // acted on at a later start.
        EXPECT_FALSE(QFileInfo::exists(notePath));
        // Files that were spared would still be there in the next round, so they are removed by
        // hand.
        QFile::remove(QDir(root()).filePath(QStringLiteral("library.json.Ab12Cd")));
        QFile::remove(QDir(root()).filePath(QStringLiteral("my notes.txt")));
        QFile::remove(QDir(root()).filePath(QStringLiteral(".library.lock")));
    }
}

// Where the file system keeps no inode generation, the note names the
// written file by device and inode, its size, the time of its last write and
// both ends of its text. A load removes a file only when all of them are its
// own and its name is the one QSaveFile gives the document's temporary file.
TEST_F(LibraryStoreTest, ASavingNoteWithoutAGenerationRemovesOnlyTheVeryFileItNames)
{
    using Note = LibraryFolder::SavingNote;
    const struct
    {
        const char *what;
        QString file;
        // Gets a note that fits the file exactly and may spoil one field. An empty function leaves
        // the note right, so in those rows the file's name alone decides.
        std::function<void(Note &)> change;
        bool removed;
    } cases[] = {
        {"the save's own temporary", QStringLiteral("library.json.Ab12Cd"), [](Note &) {}, true},
        {"the save's own temporary, named by letters only", QStringLiteral("library.json.WPAsNC"), [](Note &) {}, true},
        {"another name, all else its own", QStringLiteral("my notes.txt"), [](Note &) {}, false},
        {"one letter short of the name", QStringLiteral("library.json.Ab12C"), [](Note &) {}, false},
        {"one letter over", QStringLiteral("library.json.Ab12Cde"), [](Note &) {}, false},
        {"a sign in the name", QStringLiteral("library.json.Ab-2Cd"), [](Note &) {}, false},
        {"another document's name", QStringLiteral("library.jsom.Ab12Cd"), [](Note &) {}, false},
        {"a later file given the inode number: another size", QStringLiteral("library.json.Ab12Cd"),
         [](Note &n) { ++n.size; }, false},
        {"another time of last write", QStringLiteral("library.json.Ab12Cd"), [](Note &n) { ++n.modified; }, false},
        {"other text", QStringLiteral("library.json.Ab12Cd"),
         [](Note &n) { n.digest[0] = char(n.digest[0] ^ 1); }, false},
        {"another inode", QStringLiteral("library.json.Ab12Cd"), [](Note &n) { ++n.inode; }, false},
        {"another device", QStringLiteral("library.json.Ab12Cd"), [](Note &n) { ++n.device; }, false},
        {"the lock file", QStringLiteral(".library.lock"), [](Note &) {}, false},
        {"the document", QStringLiteral("library.json"), [](Note &) {}, false},
    };
    const QString notePath = QDir(root()).filePath(QStringLiteral(".library-saving"));
    // The whole table runs a second time with the last byte of the note missing. Then no file may
    // be removed, not even the two that go in the first round.
    for (const bool torn : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(torn ? "a torn note" : "a whole note");
            writeDocument(R"({"version":2,"samples":[]})");
            const QString path = QDir(root()).filePath(c.file);
            // The file is 9004 bytes long, so its beginning and its end are different stretches of
            // text.
            if (c.file != QLatin1String("library.json"))
                writeFile(path, QByteArray(9000, 'm') + "mine");
            const QByteArray before = readFile(path);
            Note noted;
            {
                const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
                ASSERT_GE(fd, 0);
                struct stat info{};
                ASSERT_EQ(::fstat(fd, &info), 0);
                noted.device = quint64(info.st_dev);
                noted.inode = quint64(info.st_ino);
                noted.size = qint64(info.st_size);
                // The time is in nanoseconds. Seconds are widened to 64 bits before they are
                // multiplied, because the product is far beyond 32 bits.
                noted.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
                const std::optional<QByteArray> digest = LibraryFolder::contentDigest(fd, noted.size);
                ::close(fd);
                ASSERT_TRUE(digest.has_value());
                noted.digest = *digest;
            }
            // The change is made after all fields are read from the file, so the one it touches is
            // the only one that doesn't fit.
            c.change(noted);
            QByteArray text = LibraryFolder::savingNoteText(noted);
            ASSERT_TRUE(text.startsWith("3 "));
            // Reading the text back must give the same note. This shows that a file is spared
            // because of the field that was changed, and not because the note couldn't be read.
            ASSERT_EQ(LibraryFolder::readSavingNote(text), noted);
            if (torn)
                text.chop(1);
            writeFile(notePath, text);
            {
                TestStore store(root());
                EXPECT_FALSE(store.loadError());
            }
            // The file is gone only if the row says so and the note was whole.
            EXPECT_EQ(QFileInfo::exists(path), !(c.removed && !torn));
            if (!(c.removed && !torn)) {
                EXPECT_EQ(readFile(path), before);
            }
            EXPECT_FALSE(QFileInfo::exists(notePath));
            // Whatever was spared is cleared for the next round; if that was the document,
            // writeDocument makes it again.
            QFile::remove(path);
            QFile::remove(QDir(root()).filePath(QStringLiteral(".library.lock")));
        }
    }
}


// Where the save's temporary file has its name from the start, the note names
// it before anything is written into it: by device, inode and that very name
// ("4 <device> <inode> <name>"). A load removes the file under that name only
// when it is a regular file of that device and inode and the name is the one
// QSaveFile gives the document's temporary file; nothing else, whatever the
// note says.
TEST_F(LibraryStoreTest, ASavingNoteNamingItsTemporaryRemovesOnlyTheFileUnderThatName)
{
    struct Named
    {
        quint64 device = 0;
        quint64 inode = 0;
    };
    // Builds the note's line, ending in a newline. The torn case cuts off just that newline: the
    // name is still complete, but the note must count as unfinished.
    const auto note = [](const Named &n, const char *name) {
        return "4 " + QByteArray::number(n.device) + ' ' + QByteArray::number(n.inode) + ' ' + name + '\n';
    };
    const struct
    {
        const char *what;
        QString file;
        // The rows vary the name in the note, the numbers and the file's own name separately. With
        // library.json.Zz99Zz in the note, the file with the right inode stays, because it isn't
        // looked for under any other name.
        std::function<QByteArray(const Named &)> text;
        bool removed;
        // Made as a link to "notes.txt" rather than as a file of its own.
        bool link = false;
    } cases[] = {
        {"the save's own temporary", QStringLiteral("library.json.Ab12Cd"),
         [&](const Named &n) { return note(n, "library.json.Ab12Cd"); }, true},
        {"another name of the same shape", QStringLiteral("library.json.Ab12Cd"),
         [&](const Named &n) { return note(n, "library.json.Zz99Zz"); }, false},
        {"the name, but another inode", QStringLiteral("library.json.Ab12Cd"),
         [&](const Named &n) { return note({n.device, n.inode + 1}, "library.json.Ab12Cd"); }, false},
        {"the name, but another device", QStringLiteral("library.json.Ab12Cd"),
         [&](const Named &n) { return note({n.device + 1, n.inode}, "library.json.Ab12Cd"); }, false},
        {"a torn note", QStringLiteral("library.json.Ab12Cd"),
         [&](const Named &n) { return note(n, "library.json.Ab12Cd").chopped(1); }, false},
        {"a name not shaped as the temporary's", QStringLiteral("notes.txt"),
         [&](const Named &n) { return note(n, "notes.txt"); }, false},
        {"one letter over", QStringLiteral("library.json.Ab12Cde"),
         [&](const Named &n) { return note(n, "library.json.Ab12Cde"); }, false},
        {"a path rather than a name", QStringLiteral("library.json.Ab12Cd"),
         [&](const Named &n) { return note(n, "./library.json.Ab12Cd"); }, false},
        {"a link under the name", QStringLiteral("library.json.Ab12Cd"),
         [&](const Named &n) { return note(n, "library.json.Ab12Cd"); }, false, true},
        {"the lock file", QStringLiteral(".library.lock"), [&](const Named &n) { return note(n, ".library.lock"); },
         false},
        {"the document", QStringLiteral("library.json"), [&](const Named &n) { return note(n, "library.json"); },
         false},
    };
    const QString notePath = QDir(root()).filePath(QStringLiteral(".library-saving"));
    const QString target = QDir(root()).filePath(QStringLiteral("notes.txt"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeDocument(R"({"version":2,"samples":[]})");
        const QString path = QDir(root()).filePath(c.file);
        if (c.link) {
            writeFile(target, "mine");
            // The link's target is relative and so is found in the library folder. Its name and
            // inode will both fit the note, so only its being a link and not a regular file keeps
            // it.
            ASSERT_EQ(::symlink("notes.txt", QFile::encodeName(path).constData()), 0);
        } else if (c.file != QLatin1String("library.json")) {
            writeFile(path, "mine");
        }
        const QByteArray before = readFile(path);
        struct stat info{};
        // lstat describes the link itself, where stat would give the numbers of notes.txt and the
        // row would fail to match for the wrong reason.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        writeFile(notePath, c.text({quint64(info.st_dev), quint64(info.st_ino)}));
        {
            TestStore store(root());
            EXPECT_FALSE(store.loadError());
        }
        // QFileInfo::exists follows links, so a link is asked for separately; it would count as
        // present even if its target had gone.
        EXPECT_EQ(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(readFile(path), before);
        }
        EXPECT_FALSE(QFileInfo::exists(notePath));
        // Following the link would have cost the file it leads to, so that file is checked as
        // well.
        if (c.link) {
            EXPECT_EQ(readFile(target), QByteArray("mine"));
        }
        // The document may stay, as the next round writes it anew. A link left here would make the
        // next round's write go through it into another file.
        if (c.file != QLatin1String("library.json"))
            QFile::remove(path);
        QFile::remove(target);
    }
}
