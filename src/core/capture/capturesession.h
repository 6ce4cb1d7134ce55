#pragma once

#include "audio/audiodevicelist.h"
#include "capture/captureengine.h"
#include "capture/midioutput.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <limits>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::capture {

namespace detail {
// A take file being written or read by work that may outlast the session;
// the last one done with it deletes it when it is no longer wanted.
struct FileHandoff;
} // namespace detail

// The object behind the backup window: it owns the audio input and the MIDI
// trigger for one window, remembers the chosen input and trigger, meters the
// input, runs captures and keeps the take under review until it is saved or
// dropped. Lives on the GUI thread.
//
// Every property notifies only when it is given a different value; the side
// effects of the setters (settings, restarting the input) are described at
// each setter.
class CaptureSession : public QObject
{
    Q_OBJECT

public:
    // Where a capture stands.
    struct Ready
    {
        bool operator==(const Ready &) const = default;
    };
    // A run is under way; the status line says what it waits for.
    struct Recording
    {
        QString status;
        bool operator==(const Recording &) const = default;
    };
    // A take waits to be saved or retaken.
    struct Review
    {
        bool operator==(const Review &) const = default;
    };
    using Phase = std::variant<Ready, Recording, Review>;

    // The settings, in the application's settings store.
    static inline const QString inputNameKey = QStringLiteral("capture.inputName");
    static inline const QString midiDestinationKey = QStringLiteral("capture.midiDestination");
    static inline const QString midiChannelKey = QStringLiteral("capture.midiChannel");
    static inline const QString midiNoteKey = QStringLiteral("capture.midiNote");

    static inline const QString listeningLine = QStringLiteral("Listening to the noise floor\u2026");
    static inline const QString pressPartLine = QStringLiteral("Press the part on your Volca now");
    static inline const QString triggeringLine = QStringLiteral("Triggering part over MIDI\u2026");
    static inline const QString recordingLine = QStringLiteral("Recording\u2026");

    static inline const QString backupFolderName = QStringLiteral("Volca Backups");
    static inline const QString backupTag = QStringLiteral("backup");

    // Reads the trigger's channel and note from the settings (and stores them
    // back); lists no devices and opens no input. `clientName` names the
    // audio input's and the MIDI output's clients for the sound server.
    explicit CaptureSession(qint64 slot, const QString &clientName = QStringLiteral("Tarnwick"),
                            QObject *parent = nullptr);
    // Does what deactivate() does.
    ~CaptureSession() override;

    // --- Observed properties ---------------------------------------------------
    const std::vector<audio::AudioInputDevice> &inputs() const { return m_inputs; }
    const std::optional<quint32> &inputID() const { return m_inputID; }
    // Another input: remembers its name, resets the channel to 0 and restarts
    // the input. The same input again does nothing.
    void setInputID(std::optional<quint32> id);

    qint64 inputChannel() const { return m_inputChannel; }
    // Passed on to the running input at every assignment; not restarted.
    void setInputChannel(qint64 channel);

    const std::vector<MIDIDestination> &midiDestinations() const { return m_midiDestinations; }
    const std::optional<qint32> &midiDestinationID() const { return m_midiDestinationID; }
    // Stored in the settings at every assignment (removed for none).
    void setMidiDestinationID(std::optional<qint32> id);

    // 1-based. Stored in the settings at every assignment.
    qint64 midiChannel() const { return m_midiChannel; }
    void setMidiChannel(qint64 channel);
    // Stored in the settings at every assignment.
    qint64 midiNote() const { return m_midiNote; }
    void setMidiNote(qint64 note);

    // The device slot being backed up, 0 to 99 (not clamped here).
    qint64 slot() const { return m_slot; }
    void setSlot(qint64 slot);
    // The take's name; blank means "Volca slot NN backup".
    const QString &name() const { return m_name; }
    void setName(const QString &name);

    const Phase &phase() const { return m_phase; }
    // Linear peak of the input, 1.0 = full scale, for the meter.
    float level() const { return m_level; }

