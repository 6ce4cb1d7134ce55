/*
 * Runs the dialog that prepares a sample set as audio for a Volca and plays it, from choosing
 * slots through confirming and sending to a finished, stopped or failed end. The transfer's state
 * lives in TransferSession: the controls call into it, and its signals bring the sync methods,
 * which write that state back to the widgets. build() has to create all the widgets before it
 * connects and runs those methods. showEvent() configures the session, and leave() ends playback
 * and discards the stream once, whether the dialog is closed or destroyed.
 */
#include "gui/send/sendview.h"

#include "gui/common/displaytext.h"
#include "gui/common/elidedcombobox.h"
#include "gui/common/fontpoints.h"
#include "gui/common/formsection.h"
#include "gui/common/icons.h"
#include "gui/common/phasefocus.h"
#include "gui/send/slotselectionsection.h"
#include "gui/send/wavfiledocument.h"
#include "library/format.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"
#include "transfer/transferbackend.h"
#include "transfer/transfersession.h"

#include <QCoro/QCoroTask>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::gui::send {

namespace {

using transfer::TransferSession;
using Phase = TransferSession::Phase;

const QColor kRed(0xd7, 0x2c, 0x26);
const QColor kGreen(0x2a, 0x9d, 0x4a);

// The pages of the "Transfer" section, one per phase.
enum Page { idlePage, preparingPage, readyPage, playingPage, stoppedPage, finishedPage, failedPage };

// Scales the widget's own point size, so notes follow the font in use: 10 points give 9.2.
QFont calloutFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.92);
    return font;
}

// The parent must not be null, since the font is taken from it; button() below accepts null and
// leaves the parent to the layout.
QLabel *calloutNote(const QString &text, QWidget *parent)
{
    QLabel *label = secondaryLabel(text, parent);
    label->setFont(calloutFont(parent));
    return label;
}

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *result = new QPushButton(text, parent);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return would then press
    // whichever of them has the focus. Turning it off leaves Return to the button made default on
    // purpose.
    result->setAutoDefault(false);
    return result;
}

QString slotList(const std::vector<int> &slots)
{
    QStringList labels;
    for (const int slot : slots)
        labels << library::VolcaSpec::slotLabel(slot);
    return labels.join(QStringLiteral(", "));
}

} // namespace

SendView::SendView(const QUuid &setID, std::optional<std::set<int>> preselected, library::LibraryStore &store,
                   QWidget *parent)
    : QDialog(parent)
    , m_setID(setID)
    , m_preselected(std::move(preselected))
    , m_store(store)
    , m_session(std::make_unique<TransferSession>(setID))
{
    // Has to come after m_session is set, because build() connects to the session and hands it to
    // the slot section.
    build();
}

// The same dialog on a backend given by the caller, which the session takes over; the other
// constructor leaves that choice to the session.
SendView::SendView(const QUuid &setID, std::optional<std::set<int>> preselected, library::LibraryStore &store,
                   std::unique_ptr<transfer::TransferBackend> backend, QWidget *parent)
    : QDialog(parent)
    , m_setID(setID)
    , m_preselected(std::move(preselected))
    , m_store(store)
    , m_session(std::make_unique<TransferSession>(setID, std::move(backend)))
{
    build();
}

SendView::~SendView()
{
    // Covers a dialog destroyed without going through done(). After done() this call finds m_left
    // set and does nothing.
    leave();
}

QString SendView::confirmTitle(const std::vector<int> &preparedSlots)
{
    if (preparedSlots.size() == 1)
        return QStringLiteral("Overwrite 1 slot on your Volca?");
    return QStringLiteral("Overwrite ") + QString::number(preparedSlots.size()) + QStringLiteral(" slots on your Volca?");
}

// Collects whole sentences and joins them with spaces, so a part with nothing to report leaves no
// gap. Replaced slots are listed by label, erased ones merely counted: one erase gives "Erases 1
// empty slot.", four give "Erases 4 empty slots."
QString SendView::confirmMessage(const std::vector<int> &preparedSlots, const std::vector<int> &preparedErases)
{
    QStringList sentences;
    if (!preparedSlots.empty())
        sentences << QStringLiteral("Replaces slots ") + slotList(preparedSlots) + QLatin1Char('.');
    if (!preparedErases.empty()) {
        const std::size_t count = preparedErases.size();
        sentences << QStringLiteral("Erases ") + QString::number(count) + QStringLiteral(" empty slot") +
                         (count == 1 ? QString() : QStringLiteral("s")) + QLatin1Char('.');
    }
    sentences << QStringLiteral("Protected slots aren't touched. This can't be undone on the device.");
    return sentences.join(QLatin1Char(' '));
}

