// Saving on the writer thread: the order of deletes and saves, coalescing,
// save errors, quitting while a save runs, crashes in the middle of a save,
// the text kept per record following every kind of edit, and the lock that
// keeps a second instance off a library folder.
#include "library/document.h"
#include "library/documentsaver.h"
#include "library/libraryfolder.h"
#include "library/librarylock.h"
#include "library/librarystore.h"

#include "support/samplerecord.h"
#include "support/consolecapture.h"
#include "support/storetesting.h"
#include "support/filesizelimit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

namespace {

// Set in a child that is to die as its save puts the written file in place:
// as it names it, or as it renames it over the document.
std::atomic<bool> dieAtTheLink{false};
std::atomic<bool> dieAtTheRename{false};

// The id of a process that has ended: it names nothing that runs. Empty when
// no process could be run.
QByteArray endedProcessId()
{
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    if (!ended.waitForStarted())
        return {};
    const QByteArray pid = QByteArray::number(ended.processId());
    return ended.waitForFinished() ? pid : QByteArray();
}

} // namespace

// QSaveFile puts its file, made without a name, in place in two steps: it
// gives it a temporary name of its own with linkat(2), then renames it over
// the document with rename(2). A child dies at either, as a kill there
// leaves it.
extern "C" int linkat(int fromDir, const char *from, int toDir, const char *to, int flags) noexcept
{
    if (dieAtTheLink.load() && std::string_view(to).find("/library.json.") != std::string_view::npos)
        ::raise(SIGKILL);
    return int(::syscall(SYS_linkat, fromDir, from, toDir, to, flags));
}

extern "C" int rename(const char *from, const char *to) noexcept
{
    if (dieAtTheRename.load() && std::string_view(to).ends_with("/library.json"))
        ::raise(SIGKILL);
    return ::renameat(AT_FDCWD, from, AT_FDCWD, to);
}

using namespace tarnwick::library;
using tarnwick::testing::ConsoleCapture;
using tarnwick::testing::readFile;
using tarnwick::testing::TestStore;
using tarnwick::testing::writeFile;

namespace {

Sample makeSample(const QString &name, int peaks = 160)
{
    Sample s = tarnwick::testing::sampleRecord(name, 1.5);
    s.fileSize = 132344;
    s.peaks.assign(std::size_t(peaks), 0.25f);
    s.dateAdded = 7.5e8;
    return s;
}

// Holds the writer thread before each write while closed.
class WriteGate
{
public:
    WriteGate()
    {
        DocumentSaver::setWriteHook([this] {
            ++m_writes;
            while (m_closed.load())
                QThread::msleep(1);
        });
    }
    ~WriteGate()
    {
        m_closed = false;
        DocumentSaver::setWriteHook({});
    }
    void close() { m_closed = true; }
    void open() { m_closed = false; }
    int writes() const { return m_writes.load(); }

private:
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_writes{0};
};

// Lets the writer thread run for a while, with this thread's events.
void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
}

class LibrarySaving : public ::testing::Test
{
protected:
    QString root() const { return dir.filePath(QStringLiteral("Quenlo")); }
    QString document() const { return QDir(root()).filePath(QStringLiteral("library.json")); }

    QTemporaryDir dir;
};

TEST_F(LibrarySaving, AFileGoesOnlyOnceASaveThatNoLongerNamesItIsOnDisk)
{
    TestStore store(root());
    const Sample kept = makeSample(QStringLiteral("Kept"));
    const Sample doomed = makeSample(QStringLiteral("Doomed"));
    store.setSamples({kept, doomed});
    ASSERT_TRUE(store.save());
    const QString file = QDir(store.samplesFolderPath()).filePath(doomed.fileName);
    ASSERT_TRUE(writeFile(file, "RIFF"));

    WriteGate gate;
    gate.close();
    store.remove({doomed.id});
    EXPECT_EQ(store.samples(), std::vector<Sample>{kept});
    spin(100);
    // The write is held: the document on disk still names the file.
    EXPECT_TRUE(store.isSaving());
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(readFile(document()).contains(doomed.fileName.toUtf8()));
    gate.open();
    store.waitForSaves();
    EXPECT_FALSE(store.isSaving());
    EXPECT_FALSE(readFile(document()).contains(doomed.fileName.toUtf8()));
    EXPECT_FALSE(QFileInfo::exists(file));

    // A save that fails leaves the file with the document that names it.
    const Sample second = makeSample(QStringLiteral("Second"));
    store.setSamples({kept, second});
    ASSERT_TRUE(store.save());
    const QString secondFile = QDir(store.samplesFolderPath()).filePath(second.fileName);
    ASSERT_TRUE(writeFile(secondFile, "RIFF"));
    gate.close();
    store.remove({second.id});
    ASSERT_TRUE(QFile::remove(document()));
    ASSERT_TRUE(QDir().mkpath(document()));
    {
        ConsoleCapture console;
        gate.open();
        store.waitForSaves();
    }
    EXPECT_TRUE(store.saveError());
    EXPECT_TRUE(QFileInfo::exists(secondFile));
}

TEST_F(LibrarySaving, WhatTheReaderWouldRefuseIsNeverWritten)
{
    struct Limit
    {
        ~Limit() { setLargestDocumentSizeForTests(0); }
    } restore;
    TestStore store(root());
    const Sample sample = makeSample(QStringLiteral("A"));
    store.setSamples({sample});
    ASSERT_TRUE(store.save());
    const QByteArray small = readFile(document());
    setLargestDocumentSizeForTests(small.size() + 100);

    // An edit that would take the document past the limit is kept in memory
    // but never written: the next start would refuse the library.
    {
        ConsoleCapture console;
        store.rename(sample.id, QString(200, QLatin1Char('x')));
        store.waitForSaves();
    }
    ASSERT_TRUE(store.saveError());
    EXPECT_TRUE(store.saveError()->contains(
        QStringLiteral("larger than %1 bytes, the most a library file can hold").arg(small.size() + 100)))
        << store.saveError()->toStdString();
    EXPECT_EQ(readFile(document()), small);

    // Up to the limit it is written, and read again.
    // "A" becomes 101 letters: exactly the limit.
    store.rename(sample.id, QString(101, QLatin1Char('y')));
    store.waitForSaves();
    EXPECT_FALSE(store.saveError());
    const qint64 size = QFileInfo(document()).size();
    EXPECT_EQ(size, small.size() + 100);
    {
        TestStore again(root());
        EXPECT_FALSE(again.loadError());
        ASSERT_EQ(again.samples().size(), 1u);
        EXPECT_EQ(again.samples()[0].name, QString(101, QLatin1Char('y')));
    }
    setLargestDocumentSizeForTests(size - 1);
    TestStore refused(root());
    ASSERT_TRUE(refused.loadError());
    EXPECT_TRUE(refused.loadError()->contains(QStringLiteral("larger than"))) << refused.loadError()->toStdString();
}

TEST_F(LibrarySaving, FilesOfRecordsRemovedWhileSavesFailGoAfterTheNextSaveThatSucceeds)
{
    TestStore store(root());
    const Sample kept = makeSample(QStringLiteral("Kept"));
    const Sample doomed = makeSample(QStringLiteral("Doomed"));
    SourceAudio recording;
    recording.id = QUuid::createUuid();
    recording.name = QStringLiteral("Jam");
    recording.fileName = recording.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    store.setSamples({kept, doomed});
    store.setSources({recording});
    ASSERT_TRUE(store.save());
    const QStringList files{QDir(store.samplesFolderPath()).filePath(kept.fileName),
                            QDir(store.samplesFolderPath()).filePath(doomed.fileName),
                            QDir(store.sourcesFolderPath()).filePath(recording.fileName),
                            store.overviewURL(recording)};
    for (const QString &file : files)
        ASSERT_TRUE(writeFile(file, "x"));

    // The disk is full: every save fails, and the files stay with the
    // document that still names them.
    ASSERT_TRUE(QFile::remove(document()));
    ASSERT_TRUE(QDir().mkpath(document()));
    {
        ConsoleCapture console;
        store.remove({doomed.id});
        store.deleteSource(recording.id, false);
        store.waitForSaves();
    }
    ASSERT_TRUE(store.saveError());
    for (const QString &file : files)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();

    // Space again: the next save that is on disk takes them, whatever it saves.
    ASSERT_TRUE(QDir(document()).removeRecursively());
    store.createSet(QStringLiteral("Later"));
    store.waitForSaves();
    EXPECT_FALSE(store.saveError());
    EXPECT_TRUE(QFileInfo::exists(files[0]));
    for (const QString &file : files.mid(1))
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
}

