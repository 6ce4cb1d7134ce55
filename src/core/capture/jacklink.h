#pragma once

#include <QString>
#include <QStringList>

#include <memory>

struct _jack_client;

namespace tarnwick::capture {

// A plain client of the JACK server for what RtAudio and RtMidi only do by
// port number: listing ports by their exact names and connecting them. Their
// numbers shift whenever any client comes or goes, so a port found by number
// a moment ago may be another client's by the time it is opened; names stay.
class JackLink
{
public:
    enum class Kind {
        audio,
        midi,
    };
    enum class Direction {
        // Ports that produce data (a device's capture side).
        output,
        // Ports that take data (a device's playback or MIDI in).
        input,
    };

    // Null when no JACK server answers.
    static std::unique_ptr<JackLink> open(const QString &clientName);
    ~JackLink();
    JackLink(const JackLink &) = delete;
    JackLink &operator=(const JackLink &) = delete;

    unsigned int sampleRate() const;

    // Full port names, in the server's order.
    QStringList ports(Kind kind, Direction direction, bool physicalOnly = false) const;
    // The ports of the client named exactly `client`.
    QStringList portsOf(const QString &client, Kind kind, Direction direction) const;
    bool hasClient(const QString &client) const;
    QStringList connections(const QString &port) const;
    // Connects the two ports and waits (up to a second) until the server's
    // cycles use the connection: a new connection takes effect only at the
    // start of a cycle, and data handed over before then goes nowhere.
    bool connect(const QString &source, const QString &destination);
    void disconnect(const QString &source, const QString &destination);

    // The client part of a full port name.
    static QString clientOf(const QString &port);

private:
    explicit JackLink(_jack_client *client)
        : m_client(client)
    {
    }
    _jack_client *m_client;
};

} // namespace tarnwick::capture