QString SendView::partsText(std::size_t parts)
{
    if (parts == 1)
        return QStringLiteral("1");
    return QString::number(parts) + QStringLiteral(", with a short pause between");
}

// At progress 0.25 of an 80 second stream, 60 seconds are left. Progress past 1 gives 0 rather
// than a negative time.
double SendView::secondsLeft(double progress, double streamSeconds)
{
    return std::max(0.0, (1.0 - progress) * streamSeconds);
}

// Pairs count from 0 and outputs from 1: pair 0 is outputs 1 and 2, pair 2 is outputs 5 and 6.
QString SendView::pairName(int pair)
{
    return QStringLiteral("Outputs ") + QString::number(2 * pair + 1) + QStringLiteral("\u2013") +
           QString::number(2 * pair + 2);
}

QString SendView::lastSentText(double lastSent)
{
    return abbreviatedDateText(lastSent) + QLatin1Char(' ') + shortTimeText(lastSent);
}

// Works in three steps whose order matters: make the widgets, connect the session's signals, then
// run the sync methods once. Those methods use the widgets without checking for null.
void SendView::build()
{
    setObjectName(QStringLiteral("SendView"));
    setWindowTitle(tr("Send to Volca"));
    // The design's points, in the font in use.
    setMinimumSize(fontPoints(580, font()), fontPoints(520, font()));
    resize(fontPoints(640, font()), fontPoints(760, font()));
    // Needed by the first syncPhase() below, which calls it at its start and near its end.
    m_phaseFocus = new PhaseFocus(this);

    // The bottom bar is made as part of this call, so m_doneButton and m_lastSent exist before any
    // section does.
    QVBoxLayout *sections = layOutFormSheet(this, makeBottomBar());
    m_slots = new SlotSelectionSection(*m_session, m_setID, m_store, this);
    sections->addWidget(m_slots);
    sections->addWidget(makeTransferSection());
    sections->addWidget(makeOptionsSection());
    sections->addWidget(makeConnectionSection());
    sections->addStretch(1);

    TransferSession *session = m_session.get();
    // What syncPhase() shows depends on more than the phase: the output decides whether sending is
    // enabled, and the slots and the erase option decide whether preparing is. The signals in one
    // such list must share a signature, or the loop variable has no single type.
    for (auto signal : {&TransferSession::phaseChanged, &TransferSession::partsChanged,
                        &TransferSession::currentPartChanged, &TransferSession::streamSecondsChanged,
                        &TransferSession::selectedSlotsChanged, &TransferSession::eraseEmptySlotsChanged,
                        &TransferSession::outputIDChanged})
        connect(session, signal, this, &SendView::syncPhase);
    // Kept apart from syncPhase(), so that progress during playback moves the bar and the time
    // left without touching pages or focus.
    connect(session, &TransferSession::progressChanged, this, &SendView::syncProgress);
    for (auto signal : {&TransferSession::qualityChanged, &TransferSession::eraseEmptySlotsChanged,
                        &TransferSession::exclusiveOutputChanged, &TransferSession::phaseChanged})
        connect(session, signal, this, &SendView::syncOptions);
    for (auto signal : {&TransferSession::outputsChanged, &TransferSession::outputIDChanged,
                        &TransferSession::outputPairChanged, &TransferSession::phaseChanged})
        connect(session, signal, this, &SendView::syncOutputs);
    connect(session, &TransferSession::isPlayingToneChanged, this, &SendView::syncTone);
    // The tone button is also disabled while a transfer plays, so it has to follow the phase as
    // well as the tone.
    connect(session, &TransferSession::phaseChanged, this, &SendView::syncTone);
    // The date of the last transfer is read from the set in the store, not from the session.
    connect(&m_store, &library::LibraryStore::setsChanged, this, &SendView::syncLastSent);

    // No signal has reported the starting state, so each sync method is run once by hand.
    syncPhase();
    syncOptions();
    syncOutputs();
    syncTone();
    syncLastSent();
}

FormSection *SendView::makeTransferSection()
{
    auto *section = new FormSection(tr("Transfer"), this);
    m_phasePages = new PageStack(section);
    section->body()->addWidget(m_phasePages);

    // One page per phase, in phase order; the stopped page reuses the send button's icon, so it comes after the
    // ready page.
    m_phasePages->addPage(makeIdlePage());
    // syncPhase() uses the Page values as indexes into this stack. A page moved here must also
    // move in the enum and in the list of main buttons there.
    m_phasePages->addPage(makePreparingPage());
    m_phasePages->addPage(makeReadyPage());
    m_phasePages->addPage(makePlayingPage());
    m_phasePages->addPage(makeStoppedPage());
    m_phasePages->addPage(makeFinishedPage());
    m_phasePages->addPage(makeFailedPage());
    return section;
}

