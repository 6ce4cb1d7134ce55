// The lock that keeps a second instance off a library folder, as starts in
// processes of their own meet it on the file systems libraries live on: a
// local disk, a network share that carries flock out as a record lock, and
// one that keeps no locks at all (stand-ins preloaded into the starts); what
// killed starts leave; starts that disagree on whether locks work; a folder
// that can't be written; and the note a holder leaves while it quits.
#include "library/librarylock.h"

#include "support/filesizelimit.h"
#include "support/readonlyfolder.h"
#include "support/storetesting.h"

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
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick::library;
using tarnwick::testing::readFile;
using tarnwick::testing::writeFile;

namespace {

// The child side's words for the kinds of refusal.
const char *kindName(LibraryLockError kind)
{
    switch (kind) {
    case LibraryLockError::inUse:
        return "inUse";
    case LibraryLockError::quitting:
        return "quitting";
    case LibraryLockError::unavailable:
        return "unavailable";
    case LibraryLockError::notRegular:
        return "notRegular";
    case LibraryLockError::unconfirmed:
        return "unconfirmed";
    }
    return "?";
}

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

// The child side of the tests below: one start of the application (or of an
// earlier build, whose lock was a QLockFile never taken for stale while it
// is held) on the folder in TARNWICK_LOCK_START. It says "held" or
// "refused <kind> <reason>", and a holder then waits for "quit" (it says it
// quits, then lets go) or "end" (it lets go) on its input, or a kill. With
// TARNWICK_LOCK_START_FULL set, it starts as on a full disk.
TEST(LibraryLocking, ChildSideStarts)
{
    const QString folder = qEnvironmentVariable("TARNWICK_LOCK_START");
    if (folder.isEmpty())
        GTEST_SKIP() << "run by the locking tests";
    const bool earlier = qEnvironmentVariable("TARNWICK_LOCK_START_AS") == QStringLiteral("earlier");
    std::optional<LibraryLock> lock;
    std::unique_ptr<QLockFile> earlierLock;
    if (earlier) {
        ASSERT_TRUE(QDir().mkpath(folder));
        earlierLock = std::make_unique<QLockFile>(QDir(folder).filePath(QString::fromLatin1(LibraryLock::fileName)));
        earlierLock->setStaleLockTime(0);
        if (!earlierLock->tryLock(0)) {
            say("refused earlier");
            return;
        }
    } else {
        std::optional<tarnwick::testing::FileSizeLimit> full;
        if (qEnvironmentVariableIsSet("TARNWICK_LOCK_START_FULL"))
            full.emplace(0);
        auto taken = LibraryLock::acquire(folder);
        full.reset();
        if (!taken) {
            say(std::string("refused ") + kindName(taken.error().kind) + " " + taken.error().reason.toStdString());
            return;
        }
        lock.emplace(std::move(*taken));
    }
    say("held " + std::to_string(::getpid()));
    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "quit" && lock)
            lock->markQuitting();
        if (command == "quit" || command == "end")
            break;
    }
    lock.reset();
    earlierLock.reset();
    say("ended");
}

namespace {

// The file systems the starts meet the lock on, and two where a start's
// look at the folder's locks meets a passing failure.
enum class FileSystem { local, recordFlock, noLocks, localProbeFails, recordProbeFails };

const char *describe(FileSystem fs)
{
    switch (fs) {
    case FileSystem::local:
        return "a local disk";
    case FileSystem::recordFlock:
        return "a network share that carries flock out as a record lock";
    case FileSystem::noLocks:
        return "a file system without locks";
    case FileSystem::localProbeFails:
        return "a local disk whose locks fail a start's look at them";
    case FileSystem::recordProbeFails:
        return "a network share whose locks fail a start's look at them";
    }
    return "?";
}

// The environment of one start on `fs`, as the `Start` below runs it.
QProcessEnvironment startEnvironment(const QString &folder, FileSystem fs)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARNWICK_LOCK_START"), folder);
    if (fs != FileSystem::local) {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PLAINFS_PRELOAD));
        // A sanitizer's runtime would otherwise refuse to come after it.
        const QString sanitizer = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   sanitizer + (sanitizer.isEmpty() ? "" : ":") + QStringLiteral("verify_asan_link_order=0"));
        const bool record = fs == FileSystem::recordFlock || fs == FileSystem::recordProbeFails;
        env.insert(QStringLiteral("TARNWICK_PLAINFS_LOCKS"), fs == FileSystem::noLocks ? QStringLiteral("none")
                                                             : record                   ? QStringLiteral("record")
                                                                                        : QStringLiteral("native"));
        if (fs == FileSystem::localProbeFails || fs == FileSystem::recordProbeFails)
            env.insert(QStringLiteral("TARNWICK_PLAINFS_PROBE"), QStringLiteral("nolocks"));
    }
    return env;
}