    const std::vector<float> &takePeaks() const { return m_takePeaks; }
    double takeDuration() const { return m_takeDuration; }
    float takePeakDB() const { return m_takePeakDB; }
    // The temporary WAV of the take under review.
    const std::optional<QString> &takeURL() const { return m_takeURL; }
    // The id the take is previewed under; new for every take.
    const QUuid &takeID() const { return m_takeID; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // Slots saved from this window, in the order of saving.
    const std::vector<qint64> &savedSlots() const { return m_savedSlots; }
    // There is no permission prompt for audio input here; it stays true.
    bool hasMicrophoneAccess() const { return m_hasMicrophoneAccess; }

    // True while keep() saves the take.
    bool isKeeping() const { return m_keeping != nullptr; }
    // True while a capture run is under way (including writing its take).
    bool isCapturing() const { return m_capturing; }

    // --- Operations ----------------------------------------------------------------
    // When the window opens: lists the devices, opens the input and starts
    // the meter.
    void activate();
    // When the window closes: cancels a run, stops the meter and the input and
    // deletes the take under review (once no save is reading it any more).
    void deactivate();
    // Lists inputs and MIDI destinations again and picks the input and the
    // trigger by the remembered choices.
    void refreshDevices();

    // Starts a capture run; does nothing while one is under way. The task
    // may be dropped: the run goes on by itself.
    QCoro::Task<> capture();
    // The run returns to ready, without a message, at its next poll.
    void cancelCapture();
    // Drops the take under review.
    void retake();
    // Adds the take to the library in "Volca Backups", tagged "backup",
    // protects the slot and, with a set, puts the sample into that slot of the
    // set. Does nothing while a save of the take is under way. The store must
    // outlive the task.
    QCoro::Task<> keep(library::LibraryStore &store, std::optional<QUuid> setID);

Q_SIGNALS:
    void inputsChanged();
    void inputIDChanged();
    void inputChannelChanged();
    void midiDestinationsChanged();
    void midiDestinationIDChanged();
    void midiChannelChanged();
    void midiNoteChanged();
    void slotChanged();
    void nameChanged();
    void phaseChanged();
    void levelChanged();
    void takePeaksChanged();
    void takeDurationChanged();
    void takePeakDBChanged();
    void takeURLChanged();
    void takeIDChanged();
    void errorMessageChanged();
    void savedSlotsChanged();
    void hasMicrophoneAccessChanged();
    void isKeepingChanged();
    void isCapturingChanged();

private:
    using FileHandoff = detail::FileHandoff;

    QCoro::Task<> runCapture();
    // Waits `ms`, ending early when the run is cancelled. False when this
    // object is gone by then.
    QCoro::Task<bool> pause(int ms);
    void restartInput();
    void discardTakeFile();
    void pollLevel();

    void setPhase(Phase phase);
    void setLevel(float level);
    void setErrorMessage(std::optional<QString> message);
    void setTakeURL(std::optional<QString> url);
    void setTakePeaks(std::vector<float> peaks);
    void setTakeDuration(double duration);
    void setTakePeakDB(float peakDB);
    void setTakeID(QUuid id);
    void setCapturing(bool capturing);
    void setKeeping(std::shared_ptr<FileHandoff> keeping);
    void setInputs(std::vector<audio::AudioInputDevice> inputs);
    void setMidiDestinations(std::vector<MIDIDestination> destinations);

    std::vector<audio::AudioInputDevice> m_inputs;
    std::optional<quint32> m_inputID;
    qint64 m_inputChannel = 0;
    std::vector<MIDIDestination> m_midiDestinations;
    std::optional<qint32> m_midiDestinationID;
    qint64 m_midiChannel = 1;
    qint64 m_midiNote = 60;
    qint64 m_slot = 0;
    QString m_name;
    Phase m_phase = Ready{};
    float m_level = 0.0f;
    std::vector<float> m_takePeaks;
    double m_takeDuration = 0.0;
    float m_takePeakDB = -std::numeric_limits<float>::infinity();
    std::optional<QString> m_takeURL;
    QUuid m_takeID = QUuid::createUuid();
    std::optional<QString> m_errorMessage;
    std::vector<qint64> m_savedSlots;
    bool m_hasMicrophoneAccess = true;

    std::unique_ptr<CaptureEngine> m_engine;
    std::unique_ptr<MIDIOutput> m_midi;
    QTimer m_meter;
    bool m_capturing = false;
    bool m_cancelRequested = false;
    // The trigger note between its Note On and Note Off.
    struct SoundingNote
    {
        quint8 channel = 0;
        quint8 note = 0;
        MIDIDestination destination;
    };
    std::optional<SoundingNote> m_soundingNote;
    // The wait of the run under way, so that cancelling ends it early.
    QPointer<QTimer> m_pauseTimer;
    // The take being written by the run under way.
    std::shared_ptr<FileHandoff> m_writing;
    // The take file a save is reading.
    std::shared_ptr<FileHandoff> m_keeping;
};

} // namespace tarnwick::capture
