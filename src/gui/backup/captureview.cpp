/*
 * Shows the dialog that records a sample from a Volca slot, lets the user hear it and saves it to
 * the library. The capture session holds the state: widgets pass the user's input to its setters,
 * and its signals call the sync methods, which read the session again and redraw. The chosen set
 * is the exception and lives in the view, which checks it against the store. The session's phase
 * picks one of three pages: ready, recording or review. The session is activated when the dialog
 * is first shown and deactivated once, by whichever of done() and the destructor comes first.
 */
#include "gui/backup/captureview.h"

#include "audio/previewplayer.h"
#include "capture/capturesession.h"
#include "gui/backup/levelmeter.h"
#include "gui/common/elidedcombobox.h"
#include "gui/common/fontpoints.h"
#include "gui/common/formsection.h"
#include "gui/common/icons.h"
#include "gui/common/phasefocus.h"
#include "gui/common/statuscolors.h"
#include "gui/common/waveformview.h"
#include "library/format.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"

#include <QCoro/QCoroTask>

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <variant>

namespace tarnwick::gui::backup {

namespace {

using capture::CaptureSession;

// Shows slot numbers as the device does, "00" to "99".
class SlotSpinBox : public QSpinBox
{
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override { return library::VolcaSpec::slotLabel(value); }
    // The text is read as decimal, so "07" gives 7 despite its leading zero, and text that isn't a
    // number gives 0.
    int valueFromText(const QString &text) const override { return text.toInt(); }
};

// The layout has no parent yet; the caller hands it over by adding it to a section's body. Fields
// fill the row's width unless their size policy is fixed, as that of the two MIDI spin boxes is.
QFormLayout *formRows()
{
    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return form;
}

} // namespace

// The store and the player are kept by reference and must outlive the view; the session is the
// view's own. The widgets are built first, then the signals are connected, and last each sync
// method fills its part in.
CaptureView::CaptureView(int initialSlot, std::optional<QUuid> setID, library::LibraryStore &store,
                         audio::PreviewPlayer &player, QWidget *parent, const QString &clientName)
    : QDialog(parent)
    , m_store(store)
    , m_player(player)
    , m_session(std::make_unique<capture::CaptureSession>(initialSlot, clientName))
    , m_setID(setID)
{
    setObjectName(QStringLiteral("CaptureView"));
    setWindowTitle(tr("Back Up from Volca"));
    // The design's points, in the font in use.
    setMinimumSize(fontPoints(560, font()), fontPoints(500, font()));
    resize(fontPoints(600, font()), fontPoints(720, font()));
    m_phaseFocus = new PhaseFocus(this);

    QVBoxLayout *sections = layOutFormSheet(this, makeFooter());
    sections->addWidget(makeSlotSection());
    sections->addWidget(makeCaptureSection());
    sections->addWidget(makeConnectionsSection());
    // Spare height goes below the sections instead of stretching them.
    sections->addStretch(1);

    CaptureSession *session = m_session.get();
    connect(session, &CaptureSession::slotChanged, this, &CaptureView::syncSlot);
    connect(session, &CaptureSession::nameChanged, this, [this] {
        // Setting a line edit's text moves its cursor to the end, so a field that already shows
        // the session's name is left alone. Otherwise typing in the middle of a name could throw
        // the cursor about.
        if (m_name->text() != m_session->name()) {
            const QSignalBlocker block(m_name);
            m_name->setText(m_session->name());
        }
    });
    connect(session, &CaptureSession::phaseChanged, this, &CaptureView::syncPhase);
    connect(session, &CaptureSession::isKeepingChanged, this, &CaptureView::syncPhase);
    // Microphone access matters twice: syncPhase() enables the capture button and shows the access
    // note by it, and the list of inputs is read again.
    connect(session, &CaptureSession::hasMicrophoneAccessChanged, this, &CaptureView::syncPhase);
    connect(session, &CaptureSession::hasMicrophoneAccessChanged, this, &CaptureView::syncInputs);
    // The signals share one type, which lets them stand in one list. Any of them redraws the whole
    // take, so the order in which the session sends them doesn't matter.
    for (auto signal : {&CaptureSession::takePeaksChanged, &CaptureSession::takeDurationChanged,
                        &CaptureSession::takePeakDBChanged, &CaptureSession::takeURLChanged,
                        &CaptureSession::takeIDChanged})
        connect(session, signal, this, &CaptureView::syncTake);
    connect(session, &CaptureSession::errorMessageChanged, this, &CaptureView::syncError);
    connect(session, &CaptureSession::inputsChanged, this, &CaptureView::syncInputs);
    connect(session, &CaptureSession::inputIDChanged, this, &CaptureView::syncInputs);
    connect(session, &CaptureSession::inputChannelChanged, this, &CaptureView::syncInputChannels);
    connect(session, &CaptureSession::levelChanged, this, [this] { m_meter->setLevel(m_session->level()); });
    for (auto signal : {&CaptureSession::midiDestinationsChanged, &CaptureSession::midiDestinationIDChanged,
                        &CaptureSession::midiChannelChanged, &CaptureSession::midiNoteChanged})
        connect(session, signal, this, &CaptureView::syncTrigger);
    connect(session, &CaptureSession::savedSlotsChanged, this, &CaptureView::syncSaved);

    // The sets and their samples can change while the dialog is open, which may remove the chosen
    // set or alter what a save would replace.
    connect(&m_store, &library::LibraryStore::setsChanged, this, &CaptureView::syncSets);
    connect(&m_store, &library::LibraryStore::samplesChanged, this, &CaptureView::syncReplaceWarning);
    connect(&m_player, &audio::PreviewPlayer::playingIDChanged, this, &CaptureView::syncPlayButton);

    // No sync method may run before all three sections exist: syncSlot() also calls syncTrigger(),
    // which touches widgets of both the slot and the connections section.
    syncSets();
    syncSlot();
    syncPhase();
    syncTake();
    syncError();
    syncInputs();
    syncTrigger();
    syncSaved();
}

CaptureView::~CaptureView()
{
    // Covers a view destroyed without done(). After done() this does nothing.
    leave();
}

// Slot 7 with MIDI channel 1 asks for "the part on MIDI channel 1" and the display "07"; without a
// channel it is just "a part", since the user then picks and presses one by hand.
QString CaptureView::instructions(int slot, std::optional<int> midiChannel)
{
    const QString part =
        midiChannel ? QStringLiteral("the part on MIDI channel ") + QString::number(*midiChannel) : QStringLiteral("a part");
    return QStringLiteral("On the Volca, select ") + part + QStringLiteral(" and turn SAMPLE until the display shows ") +
           library::VolcaSpec::slotLabel(slot) +
           QStringLiteral(". Keep the part's settings neutral (speed centered, start 0, length max, hi cut open, "
                          "attack 0, decay max, reverb and reverse off) so the recording matches the stored sample.");
}

// A peak of -6.5 shows as "-7". One of -0.3 rounds to negative zero, which the conversion to an
// integer turns into a plain "0". A peak that isn't finite, NaN included, shows as minus infinity.
QString CaptureView::takeSummary(double duration, float peakDB)
{
    // Halves away from zero, as std::round does; a silent take has no finite peak.
    const QString peak = std::isfinite(peakDB) ? QString::number(qint64(std::round(double(peakDB))))
                                               : QStringLiteral("-\u221E");
    return library::Format::duration(duration) + QStringLiteral(" \u00B7 peak ") + peak + QStringLiteral(" dBFS");
}

QWidget *CaptureView::makeSlotSection()
{
    auto *rows = formRows();

    auto *slotRow = new QWidget(this);
    auto *slotLayout = new QHBoxLayout(slotRow);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->addWidget(new QLabel(tr("Volca slot"), slotRow));
    slotLayout->addStretch(1);
    m_slot = new SlotSpinBox(slotRow);
    m_slot->setObjectName(QStringLiteral("slotStepper"));
    m_slot->setRange(0, library::VolcaSpec::slotCount - 1);
    m_slot->setAccessibleName(tr("Volca slot"));
    m_slot->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont slotFont = m_slot->font();
    slotFont.setPointSizeF(slotFont.pointSizeF() * 1.35);
    slotFont.setWeight(QFont::DemiBold);
    m_slot->setFont(slotFont);
    slotLayout->addWidget(m_slot);
    rows->addRow(slotRow);
    connect(m_slot, &QSpinBox::valueChanged, this, [this](int value) { m_session->setSlot(value); });

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameField"));
    rows->addRow(tr("Name"), m_name);
    // textEdited reports only the user's typing, unlike textChanged, so a name set from the
    // session isn't sent back to it.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString &text) { m_session->setName(text); });

    // Sets made while the sheet shows may be of names longer than it is wide.
    m_sets = new ElidedComboBox(this);
    m_sets->setObjectName(QStringLiteral("setPicker"));
    rows->addRow(tr("Add to set"), m_sets);
    // activated reports only choices made by the user, not the index changes of syncSets(). The
    // "None" entry carries no data, and its invalid variant becomes no set.
    connect(m_sets, &QComboBox::activated, this, [this](int index) {
        const QVariant chosen = m_sets->itemData(index);
        setChosenSet(chosen.isValid() ? std::optional(chosen.toUuid()) : std::nullopt);
    });

    m_replaceRow = symbolLabel(QStringLiteral("dialog-information"), QStringLiteral(":/backup/assets/info.svg"),
                             palette().color(QPalette::PlaceholderText), &m_replaceText, this);
    m_replaceRow->setObjectName(QStringLiteral("replaceWarning"));
    m_replaceText->setForegroundRole(QPalette::PlaceholderText);
    rows->addRow(m_replaceRow);

    auto *section = new FormSection(tr("Slot"), this);
    section->body()->addLayout(rows);
    // The section's own footer label serves for the instructions. syncTrigger() writes them, as
    // they depend on the MIDI channel as well as the slot.
    m_instructions = section->footer();
    m_instructions->setObjectName(QStringLiteral("instructions"));
    m_instructions->show();
    return section;
}

QWidget *CaptureView::makeCaptureSection()
{
    auto *rows = new QVBoxLayout;
    rows->setSpacing(10);
    // Pages are added in the order ready, recording, review. syncPhase() selects them by the
    // numbers 0, 1 and 2 and uses the same number to find each page's main button, so a new or
    // moved page has to be matched there.
    m_phasePages = new PageStack(this);

    // Ready: one wide button.
    auto *readyLayout = new QVBoxLayout;
    readyLayout->setContentsMargins(0, 0, 0, 0);
    m_captureButton = new QPushButton(this);
    m_captureButton->setObjectName(QStringLiteral("captureButton"));
    m_captureButton->setIcon(symbolIcon(QStringLiteral("media-record"), QStringLiteral(":/backup/assets/record.svg"),
                                        palette().color(QPalette::ButtonText)));
    m_captureButton->setMinimumHeight(36);
    m_captureButton->setDefault(true);
    readyLayout->addWidget(m_captureButton);
    // Nothing is done when the coroutine ends, because the session's signals already bring its
    // progress and outcome to the sync methods.
    connect(m_captureButton, &QPushButton::clicked, this,
            [this] { QCoro::connect(m_session->capture(), this, [] {}); });
    m_phasePages->addPage(readyLayout);

    // Recording: what the run waits for, and a way out.
    auto *recordingLayout = new QHBoxLayout;
    recordingLayout->setContentsMargins(0, 0, 0, 0);
    recordingLayout->setSpacing(10);
    auto *spinner = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as the wait has no known length.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    recordingLayout->addWidget(spinner);
    m_status = wrappedLabel({}, this);
    m_status->setObjectName(QStringLiteral("status"));
    recordingLayout->addWidget(m_status, 1);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelCapture"));
    // A push button in a dialog is auto-default: with the focus, it takes over the Enter key.
    // Turning that off leaves the role to the capture and save buttons.
    m_cancelButton->setAutoDefault(false);
    recordingLayout->addWidget(m_cancelButton);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_session->cancelCapture(); });
    m_phasePages->addPage(recordingLayout);

    // Review: the take, listening to it, and keeping or dropping it.
    auto *reviewLayout = new QVBoxLayout;
    reviewLayout->setContentsMargins(0, 0, 0, 0);
    reviewLayout->setSpacing(8);
    m_waveform = new WaveformView(this);
    m_waveform->setFixedHeight(70);
    reviewLayout->addWidget(m_waveform);
    auto *takeRow = new QHBoxLayout;
    takeRow->setSpacing(8);
    m_playButton = new QPushButton(this);
    m_playButton->setObjectName(QStringLiteral("playTake"));
    m_playButton->setAutoDefault(false);
    takeRow->addWidget(m_playButton);
    // The take's ID goes along with its file: syncPlayButton() and stopTakePreview() compare it
    // with the player's playingID() to tell this take from other sounds. Without a file there is
    // nothing to play.
    connect(m_playButton, &QPushButton::clicked, this, [this] {
        if (const auto &url = m_session->takeURL())
            m_player.toggle(m_session->takeID(), *url);
    });
    m_takeSummary = new QLabel(this);
    m_takeSummary->setObjectName(QStringLiteral("takeSummary"));
    m_takeSummary->setForegroundRole(QPalette::PlaceholderText);
    takeRow->addWidget(m_takeSummary);
    takeRow->addStretch(1);
    m_retakeButton = new QPushButton(tr("Retake"), this);
    m_retakeButton->setAutoDefault(false);
    takeRow->addWidget(m_retakeButton);
    connect(m_retakeButton, &QPushButton::clicked, this, [this] {
        // Stops whatever the player is playing, before the session is asked to go back for a new
        // take.
        m_player.stop();
        m_session->retake();
    });
    m_saveButton = new QPushButton(tr("Save to Library"), this);
    m_saveButton->setObjectName(QStringLiteral("saveTake"));
    m_saveButton->setDefault(true);
    takeRow->addWidget(m_saveButton);
    connect(m_saveButton, &QPushButton::clicked, this, [this] {
        // The session saves a take once; the button waits for it too.
        if (m_session->isKeeping())
            return;
        m_player.stop();
        // The set is the one chosen at the moment of saving, so it can still be changed while the
        // take is under review.
        QCoro::connect(m_session->keep(m_store, m_setID), this, [] {});
    });
    reviewLayout->addLayout(takeRow);
    m_saveNote = secondaryLabel({}, this);
    m_saveNote->setObjectName(QStringLiteral("saveNote"));
    reviewLayout->addWidget(m_saveNote);
    m_phasePages->addPage(reviewLayout);

    rows->addWidget(m_phasePages);
    m_errorRow = symbolLabel(QStringLiteral("dialog-warning"), QStringLiteral(":/common/assets/warning.svg"),
                             StatusColor::failure, &m_errorText, this);
    m_errorRow->setObjectName(QStringLiteral("captureError"));
    rows->addWidget(m_errorRow);
    auto *section = new FormSection(tr("Capture"), this);
    section->body()->addLayout(rows);
    return section;
}

