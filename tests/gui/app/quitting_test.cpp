#include "apptest.h"

#include "common/passingwork.h"
#include "gui/mainwindow/librarylockwait.h"
#include "gui/mainwindow/quitroad.h"
#include "library/documentsaver.h"
#include "library/librarylock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>

using namespace tarnwick;
using tarnwick::testing::AppTest;
using tarnwick::testing::readFile;

namespace {

using QuittingTest = AppTest;

// Holds each write while `held`.
struct HeldWrites
{
    HeldWrites()
    {
        library::DocumentSaver::setWriteHook([this] {
            while (held.load())
                QThread::msleep(1);
        });
    }
    ~HeldWrites()
    {
        held = false;
        library::DocumentSaver::setWriteHook({});
    }
    std::atomic<bool> held{true};
};

} // namespace

TEST_F(QuittingTest, QuittingWaitsForTheLastSaveWithANoteAfterHalfASecond)
{
    start();
    openWindow();
    const QUuid set = store().createSet(QStringLiteral("Live"));
    store().waitForSaves();
    {
        HeldWrites held;
        store().renameSet(set, QStringLiteral("Live at night"));
        bool noteShown = false;
        QString noteText;
        // Shortly after the half second, the note is up; then the write goes on.
        QTimer::singleShot(700, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() != QStringLiteral("savingNote") || !widget->isVisible())
                    continue;
                noteShown = widget == app().savingNote();
                for (const QLabel *label : widget->findChildren<QLabel *>())
                    noteText = label->text();
            }
            held.held = false;
        });
        app().finishSaving();
        EXPECT_TRUE(noteShown);
        EXPECT_EQ(noteText, QStringLiteral("Saving the library…"));
        EXPECT_FALSE(store().isSaving());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(app().savingNote());
    }
    EXPECT_TRUE(readFile(store().documentPath()).contains("Live at night"));

    // A save done within half a second shows no note.
    library::DocumentSaver::setWriteHook([] { QThread::msleep(100); });
    store().renameSet(set, QStringLiteral("Live"));
    app().finishSaving();
    library::DocumentSaver::setWriteHook({});
    EXPECT_FALSE(app().savingNote());
    EXPECT_TRUE(readFile(store().documentPath()).contains("\"Live\""));
}

TEST_F(QuittingTest, QuittingDoesNotWaitForTheWriterToCheckTheLibraryAsLoaded)
{
    std::atomic<bool> checking{false};
    std::atomic<bool> held{true};
    library::DocumentSaver::setCheckHook([&] {
        checking = true;
        while (held.load())
            QThread::msleep(1);
    });
    QObject timers;
    start();
    openWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return checking.load(); }, 10000));
    // Were the quit to wait for the check, it would end only once this lets
    // it go on.
    QTimer::singleShot(2000, &timers, [&] { held = false; });
    app().finishSaving();
    EXPECT_TRUE(held.load());
    EXPECT_FALSE(app().savingNote());

    // An edit made meanwhile is written before the quit goes on, after the
    // check.
    store().createSet(QStringLiteral("Last edit"));
    QTimer::singleShot(300, &timers, [&] { held = false; });
    app().finishSaving();
    EXPECT_FALSE(held.load());
    EXPECT_FALSE(store().isSaving());
    EXPECT_TRUE(readFile(store().documentPath()).contains("Last edit"));
    library::DocumentSaver::setCheckHook({});
}

TEST_F(QuittingTest, AStartWaitsWithTheLaunchCardForAnInstanceThatIsQuitting)
{
    using namespace std::chrono_literals;
    std::optional<library::LibraryLock> holder;
    holder.emplace(*library::LibraryLock::acquire(libraryPath()));
    holder->markQuitting();
    // The holder's last save reaches the disk half a second later.
    bool cardShown = false;
    QTimer::singleShot(500, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            cardShown = cardShown || (widget->objectName() == QStringLiteral("lockWaitSplash") && widget->isVisible());
        holder.reset();
    });
    QElapsedTimer timer;
    timer.start();
    auto lock = gui::mainwindow::takeLibraryLock(libraryPath(), 20s);
    EXPECT_TRUE(lock.has_value());
    EXPECT_GE(timer.elapsed(), 400);
    EXPECT_TRUE(cardShown);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_NE(widget->objectName(), QStringLiteral("lockWaitSplash"));
}

TEST_F(QuittingTest, AStartGivesUpOnAQuittingInstanceThatHangs)
{
    using namespace std::chrono_literals;
    auto holder = library::LibraryLock::acquire(libraryPath());
    ASSERT_TRUE(holder.has_value());
    holder->markQuitting();
    QElapsedTimer timer;
    timer.start();
    auto lock = gui::mainwindow::takeLibraryLock(libraryPath(), 300ms);
    ASSERT_FALSE(lock.has_value());
    EXPECT_EQ(lock.error(), library::LibraryLockError::inUse);
    EXPECT_LT(timer.elapsed(), 5000);

    // One that isn't quitting is refused at once.
    holder = std::unexpected(library::LibraryLockFailure{});
    auto running = library::LibraryLock::acquire(libraryPath());
    ASSERT_TRUE(running.has_value());
    timer.restart();
    EXPECT_EQ(gui::mainwindow::takeLibraryLock(libraryPath(), 20s).error(), library::LibraryLockError::inUse);
    EXPECT_LT(timer.elapsed(), 1000);
}

