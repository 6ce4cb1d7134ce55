/*
 * Shows one sample set as a slot grid beside a sample browser, and turns clicks, drops, keys and
 * toolbar buttons into edits of that set in the library store. Slot edits run through editSlots(),
 * which compares the set before and after and records a difference on the undo stack. The store's
 * change signals lead back to refreshAll() or its parts, which rebuild the cells from the store,
 * the player and m_selected. The view can be reused: park() makes those signals pass without
 * effect, and showSet() must follow to name a set and catch up.
 */
#include "gui/seteditor/setview.h"

#include "audio/previewplayer.h"
#include "gui/common/dragpayload.h"
#include "gui/common/enabledcolor.h"
#include "gui/common/icons.h"
#include "gui/common/screenheader.h"
#include "gui/common/dismiss.h"
#include "gui/common/displaytext.h"
#include "gui/common/elidedlabel.h"
#include "gui/common/focusring.h"
#include "gui/seteditor/memorygauge.h"
#include "gui/seteditor/samplebrowser.h"
#include "gui/seteditor/slotclipboard.h"
#include "gui/seteditor/slotedit.h"
#include "gui/seteditor/slotgrid.h"
#include "gui/seteditor/slotkeymonitor.h"
#include "gui/seteditor/tilepalette.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::gui::seteditor {

namespace {

// Cells are made, filled and range-checked against this one count, so a valid slot runs from 0 to
// kSlotCount - 1.
constexpr int kSlotCount = library::VolcaSpec::slotCount;

// Gives the platform's own spelling of the shortcut, so the help caption matches the keys the user
// has.
QString keyText(QKeySequence::StandardKey key)
{
    return QKeySequence(key).toString(QKeySequence::NativeText);
}

} // namespace