QWidget *CaptureView::makeConnectionsSection()
{
    // Kept as a member because syncInputChannels() and syncTrigger() hide whole rows of it, labels
    // included.
    m_connections = formRows();

    // The text doesn't change, so only the row is kept; syncPhase() shows it while access is
    // missing.
    QLabel *accessText = nullptr;
    m_accessRow = symbolLabel(QStringLiteral("microphone-sensitivity-muted"), QStringLiteral(":/backup/assets/nomic.svg"),
                            StatusColor::failure, &accessText, this);
    accessText->setText(tr("Tarnwick needs audio input access. Allow it in System Settings \u2192 Privacy & "
                           "Security \u2192 Microphone, then reopen this window."));
    m_connections->addRow(m_accessRow);

    m_inputs = new QComboBox(this);
    m_inputs->setObjectName(QStringLiteral("inputPicker"));
    m_connections->addRow(tr("Audio input"), m_inputs);
    // The ID is stored in the list as a qulonglong and narrowed back to the session's 32 bits
    // here. An entry without data would mean no input.
    connect(m_inputs, &QComboBox::activated, this, [this](int index) {
        const QVariant chosen = m_inputs->itemData(index);
        m_session->setInputID(chosen.isValid() ? std::optional(quint32(chosen.toULongLong())) : std::nullopt);
    });

    m_inputChannels = new QComboBox(this);
    m_inputChannels->setObjectName(QStringLiteral("inputChannelPicker"));
    m_connections->addRow(tr("Input channel"), m_inputChannels);
    // The list's index is the channel number itself, counted from 0: "Input 1" is channel 0.
    connect(m_inputChannels, &QComboBox::activated, this, [this](int index) { m_session->setInputChannel(index); });

    m_meter = new LevelMeter(this);
    m_connections->addRow(tr("Level"), m_meter);

    m_trigger = new QComboBox(this);
    m_trigger->setObjectName(QStringLiteral("triggerPicker"));
    m_connections->addRow(tr("Trigger"), m_trigger);
    // The first entry, pressing the part by hand, carries no data and so clears the MIDI
    // destination.
    connect(m_trigger, &QComboBox::activated, this, [this](int index) {
        const QVariant chosen = m_trigger->itemData(index);
        m_session->setMidiDestinationID(chosen.isValid() ? std::optional(qint32(chosen.toInt())) : std::nullopt);
    });

    m_midiChannel = new QSpinBox(this);
    m_midiChannel->setObjectName(QStringLiteral("midiChannelStepper"));
    // The range is set before the signal is connected. It lifts the value from 0 to 1, and that
    // change would otherwise reach the session as if the user had chosen channel 1.
    m_midiChannel->setRange(1, 16);
    m_midiChannel->setPrefix(tr("MIDI channel: "));
    m_midiChannel->setAccessibleName(tr("MIDI channel"));
    m_midiChannel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_connections->addRow(QString(), m_midiChannel);
    connect(m_midiChannel, &QSpinBox::valueChanged, this, [this](int value) { m_session->setMidiChannel(value); });

    m_midiNote = new QSpinBox(this);
    m_midiNote->setObjectName(QStringLiteral("midiNoteStepper"));
    m_midiNote->setRange(0, 127);
    m_midiNote->setPrefix(tr("Note: "));
    m_midiNote->setAccessibleName(tr("Note"));
    m_midiNote->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_connections->addRow(QString(), m_midiNote);
    connect(m_midiNote, &QSpinBox::valueChanged, this, [this](int value) { m_session->setMidiNote(value); });

    auto *refreshRow = new QHBoxLayout;
    refreshRow->addStretch(1);
    auto *refresh = new QPushButton(tr("Refresh Devices"), this);
    refresh->setObjectName(QStringLiteral("refreshDevices"));
    refresh->setAutoDefault(false);
    refreshRow->addWidget(refresh);
    connect(refresh, &QPushButton::clicked, this, [this] { m_session->refreshDevices(); });
    m_connections->addRow(refreshRow);

    auto *section = new FormSection(tr("Connections"), this);
    section->body()->addLayout(m_connections);
    section->setFooter(tr("Cable the Volca's headphone output to your audio input. For MIDI triggering, the "
                          "Volca's part 1 normally listens on channel 1."));
    return section;
}