// The child side of the termination test: an edit whose save is held for a
// while, then the application's own quit road until a signal ends it.
TEST_F(QuittingTest, ChildSideQuitsOnASignal)
{
    const QString folder = qEnvironmentVariable("TARNWICK_QUITTING_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by ASignalToEndTakesTheQuitRoadWithTheLastEditOnDisk";
    auto lock = library::LibraryLock::acquire(folder);
    ASSERT_TRUE(lock.has_value());
    gui::mainwindow::QuenloApp quitting(folder);
    quitting.openWindow();
    // The library loads behind the window; the edit comes once it is in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !quitting.store().isLoading(); }, 10000));
    std::atomic<bool> held{false};
    library::DocumentSaver::setWriteHook([&] {
        held = true;
        QThread::msleep(1500);
    });
    quitting.store().createSet(QStringLiteral("Last edit"));
    while (!held.load())
        QThread::msleep(1);
    // From within the loop, where the quit road is open.
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    gui::mainwindow::runUntilQuit(quitting, &*lock);
    library::DocumentSaver::setWriteHook({});
    std::printf("quit\n");
    std::fflush(stdout);
}

TEST_F(QuittingTest, ASignalToEndTakesTheQuitRoadWithTheLastEditOnDisk)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARNWICK_QUITTING_CHILD"), libraryPath());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=QuittingTest.ChildSideQuitsOnASignal")});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        QElapsedTimer timer;
        timer.start();
        while (!output.contains("ready") && timer.elapsed() < 20000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(100);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains("ready")) << output.toStdString();
        // The save of the edit is being written, held: the signal comes now.
        ::kill(pid_t(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(20000));
        output += child.readAllStandardOutput();
        EXPECT_TRUE(output.contains("quit")) << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(readFile(QDir(libraryPath()).filePath(QStringLiteral("library.json"))).contains("Last edit"));
        ASSERT_TRUE(QDir(libraryPath()).removeRecursively());
    }
}

// The child side of the test below: the application's own quit road, then
// the end of the process without freeing what it holds, as the app ends.
TEST_F(QuittingTest, ChildSideEndsTheProcess)
{
    const QString folder = qEnvironmentVariable("TARNWICK_ENDING_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by TheProcessEndsWithTheLastEditOnDiskAndTheLibraryUnlocked";
    std::optional<library::LibraryLock> lock;
    lock.emplace(*library::LibraryLock::acquire(folder));
    gui::mainwindow::QuenloApp ending(folder);
    ending.openWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ending.store().isLoading(); }, 10000));
    library::DocumentSaver::setWriteHook([] { QThread::msleep(300); });
    ending.store().createSet(QStringLiteral("Last edit"));
    QTimer::singleShot(0, [] { QApplication::closeAllWindows(); });
    gui::mainwindow::runUntilQuit(ending, &*lock);
    std::printf("ending\n");
    gui::mainwindow::endProcess(ending, lock, 7);
}

TEST_F(QuittingTest, TheProcessEndsWithTheLastEditOnDiskAndTheLibraryUnlocked)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWICK_ENDING_CHILD"), libraryPath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuittingTest.ChildSideEndsTheProcess")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(20000));
    const QByteArray output = child.readAllStandardOutput();
    // The process ended right there, with the code it was given.
    EXPECT_TRUE(output.contains("ending")) << output.toStdString();
    EXPECT_FALSE(output.contains("[  PASSED  ]")) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 7);
    EXPECT_TRUE(readFile(QDir(libraryPath()).filePath(QStringLiteral("library.json"))).contains("Last edit"));
    // The next start finds the library free at once.
    EXPECT_FALSE(QFile::exists(QDir(libraryPath()).filePath(QLatin1String(library::LibraryLock::fileName))));
    EXPECT_FALSE(QFile::exists(QDir(libraryPath()).filePath(QLatin1String(library::LibraryLock::quittingFileName))));
    EXPECT_TRUE(library::LibraryLock::acquire(libraryPath()).has_value());
}

// The child side of the test below: work that writes nothing and never ends
// by itself, work that writes a file, an edit, then the quit road and the
// end of the process.
TEST_F(QuittingTest, ChildSideEndsWhileWorkRuns)
{
    const QString folder = qEnvironmentVariable("TARNWICK_ENDING_WORK_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by TheProcessEndsWithoutWaitingForWorkThatWritesNothing";
    std::optional<library::LibraryLock> lock;
    lock.emplace(*library::LibraryLock::acquire(folder));
    gui::mainwindow::QuenloApp ending(folder);
    ending.openWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ending.store().isLoading(); }, 10000));
    (void)QtConcurrent::run(&common::passingWork(), [] {
        for (;;)
            QThread::msleep(10);
    });
    (void)QtConcurrent::run([written = qEnvironmentVariable("TARNWICK_ENDING_WORK_FILE")] {
        QThread::msleep(300);
        QFile file(written);
        if (file.open(QIODevice::WriteOnly))
            file.write("done");
    });
    ending.store().createSet(QStringLiteral("Last edit"));
    QTimer::singleShot(0, [] { QApplication::closeAllWindows(); });
    gui::mainwindow::runUntilQuit(ending, &*lock);
    gui::mainwindow::endProcess(ending, lock, 7);
}

TEST_F(QuittingTest, TheProcessEndsWithoutWaitingForWorkThatWritesNothing)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWICK_ENDING_WORK_CHILD"), libraryPath());
    env.insert(QStringLiteral("TARNWICK_ENDING_WORK_FILE"), path(QStringLiteral("written by work")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=QuittingTest.ChildSideEndsWhileWorkRuns")});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = child.waitForFinished(20000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    ASSERT_TRUE(ended) << child.readAllStandardOutput().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 7);
    // The work that writes was waited for, and the last save too.
    EXPECT_EQ(readFile(path(QStringLiteral("written by work"))), "done");
    EXPECT_TRUE(readFile(QDir(libraryPath()).filePath(QStringLiteral("library.json"))).contains("Last edit"));
    EXPECT_FALSE(QFile::exists(QDir(libraryPath()).filePath(QLatin1String(library::LibraryLock::fileName))));
}
