#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QUuid>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLayout;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick::library {
class LibraryStore;
}
namespace tarnwick::transfer {
class TransferBackend;
class TransferSession;
}

namespace tarnwick::gui {
class FormSection;
class PageStack;
class PhaseFocus;
} // namespace tarnwick::gui

namespace tarnwick::gui::send {

class SlotSelectionSection;

// The send window: chooses the slots and options of one transfer of a set,
// prepares it, asks before sending, plays it to the device, resumes after a
// stop and saves the prepared transfer as one WAV file. All the work is the
// transfer session's, which lives as long as the window.
class SendView : public QDialog
{
    Q_OBJECT
public:
    SendView(const QUuid &setID, std::optional<std::set<int>> preselected, library::LibraryStore &store,
             QWidget *parent = nullptr);
    // Plays through `backend` instead of the system's sound devices.
    SendView(const QUuid &setID, std::optional<std::set<int>> preselected, library::LibraryStore &store,
             std::unique_ptr<transfer::TransferBackend> backend, QWidget *parent = nullptr);
    ~SendView() override;

    transfer::TransferSession &session() const { return *m_session; }

    // "Overwrite 2 slots on your Volca?"
    static QString confirmTitle(const std::vector<int> &preparedSlots);
    // "Replaces slots 03, 12. Erases 2 empty slots. Protected slots aren't …"
    static QString confirmMessage(const std::vector<int> &preparedSlots, const std::vector<int> &preparedErases);
    // "1", or "3, with a short pause between".
    static QString partsText(std::size_t parts);
    // The time left of a send, never negative.
    static double secondsLeft(double progress, double streamSeconds);
    // "Pair p" as the output picker names it: "Outputs 1–2".
    static QString pairName(int pair);
    // The date as the bottom bar shows it: abbreviated, with a short time.
    static QString lastSentText(double lastSent);

    // While shown: the send confirmation and the save dialog.
    QMessageBox *confirmation() const { return m_confirmation; }
    QFileDialog *exporter() const { return m_exporter; }

    // Whether a send is playing to the device; the window stays up meanwhile.
    bool isSending() const { return isPlaying(); }
    // Stops a send under way as its Stop button does, so that it can be
    // resumed later; nothing otherwise.
    void stopSending();

    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    FormSection *makeTransferSection();
    QLayout *makeIdlePage();
    QLayout *makePreparingPage();
    QLayout *makeReadyPage();
    QLayout *makePlayingPage();
    QLayout *makeStoppedPage();
    QLayout *makeFinishedPage();
    QLayout *makeFailedPage();
    FormSection *makeOptionsSection();
    FormSection *makeConnectionSection();
    QWidget *makeBottomBar();

    bool isPlaying() const;
    // What Stop does.
    void stop();
    void prepare();
    void askToSend();
    void saveAsWAV();
    void leave();

    void placeOpeningFocus();
    void syncPhase();
    void syncProgress();
    void syncOptions();
    void syncOutputs();
    void syncTone();
    void syncLastSent();

    const QUuid m_setID;
    const std::optional<std::set<int>> m_preselected;
    library::LibraryStore &m_store;
    std::unique_ptr<transfer::TransferSession> m_session;
    bool m_left = false;
    bool m_focusPlaced = false;

    SlotSelectionSection *m_slots = nullptr;
    PageStack *m_phasePages = nullptr;
    PhaseFocus *m_phaseFocus = nullptr;
    QPushButton *m_prepareButton = nullptr;
    QLabel *m_transferTime = nullptr;
    QLabel *m_partsValue = nullptr;
    QPushButton *m_sendButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_timeLeft = nullptr;
    QLabel *m_playingPart = nullptr;
    QLabel *m_stoppedAt = nullptr;
    QWidget *m_stoppedRow = nullptr;
    QPushButton *m_resumeButton = nullptr;
    QLabel *m_failure = nullptr;

    QComboBox *m_quality = nullptr;
    QCheckBox *m_erase = nullptr;
    QCheckBox *m_exclusive = nullptr;
    QFormLayout *m_connection = nullptr;
    QComboBox *m_outputs = nullptr;
    QComboBox *m_pairs = nullptr;
    QPushButton *m_toneButton = nullptr;

    QLabel *m_lastSent = nullptr;
    QPushButton *m_doneButton = nullptr;

    QPointer<QMessageBox> m_confirmation;
    QPointer<QFileDialog> m_exporter;
};

} // namespace tarnwick::gui::send