// Builds the "not found" page whatever the set's state, but the editor just when the set exists;
// showSet() makes it later if a set turns up. That is why m_editor, m_browser and m_grid may be
// null and are tested elsewhere. Undo stack and callback may be empty too: edits then go
// unrecorded, and a duplicate is not opened.
SetView::SetView(library::LibraryStore &store, audio::PreviewPlayer &player, QUndoStack *undoStack,
                 const QUuid &setID, std::function<void(const QUuid &)> onOpenSet, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_player(player)
    , m_undoStack(undoStack)
    , m_setID(setID)
    , m_onOpenSet(std::move(onOpenSet))
{
    setObjectName(QStringLiteral("SetView"));
    m_keyMonitor = new SlotKeyMonitor(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);
    m_missing = makeMissing();
    m_pages->addWidget(m_missing);
    if (!isSetMissing()) {
        m_editor = makeEditor();
        m_pages->addWidget(m_editor);
        m_pages->setCurrentWidget(m_editor);
    }

    using library::LibraryStore;
    connect(&m_store, &LibraryStore::setsChanged, this, [this](const library::SetChange &change) {
        // Another set's edit shows nothing here.
        if (change.reaches(m_setID) && !m_parked)
            refreshAll();
    });
    // This signal is not narrowed to one set: a renamed or removed sample can alter what any slot
    // shows.
    connect(&m_store, &LibraryStore::samplesChanged, this, [this] {
        if (!m_parked)
            refreshAll();
    });
    connect(&m_store, &LibraryStore::protectedSlotsChanged, this, [this] {
        if (m_parked)
            return;
        // Protection changes how cells look and how many slots can be cleared, but not which
        // sample a slot holds, so the cached samples stay as they are.
        refreshCells();
        refreshButtons();
    });
    connect(&m_player, &audio::PreviewPlayer::playingIDChanged, this, [this] {
        if (!m_parked)
            refreshCells();
    });
    refreshAll();
}

// True while either slow part is at work: the browser's name order or the grid's tile drawing.
// makeEditor() ties a signal from each to loadingChanged, so listeners know when to ask again.
// Without an editor there is nothing to wait for.
bool SetView::isLoading() const
{
    return (m_browser && m_browser->model()->isRanking()) || (m_grid && m_grid->drawBudget().isWaiting());
}

// Points the view at a set as if newly opened, reusing the widgets already built. Selections are
// dropped before refreshAll(), or the new set's cells would be painted with the old set's selected
// slots.
void SetView::showSet(const QUuid &setID)
{
    m_parked = false;
    m_setID = setID;
    // An open question names the former set, while its button clears whatever m_setID holds when
    // clicked. Left open, it would empty the wrong set.
    dismissQuestions(m_confirmClearAll);
    m_selected.clear();
    m_anchor.reset();
    // Emptied before startOver(), so that an empty selection reported back by the browser stops at
    // the equality test in setBrowserSelection().
    m_browserSelection.clear();
    if (!m_editor && !isSetMissing()) {
        m_editor = makeEditor();
        m_pages->addWidget(m_editor);
    }
    if (m_editor) {
        m_pages->setCurrentWidget(m_editor);
        m_gauge->setSetID(m_setID);
        m_browser->startOver();
        m_scroll->verticalScrollBar()->setValue(0);
    }
    refreshAll();
    // A view that is already visible gets no new showEvent(), so the key monitor is started here
    // as well.
    if (isVisible())
        installKeyMonitor();
}

// Stops work for a view kept for later. Signals arriving while parked are dropped rather than
// queued; the refreshAll() in showSet() makes up for them.
void SetView::park()
{
    m_parked = true;
    dismissQuestions(m_confirmClearAll);
    m_keyMonitor->stop();
    if (m_browser)
        m_browser->park();
}

SetView::~SetView()
{
    // The monitor is a child object and is deleted after this class's own members are gone. Its
    // callbacks read m_selected and m_setID, so it has to stop while those still exist.
    m_keyMonitor->stop();
}

QString SetView::title() const
{
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    return set ? set->name : QString();
}

// Asks the store each time instead of keeping a flag, so the answer follows a deletion at once,
// even before any refresh has run.
bool SetView::isSetMissing() const
{
    return !m_store.set(m_setID).has_value();
}

QWidget *SetView::makeMissing()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("setNotFound"));
    auto *column = new QVBoxLayout(page);
    column->addStretch(1);
    auto *icon = new QLabel(page);
    icon->setPixmap(tintedPixmap(QIcon(QStringLiteral(":/sidebar/assets/set.svg")), QSize(44, 44),
                                 tile::secondary(palette()), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Set Not Found"), page);
    title->setObjectName(QStringLiteral("missingTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    column->addWidget(title);
    column->addStretch(1);
    return page;
}

QWidget *SetView::makeHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("setHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 10, 10, 10);
    row->setSpacing(4);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    // Both give way to the buttons in a narrow window.
    m_title = new ElidedLabel(Qt::ElideMiddle, header);
    m_title->setObjectName(QStringLiteral("title"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_subtitle = new ElidedLabel(Qt::ElideRight, header);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    setEnabledColor(m_subtitle, QPalette::WindowText, tile::secondary(palette()));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    // The stretch of 1 gives the titles all spare width, which keeps the buttons at the right
    // edge.
    row->addLayout(titles, 1);

    m_backup = toolButton(QStringLiteral("Back Up from Volca"), QString(),
                          QStringLiteral(":/seteditor/assets/backup.svg"),
                          QStringLiteral("Record samples off the Volca into your library, one slot at a time"),
                          header, true);
    m_backup->setObjectName(QStringLiteral("backUpFromVolca"));
    connect(m_backup, &QToolButton::clicked, this, &SetView::backUp);
    row->addWidget(m_backup);

    m_send = toolButton(QStringLiteral("Send to Volca"), QString(), QStringLiteral(":/seteditor/assets/send.svg"),
                        QStringLiteral("Play this set into the Volca's SYNC IN"), header, true);
    m_send->setObjectName(QStringLiteral("sendToVolca"));
    connect(m_send, &QToolButton::clicked, this, &SetView::send);
    row->addWidget(m_send);

    auto *separator = new QFrame(header);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    row->addSpacing(4);
    row->addWidget(separator);
    row->addSpacing(4);

    m_duplicate = toolButton(QStringLiteral("Duplicate Set"), QString(),
                             QStringLiteral(":/seteditor/assets/duplicate.svg"),
                             QStringLiteral("Copy this set so you can swap individual samples"), header);
    m_duplicate->setObjectName(QStringLiteral("duplicateSet"));
    connect(m_duplicate, &QToolButton::clicked, this, &SetView::duplicate);
    row->addWidget(m_duplicate);

    m_export = toolButton(QStringLiteral("Export Set"), QString(), QStringLiteral(":/seteditor/assets/export.svg"),
                          QStringLiteral("Export this set as a folder of WAV files plus a data file"), header);
    m_export->setObjectName(QStringLiteral("exportSet"));
    connect(m_export, &QToolButton::clicked, this, &SetView::exportSet);
    row->addWidget(m_export);

    m_fill = toolButton(QStringLiteral("Fill Empty Slots"), QString(), QStringLiteral(":/seteditor/assets/fill.svg"),
                        QStringLiteral("Put the samples selected on the left into empty slots, in order"), header);
    m_fill->setObjectName(QStringLiteral("fillEmptySlots"));
    connect(m_fill, &QToolButton::clicked, this, &SetView::fillEmptySlots);
    row->addWidget(m_fill);

    m_clearAll = toolButton(QStringLiteral("Clear All Slots"), QString(),
                            QStringLiteral(":/seteditor/assets/clearall.svg"),
                            QStringLiteral("Empty every unprotected slot in this set (library samples are kept)"),
                            header);
    m_clearAll->setObjectName(QStringLiteral("clearAllSlots"));
    connect(m_clearAll, &QToolButton::clicked, this, &SetView::requestClearAll);
    row->addWidget(m_clearAll);
    return header;
}

// Must run once per view: it appends to m_cells, which nothing empties, so a second run would
// leave old cells at the front. Both callers test that m_editor is null or run in the constructor.
// Header, browser, gauge and grid all exist when it returns, which the refresh methods count on.
QWidget *SetView::makeEditor()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("setEditor"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    auto *rule = new QFrame(page);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    column->addWidget(rule);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addLayout(body, 1);

    m_browser = new SampleBrowser(m_store, m_player, page);
    connect(m_browser, &SampleBrowser::selectionEdited, this, &SetView::setBrowserSelection);
    connect(m_browser->model(), &SampleBrowserModel::rankingChanged, this, &SetView::loadingChanged);
    body->addWidget(m_browser);
    auto *divider = new QFrame(page);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    body->addWidget(divider);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(16, 16, 16, 0);
    right->setSpacing(16);
    body->addLayout(right, 1);

    m_gauge = new MemoryGauge(m_store, m_setID, page);
    right->addWidget(m_gauge);

    m_scroll = new QScrollArea(page);
    m_scroll->setObjectName(QStringLiteral("slotScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent scroll bar keeps the grid's width steady when its height changes.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll area takes no keyboard focus, leaving it to the grid, where the edit commands,
    // Escape and Delete are wired.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 4, 16);
    m_grid = new SlotGrid(holder);
    m_grid->setAccessibleName(QStringLiteral("Slots"));
    // Cells are appended in slot order, so the index in m_cells is the slot number; cell() and
    // refreshCells() rely on this.
    for (int slot = 0; slot < kSlotCount; ++slot)
        m_cells.push_back(new SlotCell(m_store, m_player, slot, cellActions(slot), m_grid));
    m_grid->setCells(m_cells);
    connect(&m_grid->drawBudget(), &TileBudget::settled, this, &SetView::loadingChanged);
    m_grid->onEdit = [this](EditCommand command) { return gridEdit(command); };
    m_grid->editable = [this](EditCommand command) { return gridCanEdit(command); };
    m_grid->onEscape = [this] { setSelectedSlots({}); };
    m_grid->onDeleteKey = [this] {
        if (!m_selected.empty())
            clear(m_selected, QStringLiteral("Clear Slots"));
    };
    holderLayout->addWidget(m_grid);
    holderLayout->addStretch(1);
    m_scroll->setWidget(holder);
    right->addWidget(m_scroll, 1);
    new FocusRing(m_scroll->viewport(), m_grid);

    m_caption = new QLabel(page);
    m_caption->setObjectName(QStringLiteral("helpCaption"));
    m_caption->setWordWrap(true);
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setText(QStringLiteral("Drag a slot to move it (hold Ctrl to copy). Ctrl+click or Shift+click to "
                                      "select several; ")
                       + keyText(QKeySequence::Copy) + QStringLiteral(" / ") + keyText(QKeySequence::Paste)
                       + QStringLiteral(" copies them, and one sample pasted onto several slots fills them all."));
    QFont captionFont = m_caption->font();
    captionFont.setPointSizeF(captionFont.pointSizeF() * 0.9);
    m_caption->setFont(captionFont);
    setEnabledColor(m_caption, QPalette::WindowText, tile::secondary(palette()));
    m_caption->setContentsMargins(0, 0, 0, 8);
    right->addWidget(m_caption);
    return page;
}

// Binds one cell's gestures to its slot number. The set and the selection are read when an action
// runs, not here, so the same cells go on working after showSet() changes the set. Copy, cut,
// paste and clear widen to the selection through targetSlots(); backup and send stay with the one
// slot even when several are selected.
SlotCell::Actions SetView::cellActions(int slot)
{
    SlotCell::Actions actions;
    actions.tap = [this, slot](Qt::KeyboardModifiers modifiers) { tap(slot, modifiers); };
    actions.drop = [this, slot](const QStringList &strings, Qt::KeyboardModifiers modifiers) {
        return drop(strings, slot, modifiers);
    };
    actions.copy = [this, slot] { copy(targetSlots(slot)); };
    actions.cut = [this, slot] { cut(targetSlots(slot)); };
    actions.paste = [this, slot] { paste(targetSlots(slot)); };
    actions.clear = [this, slot] { clear(targetSlots(slot), QStringLiteral("Clear Slots")); };
    actions.backup = [this, slot] {
        m_store.setBackupRequest(library::BackupRequest{.slot = slot, .setID = m_setID});
    };
    actions.send = [this, slot] {
        m_store.setSendRequest(library::SendRequest{.setID = m_setID, .slots = std::set<int>{slot}});
    };
    actions.canPaste = [] { return canPaste(); };
    return actions;
}

// --- Refreshing ----------------------------------------------------------------

void SetView::refreshAll()
{
    const bool missing = isSetMissing();
    if (missing) {
        // The main window moves away from a deleted set; until then nothing acts.
        m_pages->setCurrentWidget(m_missing);
        m_keyMonitor->stop();
        return;
    }
    if (!m_editor)
        return;
    refreshSamples();
    refreshCells();
    refreshHeader();
    refreshButtons();
}

// Caches each slot's sample, so that a change of selection or playback can repaint the cells
// without searching the library again.
void SetView::refreshSamples()
{
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    const auto &samples = m_store.samples();
    // Each slot's sample through the store's index: the cost stays that of
    // the set's 100 slots at any library size.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Cleared before the tests, so a slot ends up empty when it holds no ID, lies past the end
        // of the set's list, or names a sample the library no longer has.
        m_slotSamples[size_t(slot)].reset();
        if (!set || size_t(slot) >= set->slots.size() || !set->slots[size_t(slot)])
            continue;
        if (const std::optional<std::size_t> at = m_store.samplePosition(*set->slots[size_t(slot)]))
            m_slotSamples[size_t(slot)] = samples[*at];
    }
}

// Gives every cell a complete new state, built from the cached samples, the store's protected
// slots, the player and m_selected. After a change to the set, refreshSamples() has to run first
// or the cells show the former samples.
void SetView::refreshCells()
{
    if (!m_editor)
        return;
    const auto &protectedSlots = m_store.protectedSlots();
    const std::optional<QUuid> playing = m_player.playingID();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        SlotCell::State state;
        state.sample = m_slotSamples[size_t(slot)];
        // With nothing playing, the empty optional equals no ID. A sample assigned to slots 3 and
        // 8 shows as playing in both.
        state.isPlaying = state.sample && playing == state.sample->id;
        state.isProtected = protectedSlots.contains(slot);
        state.isSelected = m_selected.contains(slot);
        m_cells[size_t(slot)]->setState(std::move(state));
    }
}

// Composes the line under the title, such as "Sample set · 12 of 100 slots", with the last sending
// time added once there is one. A missing set gives an empty text.
QString SetView::subtitle() const
{
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    if (!set)
        return {};
    QString text = QStringLiteral("Sample set · ") + QString::number(set->assignedCount()) + QStringLiteral(" of ")
        + QString::number(kSlotCount) + QStringLiteral(" slots");
    if (set->lastSent)
        text += QStringLiteral(" · last sent ") + abbreviatedDateTimeText(*set->lastSent);
    return text;
}

void SetView::refreshHeader()
{
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    if (!set)
        return;
    m_title->setFullText(set->name);
    m_subtitle->setFullText(subtitle());
}

// Recomputes the buttons whose use depends on the set, on slot protection or on the browser's
// selection. The slot selection plays no part, which is why setSelectedSlots() refreshes the cells
// alone.
void SetView::refreshButtons()
{
    if (!m_editor)
        return;
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    m_send->setEnabled(!m_store.sendableSlots(m_setID).empty());
    m_export->setEnabled(set && set->assignedCount() > 0);
    m_fill->setEnabled(!m_browserSelection.isEmpty());
    m_clearAll->setEnabled(m_store.clearableSlotCount(m_setID) > 0);
}

SlotCell *SetView::cell(int slot) const
{
    // The sign is tested first because -1 turned into size_t would be a huge number. Before the
    // editor is built m_cells is empty and the result is null.
    return slot >= 0 && size_t(slot) < m_cells.size() ? m_cells[size_t(slot)] : nullptr;
}

void SetView::focusGrid()
{
    if (m_grid)
        m_grid->setFocus(Qt::MouseFocusReason);
}

// --- Selection and drops -------------------------------------------------------

void SetView::setSelectedSlots(Slots slots)
{
    if (m_selected == slots)
        return;
    m_selected = std::move(slots);
    refreshCells();
}

// A command on a selected cell acts on the whole selection, and on an unselected cell just on that
// cell. With 2, 3 and 4 selected, slot 3 gives all three and slot 7 gives {7}.
SetView::Slots SetView::targetSlots(int slot) const
{
    return m_selected.contains(slot) ? m_selected : Slots{slot};
}

// Works on a copy and hands it over at the end, so the cells are refreshed once per click. Ctrl
// toggles the slot, Shift selects a range, and a plain click, or Shift with no anchor yet, selects
// the slot alone.
void SetView::tap(int slot, Qt::KeyboardModifiers modifiers)
{
    focusGrid();
    Slots selected = m_selected;
    if (modifiers & Qt::ControlModifier) {
        if (!selected.erase(slot))
            selected.insert(slot);
        m_anchor = slot;
    } else if ((modifiers & Qt::ShiftModifier) && m_anchor) {
        // The range replaces the selection and leaves the anchor where it was, so further
        // Shift+clicks pivot on the same slot. With the anchor at 5, Shift+click on 2 gives 2 to
        // 5, and then on 8 gives 5 to 8.
        selected.clear();
        for (int s = std::min(*m_anchor, slot); s <= std::max(*m_anchor, slot); ++s)
            selected.insert(s);
    } else {
        selected = {slot};
        m_anchor = slot;
    }
    setSelectedSlots(std::move(selected));
}

// Takes a dragged slot or a dragged library sample, told apart by the text of the payload. False
// means nothing was done: a protected target, an unreadable payload, an empty source slot or an
// unknown sample. On success the target becomes both selection and anchor, so a following
// Shift+click extends from it.
bool SetView::drop(const QStringList &strings, int slot, Qt::KeyboardModifiers modifiers)
{
    if (strings.isEmpty() || m_store.protectedSlots().contains(slot))
        return false;
    // One slot takes one sample, so any further strings in the payload are ignored.
    const QString &first = strings.first();
    if (const std::optional<qint64> source = DragPayload::parseSlot(first)) {
        // Checked while still 64 bits wide: narrowing to int first could turn an out-of-range
        // number into a valid slot. Dropping a slot on itself is refused too.
        if (*source == slot || *source < 0 || *source >= kSlotCount)
            return false;
        const int from = int(*source);
        if (!m_store.sample(from, m_setID))
            return false;
        const bool copying = modifiers & (Qt::ControlModifier | Qt::AltModifier);
        editSlots(copying ? QStringLiteral("Copy Slot") : QStringLiteral("Move Slot"),
                  [&] { m_store.moveSlot(from, slot, m_setID, copying); });
    } else {
        const std::optional<QUuid> id = DragPayload::parseUuid(first);
        if (!id || !m_store.sample(*id))
            return false;
        editSlots(QStringLiteral("Assign Sample"), [&] { m_store.assign(*id, slot, m_setID, false); });
    }
    m_anchor = slot;
    setSelectedSlots({slot});
    focusGrid();
    return true;
}

// --- Clipboard and clearing ----------------------------------------------------

QString SetView::clipboardText(const Slots &slots) const
{
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    QStringList lines;
    for (const int slot : slots) {
        QString name;
        if (set && slot >= 0 && size_t(slot) < set->slots.size() && set->slots[size_t(slot)])
            if (const auto sample = m_store.sample(*set->slots[size_t(slot)]))
                name = sample->name;
        lines.append(library::VolcaSpec::slotLabel(slot) + QLatin1Char('\t') + name);
    }
    return lines.join(QLatin1Char('\n'));
}

void SetView::copy(const Slots &slots)
{
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    if (!set || slots.empty())
        return;
    // Positions are stored relative to the first slot, so the pattern can be pasted elsewhere.
    // Starting from slot 4, slots 4, 6 and 9 get offsets 0, 2 and 5.
    const int base = *slots.begin();
    std::vector<library::SlotClip> clips;
    for (const int slot : slots) {
        std::optional<QUuid> id;
        if (slot >= 0 && size_t(slot) < set->slots.size())
            id = set->slots[size_t(slot)];
        // An empty slot is recorded as a clip without an ID rather than skipped, so the clipboard
        // knows about the gap.
        clips.push_back(library::SlotClip{.offset = slot - base, .sampleID = id});
    }
    SlotClipboard::put(std::move(clips), clipboardText(slots));
}

// The copy has to come first, since it reads the samples from the set that clear() then empties.
// Undo brings back the slots and leaves the clipboard alone.
void SetView::cut(const Slots &slots)
{
    copy(slots);
    if (!slots.empty())
        clear(slots, QStringLiteral("Cut"));
}

bool SetView::canPaste()
{
    return SlotClipboard::isCurrent();
}

void SetView::paste(const Slots &targets)
{
    if (!canPaste() || targets.empty())
        return;
    editSlots(QStringLiteral("Paste"), [&] {
        // The targets are copied into a vector for the store before the selection changes. From
        // the keyboard or menu `targets` refers to m_selected itself, which setSelectedSlots()
        // replaces below.
        const std::vector<int> changed =
            m_store.paste(SlotClipboard::clips(), std::vector<int>(targets.begin(), targets.end()), m_setID);
        if (changed.empty())
            return;
        // The selection moves to the slots the store reports as changed, with the lowest as
        // anchor. The minimum is searched for, so the order of the report does not matter.
        m_anchor = *std::min_element(changed.begin(), changed.end());
        setSelectedSlots(Slots(changed.begin(), changed.end()));
    });
}

void SetView::clear(const Slots &slots, const QString &actionName)
{
    // One change and one save for the whole selection.
    editSlots(actionName, [&] { m_store.clearSlots(slots, m_setID); });
}

// The one way slot edits become undoable. It keeps the set's slots from before, runs the edit, and
// pushes a command holding both lists if they differ. An edit that changes nothing leaves no empty
// step in the undo history. The edit must do its work before returning, or the comparison misses
// it.
void SetView::editSlots(const QString &actionName, const std::function<void()> &edit)
{
    const std::optional<library::SampleSet> before = m_store.set(m_setID);
    if (!before)
        return;
    edit();
    const std::optional<library::SampleSet> after = m_store.set(m_setID);
    if (!after || after->slots == before->slots)
        return;
    // The stack takes ownership of the command, and push() calls its redo() immediately, when the
    // store already holds the new slots.
    if (m_undoStack)
        m_undoStack->push(new SlotEditCommand(m_store, m_setID, before->slots, after->slots, actionName));
}

// Runs an edit command on the selected slots and reports it as handled in every case, even when an
// empty selection or clipboard meant there was nothing to do; gridCanEdit() tells beforehand
// whether a command would have an effect.
bool SetView::gridEdit(EditCommand command)
{
    switch (command) {
    case EditCommand::copy:
        copy(m_selected);
        break;
    case EditCommand::cut:
        cut(m_selected);
        break;
    case EditCommand::paste:
        paste(m_selected);
        break;
    case EditCommand::deleteSelection:
        if (!m_selected.empty())
            clear(m_selected, QStringLiteral("Clear Slots"));
        break;
    case EditCommand::selectAll: {
        Slots all;
        for (int slot = 0; slot < kSlotCount; ++slot)
            all.insert(slot);
        setSelectedSlots(std::move(all));
        break;
    }
    }
    return true;
}

bool SetView::gridCanEdit(EditCommand command) const
{
    if (isSetMissing())
        return false;
    switch (command) {
    case EditCommand::copy:
    case EditCommand::cut:
    case EditCommand::deleteSelection:
        return !m_selected.empty();
    case EditCommand::paste:
        return !m_selected.empty() && canPaste();
    case EditCommand::selectAll:
        return true;
    }
    return false;
}

// --- Keys ----------------------------------------------------------------------

bool SetView::takesKey(int key, Qt::KeyboardModifiers modifiers) const
{
    if (m_selected.empty() || isSetMissing())
        return false;
    switch (key) {
    case Qt::Key_X:
    case Qt::Key_C:
        // Compared for equality, not tested as a flag: Ctrl+C is taken, Ctrl+Shift+C is not.
        return modifiers == Qt::ControlModifier;
    case Qt::Key_V:
        return modifiers == Qt::ControlModifier && canPaste();
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
        return modifiers == Qt::NoModifier;
    default:
        return false;
    }
}

// Asks takesKey() again, so the selection is known to be non-empty, and for Ctrl+V the clipboard
// current, when the switch runs.
bool SetView::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (!takesKey(key, modifiers))
        return false;
    switch (key) {
    case Qt::Key_X:
        cut(m_selected);
        break;
    case Qt::Key_C:
        copy(m_selected);
        break;
    case Qt::Key_V:
        paste(m_selected);
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        clear(m_selected, QStringLiteral("Clear Slots"));
        break;
    case Qt::Key_Escape:
        setSelectedSlots({});
        break;
    default:
        break;
    }
    return true;
}

namespace {

// The slot key that does what the Edit menu's command does; Select All
// belongs to the grid alone.
std::optional<std::pair<int, Qt::KeyboardModifiers>> slotKeyFor(EditCommand command)
{
    switch (command) {
    case EditCommand::cut:
        return std::pair{int(Qt::Key_X), Qt::KeyboardModifiers(Qt::ControlModifier)};
    case EditCommand::copy:
        return std::pair{int(Qt::Key_C), Qt::KeyboardModifiers(Qt::ControlModifier)};
    case EditCommand::paste:
        return std::pair{int(Qt::Key_V), Qt::KeyboardModifiers(Qt::ControlModifier)};
    case EditCommand::deleteSelection:
        return std::pair{int(Qt::Key_Delete), Qt::KeyboardModifiers(Qt::NoModifier)};
    case EditCommand::selectAll:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// Translates the command into its slot key and asks takesKey(), so a menu entry follows the same
// conditions as the shortcut. Select All has no slot key and gives false here; gridCanEdit()
// answers for it.
bool SetView::canEdit(EditCommand command) const
{
    const auto key = slotKeyFor(command);
    return key && takesKey(key->first, key->second);
}

bool SetView::performEdit(EditCommand command)
{
    if (!canEdit(command))
        return false;
    // canEdit() has just found a key for this command, so the optional holds a value and may be
    // dereferenced.
    const auto key = slotKeyFor(command);
    return handleKey(key->first, key->second);
}

bool SetView::isKeyMonitorInstalled() const
{
    return m_keyMonitor->isInstalled();
}

// The callbacks hold a plain pointer to this view, so each start needs a stop: hideEvent(), park()
// and the destructor see to it, as does refreshAll() when the set is gone.
void SetView::installKeyMonitor()
{
    if (isSetMissing())
        return;
    m_keyMonitor->start(this, {.takes = [this](int key, Qt::KeyboardModifiers modifiers) {
                                   return takesKey(key, modifiers);
                               },
                               .handle = [this](int key, Qt::KeyboardModifiers modifiers) {
                                   handleKey(key, modifiers);
                               }});
}

void SetView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    installKeyMonitor();
}

void SetView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_keyMonitor->stop();
}

// --- Toolbar -------------------------------------------------------------------

void SetView::backUp()
{
    // Begins at the first selected slot, or at slot 0 when none is selected.
    const int slot = m_selected.empty() ? 0 : *m_selected.begin();
    m_store.setBackupRequest(library::BackupRequest{.slot = slot, .setID = m_setID});
}

void SetView::send()
{
    // No slot list stands for the whole set, whereas a cell's own send action names its single
    // slot. The request is just left in the store; nothing is played from here.
    m_store.setSendRequest(library::SendRequest{.setID = m_setID, .slots = std::nullopt});
}

void SetView::duplicate()
{
    // The store may return no ID, in which case the view stays on the present set.
    if (const std::optional<QUuid> copy = m_store.duplicateSet(m_setID); copy && m_onOpenSet)
        m_onOpenSet(*copy);
}

void SetView::exportSet()
{
    m_store.setExportSetID(m_setID);
}

void SetView::setBrowserSelection(const QSet<QUuid> &ids)
{
    if (m_browserSelection == ids)
        return;
    // Stored before the browser is told, so a selectionEdited coming back with the same IDs ends
    // at the test above instead of going round again.
    m_browserSelection = ids;
    if (m_browser && m_browser->selection() != ids)
        m_browser->setSelection(ids);
    refreshButtons();
}

void SetView::fillEmptySlots()
{
    // The library's own order, not the browser's.
    std::vector<QUuid> ids;
    // Walking the library also drops selected IDs that it no longer holds. If the library runs A,
    // B, C and the selection is C and A, the slots receive A, then C.
    for (const library::Sample &sample : m_store.samples())
        if (m_browserSelection.contains(sample.id))
            ids.push_back(sample.id);
    editSlots(QStringLiteral("Fill Empty Slots"), [&] { m_store.fillEmptySlots(m_setID, ids); });
}

QMessageBox *SetView::clearAllConfirmation() const
{
    return m_confirmClearAll;
}

// Asks before clearing and returns while the question is still open; the clearing happens later,
// in the buttonClicked handler. A question already on record blocks a second one.
void SetView::requestClearAll()
{
    const std::optional<library::SampleSet> set = m_store.set(m_setID);
    if (!set || m_confirmClearAll)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Clear All Slots"),
                                QStringLiteral("Clear all unprotected slots in “") + set->name + QStringLiteral("”?"),
                                QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("clearAllConfirmation"));
    box->setInformativeText(QStringLiteral("Protected slots and your library are kept. You can undo this."));
    QPushButton *clearButton = box->addButton(QStringLiteral("Clear Slots"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Return then cancels, so clearing takes a deliberate choice of the other button.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The signal comes for Cancel too, hence the comparison with the button. Going through
    // editSlots() is what makes good the promise that this can be undone.
    connect(box, &QMessageBox::buttonClicked, this, [this, clearButton](QAbstractButton *button) {
        if (button == clearButton)
            editSlots(QStringLiteral("Clear All Slots"), [this] { m_store.clearAllSlots(m_setID); });
    });
    m_confirmClearAll = box;
    // open() does not block, unlike exec(), so the store can still change while the question
    // stands; m_setID is looked up afresh on the click.
    box->open();
}

} // namespace tarnwick::gui::seteditor
