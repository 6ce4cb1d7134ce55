#include "apptest.h"

#include "archive/setmanifest.h"
#include "common/passingwork.h"
#include "common/uuidtext.h"
#include "gui/folderimport/folderimportsession.h"
#include "gui/folderimport/folderimportsheet.h"
#include "gui/mainwindow/librarylockwait.h"
#include "gui/mainwindow/quitroad.h"
#include "gui/mainwindow/quitsequence.h"
#include "gui/mainwindow/requestpresenters.h"
#include "gui/sidebar/sidebarview.h"
#include "library/documentsaver.h"
#include "library/librarylock.h"
#include "support/wavfactory.h"

#include <QAction>
#include <QCloseEvent>
#include <QDataStream>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QProcess>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroTask>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

using namespace tarnwick;
using tarnwick::testing::AppTest;
using tarnwick::testing::readFile;

namespace {

class QuittingTest : public AppTest
{
protected:
    // Runs `check` for each kind of work in `kinds` on every road out, the
    // session's included, with a folder of its own for the child's temporary
    // files; the library goes after each. Stops at the first fatal failure.
    void onEveryRoadOut(
        std::initializer_list<QString> kinds,
        const std::function<void(const QString &kind, const QString &road, const QString &temp)> &check);
};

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

namespace {

// Starts this test program again, running only `test`, with `env` added.
std::unique_ptr<QProcess> startChild(const char *test, const std::map<QString, QString> &env)
{
    auto child = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : env)
        environment.insert(name, value);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child->setProcessEnvironment(environment);
    child->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=QuittingTest.") + QLatin1String(test)});
    return child;
}

// Reads the child's output until it holds `line` or the child ends.
bool waitForLine(QProcess &child, QByteArray &output, const QByteArray &line, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!output.contains(line) && timer.elapsed() < timeoutMs && child.state() == QProcess::Running) {
        child.waitForReadyRead(50);
        output += child.readAllStandardOutput();
    }
    output += child.readAllStandardOutput();
    return output.contains(line);
}

// The ways out a user or the system takes, as the child side carries them out.
const std::vector<QString> kQuitRoads{QStringLiteral("close"),  QStringLiteral("menu"),   QStringLiteral("ctrl+q"),
                                      QStringLiteral("SIGTERM"), QStringLiteral("SIGINT"), QStringLiteral("SIGHUP")};

void takeRoad(const QString &road, gui::mainwindow::QuenloApp &app)
{
    gui::mainwindow::MainWindow *window = app.openWindows().value(0);
    if (road == QLatin1String("close")) {
        window->close();
    } else if (road == QLatin1String("menu")) {
        window->findChild<QAction *>(QStringLiteral("fileQuit"))->trigger();
    } else if (road == QLatin1String("ctrl+q")) {
        // Into whatever is in front, a sheet over the window included.
        QWidget *front = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window;
        QTest::keyClick(front, Qt::Key_Q, Qt::ControlModifier);
    } else {
        ::raise(road == QLatin1String("SIGTERM") ? SIGTERM : road == QLatin1String("SIGINT") ? SIGINT : SIGHUP);
    }
}

// The child side's application over `folder`, opened as a start opens it
// once the previous library has been offered: its lock held, its window up.
struct ChildSideApp
{
    explicit ChildSideApp(const QString &folder)
        : lock(lockAndOffer(folder))
        , app(folder)
    {
        app.openWindow();
    }

    // Whether the library is in, as a road out wants it.
    bool loaded()
    {
        return QTest::qWaitFor([this] { return !app.store().isLoading(); }, 10000);
    }

    std::optional<library::LibraryLock> lock;
    gui::mainwindow::QuenloApp app;

private:
    static library::LibraryLock lockAndOffer(const QString &folder)
    {
        library::LibraryLock held = *library::LibraryLock::acquire(folder);
        QSettings().setValue(gui::mainwindow::PreviousLibraryOffer::kOfferedKey, true);
        return held;
    }
};

// What the child side says once its quit is through, for the test side to
// tell a quit from a crash.
void sayQuit()
{
    std::printf("quit\n");
    std::fflush(stdout);
}

// The child side's end: the run until the quit is through, then the end of
// the process as the application ends it. `quitThrough` runs in between.
[[noreturn]] void endOnceQuit(ChildSideApp &child, const std::function<void()> &quitThrough = {})
{
    gui::mainwindow::runUntilQuit(child.app, &*child.lock);
    if (quitThrough)
        quitThrough();
    sayQuit();
    gui::mainwindow::endProcess(child.app, child.lock, 0);
}

// The child side's road out, taken on the next turn of the event loop, and
// its end. The session may end the process the moment it has its answer:
// the session's road does, running `answered` first.
[[noreturn]] void quitByRoad(const QString &road, ChildSideApp &child, const std::function<void()> &answered = {},
                             const std::function<void()> &quitThrough = {})
{
    if (road == QLatin1String("session")) {
        QTimer::singleShot(0, [&] {
            child.app.quitSequence().finishForSession();
            if (answered)
                answered();
            sayQuit();
            ::_exit(0);
        });
    } else {
        QTimer::singleShot(0, [&] { takeRoad(road, child.app); });
    }
    endOnceQuit(child, quitThrough);
}

