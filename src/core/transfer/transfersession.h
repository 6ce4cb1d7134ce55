#pragma once

#include "audio/audiodevicelist.h"
#include "transfer/transferbackend.h"
#include "transfer/transferpreparation.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::transfer {

// The send sheet's session for one set: the choices for one transfer, the
// prepared parts and their files, playing them to the chosen output and
// channel pair, and the phase and progress the sheet shows. Lives on the GUI
// thread, one per sheet; every property notifies only when its value changes.
//
// The operations are spread over source files by concern:
//   transfersession.cpp           state, choices and the remembered output
//   transfersession_prepare.cpp   preparing the parts
//   transfersession_playback.cpp  outputs, sending, stopping, the test tone
class TransferSession : public QObject
{
    Q_OBJECT

public:
    struct Phase
    {
        enum Kind { idle, preparing, ready, playing, stopped, finished, failed };

        Kind kind = idle;
        // The message shown to the user; failed only.
        QString message;

        static Phase failure(QString message) { return Phase{failed, std::move(message)}; }
        bool operator==(const Phase &) const = default;
    };

    using Part = TransferPart;

    // Settings of the remembered output.
    static constexpr auto kOutputNameKey = "transfer.outputName";
    static constexpr auto kOutputPairKeyPrefix = "transfer.outputPair.";
    // The key of a device's remembered pair: one key whatever the name holds
    // ("/" and "\" would make settings groups, so they and "%" are written
    // as %2F, %5C and %25; other names stand as they are).
    static QString outputPairKey(const QString &deviceName);

    // Timing of a send.
    static constexpr double kPauseSeconds = 2.5;
    static constexpr int kPollMilliseconds = 100;
    static constexpr int kTailMilliseconds = 400;
    static constexpr int kToneReleaseMilliseconds = 200;
    // The longest the GUI thread waits for a stream to stop and close.
    static constexpr int kStopWaitMilliseconds = 50;

    // Plays to the system's sound devices.
    explicit TransferSession(const QUuid &setID, QObject *parent = nullptr);
    TransferSession(const QUuid &setID, std::unique_ptr<TransferBackend> backend, QObject *parent = nullptr);
    // Gives a held output back and drops a preparation still running; the
    // prepared files are the sheet's to discard (discardStream()).
    ~TransferSession() override;

    const QUuid &setID() const { return m_setID; }

    // --- Choices ----------------------------------------------------------
    const std::set<int> &selectedSlots() const { return m_selectedSlots; }
    void setSelectedSlots(std::set<int> slots);
    bool eraseEmptySlots() const { return m_eraseEmptySlots; }
    void setEraseEmptySlots(bool erase);
    // Bit depth for the encoder: 16, 12 or 8.
    int quality() const { return m_quality; }
    void setQuality(int quality);
    const std::vector<audio::AudioInputDevice> &outputs() const { return m_outputs; }
    const std::optional<quint32> &outputID() const { return m_outputID; }
    // Remembers the output's name, then restores the pair remembered for it.
    void setOutputID(std::optional<quint32> id);
    // Pair p is outputs 2p + 1 and 2p + 2 of the chosen output.
    int outputPair() const { return m_outputPair; }
    void setOutputPair(int pair);
    // Take the output for this application alone while sending; not remembered.
    bool exclusiveOutput() const { return m_exclusiveOutput; }
    void setExclusiveOutput(bool exclusive);

    // --- What the sheet shows ------------------------------------------------
    const Phase &phase() const { return m_phase; }
    // The sheet's "Stop" sets the phase itself (stopped or idle).
    void setPhase(Phase phase);
    // Share of the whole transfer played, 0 to 1.
    double progress() const { return m_progress; }
    double streamSeconds() const { return m_streamSeconds; }
    // The prepared "transfer.wav"; its folder holds the parts.
    const std::optional<QString> &streamURL() const { return m_streamURL; }
    const std::vector<int> &preparedSlots() const { return m_preparedSlots; }
    const std::vector<int> &preparedErases() const { return m_preparedErases; }
    const std::vector<Part> &parts() const { return m_parts; }
    // The part playing, or the one reached.
    int currentPart() const { return m_currentPart; }
    bool isPlayingTone() const { return m_isPlayingTone; }