// The widgets of this and the following pages are mostly made without a parent; they get one when
// their layout is set on a page widget.
QLayout *SendView::makeIdlePage()
{
    auto *idle = new QVBoxLayout;
    m_prepareButton = new QPushButton(tr("Prepare Transfer"));
    // More than a label for tests or styles: syncPhase() looks up the main button of a page by its
    // object name, so renaming one means changing the list there too.
    m_prepareButton->setObjectName(QStringLiteral("prepareButton"));
    m_prepareButton->setIcon(symbolIcon(QStringLiteral("audio-x-generic-symbolic"),
                                        QStringLiteral(":/send/assets/waveform.svg"),
                                        palette().color(QPalette::ButtonText)));
    m_prepareButton->setMinimumHeight(36);
    m_prepareButton->setAutoDefault(false);
    idle->addWidget(m_prepareButton);
    connect(m_prepareButton, &QPushButton::clicked, this, &SendView::prepare);
    return idle;
}

QLayout *SendView::makePreparingPage()
{
    auto *preparing = new QHBoxLayout;
    preparing->setSpacing(10);
    auto *spinner = new QProgressBar;
    // An empty range turns the bar into a busy indicator, as there is no measure of how far the
    // conversion has come.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 8);
    preparing->addWidget(spinner);
    preparing->addWidget(new QLabel(tr("Converting samples and encoding\u2026")), 1);
    return preparing;
}

QLayout *SendView::makeReadyPage()
{
    auto *ready = new QVBoxLayout;
    auto *facts = new QFormLayout;
    m_transferTime = new QLabel;
    m_transferTime->setObjectName(QStringLiteral("transferTime"));
    facts->addRow(tr("Transfer time"), m_transferTime);
    m_partsValue = new QLabel;
    m_partsValue->setObjectName(QStringLiteral("partsValue"));
    facts->addRow(tr("Parts"), m_partsValue);
    ready->addLayout(facts);
    auto *readyRow = new QHBoxLayout;
    QPushButton *save = button(tr("Save as WAV\u2026"), nullptr);
    save->setObjectName(QStringLiteral("saveAsWAV"));
    save->setToolTip(tr("Save the transfer audio to play from another device"));
    connect(save, &QPushButton::clicked, this, &SendView::saveAsWAV);
    readyRow->addWidget(save);
    readyRow->addStretch(1);
    m_sendButton = new QPushButton(tr("Send to Volca"));
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_sendButton->setIcon(symbolIcon(QStringLiteral("media-playback-start"), QStringLiteral(":/common/assets/play.svg"),
                                     palette().color(QPalette::ButtonText)));
    // Return presses this button, which is why it isn't made with button(). It leads to
    // askToSend(), so a stray Return brings up the question and doesn't start the transfer.
    m_sendButton->setDefault(true);
    connect(m_sendButton, &QPushButton::clicked, this, &SendView::askToSend);
    readyRow->addWidget(m_sendButton);
    ready->addLayout(readyRow);
    return ready;
}

QLayout *SendView::makePlayingPage()
{
    auto *playing = new QVBoxLayout;
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("sendProgress"));
    // syncProgress() writes thousandths here, so in a 200 second transfer the bar can move every
    // 0.2 seconds, where percent would move it every 2.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    playing->addWidget(m_progress);
    auto *playingRow = new QHBoxLayout;
    m_timeLeft = new QLabel;
    m_timeLeft->setObjectName(QStringLiteral("timeLeft"));
    playingRow->addWidget(m_timeLeft);
    playingRow->addStretch(1);
    QPushButton *stop = button(tr("Stop"), nullptr);
    stop->setObjectName(QStringLiteral("stopButton"));
    connect(stop, &QPushButton::clicked, this, &SendView::stop);
    playingRow->addWidget(stop);
    playing->addLayout(playingRow);
    m_playingPart = new QLabel;
    m_playingPart->setObjectName(QStringLiteral("playingPart"));
    // The line ends in the part's label, which is not written here. As plain text, characters in
    // it that look like markup are shown as they are.
    m_playingPart->setTextFormat(Qt::PlainText);
    playing->addWidget(m_playingPart);
    playing->addWidget(calloutNote(tr("If the Volca shows an error, press Stop: you can resume from the part that "
                                      "failed once it's back to normal."),
                                   this));
    return playing;
}