TEST_F(LibrarySaving, SavesAskedForDuringAWriteBecomeOne)
{
    TestStore store(root());
    const Sample sample = makeSample(QStringLiteral("Name"));
    store.setSamples({sample});
    ASSERT_TRUE(store.save());

    WriteGate gate;
    gate.close();
    std::vector<int> outcomes;
    store.rename(sample.id, QStringLiteral("First"));
    // The first write is under way (held); these wait behind it as one.
    spin(50);
    for (int i = 0; i < 20; ++i) {
        store.rename(sample.id, QStringLiteral("Name %1").arg(i));
        store.saveThen([&outcomes](bool durable) { outcomes.push_back(durable ? 1 : 0); });
    }
    gate.open();
    store.waitForSaves();
    EXPECT_LE(gate.writes(), 2);
    EXPECT_EQ(outcomes, std::vector<int>(20, 1));
    TestStore again(root());
    ASSERT_EQ(again.samples().size(), 1u);
    EXPECT_EQ(again.samples()[0].name, QStringLiteral("Name 19"));
}

TEST_F(LibrarySaving, ASaveErrorWithCoalescedWritesIsReportedOnce)
{
    TestStore store(root());
    const Sample sample = makeSample(QStringLiteral("Name"));
    store.setSamples({sample});
    ASSERT_TRUE(store.save());

    WriteGate gate;
    gate.close();
    store.rename(sample.id, QStringLiteral("Held"));
    spin(50);
    // The document can't be replaced by the writes to come.
    ASSERT_TRUE(QFile::remove(document()));
    ASSERT_TRUE(QDir().mkpath(document()));
    std::vector<bool> outcomes;
    for (int i = 0; i < 5; ++i) {
        store.rename(sample.id, QStringLiteral("Name %1").arg(i));
        store.saveThen([&outcomes](bool durable) { outcomes.push_back(durable); });
    }
    ConsoleCapture console;
    gate.open();
    store.waitForSaves();
    EXPECT_EQ(outcomes, std::vector<bool>(5, false));
    ASSERT_TRUE(store.saveError());
    EXPECT_TRUE(store.saveError()->startsWith(QStringLiteral("Couldn't save library: ")));
    // One line per write, and the writes were at most two.
    EXPECT_GE(console.lines().size(), 1);
    EXPECT_LE(console.lines().size(), 2);

    // The next save tries again from scratch.
    ASSERT_TRUE(QDir(document()).removeRecursively());
    EXPECT_TRUE(store.save());
    EXPECT_FALSE(store.saveError());
    TestStore again(root());
    EXPECT_EQ(again.samples(), store.samples());
}

TEST_F(LibrarySaving, TheLoadErrorStillStopsEverySave)
{
    ASSERT_TRUE(writeFile(document(), "not json"));
    TestStore store(root());
    ASSERT_TRUE(store.loadError());
    bool called = false;
    bool durable = true;
    store.setSamples({makeSample(QStringLiteral("New"))});
    store.saveThen([&](bool written) {
        called = true;
        durable = written;
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(durable);
    EXPECT_FALSE(store.isSaving());
    store.waitForSaves();
    EXPECT_EQ(readFile(document()), QByteArray("not json"));
}

TEST_F(LibrarySaving, ClosingTheStoreDuringASlowSaveWritesIt)
{
    Sample sample = makeSample(QStringLiteral("Name"));
    {
        TestStore store(root());
        store.setSamples({sample});
        ASSERT_TRUE(store.save());
        DocumentSaver::setWriteHook([] { QThread::msleep(300); });
        store.rename(sample.id, QStringLiteral("Renamed"));
        store.addTag(QStringLiteral("kick"), {sample.id});
        EXPECT_TRUE(store.isSaving());
    }
    DocumentSaver::setWriteHook({});
    TestStore again(root());
    ASSERT_EQ(again.samples().size(), 1u);
    EXPECT_EQ(again.samples()[0].name, QStringLiteral("Renamed"));
    EXPECT_EQ(again.samples()[0].tags, std::vector<QString>{QStringLiteral("kick")});
}

TEST_F(LibrarySaving, ANewStoreOnTheFolderReadsTheLastSaveAskedFor)
{
    TestStore store(root());
    const Sample sample = makeSample(QStringLiteral("Name"));
    store.setSamples({sample});
    ASSERT_TRUE(store.save());
    DocumentSaver::setWriteHook([] { QThread::msleep(100); });
    store.rename(sample.id, QStringLiteral("Renamed"));
    TestStore again(root());
    DocumentSaver::setWriteHook({});
    ASSERT_EQ(again.samples().size(), 1u);
    EXPECT_EQ(again.samples()[0].name, QStringLiteral("Renamed"));
}

// Every edit of samples and recordings, each followed by a save: the
// document on disk is always what encoding the library afresh gives.
TEST_F(LibrarySaving, TheKeptTextFollowsEveryEdit)
{
    TestStore store(root());
    std::vector<Sample> samples;
    for (int i = 0; i < 6; ++i)
        samples.push_back(makeSample(QStringLiteral("Sample %1").arg(i), 4));
    samples[0].tags = {QStringLiteral("kick")};
    samples[1].tags = {QStringLiteral("kick"), QStringLiteral("snare")};
    store.setSamples(samples);
    const QUuid folder = store.createFolder(QStringLiteral("Folder"));
    SourceAudio source{.id = QUuid::createUuid(), .name = QStringLiteral("Take"), .fileName = QStringLiteral("t.wav"),
                       .peaks = {0.5f}};

    const auto id = [&](int i) { return store.samples()[std::size_t(i)].id; };
    const std::vector<std::pair<const char *, std::function<void()>>> edits = {
        {"rename", [&] { store.rename(id(0), QStringLiteral("Kick 01")); }},
        {"add tag", [&] { store.addTag(QStringLiteral("Loud"), {id(2), id(3)}); }},
        {"remove tag", [&] { store.removeTag(QStringLiteral("kick"), {id(0)}); }},
        {"rename tag", [&] { store.renameTag(QStringLiteral("kick"), QStringLiteral("bd")); }},
        {"delete tag", [&] { store.deleteTag(QStringLiteral("loud")); }},
        {"auto tag", [&] { store.autoTag({id(0)}); }},
        {"move", [&] { store.moveSamples({id(4), id(5)}, folder); }},
        {"delete folder", [&] { store.deleteFolder(folder); }},
        {"replace", [&] {
             Sample changed = store.samples()[1];
             changed.peaks[0] = 0.75f;
             store.replaceSample(changed);
         }},
        {"reorder", [&] {
             std::vector<Sample> list = store.samples();
             std::reverse(list.begin(), list.end());
             list[2].name = QStringLiteral("Reordered");
             store.setSamples(list);
         }},
        {"append", [&] { store.appendSample(makeSample(QStringLiteral("Appended"), 4)); }},
        {"same id twice", [&] {
             Sample twin = store.samples()[0];
             twin.name = QStringLiteral("Twin");
             store.appendSample(twin);
         }},
        {"twin renamed", [&] { store.rename(id(0), QStringLiteral("First twin")); }},
        {"twin gone", [&] {
             std::vector<Sample> list = store.samples();
             list.pop_back();
             store.setSamples(list);
         }},
        {"remove", [&] { store.remove({id(1)}); }},
        {"add recording", [&] { store.setSources({source}); }},
        {"rename recording", [&] { store.renameSource(source.id, QStringLiteral("Take 2")); }},
        {"tag recording", [&] { store.addSourceTag(QStringLiteral("vocal"), {source.id}); }},
        {"untag recording", [&] { store.removeSourceTag(QStringLiteral("vocal"), {source.id}); }},
        {"whole content", [&] {
             LibraryContent content = store.content();
             content.samples[0].name = QStringLiteral("Whole");
             store.setContent(content);
         }},
        {"reload", [&] { store.reload(); }},
        {"after reload", [&] { store.rename(id(0), QStringLiteral("After reload")); }},
    };
    for (const auto &[name, edit] : edits) {
        SCOPED_TRACE(name);
        edit();
        store.waitForSaves();
        ASSERT_TRUE(store.save());
        const auto expected = encodeLibraryDocument(store.content());
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(readFile(document()), QByteArray::fromStdString(*expected));
    }
}

// A library of a few samples and recordings, as the first tests below load it.
LibraryContent smallLibrary()
{
    LibraryContent content = LibraryContent::firstLaunch();
    for (int i = 0; i < 5; ++i) {
        Sample s = makeSample(QStringLiteral("Sample %1").arg(i), 8);
        s.peaks[std::size_t(i)] = 0.125f * float(i);
        s.tags = {QStringLiteral("tag%1").arg(i % 2)};
        content.samples.push_back(std::move(s));
    }
    for (int i = 0; i < 2; ++i)
        content.sources.push_back(SourceAudio{.id = QUuid::createUuid(),
                                              .name = QStringLiteral("Take %1").arg(i),
                                              .fileName = QStringLiteral("t%1.wav").arg(i),
                                              .peaks = {0.5f, 0.25f}});
    return content;
}

std::string encoded(const LibraryContent &content)
{
    auto text = encodeLibraryDocument(content);
    EXPECT_TRUE(text.has_value());
    return text.value_or(std::string());
}

// Replaces every `from` in `text` with `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The writer copies the text of records nobody changed from the document it
// loaded or wrote last. Whatever that document looked like, and whatever
// edits follow, each save writes exactly what encoding the library afresh
// gives.
TEST_F(LibrarySaving, EverySaveAfterALoadIsTheLibraryEncodedAfresh)
{
    const LibraryContent content = smallLibrary();
    const std::string canonical = encoded(content);
    const std::vector<std::pair<const char *, std::string>> documents = {
        {"as written", canonical},
        {"byte-order mark", "\xEF\xBB\xBF" + canonical},
        {"spaced out", replaced(replaced(canonical, ",", ",\n  "), "\":", "\" : ")},
        {"unknown member", replaced(canonical, "{\"id\":", "{\"colour\":\"red\",\"id\":")},
        {"number written longer", replaced(canonical, "0.25,", "0.250,")},
        {"slash unescaped", replaced(canonical, "Sample 3", "Sample/3")},
        {"version 1", replaced(replaced(canonical, "{\"version\":2,", "{"), ",\"sets\":", ",\"slots\":[],\"sets0\":")},
    };
    for (const auto &[name, text] : documents) {
        SCOPED_TRACE(name);
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        ASSERT_TRUE(writeFile(document(), QByteArray::fromStdString(text)));
        TestStore store(root());
        ASSERT_FALSE(store.loadError()) << store.loadError()->toStdString();
        ASSERT_EQ(store.samples().size(), content.samples.size());

        const auto id = [&](int i) { return store.samples()[std::size_t(i)].id; };
        const std::vector<std::pair<const char *, std::function<void()>>> edits = {
            {"first save after the load", [] {}},
            {"rename", [&] { store.rename(id(2), QStringLiteral("Renamed")); }},
            {"remove one", [&] { store.remove({id(0)}); }},
            {"append", [&] { store.appendSample(makeSample(QStringLiteral("New"), 8)); }},
            {"reorder", [&] {
                 std::vector<Sample> list = store.samples();
                 std::swap(list[0], list[2]);
                 store.setSamples(list);
             }},
            {"rename recording", [&] { store.renameSource(store.sources()[1].id, QStringLiteral("Take 9")); }},
            {"reload", [&] { store.reload(); }},
            {"rename after reload", [&] { store.rename(id(1), QStringLiteral("Again")); }},
        };
        for (const auto &[step, edit] : edits) {
            SCOPED_TRACE(step);
            edit();
            ASSERT_TRUE(store.save());
            EXPECT_FALSE(store.saveError());
            EXPECT_EQ(readFile(document()).toStdString(), encoded(store.content()));
        }
    }
}

// Whatever happens to "library.json" between two saves, the next save
// writes the library as it is in memory.
TEST_F(LibrarySaving, ADocumentChangedBehindTheWritersBackIsNeverCopiedFrom)
{
    const auto elsewhere = [&] {
        LibraryContent other = smallLibrary();
        other.samples.resize(2);
        return QByteArray::fromStdString(encoded(other));
    };
    const std::vector<std::pair<const char *, std::function<void()>>> tamperings = {
        {"replaced", [&] {
             const QString other = document() + QStringLiteral(".other");
             ASSERT_TRUE(writeFile(other, elsewhere()));
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(document()).constData()), 0);
         }},
        {"overwritten in place", [&] {
             QFile file(document());
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             const QByteArray bytes = file.readAll();
             // Every sample's name, at the same length.
             QByteArray changed = bytes;
             changed.replace("Sample ", "Example");
             ASSERT_EQ(changed.size(), bytes.size());
             ASSERT_TRUE(file.seek(0));
             ASSERT_EQ(file.write(changed), changed.size());
         }},
        {"cut short", [&] { ASSERT_TRUE(QFile::resize(document(), QFileInfo(document()).size() / 2)); }},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(document())); }},
        {"grown", [&] {
             QFile file(document());
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("   ");
         }},
    };
    for (const auto &[name, tamper] : tamperings) {
        SCOPED_TRACE(name);
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        ASSERT_TRUE(writeFile(document(), QByteArray::fromStdString(encoded(smallLibrary()))));
        TestStore store(root());
        ASSERT_FALSE(store.loadError());
        store.rename(store.samples()[1].id, QStringLiteral("Before"));
        ASSERT_TRUE(store.save());
        // Past the clock's resolution: a write in place changes the time the
        // file was last written.
        QThread::msleep(20);
        tamper();
        store.rename(store.samples()[3].id, QStringLiteral("After"));
        ASSERT_TRUE(store.save());
        EXPECT_FALSE(store.saveError());
        EXPECT_EQ(readFile(document()).toStdString(), encoded(store.content()));
        // And the save after that copies from the document just written.
        store.rename(store.samples()[4].id, QStringLiteral("Later"));
        ASSERT_TRUE(store.save());
        EXPECT_EQ(readFile(document()).toStdString(), encoded(store.content()));
    }
}