// The caller places this below the sections. It holds the list of slots saved so far and the Done
// button, which takes the focus when a page's own button can't.
QWidget *CaptureView::makeFooter()
{
    auto *footer = new QWidget(this);
    auto *layout = new QHBoxLayout(footer);
    layout->setContentsMargins(20, 10, 20, 12);
    m_savedRow = symbolLabel(QStringLiteral("emblem-ok"), QStringLiteral(":/common/assets/checkmark.svg"),
                             StatusColor::success, &m_savedText, footer);
    m_savedRow->setObjectName(QStringLiteral("savedSlots"));
    m_savedText->setWordWrap(false);
    layout->addWidget(m_savedRow);
    layout->addStretch(1);
    m_doneButton = new QPushButton(tr("Done"), footer);
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    m_doneButton->setAutoDefault(false);
    layout->addWidget(m_doneButton);
    // reject() ends in done(), which deactivates the session. Escape and closing the window take
    // the same way out.
    connect(m_doneButton, &QPushButton::clicked, this, &QDialog::reject);
    return footer;
}

void CaptureView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can be shown again, for instance after being minimized, but the session is
    // activated only once, and not at all after leave().
    if (m_activated || m_left)
        return;
    m_activated = true;
    // Comes before the choice of the button to focus, so that a change in microphone access
    // reported at once is already reflected in the capture button.
    m_session->activate();
    // The window opens on its main button, where the wheel changes nothing:
    // the slot stepper or a device picker focused at the start would take
    // the first notch of a user scrolling the sheet.
    QWidget *first = m_captureButton->isEnabled() ? m_captureButton : m_doneButton;
    first->setFocus(Qt::OtherFocusReason);
}

