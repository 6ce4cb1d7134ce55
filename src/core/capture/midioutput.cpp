#include "capture/midioutput.h"

#include <QDebug>
#include <QRegularExpression>

#include <RtMidi.h>
#include <jack/jack.h>

#include <algorithm>
#include <bit>

namespace tarnwick::capture {

namespace {

const std::string kPortName = "Tarnwick Out";

bool isCompiled(RtMidi::Api api)
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

// RtMidi's JACK client is made even when no server runs (it only warns), so
// ask the server first.
bool jackServerAnswers()
{
    jack_status_t status{};
    jack_client_t *client = jack_client_open("Tarnwick probe", JackNoStartServer, &status);
    if (!client)
        return false;
    jack_client_close(client);
    return true;
}

std::unique_ptr<RtMidiOut> open(MIDIOutput::Backend backend, const QString &clientName)
{
    const RtMidi::Api api = backend == MIDIOutput::Backend::jack ? RtMidi::UNIX_JACK : RtMidi::LINUX_ALSA;
    if (!isCompiled(api))
        return nullptr;
    if (backend == MIDIOutput::Backend::jack && !jackServerAnswers())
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

} // namespace

MIDIOutput::MIDIOutput(const QString &clientName)
    : MIDIOutput(clientName, {Backend::jack, Backend::alsa})
{
}

MIDIOutput::MIDIOutput(const QString &clientName, const std::vector<Backend> &backends)
{
    for (const Backend backend : backends) {
        if ((m_out = open(backend, clientName))) {
            m_backend = backend;
            break;
        }
    }
}

MIDIOutput::~MIDIOutput()
{
    if (!m_out)
        return;
    try {
        if (m_out->isPortOpen())
            m_out->closePort();
    } catch (const std::exception &error) {
        qWarning().noquote() << "Closing the MIDI port:" << error.what();
    }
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
    if (!m_out)
        return {};
    // ALSA adds the sequencer address ("… 24:0"), which changes when a device
    // is plugged in again; the name alone identifies the port.
    static const QRegularExpression alsaAddress(QStringLiteral("\\s+\\d+:\\d+$"));
    std::vector<Port> result;
    try {
        const unsigned int count = m_out->getPortCount();
        for (unsigned int index = 0; index < count; ++index) {
            QString name;
            try {
                name = QString::fromStdString(m_out->getPortName(index));
            } catch (const std::exception &) {
            }
            if (m_backend == Backend::alsa)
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

std::optional<unsigned int> MIDIOutput::portIndex(qint32 id) const
{
    for (const Port &port : ports()) {
        // A port without a name cannot be found again, so it is never a match.
        if (!port.name.isEmpty() && destinationID(port.name) == id)
            return port.index;
    }
    return std::nullopt;
}

std::optional<MIDIDestination> MIDIOutput::destination(qint32 id) const
{
    for (const Port &port : ports()) {
        if (!port.name.isEmpty() && destinationID(port.name) == id)
            return MIDIDestination{id, port.name};
    }
    return std::nullopt;
}

bool MIDIOutput::connect(qint32 id)
{
    try {
        if (m_out->isPortOpen())
            m_out->closePort();
        m_connectedID.reset();
        // Port numbers shift as ports come and go: find it by its name now.
        const auto index = portIndex(id);
        if (!index)
            return false;
        m_out->openPort(*index, kPortName);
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
        if (m_out->isPortOpen())
            m_out->sendMessage(message.data(), message.size());
    } catch (const std::exception &error) {
        qWarning().noquote() << "Sending MIDI:" << error.what();
    }
}

void MIDIOutput::noteOn(quint8 channel, quint8 note, const MIDIDestination &to)
{
    if (!m_out)
        return;
    // Connect afresh for every note: a device unplugged and plugged in again
    // since the last trigger has lost its old connection.
    if (connect(to.id))
        send(noteOnMessage(channel, note));
}

void MIDIOutput::noteOff(quint8 channel, quint8 note, const MIDIDestination &to)
{
    if (!m_out)
        return;
    // The Note Off follows its Note On over the same connection.
    if (m_connectedID == to.id || connect(to.id))
        send(noteOffMessage(channel, note));
}

} // namespace tarnwick::capture