// A save that fails leaves the document as it was; the writer still copies
// from it, and the next save that succeeds holds every edit.
TEST_F(LibrarySaving, AFailedSaveKeepsWhatTheNextSaveBuildsOn)
{
    struct Limit
    {
        ~Limit() { setLargestDocumentSizeForTests(0); }
    } restore;
    ASSERT_TRUE(QDir().mkpath(root()));
    ASSERT_TRUE(writeFile(document(), QByteArray::fromStdString(encoded(smallLibrary()))));
    TestStore store(root());
    ASSERT_FALSE(store.loadError());
    const QByteArray before = readFile(document());
    // Fails part way through the samples.
    setLargestDocumentSizeForTests(before.size() / 2);
    {
        ConsoleCapture console;
        store.rename(store.samples()[0].id, QStringLiteral("First"));
        store.rename(store.samples()[4].id, QStringLiteral("Last"));
        EXPECT_FALSE(store.save());
    }
    EXPECT_TRUE(store.saveError());
    EXPECT_EQ(readFile(document()), before);
    setLargestDocumentSizeForTests(0);
    store.rename(store.samples()[2].id, QStringLiteral("Middle"));
    ASSERT_TRUE(store.save());
    EXPECT_FALSE(store.saveError());
    EXPECT_EQ(readFile(document()).toStdString(), encoded(store.content()));
    EXPECT_EQ(store.samples()[0].name, QStringLiteral("First"));
}

// The child side of the crash test: edits and saves until it is killed.
TEST_F(LibrarySaving, ChildSideEditsUntilKilled)
{
    const QString folder = qEnvironmentVariable("TARNWICK_SAVING_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by CrashesMidSaveNeverLoseTheDocument";
    auto lock = LibraryLock::acquire(folder);
    ASSERT_TRUE(lock.has_value());
    TestStore store(folder);
    ASSERT_FALSE(store.loadError());
    ASSERT_FALSE(store.samples().empty());
    const QUuid first = store.samples().front().id;
    ASSERT_TRUE(store.save());
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        store.rename(first, QStringLiteral("Edit %1").arg(i));
        QCoreApplication::processEvents();
    }
}