// The session is shut down before the base class hides the dialog and emits finished(), so whoever
// listens for that finds the capture over.
void CaptureView::done(int result)
{
    leave();
    QDialog::done(result);
}

// Runs once, whichever of done() and the destructor gets here first. The preview goes first
// because its check needs the session's take ID, read before deactivate() could change it.
void CaptureView::leave()
{
    if (m_left)
        return;
    m_left = true;
    stopTakePreview();
    m_session->deactivate();
}

// The player is shared, so it is stopped only when it plays this take; a sound started elsewhere
// goes on.
void CaptureView::stopTakePreview()
{
    if (m_player.playingID() == m_session->takeID())
        m_player.stop();
}

// No session or store signal tells of this choice, so the warning has to be refreshed by hand.
void CaptureView::setChosenSet(std::optional<QUuid> setID)
{
    m_setID = setID;
    syncReplaceWarning();
}

void CaptureView::syncSlot()
{
    const int slot = int(m_session->slot());
    const QString label = library::VolcaSpec::slotLabel(slot);
    if (m_slot->value() != slot) {
        // A spin box emits valueChanged for values set in code too; unblocked, this would call the
        // session's setSlot() from within its own notification.
        const QSignalBlocker block(m_slot);
        m_slot->setValue(slot);
    }
    m_name->setPlaceholderText(QStringLiteral("Volca slot ") + label + QStringLiteral(" backup"));
    m_captureButton->setText(QStringLiteral("Capture Slot ") + label);
    m_saveNote->setText(QStringLiteral("Saving adds the recording to the \u201CVolca Backups\u201D folder, protects slot ") +
                        label + QStringLiteral(" and, if a set is chosen, puts it in that slot of the set."));
    // The instructions name the slot, and what a save would replace depends on it.
    syncTrigger();
    syncReplaceWarning();
}