// The processes whose parent is `parent`, as /proc lists them now.
std::vector<qint64> childrenOf(qint64 parent)
{
    std::vector<qint64> children;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isProcess = false;
        const qint64 pid = name.toLongLong(&isProcess);
        if (!isProcess)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent)
            children.push_back(pid);
    }
    return children;
}

// One start in a process of its own, on `fs`; in a sandbox of its own (a
// pid namespace, as Flatpak, bubblewrap and containers run an application),
// where its process ids start again from 1.
class Start
{
public:
    enum class As { application, earlierBuild, onAFullDisk };
    enum class In { thisSystem, aSandbox };

    Start(const QString &folder, FileSystem fs, As as = As::application, In in = In::thisSystem)
        : m_sandboxed(in == In::aSandbox)
    {
        QProcessEnvironment env = startEnvironment(folder, fs);
        if (as == As::earlierBuild)
            env.insert(QStringLiteral("TARNWICK_LOCK_START_AS"), QStringLiteral("earlier"));
        if (as == As::onAFullDisk)
            env.insert(QStringLiteral("TARNWICK_LOCK_START_FULL"), QStringLiteral("1"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QStringList arguments{QCoreApplication::applicationFilePath(),
                              QStringLiteral("--gtest_filter=LibraryLocking.ChildSideStarts")};
        // Where the sandbox can't be made, the start says so and fails the
        // test: it is never skipped.
        if (m_sandboxed)
            arguments = QStringList{QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
                                    QStringLiteral("--kill-child")}
                + arguments;
        m_process.start(m_sandboxed ? QStringLiteral("unshare") : arguments.takeFirst(), arguments);
        m_answer = line();
    }
    ~Start()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

    bool held() const { return m_answer.startsWith("held"); }
    // "refused <kind> <reason>", or what the child said instead.
    QString answer() const { return QString::fromUtf8(m_answer); }
    // Its process id here (in a sandbox: of the process that made it).
    qint64 pid() const { return m_process.processId(); }
    // The process id a holder has where it runs, as its lock file names it.
    qint64 ownPid() const { return m_answer.mid(5).toLongLong(); }

    // Killed as a whole: in a sandbox, the start itself (not the process that
    // made the sandbox), which ends the sandbox too.
    void kill()
    {
        if (m_sandboxed)
            for (const qint64 child : childrenOf(m_process.processId()))
                ::kill(pid_t(child), SIGKILL);
        else
            m_process.kill();
        m_process.waitForFinished();
    }
    // Lets go (quitting first, as the application does), and ends.
    bool end(bool quitting = false)
    {
        m_process.write(quitting ? "quit\n" : "end\n");
        m_process.closeWriteChannel();
        return m_process.waitForFinished(20000) && m_process.exitCode() == 0;
    }

private:
    QByteArray line()
    {
        QElapsedTimer timer;
        timer.start();
        // gtest's own lines come first.
        while (timer.elapsed() < 30000) {
            while (m_process.canReadLine()) {
                const QByteArray said = m_process.readLine().trimmed();
                if (said.startsWith("held") || said.startsWith("refused"))
                    return said;
            }
            if (m_process.state() == QProcess::NotRunning && !m_process.canReadLine())
                return "(ended: " + m_process.readAllStandardError() + ")";
            m_process.waitForReadyRead(100);
        }
        return "(no answer)";
    }

    bool m_sandboxed = false;
    QProcess m_process;
    QByteArray m_answer;
};

// The id of a process that has ended: it names nothing that runs.
qint64 endedProcessId()
{
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"));
    if (!ended.waitForStarted())
        return 0;
    const qint64 pid = ended.processId();
    return ended.waitForFinished() ? pid : 0;
}

class LibraryLockingTest : public ::testing::Test
{
public:
    QString lockFile(const QString &folder) const
    {
        return QDir(folder).filePath(QString::fromLatin1(LibraryLock::fileName));
    }

    // Checks that a start was refused as one is while another holds the
    // library: on a file system without locks, named with the holder.
    void expectRefusedBy(const Start &start, FileSystem fs, const QString &folder, qint64 holder,
                         const QString &machine = QSysInfo::machineHostName())
    {
        EXPECT_FALSE(start.held());
        if (fs != FileSystem::noLocks) {
            EXPECT_EQ(start.answer(), QStringLiteral("refused inUse")) << start.answer().toStdString();
            return;
        }
        const QString said = start.answer();
        EXPECT_TRUE(said.startsWith(QStringLiteral("refused unconfirmed "))) << said.toStdString();
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(lockFile(folder)))) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::number(holder))) << said.toStdString();
        EXPECT_TRUE(said.contains(machine)) << said.toStdString();
    }

    QTemporaryDir dir;
};