// Waits for a child that takes a road out, ending it should it hang, and
// checks that it ended as a quit ends the process.
void expectEndedByQuit(QProcess &child)
{
    ASSERT_TRUE(child.waitForStarted());
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished();
        ADD_FAILURE() << "still running 30 s after the road out was taken";
    }
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_TRUE(output.contains("quit")) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

void QuittingTest::onEveryRoadOut(
    std::initializer_list<QString> kinds,
    const std::function<void(const QString &kind, const QString &road, const QString &temp)> &check)
{
    std::vector<QString> roads = kQuitRoads;
    roads.push_back(QStringLiteral("session"));
    for (const QString &kind : kinds) {
        for (const QString &road : roads) {
            SCOPED_TRACE((kind + QLatin1Char(' ') + road).toStdString());
            const QString temp = path(QStringLiteral("tmp-") + kind + QLatin1Char('-') + road);
            ASSERT_TRUE(QDir().mkpath(temp));
            check(kind, road, temp);
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(QDir(libraryPath()).removeRecursively());
        }
    }
}

// A settings store whose writes wait, once armed, until a file appears: the
// disk of a quit held back.
std::atomic<bool> settingsArmed{false};
QString settingsRelease;

bool readSettings(QIODevice &device, QSettings::SettingsMap &map)
{
    QDataStream stream(&device);
    stream >> map;
    return true;
}

bool writeHeldSettings(QIODevice &device, const QSettings::SettingsMap &map)
{
    if (settingsArmed.exchange(false)) {
        std::printf("held\n");
        std::fflush(stdout);
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(settingsRelease) && timer.elapsed() < 20000)
            QThread::msleep(5);
    }
    QDataStream stream(&device);
    stream << map;
    return true;
}

} // namespace

// The child side of the test below: a window over the library, then a road
// out whose first write of the settings is held.
TEST_F(QuittingTest, ChildSideQuitsWithItsDiskHeld)
{
    const QString folder = qEnvironmentVariable("TARNWICK_HELD_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by AStartWhileAnInstanceQuitsWithItsDiskHeldWaitsForIt";
    const QString road = qEnvironmentVariable("TARNWICK_HELD_ROAD");
    settingsRelease = qEnvironmentVariable("TARNWICK_HELD_RELEASE");
    const QSettings::Format held = QSettings::registerFormat(QStringLiteral("held"), readSettings, writeHeldSettings);
    ASSERT_NE(held, QSettings::InvalidFormat);
    QSettings::setPath(held, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
    QSettings::setDefaultFormat(held);

    ChildSideApp child(folder);
    ASSERT_TRUE(child.loaded());
    settingsArmed = true;
    quitByRoad(road, child);
}

TEST_F(QuittingTest, AStartWhileAnInstanceQuitsWithItsDiskHeldWaitsForIt)
{
    using namespace std::chrono_literals;
    for (const QString &road : kQuitRoads) {
        SCOPED_TRACE(road.toStdString());
        const QString release = path(QStringLiteral("release-") + road);
        auto child = startChild("ChildSideQuitsWithItsDiskHeld", {{QStringLiteral("TARNWICK_HELD_CHILD"), libraryPath()},
                                                                  {QStringLiteral("TARNWICK_HELD_ROAD"), road},
                                                                  {QStringLiteral("TARNWICK_HELD_RELEASE"), release}});
        ASSERT_TRUE(child->waitForStarted());
        QByteArray output;
        ASSERT_TRUE(waitForLine(*child, output, "held")) << output.toStdString();

        // The quitting instance's settings are being written, held: a start
        // now waits with the launch card, and the write goes on meanwhile.
        bool cardShown = false;
        QTimer::singleShot(0, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                cardShown = cardShown || (widget->objectName() == QStringLiteral("lockWaitSplash") && widget->isVisible());
            QFile(release).open(QIODevice::WriteOnly);
        });
        auto lock = gui::mainwindow::takeLibraryLock(libraryPath(), 20s);
        EXPECT_TRUE(lock.has_value()) << "refused: " << int(lock.error().kind);
        EXPECT_TRUE(cardShown);
        // Released in any case, so that a refused start lets the child end.
        QFile(release).open(QIODevice::WriteOnly);
        // It may have ended already while the start waited.
        ASSERT_TRUE(child->state() == QProcess::NotRunning || child->waitForFinished(20000));
        output += child->readAllStandardOutput();
        EXPECT_TRUE(output.contains("quit")) << output.toStdString();
        EXPECT_EQ(child->exitCode(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(QuittingTest, AnAbandonedQuitTakesItsNoteBack)
{
    // A window that won't close holds the quit.
    class Stubborn : public QDialog
    {
    protected:
        void closeEvent(QCloseEvent *event) override { event->ignore(); }
    };

    start();
    gui::mainwindow::MainWindow *window = openWindow();
    ASSERT_NE(window, nullptr);
    // Closed for good, the window deletes itself.
    bool gone = false;
    QObject::connect(window, &QObject::destroyed, [&] { gone = true; });
    auto lock = library::LibraryLock::acquire(libraryPath());
    ASSERT_TRUE(lock.has_value());
    gui::mainwindow::QuitSequence &quitting = app().quitSequence();
    QObject::connect(&quitting, &gui::mainwindow::QuitSequence::started, [&] { lock->markQuitting(); });
    QObject::connect(&quitting, &gui::mainwindow::QuitSequence::abandoned, [&] { lock->clearQuitting(); });
    const QString note = QDir(libraryPath()).filePath(QLatin1String(library::LibraryLock::quittingFileName));

    Stubborn stubborn;
    stubborn.show();
    quitting.quit();
    // Said at once, before the windows are asked.
    EXPECT_TRUE(QFile::exists(note));
    EXPECT_TRUE(quitting.isQuitting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !quitting.isQuitting(); }, 5000));
    EXPECT_FALSE(QFile::exists(note));
    EXPECT_TRUE(window->isVisible());
    // A start meanwhile is refused at once again.
    EXPECT_EQ(library::LibraryLock::acquire(libraryPath()).error(), library::LibraryLockError::inUse);

    // Once the window gives way, the next quit closes everything.
    stubborn.hide();
    quitting.quit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone || !window->isVisible(); }, 5000));
    EXPECT_TRUE(quitting.isLeaving());
}