    // --- Operations ------------------------------------------------------------
    // Once per session: selects the set's sendable slots (those of
    // `preselected` only, when given) and lists the outputs.
    void configure(library::LibraryStore &store, const std::optional<std::set<int>> &preselected);
    // Converts and encodes the chosen slots into parts off the GUI thread.
    // Ends ready, failed with a message, or unchanged when the set is gone. A
    // result that arrives after the choices changed, after a newer
    // preparation began or after the session went is dropped, folder and all.
    QCoro::Task<> prepare(library::LibraryStore &store);
    // Deletes the prepared folder and forgets the prepared transfer; drops a
    // preparation still running. The phase stays, except that a send still
    // playing is stopped and the session becomes idle.
    void discardStream();

    // Lists the outputs again and chooses one: the current one while listed,
    // else the remembered name, the system's default output, the first one.
    void refreshOutputs();
    // Plays the parts from `index` on, with 2.5 s between them, and stamps
    // the set as sent after the last one. Returns at once; does nothing
    // without parts or with an index past them.
    void play(library::LibraryStore &store, int index);
    // Silences the output at once: ends a send or the test tone and gives a
    // held output back. Leaves the phase, the parts, currentPart and progress.
    void stopPlayback();
    // A short beep on the chosen output and pair; nothing while playing.
    void playTestTone();

Q_SIGNALS:
    void selectedSlotsChanged();
    void eraseEmptySlotsChanged();
    void qualityChanged();
    void outputsChanged();
    void outputIDChanged();
    void outputPairChanged();
    void exclusiveOutputChanged();
    void phaseChanged();
    void progressChanged();
    void streamSecondsChanged();
    void streamURLChanged();
    void preparedSlotsChanged();
    void preparedErasesChanged();
    void partsChanged();
    void currentPartChanged();
    void isPlayingToneChanged();

private:
    struct Run;

    template <typename T, typename U>
    bool assign(T &member, U &&value, void (TransferSession::*changed)())
    {
        if (member == value)
            return false;
        member = std::forward<U>(value);
        Q_EMIT(this->*changed)();
        return true;
    }

    void invalidate();
    void setOutputs(std::vector<audio::AudioInputDevice> outputs);
    void setProgress(double progress);
    void setCurrentPart(int part);
    void setPlayingTone(bool playing);
    void adoptPrepared(PreparedTransfer prepared);
    static int savedPair(const std::optional<QString> &name, qint64 channels);
    const audio::AudioInputDevice *listedOutput() const;

    // Playback (transfersession_playback.cpp).
    bool isSending() const;
    double base(int part) const;
    std::optional<audio::OutputTarget> outputTarget(QString *error) const;
    void startSend();
    void startPart(int index);
    // Opens part `index` and hands it to the stream, to start after
    // `afterSilence` frames of silence; false, with the send failed, when it
    // can't be opened.
    bool attachPart(int index, qint64 afterSilence);
    void poll();
    void waitOver();
    void finishSend();
    void failPlayback(const QString &description);
    bool outputLost(QString *description) const;

    const QUuid m_setID;
    std::unique_ptr<TransferBackend> m_backend;

    std::set<int> m_selectedSlots;
    bool m_eraseEmptySlots = false;
    int m_quality = 16;
    std::vector<audio::AudioInputDevice> m_outputs;
    std::optional<quint32> m_outputID;
    int m_outputPair = 0;
    Phase m_phase;
    double m_progress = 0;
    double m_streamSeconds = 0;
    std::optional<QString> m_streamURL;
    std::vector<int> m_preparedSlots;
    std::vector<int> m_preparedErases;
    std::vector<Part> m_parts;
    int m_currentPart = 0;
    bool m_exclusiveOutput = true;
    bool m_didConfigure = false;
    bool m_isPlayingTone = false;

    // The preparation whose result is still wanted.
    std::shared_ptr<PreparationTicket> m_preparation;
    // The send or the test tone that plays now.
    std::unique_ptr<Run> m_run;
    std::optional<quint32> m_hoggedDevice;
    QTimer m_pollTimer;
    QTimer m_waitTimer;
};

} // namespace tarnwick::transfer
