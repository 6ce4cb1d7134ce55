#pragma once

#include <QString>
#include <QStringList>

#include <RtAudio.h>

#include <memory>

struct _jack_client;

namespace tarnwick::audio {

// Serialises JACK client churn between processes of ours. RtAudio opens its
// probing clients under fixed names, and JACK names a client's socket after
// the client alone, across servers, so two processes probing at once can
// break each other's clients; libjack can also deadlock when clients open and
// close concurrently. Held only around short calls that open, activate or
// close clients (ours or RtAudio's); gives up waiting after a few seconds
// rather than block forever.
class JackChurnLock
{
public:
    JackChurnLock();
    // Takes the lock only for JACK.
    explicit JackChurnLock(RtAudio::Api api);
    ~JackChurnLock();
    JackChurnLock(const JackChurnLock &) = delete;
    JackChurnLock &operator=(const JackChurnLock &) = delete;

    // Whether someone, in this process or another, holds the lock right now
    // (for tests).
    static bool isHeld();

private:
    void acquire();

    int m_fd = -1;
};

// A plain client of the JACK server for what RtAudio and RtMidi only do by
// port number: listing ports by their exact names and connecting them. Their
// numbers shift whenever any client comes or goes, so a port found by number
// a moment ago may be another client's by the time it is opened; names stay.
// Opening, activating and closing take the JackChurnLock.
class JackClient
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
    static std::unique_ptr<JackClient> open(const QString &clientName);
    ~JackClient();
    JackClient(const JackClient &) = delete;
    JackClient &operator=(const JackClient &) = delete;

    // For setting callbacks before activate().
    _jack_client *handle() const { return m_client; }
    // Starts the client's callbacks; false when the server refuses.
    bool activate();

    unsigned int sampleRate() const;

    // Full port names, in the server's order.
    QStringList ports(Kind kind, Direction direction, bool physicalOnly = false) const;
    // The ports of the client named exactly `client`.
    QStringList portsOf(const QString &client, Kind kind, Direction direction) const;
    bool hasClient(const QString &client) const;
    bool hasPort(const QString &port) const;
    QStringList connections(const QString &port) const;
    // Connects the two ports and waits (up to a second) until the server's
    // cycles use the connection: a new connection takes effect only at the
    // start of a cycle, and data handed over before then goes nowhere.
    bool connect(const QString &source, const QString &destination);
    // Asks for the connection without waiting for it to take effect.
    bool connectNow(const QString &source, const QString &destination);
    bool disconnect(const QString &source, const QString &destination);

    // The client part of a full port name.
    static QString clientOf(const QString &port);

private:
    explicit JackClient(_jack_client *client)
        : m_client(client)
    {
    }
    _jack_client *m_client;
};

} // namespace tarnwick::audio