// How starts meet on one file system, each on a fresh library folder.
struct Round
{
    const char *what;
    std::function<void(LibraryLockingTest &, const QString &, FileSystem)> run;
};

void runRounds(LibraryLockingTest &test, const QString &root, const std::vector<Round> &rounds,
               std::initializer_list<FileSystem> systems)
{
    int n = 0;
    for (const FileSystem fs : systems) {
        SCOPED_TRACE(describe(fs));
        for (const Round &round : rounds) {
            SCOPED_TRACE(round.what);
            const QString folder = QDir(root).filePath(QStringLiteral("Library %1").arg(++n));
            round.run(test, folder, fs);
        }
    }
}

// Rounds that hold on every file system.
std::vector<Round> everyFileSystem()
{
    return {
        {"a fresh folder",
         [](LibraryLockingTest &t, const QString &folder, FileSystem fs) {
             Start first(folder, fs);
             EXPECT_TRUE(first.held()) << first.answer().toStdString();
             EXPECT_TRUE(QFileInfo::exists(t.lockFile(folder)));
             EXPECT_TRUE(first.end());
             EXPECT_FALSE(QFileInfo::exists(t.lockFile(folder))) << "the lock file is left behind";
         }},
        {"a second start",
         [](LibraryLockingTest &t, const QString &folder, FileSystem fs) {
             Start first(folder, fs);
             ASSERT_TRUE(first.held()) << first.answer().toStdString();
             Start second(folder, fs);
             t.expectRefusedBy(second, fs, folder, first.pid());
             EXPECT_TRUE(first.end());
         }},
        {"a killed holder",
         [](LibraryLockingTest &, const QString &folder, FileSystem fs) {
             {
                 Start first(folder, fs);
                 ASSERT_TRUE(first.held()) << first.answer().toStdString();
                 first.kill();
             }
             QElapsedTimer timer;
             timer.start();
             Start next(folder, fs);
             EXPECT_TRUE(next.held()) << next.answer().toStdString();
             EXPECT_LT(timer.elapsed(), 5000);
             Start third(folder, fs);
             EXPECT_FALSE(third.held());
         }},
        {"a quit, then a start",
         [](LibraryLockingTest &, const QString &folder, FileSystem fs) {
             {
                 Start first(folder, fs);
                 ASSERT_TRUE(first.held()) << first.answer().toStdString();
                 EXPECT_TRUE(first.end(true));
             }
             Start next(folder, fs);
             EXPECT_TRUE(next.held()) << next.answer().toStdString();
         }},
        {"an earlier build holds the library",
         [](LibraryLockingTest &t, const QString &folder, FileSystem fs) {
             Start earlier(folder, fs, Start::As::earlierBuild);
             ASSERT_TRUE(earlier.held()) << earlier.answer().toStdString();
             Start start(folder, fs);
             t.expectRefusedBy(start, fs, folder, earlier.pid());
             earlier.kill();
             // Its lock, left by the kill, is taken over.
             Start next(folder, fs);
             EXPECT_TRUE(next.held()) << next.answer().toStdString();
         }},
        {"an earlier build starts while the library is held",
         [](LibraryLockingTest &, const QString &folder, FileSystem fs) {
             Start start(folder, fs);
             ASSERT_TRUE(start.held()) << start.answer().toStdString();
             Start earlier(folder, fs, Start::As::earlierBuild);
             EXPECT_EQ(earlier.answer(), QStringLiteral("refused earlier"));
             EXPECT_TRUE(start.end());
         }},
    };
}

} // namespace

// A library on a network share that carries flock out as a record lock
// owned by the open file (NFS, SMB) opens, and is held, as on a local disk.
TEST_F(LibraryLockingTest, OneStartHoldsTheLibraryOnANetworkShareAsOnALocalDisk)
{
    runRounds(*this, dir.path(), everyFileSystem(), {FileSystem::local, FileSystem::recordFlock});
}