TEST_F(LibrarySaving, CrashesMidSaveNeverLoseTheDocument)
{
    {
        TestStore store(root());
        std::vector<Sample> samples;
        for (int i = 0; i < 3000; ++i)
            samples.push_back(makeSample(QStringLiteral("Sample %1").arg(i)));
        store.setSamples(std::move(samples));
        ASSERT_TRUE(store.save());
    }
    std::mt19937 random(11);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_SAVING_CHILD"), root());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LibrarySaving.ChildSideEditsUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());
        QElapsedTimer timer;
        timer.start();
        while (!child.readAllStandardOutput().contains("ready") && timer.elapsed() < 20000)
            child.waitForReadyRead(100);
        // The library is held by the child meanwhile.
        const auto held = LibraryLock::acquire(root());
        EXPECT_TRUE(!held && held.error() == LibraryLockError::inUse);
        QThread::msleep(50 + random() % 400);
        child.kill();
        ASSERT_TRUE(child.waitForFinished());

        TestStore store(root());
        ASSERT_FALSE(store.loadError()) << store.loadError()->toStdString();
        EXPECT_EQ(store.samples().size(), 3000u);
        const QString name = store.samples().front().name;
        EXPECT_TRUE(name.startsWith(QStringLiteral("Edit ")) || name == QStringLiteral("Sample 0"))
            << name.toStdString();
        // The killed child's lock is taken over.
        EXPECT_TRUE(LibraryLock::acquire(root()).has_value());
    }
}

TEST_F(LibrarySaving, ALockFileNoRunningProcessHoldsNeverKeepsTheUserOut)
{
    // A process that has ended: its id names nothing that runs.
    const QByteArray deadPid = endedProcessId();
    ASSERT_FALSE(deadPid.isEmpty());
    const QByteArray host = QSysInfo::machineHostName().toUtf8();

    const struct
    {
        const char *what;
        QByteArray content;
    } cases[] = {
        {"empty (a start killed before it wrote the file)", QByteArray()},
        {"garbage (a power cut)", QByteArray("\x01\xff\x00garbage", 10)},
        {"a process that has ended", deadPid + "\nTarnwick\n" + host + "\n"},
        {"a running process that isn't ours", "1\nTarnwick\n" + host + "\n"},
    };
    const QString lockFile = QDir(root()).filePath(QString::fromLatin1(LibraryLock::fileName));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(root()));
        QFile::remove(lockFile);
        ASSERT_TRUE(writeFile(lockFile, c.content));
        auto lock = LibraryLock::acquire(root());
        ASSERT_TRUE(lock.has_value());
        // And it is ours now: a second start is refused.
        auto second = LibraryLock::acquire(root());
        ASSERT_FALSE(second.has_value());
        EXPECT_EQ(second.error(), LibraryLockError::inUse);
    }
}

TEST_F(LibrarySaving, ALockThatCantBeWrittenSaysWhy)
{
    ASSERT_TRUE(QDir().mkpath(root()));
    // Files may grow to no size, as on a full disk (root too).
    auto lock = [&] {
        const tarnwick::testing::FileSizeLimit limit(0);
        EXPECT_TRUE(limit.isSet());
        return LibraryLock::acquire(root());
    }();

    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error(), LibraryLockError::unavailable);
    EXPECT_EQ(lock.error().reason, qt_error_string(EFBIG));
    // Nothing is left that would keep the next start out.
    EXPECT_TRUE(LibraryLock::acquire(root()).has_value());
}

TEST_F(LibrarySaving, AHolderThatIsQuittingIsToldApart)
{
    const QString note = QDir(root()).filePath(QString::fromLatin1(LibraryLock::quittingFileName));
    {
        auto holder = LibraryLock::acquire(root());
        ASSERT_TRUE(holder.has_value());
        EXPECT_EQ(LibraryLock::acquire(root()).error(), LibraryLockError::inUse);
        holder->markQuitting();
        EXPECT_EQ(LibraryLock::acquire(root()).error(), LibraryLockError::quitting);
    }
    EXPECT_FALSE(QFileInfo::exists(note));
    EXPECT_TRUE(LibraryLock::acquire(root()).has_value());

    // A note left by a holder that died while quitting means nothing.
    ASSERT_TRUE(writeFile(note, "1\n"));
    auto again = LibraryLock::acquire(root());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(LibraryLock::acquire(root()).error(), LibraryLockError::inUse);
}

TEST_F(LibrarySaving, TheLockRefusesASecondInstanceOnOneFolder)
{
    auto first = LibraryLock::acquire(root());
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(QFileInfo::exists(QDir(root()).filePath(QString::fromLatin1(LibraryLock::fileName))));
    auto second = LibraryLock::acquire(root());
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), LibraryLockError::inUse);
    // Another folder is another library.
    EXPECT_TRUE(LibraryLock::acquire(dir.filePath(QStringLiteral("Other"))).has_value());
    *first = std::move(*LibraryLock::acquire(dir.filePath(QStringLiteral("Third"))));
    EXPECT_TRUE(LibraryLock::acquire(root()).has_value());

    // A folder that can't be made.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("file")), "x"));
    auto blocked = LibraryLock::acquire(dir.filePath(QStringLiteral("file/Quenlo")));
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error(), LibraryLockError::unavailable);
}

// The child side of the next test: dies in the middle of a save, its
// temporary file open (unnamed) and named by the saving note, as a kill at
// the file's sync leaves it.
TEST_F(LibrarySaving, ChildSideDiesWhileSaving)
{
    const QString folder = qEnvironmentVariable("TARNWICK_DYING_SAVE");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by ASaveKilledMidwayCostsTheNextStartNeitherItsLockNorAUsersFile";
    auto lock = LibraryLock::acquire(folder);
    ASSERT_TRUE(lock.has_value());
    TestStore store(folder);
    ASSERT_FALSE(store.loadError());
    ASSERT_FALSE(store.samples().empty());
    DocumentSaver::setWriteHook([] { ::raise(SIGKILL); });
    store.rename(store.samples().front().id, QStringLiteral("Never saved"));
    store.waitForSaves();
    ADD_FAILURE() << "the save went through";
}

// A save killed midway leaves its note naming a file that went with the
// process; the next files made in the folder (the next start's own lock, a
// file of the user's) are often given that inode number. The load after
// that removes neither.
TEST_F(LibrarySaving, ASaveKilledMidwayCostsTheNextStartNeitherItsLockNorAUsersFile)
{
    {
        TestStore store(root());
        store.setSamples({makeSample(QStringLiteral("Kick")), makeSample(QStringLiteral("Snare"))});
        ASSERT_TRUE(store.save());
    }
    const QString lockFile = QDir(root()).filePath(QString::fromLatin1(LibraryLock::fileName));
    const QString note = QDir(root()).filePath(QStringLiteral(".library-saving"));
    const QString mine = QDir(root()).filePath(QStringLiteral("my notes.txt"));
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(mine);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_DYING_SAVE"), root());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LibrarySaving.ChildSideDiesWhileSaving")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
        ASSERT_TRUE(QFileInfo::exists(note));

        // The next start takes the dead child's lock over; a file of the
        // user's appears; then the library is loaded.
        auto lock = LibraryLock::acquire(root());
        ASSERT_TRUE(lock.has_value());
        const QByteArray locked = readFile(lockFile);
        ASSERT_FALSE(locked.isEmpty());
        ASSERT_TRUE(writeFile(mine, "mine"));
        {
            TestStore store(root());
            ASSERT_FALSE(store.loadError()) << store.loadError()->toStdString();
            EXPECT_EQ(store.samples().size(), 2u);
            EXPECT_EQ(store.samples().front().name, QStringLiteral("Kick"));
        }
        EXPECT_FALSE(QFileInfo::exists(note));
        EXPECT_EQ(readFile(lockFile), locked);
        EXPECT_EQ(readFile(mine), QByteArray("mine"));
        // The lock still keeps a second start out.
        const auto second = LibraryLock::acquire(root());
        EXPECT_TRUE(!second && second.error() == LibraryLockError::inUse);
    }
}

