/*
 * Holds the state behind a capture window: the chosen audio input and MIDI target, the meter level
 * and the current take. Setters compare, store and signal, and those for devices and MIDI values
 * also write QSettings. Activation lists the devices, settles on an input, opens it in the engine
 * by name and starts a timer that copies the engine's level into the session. Deactivation undoes
 * this and gives up any unfinished or leftover take file. The device lists have to be filled
 * before an input is chosen, because names are looked up in them.
 */
#include "capture/capturesession.h"

#include "capture/capturesession_p.h"

#include <QFile>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace tarnwick::capture {

namespace {

constexpr int kMeterIntervalMs = 50;

// The stored integer under `key`; none when absent or not an integer (a
// fraction, a flag or text that is no whole number).
std::optional<qint64> storedInteger(const QSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    bool ok = false;
    qint64 number = 0;
    // A bool, or the invalid variant of an absent key, falls to the default case and leaves ok
    // false.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        number = value.toLongLong(&ok);
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        // 60.0 passes, 60.5 does not. The bound lies below 2^63, about 9.22e18, so the cast cannot
        // overflow.
        ok = std::isfinite(real) && std::trunc(real) == real && std::abs(real) < 9.0e18;
        number = ok ? static_cast<qint64>(real) : 0;
        break;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // Settings files keep numbers as text.
        number = value.toString().trimmed().toLongLong(&ok);
        break;
    default:
        break;
    }
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

CaptureSession::CaptureSession(qint64 slot, const QString &clientName, QObject *parent)
    : QObject(parent)
    , m_slot(slot)
    , m_engine(std::make_unique<CaptureEngine>(clientName))
    , m_midi(std::make_unique<MIDIOutput>(clientName))
{
    m_meter.setInterval(kMeterIntervalMs);
    m_meter.setTimerType(Qt::PreciseTimer);
    connect(&m_meter, &QTimer::timeout, this, &CaptureSession::pollLevel);

    const QSettings settings;
    // Stored back at once, so the settings hold what the window shows.
    setMidiChannel(storedInteger(settings, midiChannelKey).value_or(1));
    setMidiNote(storedInteger(settings, midiNoteKey).value_or(60));
}

CaptureSession::~CaptureSession()
{
    // Covers an owner that never deactivated the session. After an earlier deactivate() there is
    // no pending write or take path left to give up.
    deactivate();
}

// --- Setters -------------------------------------------------------------------

void CaptureSession::setInputID(std::optional<quint32> id)
{
    if (id == m_inputID)
        return;
    m_inputID = id;
    Q_EMIT inputIDChanged();

    QSettings settings;
    const auto listed = std::find_if(m_inputs.begin(), m_inputs.end(),
                                     [&](const audio::AudioInputDevice &device) { return id && device.id == *id; });
    // The name is saved, not the id, and refreshDevices() matches on it later. An id that is not
    // in m_inputs clears the saved name.
    if (listed != m_inputs.end())
        settings.setValue(inputNameKey, listed->name);
    else
        settings.remove(inputNameKey);

    // Has to come before the restart, which passes m_inputChannel to the engine; otherwise the new
    // device would open on the channel picked for the old one.
    setInputChannel(0);
    restartInput();
}

void CaptureSession::setInputChannel(qint64 channel)
{
    if (channel != m_inputChannel) {
        m_inputChannel = channel;
        Q_EMIT inputChannelChanged();
    }
    m_engine->setChannel(channel);
}

void CaptureSession::setMidiDestinationID(std::optional<qint32> id)
{
    QSettings settings;
    if (id)
        settings.setValue(midiDestinationKey, static_cast<qint64>(*id));
    else
        settings.remove(midiDestinationKey);
    if (id == m_midiDestinationID)
        return;
    m_midiDestinationID = id;
    Q_EMIT midiDestinationIDChanged();
}

void CaptureSession::setMidiChannel(qint64 channel)
{
    // Written before the comparison, so the constructor's call replaces an unreadable setting even
    // when the fallback equals the current value. setMidiNote() works the same way.
    QSettings().setValue(midiChannelKey, channel);
    if (channel == m_midiChannel)
        return;
    m_midiChannel = channel;
    Q_EMIT midiChannelChanged();
}

void CaptureSession::setMidiNote(qint64 note)
{
    QSettings().setValue(midiNoteKey, note);
    if (note == m_midiNote)
        return;
    m_midiNote = note;
    Q_EMIT midiNoteChanged();
}

void CaptureSession::setSlot(qint64 slot)
{
    if (slot == m_slot)
        return;
    m_slot = slot;
    Q_EMIT slotChanged();
}

void CaptureSession::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
}

