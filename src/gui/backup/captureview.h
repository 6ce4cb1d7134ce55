#pragma once

#include <QDialog>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::capture {
class CaptureSession;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui {
class PageStack;
class PhaseFocus;
class WaveformView;
} // namespace tarnwick::gui

namespace tarnwick::gui::backup {

class LevelMeter;

// The backup window: records device slots back into the library one at a
// time, over one capture session made for it. It keeps no library data of
// its own; every action is a call into the session, the preview player or
// the store.
class CaptureView : public QDialog
{
    Q_OBJECT
public:
    // `clientName` names the window's audio input and MIDI output for the
    // sound server.
    CaptureView(int initialSlot, std::optional<QUuid> setID, library::LibraryStore &store,
                audio::PreviewPlayer &player, QWidget *parent = nullptr,
                const QString &clientName = QStringLiteral("Tarnwick"));
    ~CaptureView() override;

    capture::CaptureSession &session() const { return *m_session; }
    std::optional<QUuid> setID() const { return m_setID; }

    // "On the Volca, select … until the display shows NN. …"
    static QString instructions(int slot, std::optional<int> midiChannel);
    // "0:01.2 · peak -6 dBFS"
    static QString takeSummary(double duration, float peakDB);

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeSlotSection();
    QWidget *makeCaptureSection();
    QWidget *makeConnectionsSection();
    QWidget *makeFooter();

    void setChosenSet(std::optional<QUuid> setID);
    void stopTakePreview();
    void leave();

    void syncSlot();
    void syncSets();
    void syncReplaceWarning();
    void syncPhase();
    void syncTake();
    void syncPlayButton();
    void syncError();
    void syncInputs();
    void syncInputChannels();
    void syncTrigger();
    void syncSaved();

    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_player;
    std::unique_ptr<capture::CaptureSession> m_session;
    std::optional<QUuid> m_setID;
    bool m_activated = false;
    bool m_left = false;

    QSpinBox *m_slot = nullptr;
    QLineEdit *m_name = nullptr;
    QComboBox *m_sets = nullptr;
    QWidget *m_replaceRow = nullptr;
    QLabel *m_replaceText = nullptr;
    QLabel *m_instructions = nullptr;

    PageStack *m_phasePages = nullptr;
    PhaseFocus *m_phaseFocus = nullptr;
    QPushButton *m_captureButton = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancelButton = nullptr;
    WaveformView *m_waveform = nullptr;
    QPushButton *m_playButton = nullptr;
    QLabel *m_takeSummary = nullptr;
    QPushButton *m_retakeButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QLabel *m_saveNote = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorText = nullptr;

    QWidget *m_accessRow = nullptr;
    QFormLayout *m_connections = nullptr;
    QComboBox *m_inputs = nullptr;
    QComboBox *m_inputChannels = nullptr;
    LevelMeter *m_meter = nullptr;
    QComboBox *m_trigger = nullptr;
    QSpinBox *m_midiChannel = nullptr;
    QSpinBox *m_midiNote = nullptr;

    QWidget *m_savedRow = nullptr;
    QLabel *m_savedText = nullptr;
    QPushButton *m_doneButton = nullptr;
};

} // namespace tarnwick::gui::backup