namespace {

// The folder the child side imports: small WAVs of distinct names.
constexpr int kImportFiles = 40;

// A folder of 20 short WAVs of distinct names, for a folder import that a
// quit meets in this process.
void writeHits(const QString &source)
{
    ASSERT_TRUE(QDir().mkpath(source));
    for (int i = 0; i < 20; ++i)
        tarnwick::testing::writeAudio(QDir(source).filePath(QStringLiteral("Hit %1.wav").arg(i)), 300 + i, {},
                                      [](qint64 frame, int) { return float(frame % 5) / 10.0f; });
}

// The folder import sheet of `app`, asked to import `source`, once it
// reviews the folder; null when it doesn't come to that.
gui::folderimport::FolderImportView *reviewFolderImport(gui::mainwindow::QuenloApp &app, const QString &source)
{
    app.store().setFolderImportRequest(library::FolderImportRequest{.url = source});
    using Kind = gui::folderimport::FolderImportSession::Phase::Kind;
    gui::folderimport::FolderImportView *sheet = nullptr;
    const bool reviews = QTest::qWaitFor(
        [&] {
            sheet = qobject_cast<gui::folderimport::FolderImportView *>(app.presenters().folderImportSheet());
            return sheet && sheet->session().phase().kind == Kind::review;
        },
        10000);
    return reviews ? sheet : nullptr;
}

} // namespace

