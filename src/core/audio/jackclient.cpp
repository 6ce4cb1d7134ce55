/*
 * Talks to the JACK server by port name and serialises client churn through a lock file. Every
 * call that opens, activates or closes a client holds a JackChurnLock for just that call, while
 * listing and connecting ports take no lock. The lock is advisory and is given up on after a
 * timeout, so callers go ahead whether or not they got it. Port lists arrive as C arrays and are
 * copied into Qt lists before use.
 */
#include "audio/jackclient.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <jack/jack.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarnwick::audio {

namespace {

// Takes over a null-terminated array from JACK and releases it, so the caller must not touch names
// afterwards. A null array, JACK's way of saying there are no matches, becomes an empty list.
QStringList takeList(const char **names)
{
    QStringList result;
    if (!names)
        return result;
    for (const char **name = names; *name; ++name)
        result.append(QString::fromUtf8(*name));
    // The names have been copied by now; memory from JACK must go back through jack_free.
    jack_free(static_cast<void *>(names));
    return result;
}

// Per user, as JACK's client sockets are, and in the user's runtime folder
// rather than the temporary one: a process with a temporary folder of its own
// must still take turns with the others.
QByteArray churnLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QFile::encodeName(QDir(folder).filePath(QStringLiteral("tarnwick-jack-%1.lock").arg(getuid())));
}

int openChurnLock()
{
    // O_CLOEXEC keeps a started program from inheriting the descriptor, which would keep the lock
    // held after this process closed its own. O_NOFOLLOW makes the open fail if the path is a
    // symbolic link.
    return ::open(churnLockPath().constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

JackChurnLock::JackChurnLock()
{
    acquire();
}

JackChurnLock::JackChurnLock(RtAudio::Api api)
{
    // For other APIs m_fd stays -1 and the destructor has nothing to release.
    if (api == RtAudio::UNIX_JACK)
        acquire();
}

void JackChurnLock::acquire()
{
    m_fd = openChurnLock();
    if (m_fd < 0)
        return;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(5);
    // Polls without blocking, since a blocking flock could not observe the deadline.
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (steady_clock::now() >= deadline) {
            ::close(m_fd);
            // Marks the lock as not held, so the destructor doesn't close the descriptor a second
            // time.
            m_fd = -1;
            return;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
}

JackChurnLock::~JackChurnLock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

bool JackChurnLock::isHeld()
{
    // A lock taken through another opening of the file conflicts with this
    // one even within one process.
    const int fd = openChurnLock();
    if (fd < 0)
        return false;
    // The probe must not wait, and errno is read before close can change it. If the probe does get
    // the lock, closing its descriptor releases it again.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

std::unique_ptr<JackClient> JackClient::open(const QString &clientName)
{
    // Don't call this, activate() or the destructor while holding a JackChurnLock: each opens the
    // file anew, conflicts with the caller's own lock and waits out the full timeout.
    JackChurnLock lock;
    jack_status_t status{};
    jack_client_t *client = jack_client_open(clientName.toUtf8().constData(), JackNoStartServer, &status);
    if (!client)
        return nullptr;
    return std::unique_ptr<JackClient>(new JackClient(client));
}

JackClient::~JackClient()
{
    JackChurnLock lock;
    jack_client_close(m_client);
}

bool JackClient::activate()
{
    JackChurnLock lock;
    return jack_activate(m_client) == 0;
}

unsigned int JackClient::sampleRate() const
{
    return jack_get_sample_rate(m_client);
}

QString JackClient::clientOf(const QString &port)
{
    // "system:capture_1" gives "system"; a name without a colon comes back whole.
    return port.section(QLatin1Char(':'), 0, 0);
}

QStringList JackClient::ports(Kind kind, Direction direction, bool physicalOnly) const
{
    unsigned long flags = direction == Direction::output ? JackPortIsOutput : JackPortIsInput;
    if (physicalOnly)
        flags |= JackPortIsPhysical;
    return takeList(jack_get_ports(m_client, nullptr,
                                   kind == Kind::audio ? JACK_DEFAULT_AUDIO_TYPE : JACK_DEFAULT_MIDI_TYPE, flags));
}

QStringList JackClient::portsOf(const QString &client, Kind kind, Direction direction) const
{
    QStringList result;
    for (const QString &port : ports(kind, direction))
        if (clientOf(port) == client)
            result.append(port);
    return result;
}

bool JackClient::hasClient(const QString &client) const
{
    // No patterns and no flags means every port is looked at. A client is known only by its ports,
    // so one that has none counts as absent.
    for (const QString &port : takeList(jack_get_ports(m_client, nullptr, nullptr, 0)))
        if (clientOf(port) == client)
            return true;
    return false;
}

bool JackClient::hasPort(const QString &port) const
{
    return jack_port_by_name(m_client, port.toUtf8().constData()) != nullptr;
}

QStringList JackClient::connections(const QString &port) const
{
    jack_port_t *handle = jack_port_by_name(m_client, port.toUtf8().constData());
    // An unknown port gives the same empty list as an unconnected one.
    if (!handle)
        return {};
    return takeList(jack_port_get_all_connections(m_client, handle));
}

bool JackClient::connect(const QString &source, const QString &destination)
{
    const int result = jack_connect(m_client, source.toUtf8().constData(), destination.toUtf8().constData());
    // EEXIST means the ports were connected already, which serves the caller just as well.
    if (result != 0 && result != EEXIST)
        return false;
    // The connections read here are those of the running graph.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // A false result after the deadline doesn't withdraw the request; the connection may still
    // appear later.
    while (!connections(source).contains(destination)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool JackClient::connectNow(const QString &source, const QString &destination)
{
    const int result = jack_connect(m_client, source.toUtf8().constData(), destination.toUtf8().constData());
    return result == 0 || result == EEXIST;
}

bool JackClient::disconnect(const QString &source, const QString &destination)
{
    return jack_disconnect(m_client, source.toUtf8().constData(), destination.toUtf8().constData()) == 0;
}

} // namespace tarnwick::audio
