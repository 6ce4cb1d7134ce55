/*
 * Wraps one JACK client handle and uses it to list, match and connect ports by full name. The
 * handle is made in open() and closed by the destructor, so the other methods can rely on it for
 * the object's whole life. Lists from the server pass through one helper that copies and frees
 * them, and client lookups filter those copies by the part before the colon. Connecting reads the
 * graph back until the new link shows up.
 */
#include "capture/jacklink.h"

#include <jack/jack.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace tarnwick::capture {

namespace {

// Takes ownership of the array, which ends with a null pointer. JACK returns null for no matches,
// which becomes an empty list.
QStringList takeList(const char **names)
{
    QStringList result;
    if (!names)
        return result;
    for (const char **name = names; *name; ++name)
        result.append(QString::fromUtf8(*name));
    jack_free(static_cast<void *>(names));
    return result;
}

} // namespace

std::unique_ptr<JackLink> JackLink::open(const QString &clientName)
{
    jack_status_t status{};
    // The option keeps the library from launching a server by itself when none is running.
    jack_client_t *client = jack_client_open(clientName.toUtf8().constData(), JackNoStartServer, &status);
    if (!client)
        return nullptr;
    return std::unique_ptr<JackLink>(new JackLink(client));
}

JackLink::~JackLink()
{
    jack_client_close(m_client);
}

unsigned int JackLink::sampleRate() const
{
    return jack_get_sample_rate(m_client);
}

QString JackLink::clientOf(const QString &port)
{
    // "system:capture_1" gives "system"; a name without a colon comes back whole.
    return port.section(QLatin1Char(':'), 0, 0);
}

QStringList JackLink::ports(Kind kind, Direction direction, bool physicalOnly) const
{
    unsigned long flags = direction == Direction::output ? JackPortIsOutput : JackPortIsInput;
    if (physicalOnly)
        flags |= JackPortIsPhysical;
    return takeList(jack_get_ports(m_client, nullptr,
                                   kind == Kind::audio ? JACK_DEFAULT_AUDIO_TYPE : JACK_DEFAULT_MIDI_TYPE, flags));
}

QStringList JackLink::portsOf(const QString &client, Kind kind, Direction direction) const
{
    QStringList result;
    // Compared here because JACK's own name filter is a regular expression, which could also match
    // other clients.
    for (const QString &port : ports(kind, direction))
        if (clientOf(port) == client)
            result.append(port);
    return result;
}

bool JackLink::hasClient(const QString &client) const
{
    // No type or direction is given, so one port of any sort is enough; a client without ports
    // counts as absent.
    for (const QString &port : takeList(jack_get_ports(m_client, nullptr, nullptr, 0)))
        if (clientOf(port) == client)
            return true;
    return false;
}

QStringList JackLink::connections(const QString &port) const
{
    jack_port_t *handle = jack_port_by_name(m_client, port.toUtf8().constData());
    // An unknown port gives the same empty list as one without connections.
    if (!handle)
        return {};
    return takeList(jack_port_get_all_connections(m_client, handle));
}

bool JackLink::connect(const QString &source, const QString &destination)
{
    const int result = jack_connect(m_client, source.toUtf8().constData(), destination.toUtf8().constData());
    // EEXIST means the two were connected already, which counts as success.
    if (result != 0 && result != EEXIST)
        return false;
    // The connections read here are those of the running graph.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Blocks the calling thread, looking again every millisecond. Giving up after a second returns
    // false but does not withdraw the connection.
    while (!connections(source).contains(destination)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void JackLink::disconnect(const QString &source, const QString &destination)
{
    jack_disconnect(m_client, source.toUtf8().constData(), destination.toUtf8().constData());
}

} // namespace tarnwick::capture