QLayout *SendView::makeStoppedPage()
{
    auto *stopped = new QVBoxLayout;
    // The returned row holds symbol and text together and is what syncPhase() hides; the text
    // label alone comes back through m_stoppedAt.
    m_stoppedRow = symbolLabel(QStringLiteral("media-playback-pause"), QStringLiteral(":/send/assets/pause.svg"),
                               QColor(), &m_stoppedAt, this);
    m_stoppedAt->setObjectName(QStringLiteral("stoppedAt"));
    stopped->addWidget(m_stoppedRow);
    stopped->addWidget(calloutNote(tr("Wait until the Volca's display is back to normal (press a pad if it still "
                                      "shows an error), then resume. Parts before this one were sent."),
                                   this));
    auto *stoppedButtons = new QHBoxLayout;
    QPushButton *startOver = button(tr("Start Over"), nullptr);
    startOver->setObjectName(QStringLiteral("startOver"));
    // Starting over plays from the first part and so asks again, unlike resuming below.
    connect(startOver, &QPushButton::clicked, this, &SendView::askToSend);
    stoppedButtons->addWidget(startOver);
    stoppedButtons->addStretch(1);
    // Made without text because its caption names the part to resume from, which syncPhase() fills
    // in.
    m_resumeButton = button({}, nullptr);
    m_resumeButton->setObjectName(QStringLiteral("resumeButton"));
    m_resumeButton->setIcon(m_sendButton->icon());
    // The part is read at the moment of the click, not when the page is built. It counts from 0,
    // so a button reading "Resume from Part 3" plays part 2. No question is asked again, since
    // this carries on a transfer already confirmed.
    connect(m_resumeButton, &QPushButton::clicked, this,
            [this] { m_session->play(m_store, m_session->currentPart()); });
    stoppedButtons->addWidget(m_resumeButton);
    stopped->addLayout(stoppedButtons);
    return stopped;
}

QLayout *SendView::makeFinishedPage()
{
    auto *finished = new QVBoxLayout;
    // Filled in by symbolLabel() and not kept as a member, because this text stays the same for
    // every transfer.
    QLabel *finishedText = nullptr;
    finished->addWidget(symbolLabel(QStringLiteral("emblem-ok"), QStringLiteral(":/common/assets/checkmark.svg"),
                                    kGreen, &finishedText, this));
    finishedText->setText(tr("Transfer finished."));
    finished->addWidget(calloutNote(
        tr("Check the Volca's display: it should return to normal once the last sample is stored.\n"
           "\u2022 \u201CErr dcod\u201D: both stereo channels must reach SYNC IN (a headphone output, not one "
           "balanced line output); then check the level.\n"
           "\u2022 \u201CErr CRC\u201D: part of the signal was spoiled (a stray sound, a level that's too high or "
           "too low). Send again.\n"
           "\u2022 \u201CErr full\u201D: the Volca's memory is full. Factory samples fill almost all of it, so erase "
           "slots you don't need (turn on erasing empty slots, or clear slots in the set)."),
        this));
    auto *finishedRow = new QHBoxLayout;
    finishedRow->addStretch(1);
    QPushButton *again = button(tr("Send Again"), nullptr);
    again->setObjectName(QStringLiteral("sendAgain"));
    // Sends the parts already prepared, from the first one on, without converting anything again.
    connect(again, &QPushButton::clicked, this, &SendView::askToSend);
    finishedRow->addWidget(again);
    finished->addLayout(finishedRow);
    return finished;
}

QLayout *SendView::makeFailedPage()
{
    auto *failed = new QVBoxLayout;
    failed->addWidget(symbolLabel(QStringLiteral("dialog-warning"), QStringLiteral(":/common/assets/warning.svg"), kRed,
                                  &m_failure, this));
    m_failure->setObjectName(QStringLiteral("failureMessage"));
    auto *failedRow = new QHBoxLayout;
    QPushButton *tryAgain = button(tr("Try Again"), nullptr);
    tryAgain->setObjectName(QStringLiteral("tryAgain"));
    // Goes back to preparing instead of playing, so it doesn't rely on a stream from before the
    // failure.
    connect(tryAgain, &QPushButton::clicked, this, &SendView::prepare);
    failedRow->addWidget(tryAgain);
    failedRow->addStretch(1);
    failed->addLayout(failedRow);
    return failed;
}