// The child side of the test below: a folder import running, then a road
// out once two of its samples are in.
TEST_F(QuittingTest, ChildSideQuitsDuringAFolderImport)
{
    const QString folder = qEnvironmentVariable("TARNWICK_IMPORT_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by EveryRoadOutStopsAFolderImportAsItsStopDoes";
    const QString road = qEnvironmentVariable("TARNWICK_IMPORT_ROAD");
    ChildSideApp child(folder);
    ASSERT_TRUE(child.loaded());
    gui::folderimport::FolderImportView *sheet =
        reviewFolderImport(child.app, qEnvironmentVariable("TARNWICK_IMPORT_SOURCE"));
    ASSERT_NE(sheet, nullptr);
    bool taken = false;
    QObject::connect(&sheet->session(), &gui::folderimport::FolderImportSession::progressChanged, [&] {
        if (taken || sheet->session().imported() < 2)
            return;
        taken = true;
        QTimer::singleShot(0, [&] { takeRoad(road, child.app); });
    });
    sheet->findChild<QPushButton *>(QStringLiteral("importButton"))->click();
    endOnceQuit(child);
}

TEST_F(QuittingTest, EveryRoadOutStopsAFolderImportAsItsStopDoes)
{
    const QString source = path(QStringLiteral("Hits"));
    ASSERT_TRUE(QDir().mkpath(source));
    for (int i = 0; i < kImportFiles; ++i)
        tarnwick::testing::writeAudio(QDir(source).filePath(QStringLiteral("Hit %1.wav").arg(i, 2, 10, QLatin1Char('0'))),
                            200 + i, {}, [](qint64 frame, int) { return float(frame % 7) / 10.0f; });
    for (const QString &road : kQuitRoads) {
        SCOPED_TRACE(road.toStdString());
        auto child = startChild("ChildSideQuitsDuringAFolderImport", {{QStringLiteral("TARNWICK_IMPORT_CHILD"), libraryPath()},
                                                                      {QStringLiteral("TARNWICK_IMPORT_ROAD"), road},
                                                                      {QStringLiteral("TARNWICK_IMPORT_SOURCE"), source}});
        ASSERT_NO_FATAL_FAILURE(expectEndedByQuit(*child));

        // Stopped early, and what it imported is recorded as one import.
        library::LibraryStore after(libraryPath());
        EXPECT_GE(after.samples().size(), 2u);
        EXPECT_LT(after.samples().size(), std::size_t(kImportFiles));
        EXPECT_EQ(after.imports().size(), 1u);
        if (after.imports().size() == 1) {
            std::set<QUuid> imported;
            for (const library::Sample &sample : after.samples())
                imported.insert(sample.id);
            const std::vector<QUuid> &listed = after.imports().front().sampleIDs;
            EXPECT_EQ(std::set<QUuid>(listed.begin(), listed.end()), imported);
            EXPECT_EQ(listed.size(), after.samples().size());
        }
        // No file in "Samples" that no sample names.
        EXPECT_EQ(QDir(after.samplesFolderPath()).entryList(QDir::Files).size(), qsizetype(after.samples().size()));
        EXPECT_FALSE(QFile::exists(QDir(libraryPath()).filePath(QLatin1String(library::LibraryLock::fileName))));
        ASSERT_TRUE(QDir(libraryPath()).removeRecursively());
    }
}

TEST_F(QuittingTest, AQuitDuringAFolderImportStopsItAndClosesOnceItIsRecorded)
{
    const QString source = path(QStringLiteral("Hits"));
    ASSERT_NO_FATAL_FAILURE(writeHits(source));
    start();
    gui::mainwindow::MainWindow *window = openWindow();
    ASSERT_NE(window, nullptr);
    // Closed for good, the window deletes itself.
    bool gone = false;
    QObject::connect(window, &QObject::destroyed, [&] { gone = true; });
    gui::folderimport::FolderImportView *sheet = reviewFolderImport(app(), source);
    ASSERT_NE(sheet, nullptr);
    gui::mainwindow::QuitSequence &quitting = app().quitSequence();
    bool closedEarly = false;
    QObject::connect(&sheet->session(), &gui::folderimport::FolderImportSession::progressChanged, &quitting, [&] {
        if (sheet->session().imported() == 2)
            quitting.quit();
    });
    // Until the import has stopped and recorded what it brought in, the
    // window stays up with the sheet's progress in view.
    QObject::connect(&store(), &library::LibraryStore::isImportingChanged, &quitting,
                     [&] { closedEarly = closedEarly || gone || !window->isVisible(); });
    sheet->findChild<QPushButton *>(QStringLiteral("importButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitting.isLeaving(); }, 20000));
    EXPECT_FALSE(closedEarly);
    EXPECT_TRUE(gone || !window->isVisible());
    EXPECT_FALSE(store().isImporting());
    ASSERT_EQ(store().imports().size(), 1u);
    EXPECT_GE(store().samples().size(), 2u);
    EXPECT_LT(store().samples().size(), 20u);
    EXPECT_EQ(store().imports().front().sampleIDs.size(), store().samples().size());
    app().finishSaving();
    library::LibraryStore onDisk(libraryPath());
    ASSERT_EQ(onDisk.imports().size(), 1u);
    EXPECT_EQ(onDisk.imports().front().sampleIDs, store().imports().front().sampleIDs);
}

TEST_F(QuittingTest, TheSessionsEndStopsAFolderImportAndHasItOnDiskBeforeAnswering)
{
    const QString source = path(QStringLiteral("Hits"));
    ASSERT_NO_FATAL_FAILURE(writeHits(source));
    start();
    gui::mainwindow::MainWindow *window = openWindow();
    ASSERT_NE(window, nullptr);
    gui::folderimport::FolderImportView *sheet = reviewFolderImport(app(), source);
    ASSERT_NE(sheet, nullptr);
    gui::mainwindow::QuitSequence &quitting = app().quitSequence();
    int started = 0;
    int abandoned = 0;
    QObject::connect(&quitting, &gui::mainwindow::QuitSequence::started, [&] { ++started; });
    QObject::connect(&quitting, &gui::mainwindow::QuitSequence::abandoned, [&] { ++abandoned; });
    bool asked = false;
    bool answered = false;
    QObject::connect(&sheet->session(), &gui::folderimport::FolderImportSession::progressChanged, &quitting, [&] {
        if (asked || sheet->session().imported() != 2)
            return;
        asked = true;
        // The session asks from the event loop, between the import's steps.
        QTimer::singleShot(0, &quitting, [&] {
            quitting.finishForSession();
            answered = true;
            // What the session may find on disk the moment it has its answer.
            library::LibraryStore onDisk(libraryPath());
            EXPECT_EQ(onDisk.imports().size(), 1u);
            EXPECT_GE(onDisk.samples().size(), 2u);
            EXPECT_LT(onDisk.samples().size(), 20u);
            EXPECT_FALSE(store().isSaving());
        });
    });
    sheet->findChild<QPushButton *>(QStringLiteral("importButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    // The session may yet be cancelled: the application goes on meanwhile.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(abandoned, 1);
    EXPECT_FALSE(quitting.isQuitting());
    EXPECT_TRUE(window->isVisible());
}

namespace {

// The recording the cutting tests cut from: long enough that its render is
// still in flight on the next turn of the event loop.
constexpr qint64 kTakeFrames = 48000 * 20;

// Folders of renders left in the temporary directory `temp`.
QStringList renderLeftovers(const QString &temp)
{
    return QDir(temp).entryList({QStringLiteral("region-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// The child side of the test below: a cut or a re-cut asked for, and a road
// out on the next turn, while its render is in flight.
TEST_F(QuittingTest, ChildSideQuitsDuringACut)
{
    const QString folder = qEnvironmentVariable("TARNWICK_CUT_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by EveryRoadOutKeepsACutInFlight";
    const QString road = qEnvironmentVariable("TARNWICK_CUT_ROAD");
    const QString kind = qEnvironmentVariable("TARNWICK_CUT_KIND");
    ChildSideApp child(folder);
    ASSERT_TRUE(child.loaded());
    library::LibraryStore &store = child.app.store();
    ASSERT_EQ(store.sources().size(), 1u);
    const QUuid take = store.sources().front().id;
    if (kind == QLatin1String("cut")) {
        QCoro::connect(store.createSample(take, 0, kTakeFrames, QStringLiteral("Cut"), std::nullopt, {}), &store,
                       [](const auto &) {});
    } else {
        ASSERT_EQ(store.samples().size(), 1u);
        QCoro::connect(store.updateRegion(store.samples().front().id, 1000, kTakeFrames), &store, [](const auto &) {});
    }
    quitByRoad(road, child);
}

TEST_F(QuittingTest, EveryRoadOutKeepsACutInFlight)
{
    const QString recording = path(QStringLiteral("Take.wav"));
    tarnwick::testing::writeAudio(recording, kTakeFrames, {.channels = 2, .sampleRate = 48000},
                                  [](qint64 frame, int channel) { return float((frame + channel) % 11) / 20.0f; });
    onEveryRoadOut({QStringLiteral("cut"), QStringLiteral("recut")},
                   [&](const QString &kind, const QString &road, const QString &temp) {
        // A library with the recording and, for a re-cut, a sample cut
        // from its start.
        std::optional<QUuid> cutBefore;
        {
            tarnwick::testing::TestStore before(libraryPath());
            const std::vector<QUuid> added = tarnwick::testing::wait(before.importSources({recording}));
            ASSERT_EQ(added.size(), 1u);
            if (kind == QLatin1String("recut")) {
                auto made = tarnwick::testing::wait(
                    before.createSample(added.front(), 0, 500, QStringLiteral("Before"), std::nullopt, {}));
                ASSERT_TRUE(made.has_value());
                cutBefore = made->id;
            }
            tarnwick::testing::finishSaves();
        }
        auto child = startChild("ChildSideQuitsDuringACut", {{QStringLiteral("TARNWICK_CUT_CHILD"), libraryPath()},
                                                             {QStringLiteral("TARNWICK_CUT_ROAD"), road},
                                                             {QStringLiteral("TARNWICK_CUT_KIND"), kind},
                                                             {QStringLiteral("TMPDIR"), temp}});
        ASSERT_NO_FATAL_FAILURE(expectEndedByQuit(*child));

        // A fresh load holds the cut, every file in "Samples" is named,
        // and no render is left behind.
        library::LibraryStore after(libraryPath());
        ASSERT_EQ(after.sources().size(), 1u);
        const QUuid take = after.sources().front().id;
        EXPECT_EQ(renderLeftovers(temp), QStringList{});
        if (after.samples().size() != 1u) {
            ADD_FAILURE() << "the library holds " << after.samples().size() << " samples, not 1";
            return;
        }
        const library::Sample &sample = after.samples().front();
        if (kind == QLatin1String("cut")) {
            EXPECT_EQ(sample.name, QStringLiteral("Cut"));
            EXPECT_EQ(sample.region, (library::SampleRegion{take, 0, kTakeFrames}));
        } else {
            EXPECT_EQ(sample.id, cutBefore);
            EXPECT_EQ(sample.region, (library::SampleRegion{take, 1000, kTakeFrames}));
        }
        EXPECT_EQ(sample.frameCount, sample.region ? sample.region->endFrame - sample.region->startFrame : -1);
        EXPECT_EQ(QDir(after.samplesFolderPath()).entryList(QDir::Files), QStringList{sample.fileName});
    });
}

// The child side of the test below: a take saved to the library as the
// backup sheet saves it, or a sample opened as source audio, and a road out
// on the next turn, while its copy is in flight.
TEST_F(QuittingTest, ChildSideQuitsDuringACopy)
{
    const QString folder = qEnvironmentVariable("TARNWICK_COPY_CHILD");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by EveryRoadOutKeepsASavedTakeAndANewRecording";
    const QString road = qEnvironmentVariable("TARNWICK_COPY_ROAD");
    const QString kind = qEnvironmentVariable("TARNWICK_COPY_KIND");
    ChildSideApp child(folder);
    ASSERT_TRUE(child.loaded());
    gui::mainwindow::QuenloApp &quitting = child.app;
    library::LibraryStore &store = quitting.store();
    // The copy is held until the quit has shown whether it waits for it, as
    // a long recording's copy on a slow disk would be.
    static std::atomic<bool> released{false};
    library::LibraryStore::setCopyHook([] {
        while (!released.load())
            QThread::msleep(1);
    });
    QTimer waited;
    QObject::connect(&waited, &QTimer::timeout, [&] {
        if (quitting.quitSequence().isQuitting() && quitting.quitSequence().workRuns())
            released = true;
    });
    waited.start(5);
    if (kind == QLatin1String("save")) {
        QCoro::connect(store.addRecording(qEnvironmentVariable("TARNWICK_COPY_TAKE"), QStringLiteral("Kept"),
                                          std::nullopt, {QStringLiteral("backup")}),
                       &store, [](const auto &) {});
    } else {
        ASSERT_EQ(store.samples().size(), 1u);
        store.openAsSource(store.samples().front().id);
    }
    quitByRoad(
        road, child, [] { released = true; },
        [&] {
            // A quit that did not wait: what was saved is on disk before the
            // copy goes on, as when the copy is slow.
            quitting.finishSaving();
            released = true;
        });
}

TEST_F(QuittingTest, EveryRoadOutKeepsASavedTakeAndANewRecording)
{
    const QString take = path(QStringLiteral("Take.wav"));
    tarnwick::testing::writeAudio(take, kTakeFrames, {.channels = 2, .sampleRate = 48000},
                                  [](qint64 frame, int channel) { return float((frame + channel) % 13) / 20.0f; });
    onEveryRoadOut({QStringLiteral("save"), QStringLiteral("source")},
                   [&](const QString &kind, const QString &road, const QString &temp) {
        // An empty library, or one with a sample imported from a file
        // to open as source audio.
        std::optional<QUuid> imported;
        {
            tarnwick::testing::TestStore before(libraryPath());
            if (kind == QLatin1String("source")) {
                tarnwick::testing::wait(before.importFiles({take}));
                ASSERT_EQ(before.samples().size(), 1u);
                imported = before.samples().front().id;
            }
            tarnwick::testing::finishSaves();
        }
        auto child = startChild("ChildSideQuitsDuringACopy", {{QStringLiteral("TARNWICK_COPY_CHILD"), libraryPath()},
                                                              {QStringLiteral("TARNWICK_COPY_ROAD"), road},
                                                              {QStringLiteral("TARNWICK_COPY_KIND"), kind},
                                                              {QStringLiteral("TARNWICK_COPY_TAKE"), take},
                                                              {QStringLiteral("TMPDIR"), temp}});
        ASSERT_NO_FATAL_FAILURE(expectEndedByQuit(*child));

        // A fresh load holds the new record, and every file in "Samples"
        // and "Sources" is named by a record.
        library::LibraryStore after(libraryPath());
        const QStringList sourceFiles =
            QDir(after.sourcesFolderPath()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        if (kind == QLatin1String("save")) {
            EXPECT_TRUE(after.sources().empty());
            EXPECT_EQ(sourceFiles, QStringList{});
            if (after.samples().size() != 1u) {
                ADD_FAILURE() << "the library holds " << after.samples().size() << " samples, not 1; \"Samples\" holds "
                              << QDir(after.samplesFolderPath()).entryList(QDir::Files).join(u' ').toStdString();
                return;
            }
            const library::Sample &sample = after.samples().front();
            EXPECT_EQ(sample.name, QStringLiteral("Kept"));
            EXPECT_EQ(sample.tags, std::vector<QString>{QStringLiteral("backup")});
            EXPECT_EQ(sample.frameCount, kTakeFrames);
            EXPECT_EQ(QDir(after.samplesFolderPath()).entryList(QDir::Files), QStringList{sample.fileName});
        } else {
            ASSERT_EQ(after.samples().size(), 1u);
            const library::Sample &sample = after.samples().front();
            EXPECT_EQ(sample.id, imported);
            EXPECT_EQ(QDir(after.samplesFolderPath()).entryList(QDir::Files), QStringList{sample.fileName});
            if (after.sources().size() != 1u) {
                ADD_FAILURE() << "the library holds " << after.sources().size() << " recordings, not 1; \"Sources\" holds "
                              << sourceFiles.join(u' ').toStdString();
                return;
            }
            const library::SourceAudio &recording = after.sources().front();
            EXPECT_EQ(recording.name, sample.name);
            EXPECT_EQ(recording.frameCount, kTakeFrames);
            EXPECT_EQ(sample.region, (library::SampleRegion{recording.id, 0, kTakeFrames}));
            // The recording's audio and its overview, nothing else.
            EXPECT_TRUE(sourceFiles.contains(recording.fileName)) << sourceFiles.join(u' ').toStdString();
            EXPECT_EQ(sourceFiles.size(), 2);
            for (const QString &file : sourceFiles)
                EXPECT_TRUE(file.startsWith(common::uuidString(recording.id))) << file.toStdString();
        }
    });
}

namespace {

// An exported set folder "Kit" of `files` WAVs that no slot uses: each
// becomes a sample of the import.
QString writeSetFolder(const QString &kit, int files)
{
    EXPECT_TRUE(QDir().mkpath(kit));
    archive::SetManifest manifest;
    manifest.name = QStringLiteral("Kit");
    manifest.exported = QDateTime::currentDateTimeUtc();
    QFile file(QDir(kit).filePath(QStringLiteral("volca-set.json")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*manifest.encoded());
    file.close();
    for (int i = 0; i < files; ++i)
        tarnwick::testing::writeAudio(QDir(kit).filePath(QStringLiteral("Tone %1.wav").arg(i, 2, 10, QLatin1Char('0'))),
                                      44100 * 2, {.channels = 2},
                                      [i](qint64 frame, int) { return float((frame + i) % 9) / 10.0f; });
    return kit;
}

constexpr int kSetFiles = 40;

// Whatever a test found, the imports it started end before its state goes.
struct ImportsEnd
{
    ~ImportsEnd() { static_cast<void>(QTest::qWaitFor([&] { return !store.isImporting(); }, 30000)); }
    library::LibraryStore &store;
};

} // namespace

// A folder import and a set import at once: the quit stops the first as its
// Stop does and waits for the second, and the store says it imports until
// the last one ends.
TEST_F(QuittingTest, AQuitWaitsForEveryImportUnderWay)
{
    const QString source = path(QStringLiteral("Hits"));
    ASSERT_NO_FATAL_FAILURE(writeHits(source));
    const QString kit = writeSetFolder(path(QStringLiteral("Kit")), kSetFiles);
    start();
    gui::mainwindow::MainWindow *window = openWindow();
    ASSERT_NE(window, nullptr);
    gui::folderimport::FolderImportView *sheet = reviewFolderImport(app(), source);
    ASSERT_NE(sheet, nullptr);
    gui::mainwindow::QuitSequence &quitting = app().quitSequence();
    bool setStarted = false;
    bool setDone = false;
    bool clearedEarly = false;
    // The set import's set is made at its very end.
    const auto setMade = [&] {
        return std::ranges::any_of(store().sets(), [](const library::SampleSet &set) { return set.name == QStringLiteral("Kit"); });
    };
    QObject::connect(&store(), &library::LibraryStore::isImportingChanged, &quitting,
                     [&] { clearedEarly = clearedEarly || (setStarted && !setMade() && !store().isImporting()); });
    QObject::connect(&sheet->session(), &gui::folderimport::FolderImportSession::progressChanged, &quitting, [&] {
        if (sheet->session().imported() == 1 && !setStarted) {
            setStarted = true;
            QCoro::connect(store().importSet(kit), &quitting, [&](const auto &result) {
                EXPECT_TRUE(result.has_value());
                setDone = true;
            });
        } else if (sheet->session().imported() == 2) {
            quitting.quit();
        }
    });
    sheet->findChild<QPushButton *>(QStringLiteral("importButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitting.isLeaving(); }, 30000));
    const bool doneWhenLeaving = setDone;
    // Whatever happened, the test's state outlives the set import.
    ASSERT_TRUE(QTest::qWaitFor([&] { return setDone; }, 30000));
    // The set import ran to its end before the windows closed.
    EXPECT_TRUE(doneWhenLeaving);
    EXPECT_FALSE(clearedEarly);
    EXPECT_FALSE(store().isImporting());
    // The folder import stopped early; both are recorded.
    ASSERT_EQ(store().imports().size(), 2u);
    EXPECT_EQ(store().sets().back().name, QStringLiteral("Kit"));
    EXPECT_LT(store().samples().size(), std::size_t(20 + kSetFiles));
    EXPECT_GE(store().samples().size(), std::size_t(2 + kSetFiles));
    app().finishSaving();
    library::LibraryStore onDisk(libraryPath());
    EXPECT_EQ(onDisk.imports().size(), 2u);
    EXPECT_EQ(onDisk.samples().size(), store().samples().size());
}

// A set import started in a window shows its progress there; a quit during
// it says, in every window, what it waits for until the import ends.
TEST_F(QuittingTest, AQuitDuringASetImportSaysWhatItWaitsFor)
{
    const QString kit = writeSetFolder(path(QStringLiteral("Kit")), kSetFiles);
    start();
    const ImportsEnd importsEnd{store()};
    gui::mainwindow::MainWindow *window = openWindow();
    ASSERT_NE(window, nullptr);
    gui::mainwindow::MainWindow *other = openWindow();
    ASSERT_NE(other, nullptr);
    // Started from the window that serves the folder chooser.
    gui::mainwindow::MainWindow *starter = nullptr;
    store().setFolderPicker(library::FolderPickerPurpose::importSet());
    for (gui::mainwindow::MainWindow *candidate : {window, other}) {
        if (QFileDialog *chooser = candidate->content()->sidebarView()->folderChooser()) {
            starter = candidate;
            chooser->reject();
        }
    }
    ASSERT_NE(starter, nullptr);
    starter->content()->sidebarView()->handlePickedFolder(kit);

    // Its progress, in the window that started it.
    QLabel *progress = starter->findChild<QLabel *>(QStringLiteral("setImportNote"));
    ASSERT_NE(progress, nullptr) << "no set import progress in the window";
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisible(); }, 10000));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Importing the set \u201CKit\u201D\u2026 \\d+ of %1 files$").arg(kSetFiles))
                    .match(progress->text())
                    .hasMatch())
        << progress->text().toStdString();
    auto *bar = starter->findChild<QProgressBar *>(QStringLiteral("workProgress"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->maximum(), kSetFiles);

    // Only there.
    QLabel *elsewhere = (starter == window ? other : window)->findChild<QLabel *>(QStringLiteral("setImportNote"));
    EXPECT_TRUE(elsewhere == nullptr || !elsewhere->isVisible());

    gui::mainwindow::QuitSequence &quitting = app().quitSequence();
    quitting.quit();
    // Said at once, in every window, while the windows stay up.
    const QString waiting = QStringLiteral("Quitting when the set import ends\u2026");
    for (gui::mainwindow::MainWindow *each : {window, other}) {
        QLabel *note = each->findChild<QLabel *>(QStringLiteral("quitNote"));
        ASSERT_NE(note, nullptr) << "no quit note in a window";
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text(), waiting);
    }
    bool closedEarly = false;
    QObject::connect(&store(), &library::LibraryStore::isImportingChanged, &quitting,
                     [&] { closedEarly = closedEarly || !window->isVisible() || !other->isVisible(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitting.isLeaving(); }, 30000));
    EXPECT_FALSE(closedEarly);
    EXPECT_EQ(store().sets().back().name, QStringLiteral("Kit"));
}

// What a waiting quit says, for each kind of work and for several at once;
// nothing is said while nothing runs.
TEST_F(QuittingTest, AWaitingQuitNamesWhatItWaitsFor)
{
    using Work = library::LibraryStore::Work;
    struct Case
    {
        std::vector<Work> running;
        const char16_t *note;
    };
    const std::vector<Case> cases{
        {{Work::setImport}, u"Quitting when the set import ends\u2026"},
        {{Work::setImport, Work::setImport}, u"Quitting when the set imports end\u2026"},
        {{Work::cut}, u"Quitting when the new sample is saved\u2026"},
        {{Work::recut, Work::recut}, u"Quitting when the updated samples are saved\u2026"},
        {{Work::folderImport, Work::setImport}, u"Quitting when the set import ends and the folder import stops\u2026"},
        {{Work::sampleImport, Work::recordingImport, Work::cut},
         u"Quitting when the sample import ends, the recording import ends and the new sample is saved\u2026"},
        {{Work::backupSave}, u"Quitting when the recording is saved\u2026"},
        {{Work::backupSave, Work::backupSave}, u"Quitting when the recordings are saved\u2026"},
        {{Work::sourceFromSample}, u"Quitting when the new recording is saved\u2026"},
        {{Work::sourceFromSample, Work::sourceFromSample}, u"Quitting when the new recordings are saved\u2026"},
        {{Work::cut, Work::backupSave, Work::sourceFromSample},
         u"Quitting when the new sample is saved, the recording is saved and the new recording is saved\u2026"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.note).toStdString());
        start();
        gui::mainwindow::MainWindow *window = openWindow();
        ASSERT_NE(window, nullptr);
        gui::mainwindow::QuitSequence &quitting = app().quitSequence();
        EXPECT_EQ(quitting.waitingNote(), std::nullopt);
        auto note = [&]() -> QLabel * { return window->findChild<QLabel *>(QStringLiteral("quitNote")); };
        {
            std::vector<std::unique_ptr<library::LibraryStore::WorkUnderWay>> running;
            for (const Work kind : c.running)
                running.push_back(std::make_unique<library::LibraryStore::WorkUnderWay>(store(), kind));
            EXPECT_TRUE(note() == nullptr || !note()->isVisible());
            quitting.quit();
            ASSERT_NE(note(), nullptr);
            EXPECT_TRUE(note()->isVisible());
            EXPECT_EQ(note()->text(), QString::fromUtf16(c.note));
            // The windows stay up while the work runs.
            QTest::qWait(3 * gui::mainwindow::QuitSequence::kPollMs);
            EXPECT_TRUE(window->isVisible());
            EXPECT_FALSE(quitting.isLeaving());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return quitting.isLeaving(); }, 5000));
    }
}