void CaptureView::syncSets()
{
    const QSignalBlocker block(m_sets);
    m_sets->clear();
    m_sets->addItem(tr("None"));
    // Each entry carries its set's ID, so the choice survives a rebuilt list even when sets were
    // renamed or reordered.
    for (const library::SampleSet &set : m_store.sets())
        m_sets->addItem(set.name, set.id);
    // A chosen set that is gone no longer receives the recording.
    if (m_setID && m_sets->findData(*m_setID) < 0)
        m_setID.reset();
    // The ID was just looked up, so it is found here; index 0 is "None".
    m_sets->setCurrentIndex(m_setID ? m_sets->findData(*m_setID) : 0);
    syncReplaceWarning();
}

// Warns only when a set is chosen and its slot is taken. Without a set nothing is looked up and
// the row is hidden, with its old text left in place.
void CaptureView::syncReplaceWarning()
{
    std::optional<library::Sample> present;
    if (m_setID)
        present = m_store.sample(int(m_session->slot()), *m_setID);
    if (present)
        m_replaceText->setText(QStringLiteral("This set has \u201C") + present->name + QStringLiteral("\u201D in slot ") +
                               library::VolcaSpec::slotLabel(int(m_session->slot())) +
                               QStringLiteral(". Saving replaces it."));
    m_replaceRow->setVisible(present.has_value());
}