FormSection *SendView::makeOptionsSection()
{
    auto *section = new FormSection(tr("Options"), this);
    auto *rows = new QFormLayout;
    rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_quality = new QComboBox(section);
    m_quality->setObjectName(QStringLiteral("qualityPicker"));
    // The bit depth travels as item data. Both directions go through it and not through the row,
    // so the entries can be reordered: the 12-bit entry is row 1 but hands 12 to the session.
    m_quality->addItem(tr("16-bit (lossless)"), 16);
    m_quality->addItem(tr("12-bit (faster)"), 12);
    m_quality->addItem(tr("8-bit (fastest)"), 8);
    rows->addRow(tr("Transfer quality"), m_quality);
    // The activated signal comes from a choice by the user, not from setCurrentIndex(), so
    // syncOptions() doesn't trigger it.
    connect(m_quality, &QComboBox::activated, this,
            [this](int index) { m_session->setQuality(m_quality->itemData(index).toInt()); });
    m_erase = new QCheckBox(tr("Also erase slots that are empty in this set"), section);
    m_erase->setObjectName(QStringLiteral("eraseEmptySlots"));
    rows->addRow(m_erase);
    // The toggled signal also fires when code changes the box. This is why syncOptions() blocks
    // signals while it sets the boxes.
    connect(m_erase, &QCheckBox::toggled, this, [this](bool on) { m_session->setEraseEmptySlots(on); });
    m_exclusive = new QCheckBox(tr("Keep other sounds out while sending"), section);
    m_exclusive->setObjectName(QStringLiteral("exclusiveOutput"));
    m_exclusive->setToolTip(tr("Takes the output for this app alone during the transfer, so notifications and other "
                               "apps can't play into it"));
    rows->addRow(m_exclusive);
    connect(m_exclusive, &QCheckBox::toggled, this, [this](bool on) { m_session->setExclusiveOutput(on); });
    section->body()->addLayout(rows);
    section->setFooter(tr("Lower quality transfers faster but stores a lower-resolution copy. Erasing frees memory "
                          "on the Volca and is sent before the samples; each erased slot adds about 2 seconds. "
                          "Protected slots are never touched."));
    return section;
}

FormSection *SendView::makeConnectionSection()
{
    auto *section = new FormSection(tr("Connection"), this);
    // Kept as a member so that syncOutputs() can hide the channel row together with its caption.
    m_connection = new QFormLayout;
    m_connection->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // A device's name can be of any length.
    m_outputs = new ElidedComboBox(section);
    m_outputs->setObjectName(QStringLiteral("outputPicker"));
    m_connection->addRow(tr("Audio output"), m_outputs);
    // The device id is stored in the item as a 64-bit number and narrowed back to the session's 32
    // bits; the row says nothing about the id.
    connect(m_outputs, &QComboBox::activated, this,
            [this](int index) { m_session->setOutputID(quint32(m_outputs->itemData(index).toULongLong())); });
    m_pairs = new QComboBox(section);
    m_pairs->setObjectName(QStringLiteral("pairPicker"));
    m_connection->addRow(tr("Output channels"), m_pairs);
    // Here the row itself is the pair number, so syncOutputs() must list the pairs from 0 upwards
    // without gaps.
    connect(m_pairs, &QComboBox::activated, this, [this](int index) { m_session->setOutputPair(index); });

    auto *toneRow = new QHBoxLayout;
    m_toneButton = button({}, section);
    m_toneButton->setObjectName(QStringLiteral("testTone"));
    m_toneButton->setToolTip(tr("A short, quiet beep on the selected outputs, to check which jack it comes from"));
    connect(m_toneButton, &QPushButton::clicked, this, [this] { m_session->playTestTone(); });
    toneRow->addWidget(m_toneButton);
    toneRow->addStretch(1);
    QPushButton *refresh = button(tr("Refresh Devices"), section);
    refresh->setObjectName(QStringLiteral("refreshDevices"));
    connect(refresh, &QPushButton::clicked, this, [this] { m_session->refreshOutputs(); });
    toneRow->addWidget(refresh);
    m_connection->addRow(toneRow);
    section->body()->addLayout(m_connection);
    section->setFooter(
        tr("The transfer puts different data on the left and right channels, and the Volca needs both: connect a "
           "stereo output to SYNC IN with a 3.5 mm stereo (TRS) cable. On an audio interface, use a headphone output "
           "and pick the output pair that feeds it. A single balanced line output (like a Scarlett's 1/4\" outputs) "
           "carries only one channel and makes the Volca show \u201CErr dcod\u201D. Set the level fairly high but "
           "not distorting, and mute notifications. The Volca switches to receive mode by itself."));
    return section;
}