// Where the file system keeps no locks at all, a lock naming a process of
// this machine that has ended is taken over; one naming a live process or
// another machine refuses the start, naming the file and its holder.
TEST_F(LibraryLockingTest, WithoutLocksALockIsJudgedByTheHolderItNames)
{
    std::vector<Round> rounds = everyFileSystem();
    const qint64 ended = endedProcessId();
    ASSERT_GT(ended, 0);
    const QByteArray here = QSysInfo::machineHostName().toUtf8();
    const struct
    {
        const char *what;
        QByteArray content;
        bool takenOver;
        QString machine;
    } left[] = {
        {"a lock naming a process of this machine that has ended",
         QByteArray::number(ended) + "\ntarnwick\n" + here + "\n", true, {}},
        {"a lock naming a live process of this machine", QByteArray::number(::getppid()) + "\n\n" + here + "\n", false,
         QSysInfo::machineHostName()},
        {"a lock naming another machine", QByteArray::number(ended) + "\ntarnwick\nelsewhere.example\n", false,
         QStringLiteral("elsewhere.example")},
    };
    for (const auto &c : left) {
        rounds.push_back({c.what, [&c](LibraryLockingTest &t, const QString &folder, FileSystem fs) {
                              ASSERT_TRUE(QDir().mkpath(folder));
                              ASSERT_TRUE(writeFile(t.lockFile(folder), c.content));
                              Start start(folder, fs);
                              if (c.takenOver) {
                                  EXPECT_TRUE(start.held()) << start.answer().toStdString();
                                  return;
                              }
                              t.expectRefusedBy(start, fs, folder, c.content.split('\n').constFirst().toLongLong(),
                                                c.machine);
                              EXPECT_EQ(readFile(t.lockFile(folder)), c.content);
                          }});
    }
    runRounds(*this, dir.path(), rounds, {FileSystem::noLocks});
}