void CaptureSession::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = std::move(phase);
    Q_EMIT phaseChanged();
}

void CaptureSession::setLevel(float level)
{
    // A NaN never equals anything, so it is always passed on.
    if (level == m_level)
        return;
    m_level = level;
    Q_EMIT levelChanged();
}

void CaptureSession::setErrorMessage(std::optional<QString> message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void CaptureSession::setTakeURL(std::optional<QString> url)
{
    if (url == m_takeURL)
        return;
    m_takeURL = std::move(url);
    Q_EMIT takeURLChanged();
}

void CaptureSession::setTakePeaks(std::vector<float> peaks)
{
    if (peaks == m_takePeaks)
        return;
    m_takePeaks = std::move(peaks);
    Q_EMIT takePeaksChanged();
}

void CaptureSession::setTakeDuration(double duration)
{
    if (duration == m_takeDuration)
        return;
    m_takeDuration = duration;
    Q_EMIT takeDurationChanged();
}

void CaptureSession::setTakePeakDB(float peakDB)
{
    if (peakDB == m_takePeakDB)
        return;
    m_takePeakDB = peakDB;
    Q_EMIT takePeakDBChanged();
}

void CaptureSession::setTakeID(QUuid id)
{
    if (id == m_takeID)
        return;
    m_takeID = id;
    Q_EMIT takeIDChanged();
}

void CaptureSession::setCapturing(bool capturing)
{
    if (capturing == m_capturing)
        return;
    m_capturing = capturing;
    Q_EMIT isCapturingChanged();
}

void CaptureSession::setKeeping(std::shared_ptr<FileHandoff> keeping)
{
    // The signal follows the answer of isKeeping(), not the pointer: replacing one handoff with
    // another is silent as long as that answer stays the same.
    const bool was = isKeeping();
    m_keeping = std::move(keeping);
    if (was != isKeeping())
        Q_EMIT isKeepingChanged();
}

void CaptureSession::setInputs(std::vector<audio::AudioInputDevice> inputs)
{
    if (inputs == m_inputs)
        return;
    m_inputs = std::move(inputs);
    Q_EMIT inputsChanged();
}

void CaptureSession::setMidiDestinations(std::vector<MIDIDestination> destinations)
{
    if (destinations == m_midiDestinations)
        return;
    m_midiDestinations = std::move(destinations);
    Q_EMIT midiDestinationsChanged();
}

// --- Devices, input and meter ------------------------------------------------------

void CaptureSession::activate()
{
    // Linux has no per-application permission for audio input: access is
    // whatever the sound server allows, and a refusal shows as an input that
    // cannot be opened.
    refreshDevices();
    if (!m_hasMicrophoneAccess)
        return;
    // refreshDevices() opens an input only when the selection changes. After a deactivate() the
    // old selection is usually still listed, so without this call the engine would stay closed.
    restartInput();
    m_meter.start();
}

void CaptureSession::deactivate()
{
    cancelCapture();
    // A take still being written is deleted by its writer once it is done.
    if (m_writing) {
        m_writing->abandon();
        m_writing.reset();
    }
    m_meter.stop();
    m_engine->stop();
    discardTakeFile();
}

void CaptureSession::refreshDevices()
{
    audio::AudioDeviceList::Listing listing = audio::AudioDeviceList::list(audio::AudioScope::input);
    // Must precede setInputID() below, which searches m_inputs for the name to save. Only the
    // device vector is moved out, so listing.defaultID can still be read.
    setInputs(std::move(listing.devices));
    setMidiDestinations(m_midi->destinations());

    const QSettings settings;
    const auto isListed = [this](quint32 id) {
        return std::any_of(m_inputs.begin(), m_inputs.end(),
                           [id](const audio::AudioInputDevice &device) { return device.id == id; });
    };
    // The fallback order is the saved name, then the system default if it is listed, then the
    // first input. With no inputs it stays empty.
    std::optional<quint32> candidate;
    if (const QVariant saved = settings.value(inputNameKey); saved.isValid()) {
        const QString savedName = saved.toString();
        const auto named = std::find_if(m_inputs.begin(), m_inputs.end(),
                                        [&](const audio::AudioInputDevice &device) { return device.name == savedName; });
        if (named != m_inputs.end())
            candidate = named->id;
    }
    if (!candidate && listing.defaultID && *listing.defaultID != 0 && isListed(*listing.defaultID))
        candidate = listing.defaultID;
    if (!candidate && !m_inputs.empty())
        candidate = m_inputs.front().id;
    // A current input that is still listed wins over the candidate, so a refresh does not
    // interrupt it.
    if (!(m_inputID && isListed(*m_inputID)))
        setInputID(candidate);

    const auto isDestination = [this](qint32 id) {
        return std::any_of(m_midiDestinations.begin(), m_midiDestinations.end(),
                           [id](const MIDIDestination &destination) { return destination.id == id; });
    };
    // Here the saved id comes first, then the current one. If neither is listed, a current choice
    // is cleared along with its setting; with no current choice the setting is left alone, so a
    // destination that appears later is picked up by the next refresh.
    const std::optional<qint64> savedDestination = storedInteger(settings, midiDestinationKey);
    if (savedDestination && isDestination(static_cast<qint32>(*savedDestination)))
        setMidiDestinationID(static_cast<qint32>(*savedDestination));
    else if (m_midiDestinationID && isDestination(*m_midiDestinationID))
        ; // the current choice stays
    else if (m_midiDestinationID)
        setMidiDestinationID(std::nullopt);
}

void CaptureSession::restartInput()
{
    if (!m_hasMicrophoneAccess)
        return;
    // The engine opens devices by name: the sound system's own numbers change
    // whenever devices or clients come and go.
    std::optional<QString> deviceName;
    // With no selection, or one that is no longer listed, deviceName stays empty and the engine
    // opens the system's default input.
    if (m_inputID) {
        const auto listed = std::find_if(m_inputs.begin(), m_inputs.end(),
                                         [&](const audio::AudioInputDevice &device) { return device.id == *m_inputID; });
        if (listed != m_inputs.end())
            deviceName = listed->name;
    }
    const auto started = m_engine->start(deviceName, m_inputChannel);
    if (started)
        setErrorMessage(std::nullopt);
    else
        setErrorMessage(QStringLiteral("Couldn't open the audio input: ") + capture::errorMessage(started.error()));
}

void CaptureSession::pollLevel()
{
    // More than a meter reading: status() also enlarges the recording buffer when room runs low.
    // Stopping or greatly slowing this timer during a recording would take away that regular
    // top-up.
    setLevel(m_engine->status().level);
}

void CaptureSession::discardTakeFile()
{
    if (m_takeURL) {
        // A save may still need this file, so it is handed over for later deletion instead of
        // being removed now. A handoff for a different path does not protect the take.
        if (m_keeping && m_keeping->path == *m_takeURL)
            m_keeping->abandon(); // deleted once the save is done with it
        else
            QFile::remove(*m_takeURL);
    }
    // Cleared only after the path has been used above. The take's id and peak level keep their old
    // values.
    setTakeURL(std::nullopt);
    setTakePeaks({});
    setTakeDuration(0.0);
}

} // namespace tarnwick::capture