void CaptureView::syncPhase()
{
    // leaving() and entered() enclose the whole change: the first has to run before any widget is
    // hidden or disabled, the second once the page and the enabled states are settled.
    m_phaseFocus->leaving();
    const CaptureSession::Phase &phase = m_session->phase();
    const bool ready = std::holds_alternative<CaptureSession::Ready>(phase);
    // The user can pick a slot only while ready, so the number can't be changed under a take being
    // recorded or reviewed. The name and the set stay editable.
    m_slot->setEnabled(ready);
    // Whatever is neither ready nor recording shows the review page.
    int page = 2;
    if (ready) {
        page = 0;
    } else if (const auto *recording = std::get_if<CaptureSession::Recording>(&phase)) {
        m_status->setText(recording->status);
        page = 1;
    }
    m_phasePages->setCurrentIndex(page);
    m_captureButton->setEnabled(m_session->hasMicrophoneAccess());
    // A save in progress blocks both a second save and a retake of the same recording.
    m_saveButton->setEnabled(!m_session->isKeeping());
    m_retakeButton->setEnabled(!m_session->isKeeping());
    m_accessRow->setVisible(!m_session->hasMicrophoneAccess());
    // Hidden or disabled with the focus, the page's button would pass it
    // on along the Tab chain, to "Audio input" at first: a wheel notch there
    // would change the source of the next capture.
    QPushButton *const mainButtons[] = {m_captureButton, m_cancelButton, m_saveButton};
    // Recording, for example, is page 1, whose main button is Cancel. The Done button is passed
    // along as the alternative.
    m_phaseFocus->entered(mainButtons[page], m_doneButton);
}

void CaptureView::syncTake()
{
    m_waveform->setPeaks(m_session->takePeaks());
    m_takeSummary->setText(takeSummary(m_session->takeDuration(), m_session->takePeakDB()));
    syncPlayButton();
}

