#include "capture/midioutput.h"

#include "audio/jackclient.h"

#include <QDebug>
#include <QRegularExpression>

#include <RtMidi.h>

#include <algorithm>
#include <bit>
#include <optional>

namespace tarnwick::capture {

using audio::JackClient;

namespace {

const QString kPortName = QStringLiteral("Tarnwick Out");

bool isCompiled(RtMidi::Api api)
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

std::unique_ptr<RtMidiOut> makeClient(RtMidi::Api api, const QString &clientName)
{
    if (!isCompiled(api))
        return nullptr;
    try {
        // Where the system is missing (no ALSA sequencer device) RtMidi throws.
        auto out = std::make_unique<RtMidiOut>(api, clientName.toStdString());
        if (out->getCurrentApi() != api)
            return nullptr;
        return out;
    } catch (const std::exception &error) {
        qDebug().noquote() << "MIDI:" << RtMidi::getApiDisplayName(api).c_str() << "is not available:" << error.what();
        return nullptr;
    }
}

// Output ports named like ours on clients named like ours (JACK appends a
// number to a client name already taken).
QStringList ownPortCandidates(const JackClient &link, const QString &clientName)
{
    QStringList result;
    for (const QString &port : link.ports(JackClient::Kind::midi, JackClient::Direction::output))
        if (JackClient::clientOf(port).startsWith(clientName) && port.endsWith(QLatin1Char(':') + kPortName))
            result.append(port);
    return result;
}

} // namespace

MIDIOutput::MIDIOutput(const QString &clientName)
    : MIDIOutput(clientName, {Backend::jack, Backend::alsa})
{
}

MIDIOutput::MIDIOutput(const QString &clientName, const std::vector<Backend> &backends)
{
    for (const Backend backend : backends) {
        if (backend == Backend::jack ? openOnJack(clientName) : openOnAlsa(clientName)) {
            m_backend = backend;
            return;
        }
    }
}

bool MIDIOutput::openOnJack(const QString &clientName)
{
    // RtMidi makes its JACK client even when no server runs (it only warns),
    // so the server is asked first.
    auto link = JackClient::open(clientName + QStringLiteral(" link"));
    if (!link)
        return false;
    // One output port of our own, connected by name to each destination in
    // turn: RtMidi's own connecting goes by port number, which shifts as other
    // clients come and go. Its full name is found once, as the one port that
    // opening it added.
    const QStringList before = ownPortCandidates(*link, clientName);
    std::unique_ptr<RtMidiOut> out;
    {
        // RtMidi opens and activates its JACK client here, and closes it
        // when the port can't be made.
        const audio::JackChurnLock churn;
        out = makeClient(RtMidi::UNIX_JACK, clientName);
        if (!out)
            return false;
        try {
            out->openVirtualPort(kPortName.toStdString());
        } catch (const std::exception &error) {
            qWarning().noquote() << "Creating the MIDI port:" << error.what();
            out.reset();
            return false;
        }
    }
    QStringList created;
    for (const QString &port : ownPortCandidates(*link, clientName))
        if (!before.contains(port))
            created.append(port);
    if (created.size() != 1) {
        qWarning() << "The MIDI output port could not be told apart from others named" << kPortName;
        const audio::JackChurnLock churn;
        out.reset();
        return false;
    }
    m_out = std::move(out);
    m_link = std::move(link);
    m_jackPort = created.first();
    return true;
}

bool MIDIOutput::openOnAlsa(const QString &clientName)
{
    m_out = makeClient(RtMidi::LINUX_ALSA, clientName);
    return m_out != nullptr;
}

MIDIOutput::~MIDIOutput()
{
    if (!m_out)
        return;
    // Closing the port and the client makes a JACK client go.
    std::optional<audio::JackChurnLock> churn;
    if (m_backend == Backend::jack)
        churn.emplace();
    try {
        // Closing waits until what was sent has gone out.
        if (m_out->isPortOpen() || !m_jackPort.isEmpty())
            m_out->closePort();
    } catch (const std::exception &error) {
        qWarning().noquote() << "Closing the MIDI port:" << error.what();
    }
    m_out.reset();
}

MIDIOutput::Message MIDIOutput::noteOnMessage(quint8 channel, quint8 note)
{
    return {static_cast<unsigned char>(0x90 | (channel & 0x0F)), static_cast<unsigned char>(note & 0x7F), 0x7F};
}

MIDIOutput::Message MIDIOutput::noteOffMessage(quint8 channel, quint8 note)
{
    return {static_cast<unsigned char>(0x80 | (channel & 0x0F)), static_cast<unsigned char>(note & 0x7F), 0x00};
}

qint32 MIDIOutput::destinationID(const QString &portName)
{
    quint32 hash = 2166136261u;
    for (const char byte : portName.toUtf8()) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 16777619u;
    }
    return std::bit_cast<qint32>(hash);
}