QWidget *SendView::makeBottomBar()
{
    auto *bar = new QWidget(this);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(20, 10, 20, 12);
    m_lastSent = new QLabel(bar);
    m_lastSent->setObjectName(QStringLiteral("lastSent"));
    // Set as a role and not as a colour, so the dimmed text follows a change of palette.
    m_lastSent->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(m_lastSent);
    layout->addStretch(1);
    m_doneButton = button(tr("Done"), bar);
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    // Goes to the reject() of this class, which refuses while a transfer plays and otherwise
    // reaches done() and leave().
    connect(m_doneButton, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(m_doneButton);
    return bar;
}

bool SendView::isPlaying() const
{
    return m_session->phase().kind == Phase::playing;
}

// Does nothing outside playback; otherwise a ready or finished transfer would be turned into a
// stopped one.
void SendView::stopSending()
{
    if (isPlaying())
        stop();
}

void SendView::stop()
{
    m_session->stopPlayback();
    // With parts at hand the transfer counts as stopped and can be resumed from the current one.
    // Without any there is nothing to resume, so the view returns to the start.
    m_session->setPhase(Phase{m_session->parts().empty() ? Phase::idle : Phase::stopped});
}

void SendView::prepare()
{
    // Preparing runs as a coroutine and this method returns before it is done. The callback is
    // empty because the outcome arrives through the session's phase signal, which switches the
    // page.
    QCoro::connect(m_session->prepare(m_store), this, [] {});
}

// Shared by sending, starting over and sending again: all three play from part 0 once the user
// agrees. Nothing is played from this method itself.
void SendView::askToSend()
{
    // One question at a time: a second request while the box is open is dropped.
    if (m_confirmation)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, confirmTitle(m_session->preparedSlots()),
                                confirmTitle(m_session->preparedSlots()), QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("sendConfirmation"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(confirmMessage(m_session->preparedSlots(), m_session->preparedErases()));
    QPushButton *send = box->addButton(tr("Send to Volca"), QMessageBox::AcceptRole);
    box->setDefaultButton(send);
    // The box is opened without waiting for an answer, so nobody is left here to delete it; it
    // goes when it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Tied to this one button, so Cancel, Escape and the reject() in syncPhase() all close the box
    // without playing.
    connect(send, &QPushButton::clicked, this, [this] { m_session->play(m_store, 0); });
    m_confirmation = box;
    box->open();
}

void SendView::saveAsWAV()
{
    const std::optional<QString> &stream = m_session->streamURL();
    // Nothing can be saved without a prepared stream, and a second file dialog isn't opened over
    // the first.
    if (!stream || m_exporter)
        return;
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    // A set called "Drums" suggests "Drums transfer.wav". If the set is no longer in the store,
    // the name starts with "Volca" instead.
    const QString name = (set ? set->name : QStringLiteral("Volca")) + QStringLiteral(" transfer.wav");
    auto *dialog = new QFileDialog(this, tr("Save as WAV"));
    dialog->setObjectName(QStringLiteral("wavExporter"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(WAVFileDocument::nameFilters());
    // A name typed without an ending gets this one: "beats" is saved as "beats.wav".
    dialog->setDefaultSuffix(QStringLiteral("wav"));
    dialog->selectFile(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Made now and copied into the closure, because `stream` is a reference into the session and
    // may have changed by the time a file is chosen.
    const WAVFileDocument document{*stream};
    connect(dialog, &QFileDialog::fileSelected, this, [this, document](const QString &destination) {
        // A save that fails is said, never passed over as if it had worked.
        if (auto written = document.write(destination); !written)
            QMessageBox::warning(this, tr("Save as WAV"),
                                 tr("Couldn't save the transfer: %1").arg(written.error()));
    });
    m_exporter = dialog;
    dialog->open();
}

void SendView::showEvent(QShowEvent *event)
{
    // Show events can come more than once, so the steps below each have their own guard. After
    // leave() the stream is gone and the session must not be configured again.
    QDialog::showEvent(event);
    if (!m_left)
        m_session->configure(m_store, m_preselected);
    // Comes after configure(), since the choosable slots and the state of the prepare button may
    // depend on it. Placed once, so showing the window again doesn't take the focus from where the
    // user left it.
    if (!m_focusPlaced) {
        m_focusPlaced = true;
        placeOpeningFocus();
    }
}

void SendView::placeOpeningFocus()
{
    // The window opens on its list of slots, where the wheel scrolls and
    // changes nothing: a picker focused at the start would take the first
    // notch of a user scrolling the sheet.
    QWidget *first = m_slots->firstChoosable();
    // A disabled button can't take the focus, and this one is disabled when no slot is selected
    // and erasing is off.
    if (!first && m_prepareButton->isEnabled())
        first = m_prepareButton;
    // The last resort, which exists for every dialog, so `first` is not null below.
    if (!first)
        first = m_doneButton;
    first->setFocus(Qt::OtherFocusReason);
}

void SendView::reject()
{
    // A send under way keeps the window: "Stop" ends it first.
    if (isPlaying())
        return;
    // The base class calls done(), which is overridden here and runs leave() before the dialog
    // goes away.
    QDialog::reject();
}

// Handles the window's own close button by the same rule as reject(): an ignored event leaves the
// window open while the transfer plays.
void SendView::closeEvent(QCloseEvent *event)
{
    if (isPlaying()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void SendView::done(int result)
{
    // Comes before the base class hides the dialog and emits finished(), so whoever listens finds
    // playback ended and the stream discarded.
    leave();
    QDialog::done(result);
}

void SendView::leave()
{
    if (m_left)
        return;
    // Set before the calls below, so that anything they trigger that leads back here returns at
    // once. It also keeps showEvent() from configuring the session again.
    m_left = true;
    // Playback ends before the stream it plays is discarded; the other way round the audio would
    // lose its source while running.
    m_session->stopPlayback();
    m_session->discardStream();
}

// Writes the text and state of all pages on each call, not just those of the visible one, and then
// picks the page. It can therefore run for any of its signals, in any order.
void SendView::syncPhase()
{
    // Has to come first: disabling a focused button or switching the page, as done below, makes Qt
    // move the focus elsewhere.
    m_phaseFocus->leaving();
    const Phase &phase = m_session->phase();
    const std::vector<TransferSession::Part> &parts = m_session->parts();
    const int current = m_session->currentPart();
    // The current part may be negative or past the end, for instance when there are no parts. The
    // sign is checked before the cast, which would turn -1 into a huge index.
    const bool partReached = current >= 0 && std::size_t(current) < parts.size();
    // The tail shared by two labels: with the second of three parts current, it is " of 3: " and
    // the part's label, and the playing page reads "Part 2 of 3: " followed by that label.
    const QString partLine = partReached ? QStringLiteral(" of ") + QString::number(parts.size()) +
                                               QStringLiteral(": ") + parts[std::size_t(current)].label
                                         : QString();
    int index = idlePage;
    switch (phase.kind) {
    case Phase::idle:
        index = idlePage;
        break;
    case Phase::preparing:
        index = preparingPage;
        break;
    case Phase::ready:
        index = readyPage;
        break;
    case Phase::playing:
        index = playingPage;
        break;
    case Phase::stopped:
        index = stoppedPage;
        break;
    case Phase::finished:
        index = finishedPage;
        break;
    case Phase::failed:
        index = failedPage;
        break;
    }
    // Erasing alone is enough to prepare a transfer, even with no slot selected.
    m_prepareButton->setEnabled(!m_session->selectedSlots().empty() || m_session->eraseEmptySlots());
    m_transferTime->setText(library::Format::clock(m_session->streamSeconds()));
    m_partsValue->setText(partsText(parts.size()));
    m_sendButton->setEnabled(m_session->outputID().has_value());
    m_playingPart->setText(QStringLiteral("Part ") + QString::number(current + 1) + partLine);
    // Without a valid part the text above would read "Part 0" for a current part of -1, so the
    // line is hidden.
    m_playingPart->setVisible(partReached);
    m_stoppedAt->setText(QStringLiteral("Stopped at part ") + QString::number(current + 1) + partLine);
    m_stoppedRow->setVisible(partReached);
    m_resumeButton->setText(QStringLiteral("Resume from Part ") + QString::number(current + 1));
    m_failure->setText(phase.message);

    m_phasePages->setCurrentIndex(index);
    // Matches reject() and closeEvent(), which refuse to close during playback, so the button
    // doesn't look usable when it isn't.
    m_doneButton->setEnabled(!isPlaying());
    // The preparing page has no button: "Done" holds the focus until the
    // ready page's "Send to Volca" takes it.
    static const char *const mainButtons[] = {"prepareButton", "", "sendButton", "stopButton",
                                              "resumeButton",  "sendAgain", "tryAgain"};
    // Indexed by Page like the stack itself: playingPage is 3 and gives "stopButton".
    const char *const mainButton = mainButtons[index];
    // The search is limited to the page just shown, and the done button is passed along as the
    // other place for the focus.
    m_phaseFocus->entered(*mainButton ? m_phasePages->widget(index)->findChild<QPushButton *>(QLatin1String(mainButton))
                                      : nullptr,
                          m_doneButton);
    // Whatever was being confirmed no longer stands once the transfer moved on.
    if (m_confirmation && phase.kind != Phase::ready && phase.kind != Phase::stopped && phase.kind != Phase::finished)
        m_confirmation->reject();
    // The time left also depends on the stream's length, and a change of that arrives here and not
    // through progressChanged.
    syncProgress();
}

void SendView::syncProgress()
{
    const double progress = std::clamp(m_session->progress(), 0.0, 1.0);
    // The fraction is cut to whole thousandths: 0.4567 becomes 456. The clamp above keeps the
    // value inside the bar's range.
    m_progress->setValue(int(progress * 1000.0));
    m_timeLeft->setText(QStringLiteral("Sending\u2026 ") +
                        library::Format::clock(secondsLeft(m_session->progress(), m_session->streamSeconds())) +
                        QStringLiteral(" left"));
}

void SendView::syncOptions()
{
    const bool playing = isPlaying();
    {
        // Without the blockers, setting a box here would fire toggled and send the value straight
        // back into the session.
        const QSignalBlocker blockQuality(m_quality);
        const QSignalBlocker blockErase(m_erase);
        const QSignalBlocker blockExclusive(m_exclusive);
        // Looks for the bit depth in the item data; a value not on the list gives -1, which leaves
        // the picker without a choice.
        m_quality->setCurrentIndex(m_quality->findData(m_session->quality()));
        m_erase->setChecked(m_session->eraseEmptySlots());
        m_exclusive->setChecked(m_session->exclusiveOutput());
    }
    m_quality->setEnabled(!playing);
    m_erase->setEnabled(!playing);
    m_exclusive->setEnabled(!playing);
}

void SendView::syncOutputs()
{
    const bool playing = isPlaying();
    const std::optional<quint32> &id = m_session->outputID();
    // Stays 0 when no output is chosen or the chosen one is no longer listed, which then hides the
    // channel row.
    qint64 channels = 0;
    {
        // The list is emptied and filled anew on every call, and the current row changes on the
        // way; the blocker keeps those passing states from being reported.
        const QSignalBlocker block(m_outputs);
        m_outputs->clear();
        for (const audio::AudioInputDevice &device : m_session->outputs()) {
            m_outputs->addItem(device.name, qulonglong(device.id));
            if (id && device.id == *id)
                channels = device.channelCount;
        }
        // The row is found by id, as devices may have come, gone or moved. Row -1 shows that
        // nothing is chosen.
        m_outputs->setCurrentIndex(id ? m_outputs->findData(qulonglong(*id)) : -1);
    }
    {
        const QSignalBlocker block(m_pairs);
        // Whole pairs: 5 channels give 2. The limit is applied while the number is still 64 bits
        // wide, so a device claiming 200 channels gives 64 entries and the cast to int can't
        // overflow.
        const int pairs = int(std::min<qint64>(channels / 2, 64));
        // The names depend on nothing but the pair number, so a list of the right length already
        // has the right entries.
        if (m_pairs->count() != pairs) {
            m_pairs->clear();
            for (int pair = 0; pair < pairs; ++pair)
                m_pairs->addItem(pairName(pair));
        }
        m_pairs->setCurrentIndex(m_session->outputPair());
    }
    // Below 4 channels there is at most one pair and so nothing to choose. The caption is hidden
    // along with the picker.
    m_connection->setRowVisible(m_pairs, channels >= 4);
    m_outputs->setEnabled(!playing);
    m_pairs->setEnabled(!playing);
}

void SendView::syncTone()
{
    m_toneButton->setText(m_session->isPlayingTone() ? tr("Playing\u2026") : tr("Play Test Tone"));
    // A beep during a transfer would mix into the signal the Volca is reading, and a second one
    // can't be started over the first.
    m_toneButton->setEnabled(!isPlaying() && !m_session->isPlayingTone());
}

void SendView::syncLastSent()
{
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    // Both checks are needed before the date is read: the set may be gone from the store, or may
    // not have been sent yet. Either way the label is emptied and hidden.
    const bool shown = set && set->lastSent;
    m_lastSent->setText(shown ? QStringLiteral("Last sent ") + lastSentText(*set->lastSent) : QString());
    m_lastSent->setVisible(shown);
}

} // namespace tarnwick::gui::send