// Called both when the take changes and when the player starts or stops, as the label depends on
// the two together. The button is hidden until there is a file to play.
void CaptureView::syncPlayButton()
{
    m_playButton->setVisible(m_session->takeURL().has_value());
    const bool playing = m_player.playingID() == m_session->takeID();
    const QColor color = palette().color(QPalette::ButtonText);
    m_playButton->setText(playing ? tr("Stop") : tr("Play"));
    m_playButton->setIcon(playing ? symbolIcon(QStringLiteral("media-playback-stop"),
                                               QStringLiteral(":/common/assets/stop.svg"), color)
                                  : symbolIcon(QStringLiteral("media-playback-start"),
                                               QStringLiteral(":/common/assets/play.svg"), color));
}

void CaptureView::syncError()
{
    const std::optional<QString> &message = m_session->errorMessage();
    m_errorText->setText(message.value_or(QString()));
    m_errorRow->setVisible(message.has_value());
}

void CaptureView::syncInputs()
{
    // Refilling a combo box moves its current index; the blocker keeps these passing states from
    // being announced.
    const QSignalBlocker block(m_inputs);
    m_inputs->clear();
    for (const audio::AudioInputDevice &device : m_session->inputs())
        m_inputs->addItem(device.name, qulonglong(device.id));
    const auto &id = m_session->inputID();
    // No entry is selected when the session has no input or when its input is no longer in the
    // list.
    m_inputs->setCurrentIndex(id ? m_inputs->findData(qulonglong(*id)) : -1);
    syncInputChannels();
}

void CaptureView::syncInputChannels()
{
    // Stays 0 when no input is chosen or the chosen one isn't listed, which empties the list and
    // hides its row.
    qint64 channels = 0;
    if (const auto &id = m_session->inputID())
        for (const audio::AudioInputDevice &device : m_session->inputs())
            if (device.id == *id)
                channels = device.channelCount;
    const QSignalBlocker block(m_inputChannels);
    // The labels depend only on how many channels there are, so the list is rebuilt only when that
    // number changes: two channels give "Input 1" and "Input 2".
    if (m_inputChannels->count() != channels) {
        m_inputChannels->clear();
        for (qint64 channel = 0; channel < channels; ++channel)
            m_inputChannels->addItem(QStringLiteral("Input ") + QString::number(channel + 1));
    }
    m_inputChannels->setCurrentIndex(int(m_session->inputChannel()));
    // With a single channel there is nothing to choose.
    m_connections->setRowVisible(m_inputChannels, channels > 1);
}

void CaptureView::syncTrigger()
{
    {
        const QSignalBlocker block(m_trigger);
        m_trigger->clear();
        m_trigger->addItem(tr("I'll press the part myself"));
        for (const capture::MIDIDestination &destination : m_session->midiDestinations())
            m_trigger->addItem(QStringLiteral("MIDI: ") + destination.name, destination.id);
        const auto &id = m_session->midiDestinationID();
        // Index 0 is the entry for pressing the part by hand.
        m_trigger->setCurrentIndex(id ? m_trigger->findData(*id) : 0);
    }
    const bool midi = m_session->midiDestinationID().has_value();
    {
        // Both boxes report values set in code as well. Without the blockers, showing the
        // session's values would send them straight back to it.
        const QSignalBlocker channelBlock(m_midiChannel);
        const QSignalBlocker noteBlock(m_midiNote);
        m_midiChannel->setValue(int(m_session->midiChannel()));
        m_midiNote->setValue(int(m_session->midiNote()));
    }
    m_connections->setRowVisible(m_midiChannel, midi);
    m_connections->setRowVisible(m_midiNote, midi);
    // The channel is named only when MIDI triggers the part. This is the one place that writes the
    // instructions, so syncSlot() comes through here too.
    m_instructions->setText(instructions(int(m_session->slot()),
                                         midi ? std::optional(int(m_session->midiChannel())) : std::nullopt));
}

// Slots 3 and 12 give "Saved: 03, 12", in the session's order. The row stays hidden until the
// first save.
void CaptureView::syncSaved()
{
    const std::vector<qint64> &slots = m_session->savedSlots();
    QStringList labels;
    for (const qint64 slot : slots)
        labels << library::VolcaSpec::slotLabel(int(slot));
    m_savedText->setText(QStringLiteral("Saved: ") + labels.join(QStringLiteral(", ")));
    m_savedRow->setVisible(!slots.empty());
}

} // namespace tarnwick::gui::backup