std::vector<MIDIOutput::Port> MIDIOutput::ports() const
{
    std::vector<Port> result;
    if (m_link) {
        unsigned int index = 0;
        for (const QString &name : m_link->ports(JackClient::Kind::midi, JackClient::Direction::input))
            result.push_back(Port{index++, name});
        return result;
    }
    if (!m_out)
        return result;
    // ALSA adds the sequencer address ("… 24:0"), which changes when a device
    // is plugged in again; the name alone identifies the port.
    static const QRegularExpression alsaAddress(QStringLiteral("\\s+\\d+:\\d+$"));
    try {
        const unsigned int count = m_out->getPortCount();
        for (unsigned int index = 0; index < count; ++index) {
            QString name;
            try {
                name = QString::fromStdString(m_out->getPortName(index));
            } catch (const std::exception &) {
            }
            name.remove(alsaAddress);
            result.push_back(Port{index, name.trimmed()});
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << "Listing MIDI destinations:" << error.what();
    }
    return result;
}

std::vector<MIDIDestination> MIDIOutput::destinations() const
{
    std::vector<MIDIDestination> result;
    for (const Port &port : ports()) {
        if (port.name.isEmpty())
            result.push_back({0, QStringLiteral("MIDI Destination %1").arg(port.index + 1)});
        else
            result.push_back({destinationID(port.name), port.name});
    }
    return result;
}

std::optional<MIDIOutput::Port> MIDIOutput::port(qint32 id) const
{
    for (const Port &candidate : ports()) {
        // A port without a name cannot be found again, so it is never a match.
        if (!candidate.name.isEmpty() && destinationID(candidate.name) == id)
            return candidate;
    }
    return std::nullopt;
}

std::optional<MIDIDestination> MIDIOutput::destination(qint32 id) const
{
    if (const auto found = port(id))
        return MIDIDestination{id, found->name};
    return std::nullopt;
}

bool MIDIOutput::connect(qint32 id)
{
    const auto target = port(id);
    if (m_link) {
        // Exactly this destination: notes go nowhere else.
        const QStringList connected = m_link->connections(m_jackPort);
        if (target && connected == QStringList{target->name})
            return true;
        // RtMidi hands messages over in the server's next cycle, to whatever
        // the port is connected to by then. Closing the port waits until they
        // have gone out; the port comes back under the same name.
        if (m_sentSinceWiring) {
            try {
                m_out->closePort();
                m_out->openVirtualPort(kPortName.toStdString());
            } catch (const std::exception &error) {
                qWarning().noquote() << "Reopening the MIDI port:" << error.what();
                return false;
            }
            m_sentSinceWiring = false;
        }
        for (const QString &other : m_link->connections(m_jackPort))
            if (!target || other != target->name)
                m_link->disconnect(m_jackPort, other);
        return target && m_link->connect(m_jackPort, target->name);
    }
    try {
        if (m_out->isPortOpen())
            m_out->closePort();
        m_connectedID.reset();
        if (!target)
            return false;
        m_out->openPort(target->index, kPortName.toStdString());
        if (!m_out->isPortOpen())
            return false;
        m_connectedID = id;
        return true;
    } catch (const std::exception &error) {
        qWarning().noquote() << "Opening the MIDI port:" << error.what();
        return false;
    }
}

void MIDIOutput::send(const Message &message)
{
    try {
        m_out->sendMessage(message.data(), message.size());
        m_sentSinceWiring = true;
    } catch (const std::exception &error) {
        qWarning().noquote() << "Sending MIDI:" << error.what();
    }
}

void MIDIOutput::noteOn(quint8 channel, quint8 note, const MIDIDestination &to)
{
    if (!m_out)
        return;
    // The destination is looked up afresh for every note: one unplugged and
    // plugged in again since the last trigger has lost its old connection.
    if (connect(to.id))
        send(noteOnMessage(channel, note));
}

void MIDIOutput::noteOff(quint8 channel, quint8 note, const MIDIDestination &to)
{
    if (!m_out)
        return;
    // On ALSA the Note Off follows its Note On over the same connection.
    const bool connected = !m_link && m_connectedID == to.id && m_out->isPortOpen();
    if (connected || connect(to.id))
        send(noteOffMessage(channel, note));
}

} // namespace tarnwick::capture