namespace {

// What a start of this machine that has ended leaves in a lock file, or in
// the guard of a take-over.
QByteArray endedHolder(qint64 pid)
{
    return QByteArray::number(pid) + "\ntarnwick\n" + QSysInfo::machineHostName().toUtf8() + "\n";
}

// Sets the file's times `seconds` back: a file last changed that long ago.
bool setBack(const QString &path, int seconds)
{
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether a process holds a system lock on the file at `path`: flock, or a
// record lock of a process or of an open file.
bool systemLockOn(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    held = held || (::fcntl(fd, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK);
    ::close(fd);
    return held;
}

} // namespace

// What a start killed while it took a lock over (its guard) or between making
// its lock file and writing it leaves keeps no start out for good: a guard
// naming a process that has ended goes at once, an empty guard or lock once
// it is older than the stale time, on every file system. Where no locks are
// kept, one still fresh refuses the start, naming the file that keeps it out
// and no process that has ended; with locks, it is taken over at once.
TEST_F(LibraryLockingTest, WhatAKilledStartLeavesKeepsNoStartOutForGood)
{
    const qint64 ended = endedProcessId();
    ASSERT_GT(ended, 0);
    const QByteArray endedLock = endedHolder(ended);
    const struct
    {
        const char *what;
        QByteArray lock;
        std::optional<QByteArray> guard;
        bool old;
        // Where no locks are kept: the file that refuses the start, if any.
        const char *refusing;
    } cases[] = {
        {"a guard naming a process that has ended, fresh", endedLock, endedLock, false, nullptr},
        {"a guard naming a process that has ended, old", endedLock, endedLock, true, nullptr},
        {"an empty guard, fresh", endedLock, QByteArray(), false, ".library.lock.rmlock"},
        {"an empty guard, old", endedLock, QByteArray(), true, nullptr},
        {"an empty lock, fresh", QByteArray(), std::nullopt, false, ".library.lock"},
        {"an empty lock, old", QByteArray(), std::nullopt, true, nullptr},
    };
    int n = 0;
    for (const FileSystem fs : {FileSystem::local, FileSystem::recordFlock, FileSystem::noLocks}) {
        SCOPED_TRACE(describe(fs));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            const QString folder = dir.filePath(QStringLiteral("Library %1").arg(++n));
            const QString lock = lockFile(folder);
            const QString guard = lock + QStringLiteral(".rmlock");
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_TRUE(writeFile(lock, c.lock));
            if (c.guard) {
                ASSERT_TRUE(writeFile(guard, *c.guard));
            }
            if (c.old) {
                ASSERT_TRUE(setBack(lock, 60));
                if (c.guard) {
                    ASSERT_TRUE(setBack(guard, 60));
                }
            }
            Start start(folder, fs);
            const QString said = start.answer();
            if (fs == FileSystem::noLocks && c.refusing) {
                const QString file = QDir::toNativeSeparators(QDir(folder).filePath(QString::fromLatin1(c.refusing)));
                EXPECT_TRUE(said.startsWith(QStringLiteral("refused unconfirmed "))) << said.toStdString();
                EXPECT_TRUE(said.contains(QStringLiteral("“%1”").arg(file))) << said.toStdString();
                EXPECT_FALSE(said.contains(QString::number(ended))) << "it names a process that has ended: "
                                                                    << said.toStdString();
                EXPECT_EQ(readFile(lock), c.lock);
                continue;
            }
            EXPECT_TRUE(start.held()) << said.toStdString();
            EXPECT_FALSE(QFileInfo::exists(guard)) << "the guard is left for the next crash";
            Start next(folder, fs);
            EXPECT_FALSE(next.held()) << "a second start beside the one that took the lock over";
        }
    }
}

namespace {

// The state /proc gives process `pid` ('R', 'S', 'Z' and so on); 0 when it
// has none.
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line.at(end + 2) : 0;
}

// A start on `fs` that holds the library in `folder` and is then killed, and
// not reaped: a process that has ended and waits for its parent, this test.
// Made without QProcess, which would reap it.
class UnreapedHolder
{
public:
    UnreapedHolder(const QString &folder, FileSystem fs)
    {
        // Made before the fork: only what is safe in a child of a process
        // with threads runs between it and exec.
        std::vector<std::string> strings;
        for (const QString &variable : startEnvironment(folder, fs).toStringList())
            strings.push_back(variable.toStdString());
        std::vector<char *> environment;
        for (std::string &variable : strings)
            environment.push_back(variable.data());
        environment.push_back(nullptr);
        std::string program = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
        std::string filter = "--gtest_filter=LibraryLocking.ChildSideStarts";
        char *arguments[] = {program.data(), filter.data(), nullptr};
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(m_input, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(m_input[0], 0);
            ::dup2(out[1], 1);
            ::execve(program.c_str(), arguments, environment.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(m_input[0]);
        m_input[0] = -1;
        if (m_pid < 0) {
            ::close(out[0]);
            return;
        }
        QByteArray said;
        char bytes[4096];
        ssize_t got = 0;
        while (!said.contains("\nheld") && !said.contains("\nrefused")
               && (got = ::read(out[0], bytes, sizeof bytes)) > 0)
            said.append(bytes, got);
        ::close(out[0]);
        m_held = said.contains("\nheld");
        ::kill(pid_t(m_pid), SIGKILL);
        QElapsedTimer timer;
        timer.start();
        while (processState(m_pid) != 'Z' && timer.elapsed() < 10000)
            QThread::msleep(10);
        m_unreaped = processState(m_pid) == 'Z';
    }
    ~UnreapedHolder()
    {
        if (m_pid > 0) {
            ::kill(pid_t(m_pid), SIGKILL);
            ::waitpid(pid_t(m_pid), nullptr, 0);
        }
        if (m_input[1] >= 0)
            ::close(m_input[1]);
    }
    UnreapedHolder(const UnreapedHolder &) = delete;
    UnreapedHolder &operator=(const UnreapedHolder &) = delete;

    // Whether it held the library, and then ended without being reaped.
    bool heldThenUnreaped() const { return m_held && m_unreaped; }

private:
    pid_t m_pid = -1;
    int m_input[2] = {-1, -1};
    bool m_held = false;
    bool m_unreaped = false;
};

// Checks that a start was refused by a holder no system lock confirms, or one
// that might hold the library where none are kept: named with its lock.
void expectRefusedNamingTheLock(const Start &start, const QString &lock)
{
    const QString said = start.answer();
    EXPECT_TRUE(said.startsWith(QStringLiteral("refused unconfirmed "))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("“%1”").arg(QDir::toNativeSeparators(lock)))) << said.toStdString();
}

} // namespace

// Where a sandbox gives its processes ids of their own (Flatpak, bubblewrap,
// a container), the ids repeat at every start, and a start has the id its
// killed holder had: a lock is never judged by an id of another sandbox, nor
// taken for held by the start itself. A live holder keeps every start out
// across a sandbox's edge, either way; where no locks are kept a lock of
// another sandbox refuses the start, naming the lock. A holder that has ended
// and waits to be reaped doesn't hold the library, nor does a later process
// of the program that has a dead holder's id.
TEST_F(LibraryLockingTest, ALockIsJudgedByItsHolderAcrossSandboxes)
{
    using In = Start::In;
    const Start::As app = Start::As::application;
    const std::vector<Round> rounds = {
        {"a holder in a sandbox is killed, then a start in another",
         [](LibraryLockingTest &t, const QString &folder, FileSystem fs) {
             {
                 Start killed(folder, fs, app, In::aSandbox);
                 ASSERT_TRUE(killed.held()) << killed.answer().toStdString();
                 killed.kill();
             }
             Start next(folder, fs, app, In::aSandbox);
             // Where no locks are kept, its holder may run in another
             // sandbox; unless the system has given the sandbox's number to
             // this one, which it does only once that one has ended.
             if (fs == FileSystem::noLocks && !next.held()) {
                 expectRefusedNamingTheLock(next, t.lockFile(folder));
                 return;
             }
             EXPECT_TRUE(next.held()) << next.answer().toStdString();
             for (const In in : {In::aSandbox, In::thisSystem}) {
                 Start beside(folder, fs, app, in);
                 if (fs == FileSystem::noLocks)
                     expectRefusedNamingTheLock(beside, t.lockFile(folder));
                 else
                     EXPECT_EQ(beside.answer(), QStringLiteral("refused inUse")) << beside.answer().toStdString();
             }
         }},
        {"a live holder here, a start in a sandbox",
         [](LibraryLockingTest &t, const QString &folder, FileSystem fs) {
             Start holder(folder, fs);
             ASSERT_TRUE(holder.held()) << holder.answer().toStdString();
             const QByteArray named = readFile(t.lockFile(folder));
             Start start(folder, fs, app, In::aSandbox);
             t.expectRefusedBy(start, fs, folder, holder.pid());
             EXPECT_EQ(readFile(t.lockFile(folder)), named) << "the holder's lock file was taken";
             EXPECT_TRUE(holder.end());
         }},
        {"a live holder in a sandbox, a start here",
         [](LibraryLockingTest &t, const QString &folder, FileSystem fs) {
             Start holder(folder, fs, app, In::aSandbox);
             ASSERT_TRUE(holder.held()) << holder.answer().toStdString();
             const QByteArray named = readFile(t.lockFile(folder));
             Start start(folder, fs);
             if (fs == FileSystem::noLocks)
                 expectRefusedNamingTheLock(start, t.lockFile(folder));
             else
                 EXPECT_EQ(start.answer(), QStringLiteral("refused inUse")) << start.answer().toStdString();
             EXPECT_EQ(readFile(t.lockFile(folder)), named) << "the holder's lock file was taken";
             EXPECT_TRUE(holder.end());
         }},
        {"a holder killed and not yet reaped",
         [](LibraryLockingTest &, const QString &folder, FileSystem fs) {
             UnreapedHolder unreaped(folder, fs);
             ASSERT_TRUE(unreaped.heldThenUnreaped());
             Start next(folder, fs);
             EXPECT_TRUE(next.held()) << next.answer().toStdString();
         }},
        {"a dead holder's id now a later process of the program",
         [](LibraryLockingTest &t, const QString &folder, FileSystem fs) {
             // A start of the program on another library, its process made
             // after the lock was last written.
             Start later(folder + QStringLiteral(" elsewhere"), fs);
             ASSERT_TRUE(later.held()) << later.answer().toStdString();
             ASSERT_TRUE(QDir().mkpath(folder));
             const QByteArray lock = QByteArray::number(later.pid()) + '\n'
                 + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
                 + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
                 + QSysInfo::bootUniqueId() + '\n';
             ASSERT_TRUE(writeFile(t.lockFile(folder), lock));
             ASSERT_TRUE(setBack(t.lockFile(folder), 60));
             Start next(folder, fs);
             EXPECT_TRUE(next.held()) << next.answer().toStdString();
             EXPECT_TRUE(later.end());
         }},
    };
    runRounds(*this, dir.path(), rounds, {FileSystem::local, FileSystem::recordFlock, FileSystem::noLocks});
}

// A start that found no locks holds the library without a system lock, and
// one whose look at them met a passing failure locks its file after all: a
// start that finds them never takes the lock file of either for one left
// over, nor one that finds none the file of a start that holds it by its
// system locks. Once the holder is killed, its lock is taken over.
TEST_F(LibraryLockingTest, StartsThatDisagreeOnLocksNeverBothHoldTheLibrary)
{
    const struct
    {
        FileSystem holder;
        FileSystem start;
    } pairs[] = {
        {FileSystem::noLocks, FileSystem::local},
        {FileSystem::noLocks, FileSystem::recordFlock},
        {FileSystem::localProbeFails, FileSystem::local},
        {FileSystem::recordProbeFails, FileSystem::recordFlock},
        {FileSystem::localProbeFails, FileSystem::noLocks},
        {FileSystem::local, FileSystem::noLocks},
        {FileSystem::recordFlock, FileSystem::noLocks},
    };
    int n = 0;
    for (const auto &p : pairs) {
        SCOPED_TRACE(std::string("held on ") + describe(p.holder) + ", started on " + describe(p.start));
        const QString folder = dir.filePath(QStringLiteral("Library %1").arg(++n));
        const QString lock = lockFile(folder);
        {
            Start holder(folder, p.holder);
            ASSERT_TRUE(holder.held()) << holder.answer().toStdString();
            const QByteArray named = readFile(lock);
            if (p.holder == FileSystem::localProbeFails || p.holder == FileSystem::recordProbeFails) {
                EXPECT_TRUE(systemLockOn(lock)) << "the holder keeps no system lock on its file";
            }
            Start start(folder, p.start);
            // A holder that found no locks holds none: no system lock
            // confirms the refusal, which names the lock and its holder as
            // where no locks are kept.
            expectRefusedBy(start, p.holder == FileSystem::noLocks ? FileSystem::noLocks : p.start, folder,
                            holder.pid());
            EXPECT_EQ(readFile(lock), named) << "the holder's lock file was taken";
            EXPECT_TRUE(holder.end());
            EXPECT_FALSE(QFileInfo::exists(lock)) << "the lock file is left behind";
        }
        {
            Start holder(folder, p.holder);
            ASSERT_TRUE(holder.held()) << holder.answer().toStdString();
            holder.kill();
        }
        Start next(folder, p.start);
        EXPECT_TRUE(next.held()) << next.answer().toStdString();
    }
}

// A lock no process holds, in a folder that can't be written (read-only, or
// on a full disk), can't be taken over: the start opens the library for
// reading, with the reason, as it does where there is no lock; so it does
// where a start killed while it took a lock over left its guard beside. A
// lock a live start holds there still refuses the start.
TEST_F(LibraryLockingTest, ALockNoProcessHoldsWhereTheFolderCantBeWrittenOpensTheLibraryForReading)
{
    const qint64 ended = endedProcessId();
    ASSERT_GT(ended, 0);
    enum class Left { killedStart, killedStartAndGuard, emptyAndOld, nothing, liveStart };
    const struct
    {
        const char *what;
        Left left;
    } lefts[] = {
        {"a lock left by a killed start", Left::killedStart},
        {"a lock and a take-over guard left by killed starts", Left::killedStartAndGuard},
        {"an empty lock older than the stale time", Left::emptyAndOld},
        {"no lock", Left::nothing},
        {"a lock a live start holds", Left::liveStart},
    };
    int n = 0;
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "on a full disk" : "in a read-only folder");
        for (const FileSystem fs : {FileSystem::local, FileSystem::recordFlock, FileSystem::noLocks}) {
            SCOPED_TRACE(describe(fs));
            for (const auto &c : lefts) {
                SCOPED_TRACE(c.what);
                const QString folder = dir.filePath(QStringLiteral("Library %1").arg(++n));
                const QString lock = lockFile(folder);
                ASSERT_TRUE(QDir().mkpath(folder));
                std::optional<Start> holder;
                if (c.left == Left::killedStart || c.left == Left::killedStartAndGuard) {
                    Start killed(folder, fs);
                    ASSERT_TRUE(killed.held()) << killed.answer().toStdString();
                    killed.kill();
                    if (c.left == Left::killedStartAndGuard) {
                        ASSERT_TRUE(writeFile(lock + QStringLiteral(".rmlock"), endedHolder(ended)));
                    }
                } else if (c.left == Left::emptyAndOld) {
                    ASSERT_TRUE(writeFile(lock, {}));
                    ASSERT_TRUE(setBack(lock, 60));
                } else if (c.left == Left::liveStart) {
                    holder.emplace(folder, fs);
                    ASSERT_TRUE(holder->held()) << holder->answer().toStdString();
                }
                const bool locked = QFileInfo::exists(lock);
                const QByteArray before = readFile(lock);
                std::optional<tarnwick::testing::ReadOnlyFolder> readOnly;
                if (!full) {
                    readOnly.emplace(folder);
                    ASSERT_TRUE(readOnly->isSet()) << "the folder can't be made read-only here";
                }
                Start start(folder, fs, full ? Start::As::onAFullDisk : Start::As::application);
                if (holder) {
                    expectRefusedBy(start, fs, folder, holder->pid());
                } else {
                    const QString said = start.answer();
                    EXPECT_TRUE(said.startsWith(QStringLiteral("refused unavailable "))) << said.toStdString();
                    EXPECT_GT(said.size(), qsizetype(std::strlen("refused unavailable ")))
                        << "no reason is given";
                }
                EXPECT_EQ(QFileInfo::exists(lock), locked);
                EXPECT_EQ(readFile(lock), before);
                readOnly.reset();
                if (holder) {
                    EXPECT_TRUE(holder->end());
                }
            }
        }
    }
}

