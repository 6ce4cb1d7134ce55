#pragma once

#include <QString>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class RtMidiOut;

namespace tarnwick::audio {
class JackClient;
}

namespace tarnwick::capture {

// A MIDI port the trigger note can be sent to. The id is derived from the
// port's name, so it stays the same across runs and reconnections, while the
// system's port numbers do not.
struct MIDIDestination
{
    qint32 id = 0;
    QString name;

    bool operator==(const MIDIDestination &) const = default;
};

// The connection to the system's MIDI services for the backup trigger: the
// list of destinations and the Note On and Note Off messages, nothing else.
// Without any MIDI system (no JACK server, no ALSA sequencer) it is not
// ready: it lists nothing and sends nothing.
class MIDIOutput
{
public:
    enum class Backend {
        jack,
        alsa,
    };

    // Tries JACK (when a server answers), then the ALSA sequencer. The client
    // is named `clientName`, its output port "Tarnwick Out".
    explicit MIDIOutput(const QString &clientName = QStringLiteral("Tarnwick"));
    // Tries the given systems in turn.
    MIDIOutput(const QString &clientName, const std::vector<Backend> &backends);
    ~MIDIOutput();
    MIDIOutput(const MIDIOutput &) = delete;
    MIDIOutput &operator=(const MIDIOutput &) = delete;

    bool isReady() const { return m_out != nullptr; }
    std::optional<Backend> backend() const { return m_backend; }

    // The destinations in the system's order; a port without a readable name
    // is listed as "MIDI Destination " + its position and has the id 0.
    std::vector<MIDIDestination> destinations() const;
    // The listed destination with this id, looked up now.
    std::optional<MIDIDestination> destination(qint32 id) const;

    // Channel 0 is MIDI channel 1; only the low four bits of the channel and
    // the low seven bits of the note are sent. Nothing is sent when the output
    // is not ready or the destination is not listed any more.
    void noteOn(quint8 channel, quint8 note, const MIDIDestination &to);
    void noteOff(quint8 channel, quint8 note, const MIDIDestination &to);

    using Message = std::array<unsigned char, 3>;
    // Note On with velocity 127, and a real Note Off (status 0x8n) with velocity 0.
    static Message noteOnMessage(quint8 channel, quint8 note);
    static Message noteOffMessage(quint8 channel, quint8 note);

    // The stable id of a port name (32-bit FNV-1a of its UTF-8 bytes).
    static qint32 destinationID(const QString &portName);

private:
    struct Port
    {
        unsigned int index = 0;
        QString name; // empty when it cannot be read
    };
    bool openOnJack(const QString &clientName);
    bool openOnAlsa(const QString &clientName);
    std::vector<Port> ports() const;
    std::optional<Port> port(qint32 id) const;
    bool connect(qint32 id);
    void send(const Message &message);

    std::unique_ptr<RtMidiOut> m_out;
    std::optional<Backend> m_backend;
    // JACK: our output port, wired by name through the link.
    std::unique_ptr<audio::JackClient> m_link;
    QString m_jackPort;
    // Something was sent over the port's present connections.
    bool m_sentSinceWiring = false;
    // ALSA: the destination RtMidi's port is connected to.
    std::optional<qint32> m_connectedID;
};

} // namespace tarnwick::capture
