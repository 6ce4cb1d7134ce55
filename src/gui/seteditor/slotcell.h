#pragma once

#include "library/records.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::seteditor {

class TileBudget;

// The painted tile of one device slot: its two-digit number, protection, and
// the sample's length, waveform and name, or that the slot is empty. It takes
// clicks, double clicks (preview), drops and a context menu, and a filled
// tile can be dragged as "slot:N". It edits nothing itself: every change of
// the set goes through the actions its screen hands in.
class SlotCell : public QWidget
{
    Q_OBJECT
public:
    // The tile's height in points of a 13-point font; tileHeight() gives it in
    // the font in use.
    static constexpr int kHeight = 68;
    static int tileHeight(const QFont &font);

    struct Actions
    {
        std::function<void(Qt::KeyboardModifiers)> tap;
        // The dropped strings; true when the drop was taken.
        std::function<bool(const QStringList &, Qt::KeyboardModifiers)> drop;
        std::function<void()> copy;
        std::function<void()> cut;
        std::function<void()> paste;
        std::function<void()> clear;
        std::function<void()> backup;
        std::function<void()> send;
        // The slot clipboard can be pasted now.
        std::function<bool()> canPaste;
    };

    // What the tile shows; the screen derives it from the store and player.
    struct State
    {
        std::optional<library::Sample> sample;
        bool isPlaying = false;
        bool isProtected = false;
        bool isSelected = false;

        bool operator==(const State &) const = default;
    };

    SlotCell(library::LibraryStore &store, audio::PreviewPlayer &player, int index, Actions actions,
             QWidget *parent = nullptr);
    ~SlotCell() override;

    int index() const { return m_index; }
    const State &state() const { return m_state; }
    // Repaints only when the state differs.
    void setState(State state);

    // The grid's budget for drawing tiles afresh; without one a tile is
    // always drawn whole at once.
    void setDrawBudget(TileBudget *budget) { m_budget = budget; }
    // Whether the tile as it is now has been drawn whole.
    bool isDrawn() const { return m_cacheValid; }

    bool isTargeted() const { return m_targeted; }
    void setTargeted(bool targeted);

    QColor borderColor() const;
    QColor fillColor() const;
    qreal lineWidth() const;
    QString helpText() const;
    QString accessibleLabel() const;

    // The context menu for the tile's current state.
    QMenu *makeContextMenu(QWidget *parent = nullptr);
    // Starts or stops the preview of a filled slot; nothing for an empty one.
    void togglePreview();
    // What a drag of this tile carries: "slot:N"; empty for an empty slot.
    QString dragPayload() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Where the sample's name is drawn in the tile as it is now (empty for
    // an empty slot), and the room inside the tile's padding.
    QRect nameRect() const;
    QRect textArea() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    // Draws the whole tile; the result is kept until the tile changes, so
    // repainting the grid only copies pixmaps.
    void paintTile(QPainter &painter);
    // The tile's rounded frame and fill, alike for every tile of one size
    // and look, so drawn once for all of them.
    QPixmap plate(qreal ratio) const;
    void invalidate();
    void startDrag();
    QPixmap dragPreview() const;

    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_player;
    int m_index;
    Actions m_actions;
    State m_state;
    bool m_targeted = false;
    QPixmap m_cache;
    bool m_cacheValid = false;
    TileBudget *m_budget = nullptr;
    // Where the lock symbol was drawn, for its own tool tip.
    QRect m_lockRect;
    // A left press that may still become a click or a drag.
    std::optional<QPoint> m_pressAt;
};

} // namespace tarnwick::gui::seteditor
