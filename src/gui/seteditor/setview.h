#pragma once

#include "gui/common/edittarget.h"
#include "gui/seteditor/slotcell.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <set>

class QLabel;
class QMessageBox;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QUndoStack;

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}
namespace tarnwick::gui {
class ElidedLabel;
}

namespace tarnwick::gui::seteditor {

class MemoryGauge;
class SampleBrowser;
class SlotGrid;
class SlotKeyMonitor;

// The editor of one set's 100 slots: the sample browser on the left; on the
// right the memory gauge, the grid of slot tiles and a help line; above them
// the set's title, subtitle and actions. Every slot edit is one named step
// on the window's undo stack. The main window keeps one screen and starts it
// over for every set it opens (showSet()), so selection and filters start over. Its selected slots
// answer the Edit menu's Cut, Copy, Paste and Delete wherever the focus is
// in its window, outside text fields, as the slot keys do.
class SetView : public QWidget, public EditTarget
{
    Q_OBJECT
    // The browser's rows are still being put in order on a worker.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
public:
    using Slots = std::set<int>;

    // `undoStack` is the window's; null leaves edits without undo.
    SetView(library::LibraryStore &store, audio::PreviewPlayer &player, QUndoStack *undoStack, const QUuid &setID,
            std::function<void(const QUuid &)> onOpenSet, QWidget *parent = nullptr);
    ~SetView() override;

    const QUuid &setID() const { return m_setID; }
    // A screen kept for the set editor shows another set (or the same one
    // again) as a new screen would: nothing selected, the browser with no
    // filter, the slots from the top.
    void showSet(const QUuid &setID);
    // Hidden while other screens show: it follows the store no further
    // until showSet().
    void park();
    bool isLoading() const;
    // The set's name; empty while the set is missing.
    QString title() const;
    bool isSetMissing() const;

    // --- Selection and drops -------------------------------------------------
    const Slots &selectedSlots() const { return m_selected; }
    std::optional<int> anchorSlot() const { return m_anchor; }
    void setSelectedSlots(Slots slots);
    // A click on a tile: Ctrl toggles, Shift extends from the anchor.
    void tap(int slot, Qt::KeyboardModifiers modifiers);
    // Strings dropped on a tile: "slot:N" moves (Ctrl or Alt: copies) that
    // slot here, a sample's UUID text assigns it. True when taken.
    bool drop(const QStringList &strings, int slot, Qt::KeyboardModifiers modifiers);
    // The slots a tile's menu acts on: the selection when it holds the tile.
    Slots targetSlots(int slot) const;

    // --- Clipboard and clearing ---------------------------------------------
    void copy(const Slots &slots);
    void cut(const Slots &slots);
    void paste(const Slots &targets);
    void clear(const Slots &slots, const QString &actionName);
    // The plain-text list a copy of these slots puts on the clipboard.
    QString clipboardText(const Slots &slots) const;
    static bool canPaste();

    // Runs `edit` (store operations on this set) as one named undo step,
    // registered only when the set's slots changed.
    void editSlots(const QString &actionName, const std::function<void()> &edit);

    // --- Keys ----------------------------------------------------------------
    // Whether the slot keys take this key now: Ctrl+X/C/V, Delete,
    // Backspace and Escape, only while slots are selected.
    bool takesKey(int key, Qt::KeyboardModifiers modifiers) const;
    // Acts on a key; true when taken.
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);
    bool isKeyMonitorInstalled() const;

    bool performEdit(EditCommand command) override;
    bool canEdit(EditCommand command) const override;

    // --- Toolbar -------------------------------------------------------------
    QString subtitle() const;
    void backUp();
    void send();
    void duplicate();
    void exportSet();
    void fillEmptySlots();
    // Asks before clearing every unprotected slot.
    void requestClearAll();
    QMessageBox *clearAllConfirmation() const;

    const QSet<QUuid> &browserSelection() const { return m_browserSelection; }
    void setBrowserSelection(const QSet<QUuid> &ids);

    SlotCell *cell(int slot) const;
    SlotGrid *grid() const { return m_grid; }
    MemoryGauge *gauge() const { return m_gauge; }
    SampleBrowser *browser() const { return m_browser; }
    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *subtitleLabel() const { return m_subtitle; }
    QLabel *caption() const { return m_caption; }
    QWidget *missingPlaceholder() const { return m_missing; }
    QToolButton *backupButton() const { return m_backup; }
    QToolButton *sendButton() const { return m_send; }
    QToolButton *duplicateButton() const { return m_duplicate; }
    QToolButton *exportButton() const { return m_export; }
    QToolButton *fillButton() const { return m_fill; }
    QToolButton *clearAllButton() const { return m_clearAll; }

Q_SIGNALS:
    void loadingChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeEditor();
    QWidget *makeMissing();
    QWidget *makeHeader();
    SlotCell::Actions cellActions(int slot);
    void refreshSamples();
    void refreshCells();
    void refreshHeader();
    void refreshButtons();
    void refreshAll();
    void focusGrid();
    bool gridEdit(EditCommand command);
    bool gridCanEdit(EditCommand command) const;
    void installKeyMonitor();

    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_player;
    QPointer<QUndoStack> m_undoStack;
    QUuid m_setID;
    std::function<void(const QUuid &)> m_onOpenSet;

    Slots m_selected;
    std::optional<int> m_anchor;
    QSet<QUuid> m_browserSelection;
    // Each slot's sample, looked up once per change of the library or set.
    std::array<std::optional<library::Sample>, 100> m_slotSamples;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_editor = nullptr;
    QWidget *m_missing = nullptr;
    ElidedLabel *m_title = nullptr;
    ElidedLabel *m_subtitle = nullptr;
    QLabel *m_caption = nullptr;
    QToolButton *m_backup = nullptr;
    QToolButton *m_send = nullptr;
    QToolButton *m_duplicate = nullptr;
    QToolButton *m_export = nullptr;
    QToolButton *m_fill = nullptr;
    QToolButton *m_clearAll = nullptr;
    SampleBrowser *m_browser = nullptr;
    MemoryGauge *m_gauge = nullptr;
    QScrollArea *m_scroll = nullptr;
    SlotGrid *m_grid = nullptr;
    std::vector<SlotCell *> m_cells;
    SlotKeyMonitor *m_keyMonitor = nullptr;
    QPointer<QMessageBox> m_confirmClearAll;
    bool m_parked = false;
};

} // namespace tarnwick::gui::seteditor