// The child side of the next test: dies as its save puts the file it wrote
// in place, where the file system tells no inode generation (or seems not to).
TEST_F(LibrarySaving, ChildSideDiesPuttingItsFileInPlace)
{
    const QString folder = qEnvironmentVariable("TARNWICK_DYING_SAVE_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by ASaveKilledAtItsRenameLeavesNothingWhereNoGenerationIsKept";
    if (qEnvironmentVariableIsSet("TARNWICK_HIDE_GENERATIONS"))
        LibraryFolder::hideInodeGenerations(true);
    auto lock = LibraryLock::acquire(folder);
    ASSERT_TRUE(lock.has_value());
    TestStore store(folder);
    ASSERT_FALSE(store.loadError());
    ASSERT_FALSE(store.samples().empty());
    (qEnvironmentVariable("TARNWICK_DYING_AT") == QLatin1String("link") ? dieAtTheLink : dieAtTheRename) = true;
    store.rename(store.samples().front().id, QStringLiteral("Never saved"));
    store.waitForSaves();
    ADD_FAILURE() << "the save went through";
}

// A save killed between naming its written file and renaming it over the
// document leaves that file, whole, under a temporary name. Where the file
// system keeps no inode generation (tmpfs; network and FUSE file systems) the
// next start's load still removes it. A save killed before it named the file
// leaves only its note, and the files made after it, which may be given the
// file's inode number (the next start's lock, a file of the user's shaped as
// the temporary is), stay.
TEST_F(LibrarySaving, ASaveKilledAtItsRenameLeavesNothingWhereNoGenerationIsKept)
{
    // tmpfs where there is one at hand, and anywhere the query failing.
    QTemporaryDir shared(QStringLiteral("/dev/shm/tarnwick-saving-XXXXXX"));
    struct statfs kind{};
    const bool tmpfs = shared.isValid()
        && ::statfs(QFile::encodeName(shared.path()).constData(), &kind) == 0 && kind.f_type == TMPFS_MAGIC;
    const struct
    {
        const char *what;
        QString folder;
        bool hidden;
    } cases[] = {
        {"tmpfs", tmpfs ? QDir(shared.path()).filePath(QStringLiteral("Quenlo")) : QString(), false},
        {"a file system whose generation can't be read", root(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder.isEmpty()) {
            std::printf("No tmpfs at /dev/shm: the tmpfs case is left out.\n");
            continue;
        }
        {
            TestStore store(c.folder);
            store.setSamples({makeSample(QStringLiteral("Kick")), makeSample(QStringLiteral("Snare"))});
            ASSERT_TRUE(store.save());
        }
        const QDir folder(c.folder);
        const QString document = folder.filePath(QStringLiteral("library.json"));
        const QString note = folder.filePath(QStringLiteral(".library-saving"));
        const QString lockFile = folder.filePath(QString::fromLatin1(LibraryLock::fileName));
        const QByteArray saved = readFile(document);
        // The user's own files, one of them named as a save's temporary is;
        // another such is made after each kill.
        QStringList mine{QStringLiteral("my notes.txt"), QStringLiteral("library.json.Qx7pLm")};
        for (const QString &name : mine)
            ASSERT_TRUE(writeFile(folder.filePath(name), "mine"));
        const auto temporaries = [&](const QStringList &kept) {
            QStringList names = folder.entryList({QStringLiteral("library.json.*")}, QDir::Files | QDir::Hidden);
            for (const QString &name : kept)
                names.removeAll(name);
            return names;
        };

        for (const bool atTheLink : {false, true}) {
            SCOPED_TRACE(atTheLink ? "killed as it names the file" : "killed as it renames the file");
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(round);
                QProcess child;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("TARNWICK_DYING_SAVE_FOLDER"), c.folder);
                env.insert(QStringLiteral("TARNWICK_DYING_AT"), atTheLink ? QStringLiteral("link") : QStringLiteral("rename"));
                if (c.hidden)
                    env.insert(QStringLiteral("TARNWICK_HIDE_GENERATIONS"), QStringLiteral("1"));
                child.setProcessEnvironment(env);
                child.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--gtest_filter=LibrarySaving.ChildSideDiesPuttingItsFileInPlace")});
                ASSERT_TRUE(child.waitForStarted());
                ASSERT_TRUE(child.waitForFinished(60000));
                ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
                EXPECT_EQ(readFile(document), saved);
                if (atTheLink) {
                    // Nothing under a name, and the note naming what went.
                    ASSERT_EQ(temporaries(mine), QStringList());
                    ASSERT_TRUE(QFileInfo::exists(note));
                } else {
                    // The whole new document under the temporary name.
                    ASSERT_EQ(temporaries(mine).size(), 1);
                    EXPECT_NE(readFile(folder.filePath(temporaries(mine).front())), saved);
                }

                // Made after the kill: the user's file, then the next start's lock.
                const QString late = QStringLiteral("library.json.Late%1a").arg(round);
                ASSERT_TRUE(writeFile(folder.filePath(late), "mine"));
                mine << late;
                if (c.hidden)
                    LibraryFolder::hideInodeGenerations(true);
                struct Unhide
                {
                    ~Unhide() { LibraryFolder::hideInodeGenerations(false); }
                } unhide;
                auto lock = LibraryLock::acquire(c.folder);
                ASSERT_TRUE(lock.has_value());
                const QByteArray locked = readFile(lockFile);
                {
                    TestStore store(c.folder);
                    ASSERT_FALSE(store.loadError()) << store.loadError()->toStdString();
                    ASSERT_EQ(store.samples().size(), 2u);
                    EXPECT_EQ(store.samples().front().name, QStringLiteral("Kick"));
                }
                EXPECT_EQ(temporaries(mine), QStringList());
                EXPECT_FALSE(QFileInfo::exists(note));
                EXPECT_EQ(readFile(document), saved);
                for (const QString &name : mine)
                    EXPECT_EQ(readFile(folder.filePath(name)), QByteArray("mine")) << name.toStdString();
                EXPECT_EQ(readFile(lockFile), locked);
                for (const QString &name : temporaries(mine))
                    QFile::remove(folder.filePath(name));
            }
        }
    }
}

// The child side of the next test: on a file system without unnamed
// temporary files or inode generations (the preloaded stand-in), saves a
// large library until it is killed partway through writing the document, or
// as it renames the written file over it.
TEST_F(LibrarySaving, ChildSideDiesSavingOnAPlainFileSystem)
{
    const QString folder = qEnvironmentVariable("TARNWICK_PLAIN_SAVE_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by ASaveKilledWhileItWritesLeavesNothingWhereItsTemporaryIsNamedFromTheStart";
    // The stand-in is in place.
    errno = 0;
    ASSERT_LT(::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600), 0);
    ASSERT_EQ(errno, EOPNOTSUPP);
    {
        QFile any(QDir(folder).filePath(QStringLiteral("library.json")));
        ASSERT_TRUE(any.open(QIODevice::ReadOnly));
        ASSERT_EQ(LibraryFolder::inodeGeneration(any.handle()), std::nullopt);
    }
    auto lock = LibraryLock::acquire(folder);
    ASSERT_TRUE(lock.has_value());
    TestStore store(folder);
    ASSERT_FALSE(store.loadError());
    ASSERT_FALSE(store.samples().empty());
    dieAtTheRename = qEnvironmentVariable("TARNWICK_DYING_AT") == QLatin1String("rename");
    store.rename(store.samples().front().id, QStringLiteral("Never saved"));
    store.waitForSaves();
    ADD_FAILURE() << "the save went through";
}