namespace {

// Runs `step` on a thread of its own. Should it block for more than a few
// seconds on the FIFO `fifo` (a FIFO opened for writing waits for a
// reader), `blocked` says so, and the FIFO is opened from this side until the
// step ends, so that the test ends too.
void runUnblocked(const std::function<void()> &step, const QString &fifo, bool &blocked)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        step();
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done.load() && timer.elapsed() < 5000)
        QThread::msleep(10);
    blocked = !done.load();
    // Kept open, and read, until the step is done: a write into a FIFO
    // without a reader would end the test.
    int reader = -1;
    while (!done.load()) {
        if (reader < 0)
            reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        char drained[256];
        if (reader >= 0)
            while (::read(reader, drained, sizeof drained) > 0) {
            }
        QThread::msleep(10);
    }
    worker.join();
    if (reader >= 0)
        ::close(reader);
}

} // namespace

// Something put where the quitting note goes while the library is held (a
// link to the library's document or to a file of the user's, a second name
// of the document, a FIFO) is never written through and never holds the
// quit up.
TEST_F(LibraryLockingTest, TheQuittingNoteNeverWritesThroughWhatIsInItsPlace)
{
    const QString root = dir.filePath(QStringLiteral("Quenlo"));
    const QString note = QDir(root).filePath(QString::fromLatin1(LibraryLock::quittingFileName));
    const QString document = QDir(root).filePath(QStringLiteral("library.json"));
    const QString outside = dir.filePath(QStringLiteral("letter.txt"));
    const QByteArray documentText = R"({"version":2,"samples":[]})";
    const QByteArray outsideText = "Dear user, this is yours.\n";
    const auto native = [](const QString &path) { return QFile::encodeName(path); };
    const struct
    {
        const char *what;
        std::function<bool()> put;
    } cases[] = {
        {"a link to the library's document",
         [&] { return ::symlink(native(document).constData(), native(note).constData()) == 0; }},
        {"a link to a file outside the folder",
         [&] { return ::symlink(native(outside).constData(), native(note).constData()) == 0; }},
        {"a second name of the library's document",
         [&] { return ::link(native(document).constData(), native(note).constData()) == 0; }},
        {"a FIFO", [&] { return ::mkfifo(native(note).constData(), 0600) == 0; }},
    };
    for (const bool abandoned : {false, true}) {
        SCOPED_TRACE(abandoned ? "the quit is abandoned, then the holder lets go" : "the holder quits");
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(writeFile(document, documentText));
            ASSERT_TRUE(writeFile(outside, outsideText));
            auto taken = LibraryLock::acquire(root);
            ASSERT_TRUE(taken.has_value());
            std::optional<LibraryLock> holder(std::move(*taken));
            ASSERT_TRUE(c.put());

            bool blocked = false;
            runUnblocked(
                [&] {
                    holder->markQuitting();
                    if (abandoned)
                        holder->clearQuitting();
                    holder.reset();
                },
                note, blocked);
            EXPECT_FALSE(blocked) << "the quit blocked on the note's place";
            EXPECT_EQ(readFile(document), documentText);
            EXPECT_EQ(readFile(outside), outsideText);
            EXPECT_TRUE(LibraryLock::acquire(root).has_value());
            QFile::remove(note);
        }
    }
}