// Where the file system has neither unnamed temporary files nor inode
// generations (NFS, CIFS, a vfat or exFAT stick, most FUSE file systems), the
// save's temporary file has its name from the start. A save killed at any
// point of writing it, or as it puts it in place, leaves it under that name;
// the next start's load removes it, and only it: the user's files shaped as
// such a temporary is, made before the kill or after it, stay.
TEST_F(LibrarySaving, ASaveKilledWhileItWritesLeavesNothingWhereItsTemporaryIsNamedFromTheStart)
{
    {
        TestStore store(root());
        std::vector<Sample> samples;
        for (int i = 0; i < 3000; ++i)
            samples.push_back(makeSample(QStringLiteral("Sample %1").arg(i)));
        store.setSamples(std::move(samples));
        ASSERT_TRUE(store.save());
    }
    const QDir folder(root());
    const QString note = folder.filePath(QStringLiteral(".library-saving"));
    const QString lockFile = folder.filePath(QString::fromLatin1(LibraryLock::fileName));
    const QByteArray saved = readFile(document());
    const qint64 size = saved.size();
    QStringList mine{QStringLiteral("my notes.txt"), QStringLiteral("library.json.Qx7pLm")};
    for (const QString &name : mine)
        ASSERT_TRUE(writeFile(folder.filePath(name), "mine"));
    const auto temporaries = [&] {
        QStringList names = folder.entryList({QStringLiteral("library.json.*")}, QDir::Files | QDir::Hidden);
        for (const QString &name : mine)
            names.removeAll(name);
        return names;
    };

    const struct
    {
        const char *what;
        // Bytes written before the kill; -1: killed as it renames the file.
        qint64 written;
    } kills[] = {
        {"before its first byte", 0},
        {"24 bytes in", 24},
        {"halfway", size / 2},
        // The new document is 3 bytes longer: "Never saved" for "Sample 0".
        {"one byte short of the whole document", size + 2},
        {"as it renames the file over the document", -1},
    };
    int round = 0;
    for (const auto &kill : kills) {
        SCOPED_TRACE(kill.what);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PLAINFS_PRELOAD));
        // A sanitizer's runtime would otherwise refuse to come after it.
        const QString sanitizer = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
        env.insert(QStringLiteral("TARNWICK_PLAIN_SAVE_FOLDER"), root());
        if (kill.written >= 0)
            env.insert(QStringLiteral("TARNWICK_PLAINFS_DIE_AFTER"), QString::number(kill.written));
        else
            env.insert(QStringLiteral("TARNWICK_DYING_AT"), QStringLiteral("rename"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=LibrarySaving.ChildSideDiesSavingOnAPlainFileSystem")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();
        EXPECT_EQ(readFile(document()), saved);
        // The kill left the save's temporary file under its name, as far as
        // it was written.
        ASSERT_EQ(temporaries().size(), 1);
        const QString left = folder.filePath(temporaries().front());
        EXPECT_EQ(QFileInfo(left).size(), kill.written >= 0 ? kill.written : size + 3);

        // Made after the kill: the user's file, then the next start's lock.
        const QString late = QStringLiteral("library.json.Late%1a").arg(round++);
        ASSERT_TRUE(writeFile(folder.filePath(late), "mine"));
        mine << late;
        LibraryFolder::hideInodeGenerations(true);
        struct Unhide
        {
            ~Unhide() { LibraryFolder::hideInodeGenerations(false); }
        } unhide;
        auto lock = LibraryLock::acquire(root());
        ASSERT_TRUE(lock.has_value());
        const QByteArray locked = readFile(lockFile);
        {
            TestStore store(root());
            ASSERT_FALSE(store.loadError()) << store.loadError()->toStdString();
            ASSERT_EQ(store.samples().size(), 3000u);
            EXPECT_EQ(store.samples().front().name, QStringLiteral("Sample 0"));
        }
        EXPECT_EQ(temporaries(), QStringList());
        EXPECT_FALSE(QFileInfo::exists(note));
        EXPECT_EQ(readFile(document()), saved);
        for (const QString &name : mine)
            EXPECT_EQ(readFile(folder.filePath(name)), QByteArray("mine")) << name.toStdString();
        EXPECT_EQ(readFile(lockFile), locked);
        for (const QString &name : temporaries())
            QFile::remove(folder.filePath(name));
    }
}

// Two starts take the same stale lock over: one has opened the stale file
// when the other (an earlier version of the application, through
// QLockFile::removeStaleLockFile()) removes it and makes its fresh lock. The
// first must then find that lock, not remove it.
TEST_F(LibrarySaving, TakingOverAStaleLockNeverRemovesAnotherStartsFreshOne)
{
    // Unreadable, as a power cut leaves it: no process's id says it is stale,
    // only that none holds it.
    const QString lockFile = QDir(root()).filePath(QString::fromLatin1(LibraryLock::fileName));
    ASSERT_TRUE(writeFile(lockFile, QByteArray("\x01\xff\x00garbage", 10)));

    struct Unhook
    {
        ~Unhook() { LibraryLock::setTakeOverHook({}); }
    } unhook;
    QLockFile other(lockFile);
    struct stat made{};
    LibraryLock::setTakeOverHook([&] {
        LibraryLock::setTakeOverHook({});
        ASSERT_TRUE(other.removeStaleLockFile());
        ASSERT_TRUE(other.tryLock(0));
        ASSERT_EQ(::stat(QFile::encodeName(lockFile).constData(), &made), 0);
    });
    const auto second = LibraryLock::acquire(root());
    ASSERT_TRUE(other.isLocked());
    EXPECT_FALSE(second.has_value());
    if (!second) {
        EXPECT_EQ(second.error(), LibraryLockError::inUse);
    }
    // The other start's lock file is where it put it.
    struct stat now{};
    ASSERT_EQ(::stat(QFile::encodeName(lockFile).constData(), &now), 0);
    EXPECT_EQ(now.st_ino, made.st_ino);
}

// QLockFile::tryLock() takes the file of a process that has ended over by
// itself, removing it by name after locking what it opened. A start meanwhile
// waits for that take-over rather than make a fresh lock it would remove.
TEST_F(LibrarySaving, AStartNeverMakesItsLockWhileQLockFileTakesTheStaleOneOver)
{
    const QByteArray deadPid = endedProcessId();
    ASSERT_FALSE(deadPid.isEmpty());
    const QString lockFile = QDir(root()).filePath(QString::fromLatin1(LibraryLock::fileName));
    ASSERT_TRUE(writeFile(lockFile, deadPid + "\nTarnwick\n" + QSysInfo::machineHostName().toUtf8() + "\n"));
    const QByteArray native = QFile::encodeName(lockFile);

    // Another start's QLockFile, its take-over held back between opening the
    // stale file and locking it, as QLockFile does it.
    QLockFile removing(lockFile + QStringLiteral(".rmlock"));
    ASSERT_TRUE(removing.tryLock(0));
    const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    const auto first = LibraryLock::acquire(root());

    // The held-back take-over goes on: locks what it opened, removes the name.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::unlink(native.constData());
    ::close(fd);
    removing.unlock();
    // A start that holds the library still has its lock file; and then the
    // other start makes its own: never both.
    if (first) {
        EXPECT_TRUE(QFileInfo::exists(lockFile));
    }
    const auto second = LibraryLock::acquire(root());
    EXPECT_FALSE(first.has_value() && second.has_value());
    EXPECT_TRUE(first.has_value() || second.has_value());
}

// The holder lets its lock go in two steps (its file goes, the system's lock
// goes). A start in between finds the lock free and takes it: its own lock
// file stays where it made it, and keeps a third start out.
TEST_F(LibrarySaving, AStartWhileTheHolderLetsGoKeepsItsLockFile)
{
    const QString lockFile = QDir(root()).filePath(QString::fromLatin1(LibraryLock::fileName));
    const QByteArray native = QFile::encodeName(lockFile);
    struct Unhook
    {
        ~Unhook() { LibraryLock::setReleaseHook({}); }
    } unhook;
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "the holder quits" : "the holder lets go");
        std::optional<LibraryLock> holder;
        {
            auto taken = LibraryLock::acquire(root());
            ASSERT_TRUE(taken.has_value());
            holder.emplace(std::move(*taken));
        }
        if (quitting)
            holder->markQuitting();
        std::optional<std::expected<LibraryLock, LibraryLockFailure>> second;
        struct stat made{};
        LibraryLock::setReleaseHook([&] {
            LibraryLock::setReleaseHook({});
            second.emplace(LibraryLock::acquire(root()));
            EXPECT_EQ(::stat(native.constData(), &made), 0);
        });
        holder.reset();
        ASSERT_TRUE(second.has_value());
        ASSERT_TRUE(second->has_value());
        struct stat now{};
        ASSERT_EQ(::stat(native.constData(), &now), 0) << "the start's lock file is gone";
        EXPECT_EQ(now.st_ino, made.st_ino);
        // It says whose it is as QLockFile would.
        qint64 pid = 0;
        QString host;
        QString application;
        EXPECT_TRUE(QLockFile(lockFile).getLockInfo(&pid, &host, &application));
        EXPECT_EQ(pid, QCoreApplication::applicationPid());
        EXPECT_EQ(host, QSysInfo::machineHostName());
        EXPECT_EQ(application, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        const auto third = LibraryLock::acquire(root());
        EXPECT_TRUE(!third && third.error() == LibraryLockError::inUse);
    }

    // A start that opened the holder's file before it went, and locks it once
    // the holder has let go, finds the name no longer leads to it and makes
    // its own.
    std::optional<LibraryLock> holder;
    {
        auto taken = LibraryLock::acquire(root());
        ASSERT_TRUE(taken.has_value());
        holder.emplace(std::move(*taken));
    }
    struct UnhookTakeOver
    {
        ~UnhookTakeOver() { LibraryLock::setTakeOverHook({}); }
    } unhookTakeOver;
    LibraryLock::setTakeOverHook([&] {
        LibraryLock::setTakeOverHook({});
        holder.reset();
    });
    const auto late = LibraryLock::acquire(root());
    EXPECT_FALSE(holder.has_value());
    ASSERT_TRUE(late.has_value());
    EXPECT_TRUE(QFileInfo::exists(lockFile));
    const auto another = LibraryLock::acquire(root());
    EXPECT_TRUE(!another && another.error() == LibraryLockError::inUse);
}

// A start is held up between making its lock file and locking it. Meanwhile
// a second start finds the file empty twice, takes it for one a killed start
// left, removes it and makes its own: the first would then lock a file that
// is no longer in the folder, which keeps nobody out. However the two meet,
// one start holds the library, the other is refused, and the lock file in the
// folder keeps a third out.
TEST_F(LibrarySaving, AStartHeldUpBeforeItLocksItsFileNeverHoldsTheLibraryBesideAnother)
{
    const QString lockFile = QDir(root()).filePath(QString::fromLatin1(LibraryLock::fileName));
    struct Unhook
    {
        ~Unhook() { LibraryLock::setCreateHook({}); }
    } unhook;
    const struct
    {
        const char *what;
        // 0: the second start runs to its end while the first is held up.
        int heldUpMs;
    } cases[] = {
        {"the second start runs while the first is held up", 0},
        {"the first is held up 1 s while the second starts beside it", 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::expected<LibraryLock, LibraryLockFailure>> second;
        std::thread beside;
        LibraryLock::setCreateHook([&] {
            LibraryLock::setCreateHook({});
            if (c.heldUpMs == 0) {
                second.emplace(LibraryLock::acquire(root()));
                return;
            }
            beside = std::thread([&] { second.emplace(LibraryLock::acquire(root())); });
            QThread::msleep(c.heldUpMs);
        });
        auto first = LibraryLock::acquire(root());
        if (beside.joinable())
            beside.join();
        ASSERT_TRUE(second.has_value());
        EXPECT_NE(first.has_value(), second->has_value()) << "both starts hold the library, or neither does";
        for (const auto *start : {&first, &*second}) {
            if (!start->has_value()) {
                EXPECT_EQ(start->error(), LibraryLockError::inUse);
            }
        }
        EXPECT_TRUE(QFileInfo::exists(lockFile));
        const auto third = LibraryLock::acquire(root());
        EXPECT_TRUE(!third && third.error() == LibraryLockError::inUse);
        // Both let go: nothing is left that keeps the next start out.
        first = std::unexpected(LibraryLockFailure{});
        second.reset();
        EXPECT_FALSE(QFileInfo::exists(lockFile));
        EXPECT_TRUE(LibraryLock::acquire(root()).has_value());
    }
}

// A start killed between making the take-over guard (the lock file's name
// and ".rmlock") and writing into it leaves the guard empty: QLockFile reads
// no process from it and takes it for held until it is 30 s old. A start
// after such a kill still holds the library within a few seconds. A guard a
// live start holds, written or not yet, is left to it.
TEST_F(LibrarySaving, AnEmptyTakeOverGuardLeftByAKilledStartKeepsNoStartOut)
{
    const QByteArray deadPid = endedProcessId();
    ASSERT_FALSE(deadPid.isEmpty());
    const QString lockFile = QDir(root()).filePath(QString::fromLatin1(LibraryLock::fileName));
    const QString guard = lockFile + QStringLiteral(".rmlock");

    enum class Guard { abandoned, heldEmpty, heldWritten };
    const struct
    {
        const char *what;
        Guard guard;
    } cases[] = {
        {"empty, held by no process (its start was killed)", Guard::abandoned},
        {"empty, held by a live start about to write into it", Guard::heldEmpty},
        {"written and held by a live start", Guard::heldWritten},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(root()));
        // The lock a process that has ended left.
        ASSERT_TRUE(writeFile(lockFile, deadPid + "\nTarnwick\n" + QSysInfo::machineHostName().toUtf8() + "\n"));
        std::optional<QLockFile> live;
        int held = -1;
        if (c.guard == Guard::heldWritten) {
            live.emplace(guard);
            ASSERT_TRUE(live->tryLock(0));
        } else {
            ASSERT_TRUE(writeFile(guard, QByteArray()));
        }
        if (c.guard == Guard::heldEmpty) {
            held = ::open(QFile::encodeName(guard).constData(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        }
        const QByteArray guarded = readFile(guard);

        QElapsedTimer timer;
        timer.start();
        auto lock = LibraryLock::acquire(root());
        const qint64 took = timer.elapsed();
        if (c.guard == Guard::abandoned) {
            EXPECT_TRUE(lock.has_value()) << "refused after " << took << " ms";
            EXPECT_LT(took, 5000);
            EXPECT_FALSE(QFileInfo::exists(guard));
            const auto second = LibraryLock::acquire(root());
            EXPECT_TRUE(!second && second.error() == LibraryLockError::inUse);
        } else {
            EXPECT_TRUE(!lock && lock.error() == LibraryLockError::inUse);
            EXPECT_TRUE(QFileInfo::exists(guard));
            EXPECT_EQ(readFile(guard), guarded);
        }

        lock = std::unexpected(LibraryLockFailure{});
        if (held >= 0)
            ::close(held);
        live.reset();
        QFile::remove(guard);
        QFile::remove(lockFile);
    }
}

namespace {

// Runs LibraryLock::acquire() on a thread of its own. Should it block for
// more than a few seconds on one of the FIFOs `fifos` (a FIFO opened by the
// start waits for the other end), `blocked` says so, and the FIFOs are opened
// and closed from this side until the start ends, so that the test ends too.
std::expected<LibraryLock, LibraryLockFailure> acquireUnblocked(const QString &folder, const QStringList &fifos,
                                                                bool &blocked)
{
    std::optional<std::expected<LibraryLock, LibraryLockFailure>> result;
    std::atomic<bool> done{false};
    std::thread start([&] {
        result.emplace(LibraryLock::acquire(folder));
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done.load() && timer.elapsed() < 5000)
        QThread::msleep(10);
    blocked = !done.load();
    while (!done.load()) {
        for (const QString &fifo : fifos) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        QThread::msleep(10);
    }
    start.join();
    return std::move(*result);
}

} // namespace

// Something that isn't a regular file where the lock file or its take-over
// guard goes (a FIFO, a link to one, a folder) never holds a start up: the
// start is refused and told which file it is, and the file stays as it is.
TEST_F(LibrarySaving, ALockFileThatIsNoRegularFileRefusesTheStartWithoutBlocking)
{
    const QByteArray deadPid = endedProcessId();
    ASSERT_FALSE(deadPid.isEmpty());
    const QByteArray stale = deadPid + "\nTarnwick\n" + QSysInfo::machineHostName().toUtf8() + "\n";
    const QString lockFile = QDir(root()).filePath(QString::fromLatin1(LibraryLock::fileName));
    const QString guard = lockFile + QStringLiteral(".rmlock");
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.fifo"));
    const auto native = [](const QString &path) { return QFile::encodeName(path); };
    const struct
    {
        const char *what;
        QString path;
        std::function<bool()> make;
        mode_t type;
    } cases[] = {
        {"a FIFO as the lock file", lockFile, [&] { return ::mkfifo(native(lockFile).constData(), 0600) == 0; },
         S_IFIFO},
        {"a link to a FIFO as the lock file", lockFile,
         [&] { return ::symlink(native(elsewhere).constData(), native(lockFile).constData()) == 0; }, S_IFLNK},
        {"a folder as the lock file", lockFile, [&] { return QDir().mkpath(lockFile); }, S_IFDIR},
        {"a FIFO as the take-over guard beside a stale lock", guard,
         [&] { return writeFile(lockFile, stale) && ::mkfifo(native(guard).constData(), 0600) == 0; }, S_IFIFO},
    };
    ASSERT_TRUE(QDir().mkpath(root()));
    ASSERT_EQ(::mkfifo(native(elsewhere).constData(), 0600), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        bool blocked = false;
        const auto lock = acquireUnblocked(root(), {lockFile, guard, elsewhere}, blocked);
        EXPECT_FALSE(blocked) << "the start blocked on the file";
        EXPECT_FALSE(lock.has_value());
        if (!lock) {
            EXPECT_EQ(lock.error().kind, LibraryLockError::notRegular);
            EXPECT_TRUE(lock.error().reason.contains(c.path)) << lock.error().reason.toStdString();
        }
        struct stat still{};
        EXPECT_EQ(::lstat(native(c.path).constData(), &still), 0) << "the file is gone";
        EXPECT_EQ(still.st_mode & S_IFMT, c.type);

        for (const QString &path : {lockFile, guard})
            if (!QFile::remove(path))
                QDir(path).removeRecursively();
    }
}

// Whatever is found where the saving note goes (a link to a file of the
// user's, a second name of one, a FIFO) is never written through, truncated
// or waited for: the save is written, and the other file stays as it was.
TEST_F(LibrarySaving, TheSavingNoteNeverWritesThroughWhatIsInItsPlace)
{
    const QString note = QDir(root()).filePath(LibraryFolder::savingNoteName);
    const QString outside = dir.filePath(QStringLiteral("letter.txt"));
    const QByteArray letter = "Dear user, this is yours.\n";
    const auto native = [](const QString &path) { return QFile::encodeName(path); };
    const struct
    {
        const char *what;
        std::function<bool()> make;
    } cases[] = {
        {"a link to a file outside the folder",
         [&] { return ::symlink(native(outside).constData(), native(note).constData()) == 0; }},
        {"a second name of a file outside the folder",
         [&] { return ::link(native(outside).constData(), native(note).constData()) == 0; }},
        {"a FIFO", [&] { return ::mkfifo(native(note).constData(), 0600) == 0; }},
    };
    for (const bool generations : {true, false}) {
        LibraryFolder::hideInodeGenerations(!generations);
        struct Unhide
        {
            ~Unhide() { LibraryFolder::hideInodeGenerations(false); }
        } unhide;
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (generations ? "" : ", no inode generations"));
            QDir(root()).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(root()));
            ASSERT_TRUE(writeFile(outside, letter));
            ASSERT_TRUE(writeFile(document(), QByteArray::fromStdString(encoded(smallLibrary()))));
            TestStore store(root());
            ASSERT_FALSE(store.loadError());
            store.waitForSaves();
            ASSERT_TRUE(c.make());

            store.rename(store.samples()[1].id, QStringLiteral("Renamed"));
            std::optional<bool> durable;
            store.saveThen([&](bool written) { durable = written; });
            QElapsedTimer timer;
            timer.start();
            while (!durable && timer.elapsed() < 5000) {
                QCoreApplication::processEvents();
                QThread::msleep(5);
            }
            const bool blocked = !durable;
            EXPECT_FALSE(blocked) << "the save blocked on the note's place";
            // The old way of writing waits for the FIFO's other end: give it
            // one so that the test ends.
            while (!durable) {
                const int fd = ::open(native(note).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                QThread::msleep(20);
                if (fd >= 0)
                    ::close(fd);
                QCoreApplication::processEvents();
            }
            EXPECT_TRUE(*durable);
            EXPECT_EQ(readFile(outside), letter);
            EXPECT_TRUE(readFile(document()).contains("Renamed"));
            TestStore reopened(root());
            ASSERT_FALSE(reopened.loadError());
            ASSERT_EQ(reopened.samples().size(), store.samples().size());
            EXPECT_EQ(reopened.samples()[1].name, QStringLiteral("Renamed"));
        }
    }
}

// Another program rewrites "library.json" in place at the same size and
// sets the time of its last write back, to the nanosecond. The next save
// still sees it, and copies none of that program's bytes.
TEST_F(LibrarySaving, ARewriteInPlaceWithItsTimeSetBackIsNeverCopiedFrom)
{
    for (const bool savedFirst : {false, true}) {
        SCOPED_TRACE(savedFirst ? "the writer copies from its own save" : "the writer copies from the loaded document");
        QDir(root()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(root()));
        ASSERT_TRUE(writeFile(document(), QByteArray::fromStdString(encoded(smallLibrary()))));
        TestStore store(root());
        ASSERT_FALSE(store.loadError());
        store.waitForSaves();
        if (savedFirst) {
            store.rename(store.samples()[1].id, QStringLiteral("Before"));
            ASSERT_TRUE(store.save());
        }
        // Past the clock's resolution, as a program working later would be.
        QThread::msleep(20);
        {
            const QByteArray path = QFile::encodeName(document());
            struct stat before{};
            ASSERT_EQ(::stat(path.constData(), &before), 0);
            QByteArray bytes = readFile(document());
            // Every other sample's name, at the same length.
            bytes.replace("Sample ", "Example");
            ASSERT_EQ(qint64(bytes.size()), qint64(before.st_size));
            const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::pwrite(fd, bytes.constData(), std::size_t(bytes.size()), 0), ssize_t(bytes.size()));
            const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
            ASSERT_EQ(::futimens(fd, times), 0);
            ::close(fd);
            struct stat after{};
            ASSERT_EQ(::stat(path.constData(), &after), 0);
            ASSERT_EQ(after.st_size, before.st_size);
            ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            ASSERT_TRUE(readFile(document()).contains("Example"));
        }
        store.rename(store.samples()[3].id, QStringLiteral("After"));
        ASSERT_TRUE(store.save());
        EXPECT_FALSE(store.saveError());
        EXPECT_EQ(readFile(document()).toStdString(), encoded(store.content()));
        EXPECT_FALSE(readFile(document()).contains("Example"));
        // And the save after that copies from the document just written.
        store.rename(store.samples()[4].id, QStringLiteral("Later"));
        ASSERT_TRUE(store.save());
        EXPECT_EQ(readFile(document()).toStdString(), encoded(store.content()));
    }
}

} // namespace

// Holds a load in the background before it reads the library while closed.
class LoadGate
{
public:
    LoadGate()
    {
        LibraryStore::setBackgroundLoadHook([this] {
            while (m_closed.load())
                QThread::msleep(1);
        });
    }
    ~LoadGate()
    {
        m_closed = false;
        LibraryStore::setBackgroundLoadHook({});
    }
    void open() { m_closed = false; }

private:
    std::atomic<bool> m_closed{true};
};

bool waitForLoad(const LibraryStore &store)
{
    QElapsedTimer timer;
    timer.start();
    while (store.isLoading() && timer.elapsed() < 10000) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    return !store.isLoading();
}

TEST_F(LibrarySaving, ALoadInTheBackgroundSavesNothingBeforeTheLibraryIsIn)
{
    Sample kept = makeSample(QStringLiteral("Kept"));
    {
        TestStore earlier(root());
        earlier.setSamples({kept});
        ASSERT_TRUE(earlier.save());
    }
    const QByteArray before = readFile(document());

    LoadGate gate;
    TestStore store(root(), LibraryStore::Loading::inBackground);
    int notices = 0;
    QObject::connect(&store, &LibraryStore::loadingChanged, [&] { ++notices; });
    EXPECT_TRUE(store.isLoading());
    EXPECT_TRUE(store.samples().empty());
    EXPECT_TRUE(store.sets().empty());
    // Not known to be empty yet: nothing offers to fill it.
    EXPECT_FALSE(store.isLibraryEmpty());
    EXPECT_FALSE(store.mayChangeLibraryFiles());

    // A save asked for meanwhile would write an empty library over the
    // document: it is refused, and the document stays as it was.
    bool durable = true;
    store.setSamples({makeSample(QStringLiteral("Too early"))});
    store.saveThen([&](bool written) { durable = written; });
    EXPECT_FALSE(durable);
    spin(50);
    EXPECT_EQ(readFile(document()), before);

    gate.open();
    ASSERT_TRUE(waitForLoad(store));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(store.samples(), std::vector<Sample>{kept});
    ASSERT_EQ(store.sets().size(), 1u);
    EXPECT_TRUE(store.mayChangeLibraryFiles());
    EXPECT_FALSE(store.isLibraryEmpty());

    // Once in, edits save as ever.
    store.rename(kept.id, QStringLiteral("Renamed"));
    store.waitForSaves();
    TestStore again(root());
    ASSERT_EQ(again.samples().size(), 1u);
    EXPECT_EQ(again.samples()[0].name, QStringLiteral("Renamed"));
}

TEST_F(LibrarySaving, ALoadInTheBackgroundEndsLikeOneAtOnce)
{
    struct Case
    {
        const char *what;
        std::optional<QByteArray> document;
    };
    const Case cases[] = {
        {"no document: the first launch", std::nullopt},
        {"a damaged document", QByteArray("{ not json")},
        {"a version-1 document", QByteArray(R"({"samples":[]})")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir here;
        const QString folder = here.filePath(QStringLiteral("Quenlo"));
        if (c.document) {
            ASSERT_TRUE(writeFile(QDir(folder).filePath(QStringLiteral("library.json")), *c.document));
        }
        TestStore atOnce(folder);
        TestStore inBackground(folder, LibraryStore::Loading::inBackground);
        ASSERT_TRUE(waitForLoad(inBackground));
        EXPECT_EQ(inBackground.loadError(), atOnce.loadError());
        EXPECT_EQ(inBackground.samples(), atOnce.samples());
        EXPECT_EQ(inBackground.sets().size(), atOnce.sets().size());
        EXPECT_EQ(inBackground.isLibraryEmpty(), atOnce.isLibraryEmpty());
    }
}
