/*
 * Draws one slot of a set as a tile and turns clicks, menu choices and drags on it into calls. The
 * owner passes state in through setState(), which drops the cached picture and asks for a repaint;
 * paintEvent() rebuilds that picture from a shared plate with text and waveform on top, or shows
 * the bare plate while the tile budget allows no more. Selection, clipboard and drop requests
 * leave through the Actions functions; preview, protection and opening as source go straight to
 * the player and the store. The tile doesn't alter its state after such a request: it waits for
 * the next setState().
 */
#include "gui/seteditor/slotcell.h"

#include "audio/previewplayer.h"
#include "gui/common/dragpayload.h"
#include "gui/common/fontpoints.h"
#include "gui/common/icons.h"
#include "gui/common/waveformview.h"
#include "gui/seteditor/tilebudget.h"
#include "gui/seteditor/tilepalette.h"
#include "library/format.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QHelpEvent>
#include <QToolTip>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace tarnwick::gui::seteditor {

namespace {

constexpr qreal kRadius = 6;
constexpr int kPadding = 6;
constexpr int kSpacing = 4;
// Scaled with the tile's font through fontPoints(), unlike the padding and spacing above, which
// stay fixed.
constexpr int kWaveHeight = 18;

// Needs a base font sized in points, since pointSizeF() gives -1 for one sized in pixels. A 10 pt
// base gives 9 pt here and 8 pt in smallCaptionFont().
QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.9);
    return font;
}

QFont smallCaptionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.8);
    return font;
}

// tileLayout() measures the header with this font and paintTile() draws the slot number with it;
// the two must agree or the number no longer fits its row.
QFont labelFont(const QFont &base)
{
    QFont font = captionFont(base);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Where a filled tile's header, waveform and name go. The waveform's height
// follows the font with the tile's, so a larger font keeps the tile's look.
struct TileLayout
{
    QRect content;
    QRect header;
    QRectF wave;
    QRect name;
};

// Stacks the rows from the top down and checks nothing against the tile's bottom edge, so the tile
// has to be at least tileHeight() high for the name to stay inside.
TileLayout tileLayout(const QRect &tile, const QFont &font)
{
    TileLayout layout;
    layout.content = tile.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QFontMetrics labelMetrics(labelFont(font));
    layout.header = QRect(layout.content.left(), layout.content.top(), layout.content.width(), labelMetrics.height());
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. A header 16 high starts
    // at 6 and has its bottom at 21, so the waveform starts at 26.
    layout.wave = QRectF(layout.content.left(), layout.header.bottom() + 1 + kSpacing, layout.content.width(),
                         fontPoints(kWaveHeight, font));
    const QFontMetrics captionMetrics(captionFont(font));
    // QRectF::bottom() is the true edge, so no + 1 here: a waveform from 26 with a height of 18
    // ends at 44, and the name starts at 48.
    layout.name = QRect(layout.content.left(), int(layout.wave.bottom()) + kSpacing, layout.content.width(),
                        captionMetrics.height());
    return layout;
}

// The orange lock, drawn once per size and pixel ratio.
QPixmap lockPixmap(int side, qreal ratio)
{
    return tintedSymbol(QStringLiteral(":/send/assets/lock.svg"), QSize(side, side), tile::orange(), ratio);
}

// Slot drags move, and copy with Ctrl or Alt held (window managers often
// take Alt-drags for themselves, so Ctrl, Qt's own copy key, counts too);
// samples are always copied in.
Qt::DropAction dropActionFor(const QMimeData *mime, Qt::KeyboardModifiers modifiers, Qt::DropActions possible)
{
    // The first item alone decides; an empty list counts as a copy.
    const QStringList items = DragPayload::items(mime);
    Qt::DropAction wanted = Qt::CopyAction;
    if (!items.isEmpty() && DragPayload::isSlot(items.first())
        && !(modifiers & (Qt::ControlModifier | Qt::AltModifier)))
        wanted = Qt::MoveAction;
    // The wish holds only if the drag source offers it. A plain slot drag from a source that
    // offers just copying becomes a copy, and a sample from one that offers just moving becomes a
    // move.
    if (possible & wanted)
        return wanted;
    return possible & Qt::CopyAction ? Qt::CopyAction : Qt::MoveAction;
}

} // namespace

SlotCell::SlotCell(library::LibraryStore &store, audio::PreviewPlayer &player, int index, Actions actions,
                   QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_player(player)
    , m_index(index)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("slot%1").arg(index));
    setAcceptDrops(true);
    // A click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    // The plate's corners are transparent, so Qt has to paint the background under the tile first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The texts are set here because setState() returns early for a state equal to the default
    // one, which would leave such a tile without them.
    setToolTip(helpText());
    setAccessibleName(accessibleLabel());
}

// paintEvent() may have handed this tile's pointer to the budget, so it is withdrawn before the
// tile is gone.
SlotCell::~SlotCell()
{
    if (m_budget)
        m_budget->forget(this);
}

int SlotCell::tileHeight(const QFont &font)
{
    return fontPoints(kHeight, font);
}

QSize SlotCell::sizeHint() const
{
    return {fontPoints(132, font()), tileHeight(font())};
}

// The height equals the one in sizeHint(), so a tight layout can take from the width only, from
// 132 down to 104 before font scaling.
QSize SlotCell::minimumSizeHint() const
{
    return {fontPoints(104, font()), tileHeight(font())};
}

// In the tile's own coordinates; an empty slot has no name and gives a null rectangle.
QRect SlotCell::nameRect() const
{
    return m_state.sample ? tileLayout(rect(), font()).name : QRect();
}

QRect SlotCell::textArea() const
{
    return tileLayout(rect(), font()).content;
}

void SlotCell::setState(State state)
{
    if (state == m_state)
        return;
    // Compared before the move below overwrites the old state. Play state is left out because
    // neither text mentions it; a change of it still redraws the tile.
    const bool textChanged = state.sample != m_state.sample || state.isProtected != m_state.isProtected
        || state.isSelected != m_state.isSelected;
    m_state = std::move(state);
    if (textChanged) {
        setToolTip(helpText());
        setAccessibleName(accessibleLabel());
    }
    invalidate();
}

void SlotCell::invalidate()
{
    m_cacheValid = false;
    update();
}

void SlotCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No update() is needed, as Qt repaints a resized widget by itself.
    m_cacheValid = false;
}

void SlotCell::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours, fonts and text are baked into the cached picture, so a plain repaint after one of
    // these changes would show the old look again.
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::LocaleChange:
        invalidate();
        break;
    default:
        break;
    }
}

bool SlotCell::event(QEvent *event)
{
    // The lock has a tool tip of its own.
    if (event->type() == QEvent::ToolTip && m_state.isProtected) {
        auto *help = static_cast<QHelpEvent *>(event);
        // m_lockRect comes from the last paintTile(); two pixels more on each side make the small
        // lock easier to hit. Elsewhere on the tile the general tool tip shows.
        if (m_lockRect.adjusted(-2, -2, 2, 2).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), QStringLiteral("Protected: the app won't send anything to this slot"),
                               this, m_lockRect);
            return true;
        }
    }
    return QWidget::event(event);
}

void SlotCell::setTargeted(bool targeted)
{
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    invalidate();
}

// The order of the tests is the order of precedence. A drag over a protected tile shows red even
// if the tile is selected, and a selected protected tile shows the accent colour, leaving the lock
// to tell of the protection.
QColor SlotCell::borderColor() const
{
    const QPalette &p = palette();
    if (m_targeted && m_state.isProtected)
        return tile::red();
    if (m_targeted || m_state.isSelected)
        return tile::accent(p);
    if (m_state.isProtected)
        return tile::withOpacity(tile::orange(), 0.6);
    return tile::withOpacity(tile::secondary(p), 0.2);
}

// Selection outranks content, so a selected empty tile looks filled with the accent colour.
// Protection and a hovering drag show in the border alone.
QColor SlotCell::fillColor() const
{
    const QPalette &p = palette();
    if (m_state.isSelected)
        return tile::withOpacity(tile::accent(p), tile::kSelectedFill);
    if (!m_state.sample)
        return tile::withOpacity(tile::secondary(p), 0.06);
    return tile::withOpacity(tile::accent(p), 0.12);
}

qreal SlotCell::lineWidth() const
{
    return m_state.isSelected || m_targeted ? 2 : 1;
}

QString SlotCell::helpText() const
{
    const QString label = library::VolcaSpec::slotLabel(m_index);
    if (!m_state.sample)
        return QStringLiteral("Slot ") + label + QStringLiteral(": drop a sample here");
    return QStringLiteral("Slot ") + label + QStringLiteral(": ") + m_state.sample->name
        + QStringLiteral(". Drag to move, Ctrl+drag to copy.");
}

// Built up in a fixed order, for example "Slot 7, Kick, protected, selected".
QString SlotCell::accessibleLabel() const
{
    QString text = QStringLiteral("Slot ") + QString::number(m_index);
    text += m_state.sample ? QStringLiteral(", ") + m_state.sample->name : QStringLiteral(", empty");
    if (m_state.isProtected)
        text += QStringLiteral(", protected");
    if (m_state.isSelected)
        text += QStringLiteral(", selected");
    return text;
}

QString SlotCell::dragPayload() const
{
    return m_state.sample ? DragPayload::slot(m_index) : QString();
}

// Does nothing for an empty slot or when the store has no path for the sample. The player is given
// the sample's id, not the slot's number.
void SlotCell::togglePreview()
{
    if (!m_state.sample)
        return;
    if (const auto path = m_store.sampleFilePath(*m_state.sample))
        m_player.toggle(m_state.sample->id, *path);
}

// Entries are chosen from the state at this moment and don't follow later changes. Those that
// would alter a protected slot's content, and sending, are left out for it.
QMenu *SlotCell::makeContextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("slotMenu"));
    const bool filled = m_state.sample.has_value();
    const bool isProtected = m_state.isProtected;
    auto add = [&](const QString &text, std::function<void()> action) {
        QAction *item = menu->addAction(text);
        // With the tile as context, the connection ends if the tile is destroyed. An action
        // function that was never set makes the entry do nothing.
        connect(item, &QAction::triggered, this, [run = std::move(action)] {
            if (run)
                run();
        });
        return item;
    };
    if (filled) {
        const library::Sample sample = *m_state.sample;
        add(m_state.isPlaying ? QStringLiteral("Stop") : QStringLiteral("Play"), [this] { togglePreview(); });
        // The id is captured by value, so the entry opens the sample the menu was made for even if
        // the slot has since been given another.
        add(sample.region ? QStringLiteral("Adjust in Recording…") : QStringLiteral("Edit as Source Audio…"),
            [this, id = sample.id] { m_store.openAsSource(id); });
        menu->addSeparator();
    }
    add(QStringLiteral("Copy"), m_actions.copy);
    if (!isProtected) {
        add(QStringLiteral("Cut"), m_actions.cut);
        QAction *paste = add(QStringLiteral("Paste"), m_actions.paste);
        // Asked once, as the menu is built; without a canPaste function the entry stays disabled.
        paste->setEnabled(m_actions.canPaste && m_actions.canPaste());
    }
    menu->addSeparator();
    // The captured value makes the entry do what its text says, even if the protection changes
    // while the menu is open.
    add(isProtected ? QStringLiteral("Unprotect Slot") : QStringLiteral("Protect Slot"),
        [this, isProtected] { m_store.setProtected(m_index, !isProtected); });
    add(QStringLiteral("Back Up This Slot from Volca…"), m_actions.backup);
    if (filled && !isProtected) {
        add(QStringLiteral("Send This Slot to Volca…"), m_actions.send);
        menu->addSeparator();
        add(QStringLiteral("Clear"), m_actions.clear);
    }
    return menu;
}

void SlotCell::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // The ratio is checked as well as the size, so a move to a screen with another scale rebuilds
    // the picture. A 132-pixel-wide tile at ratio 1.5 needs a pixmap 198 wide.
    const bool fits = m_cache.size() == size() * ratio && m_cache.devicePixelRatio() == ratio;
    if (!m_cacheValid || !fits) {
        // Over budget, the tile shows its border and fill without text. m_cacheValid stays false,
        // so a later paint event tries again.
        if (m_budget && !m_budget->allows()) {
            m_budget->defer(this);
            QPainter painter(this);
            painter.drawPixmap(0, 0, plate(ratio));
            return;
        }
        if (!fits) {
            m_cache = QPixmap(size() * ratio);
            m_cache.setDevicePixelRatio(ratio);
            // A new pixmap has no alpha channel until filled transparent.
            m_cache.fill(Qt::transparent);
        }
        QPainter painter(&m_cache);
        // The plate's transparent corners replace whatever the pixmap held.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawPixmap(0, 0, plate(ratio));
        // Antialiased text and bars must blend with the plate; left in Source mode, their soft
        // edges would punch translucent holes in it.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        paintTile(painter);
        m_cacheValid = true;
    }
    // The painter on m_cache ended with the block above, so its drawing is complete before the
    // pixmap is read.
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
}

// Shared by tiles that look alike: the plate is looked up in QPixmapCache and drawn again if it
// isn't there, which also covers entries the cache has thrown out.
QPixmap SlotCell::plate(qreal ratio) const
{
    const QColor border = borderColor();
    const QColor fill = fillColor();
    const qreal line = lineWidth();
    // Whatever varies in the drawing below has to be in the key, or a tile would get another's
    // plate. rgba() keeps the opacity, which rgb() would lose.
    const QString key = QStringLiteral("tarnwick-tile-plate:%1:%2:%3:%4:%5:%6")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(border.rgba(), 0, 16)
                            .arg(fill.rgba(), 0, 16)
                            .arg(line);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = QPixmap(size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its path, so the frame moves in by half the line. With a line of 2 on a tile
    // 132 wide, it runs from 1 to 131 and the stroke reaches exactly 0 and 132.
    const QRectF frame = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    painter.setPen(QPen(border, line));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, kRadius, kRadius);
    // Painting has to be finished before the pixmap is put in the cache and shared.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Expects the plate to be there already and draws only what lies on it. It also records
// m_lockRect, on which the lock's tool tip in event() depends.
void SlotCell::paintTile(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &p = palette();
    const TileLayout layout = tileLayout(rect(), font());
    const QFont caption = captionFont(font());
    const QFont small = smallCaptionFont(font());
    const QFont label = labelFont(font());
    const QFontMetrics labelMetrics(label);
    const QFontMetrics smallMetrics(small);
    const QRect &header = layout.header;

    const bool filled = m_state.sample.has_value();
    painter.setFont(label);
    painter.setPen(filled ? tile::primary(p) : tile::secondary(p));
    const QString number = library::VolcaSpec::slotLabel(m_index);
    painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, number);
    // x runs along the header: with the left edge at 6 and a number 20 wide it is 30, and a lock
    // 12 wide moves it to 44. The duration gets the room that remains.
    int x = header.left() + labelMetrics.horizontalAdvance(number) + 4;
    m_lockRect = QRect();
    if (m_state.isProtected) {
        const int side = smallMetrics.height() - 2;
        m_lockRect = QRect(x, header.center().y() - side / 2, side, side);
        painter.drawPixmap(m_lockRect, lockPixmap(side, devicePixelRatioF()));
        x += side + 2;
    }
    if (filled) {
        painter.setFont(small);
        painter.setPen(tile::secondary(p));
        const QRect durationRect(x + 2, header.top(), header.right() - x - 2, header.height());
        painter.drawText(durationRect, Qt::AlignRight | Qt::AlignVCenter,
                         library::Format::duration(m_state.sample->duration));

        // Kept drawn: stroking the bars is most of a tile's drawing, and a
        // change to every slot redraws them all.
        paintCachedWaveform(&painter, layout.wave, m_state.sample->peaks,
                            m_state.isPlaying ? tile::orange() : tile::accent(p));

        painter.setFont(caption);
        painter.setPen(tile::primary(p));
        const QFontMetrics captionMetrics(caption);
        // Cutting the middle keeps both ends readable, which helps with names that differ only in
        // a final number.
        painter.drawText(layout.name, Qt::AlignLeft | Qt::AlignVCenter,
                         captionMetrics.elidedText(m_state.sample->name, Qt::ElideMiddle, layout.name.width()));
    } else {
        painter.setFont(caption);
        painter.setPen(tile::tertiary(p));
        painter.drawText(layout.content, Qt::AlignLeft | Qt::AlignBottom,
                         m_state.isProtected ? QStringLiteral("Kept on device") : QStringLiteral("Empty"));
    }
}

// Only remembers the press. The tap waits for the release, so starting a drag leaves the selection
// as it was.
void SlotCell::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressAt = event->position().toPoint();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SlotCell::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton))
        return;
    // With a drag distance of 10, a move of 6 across and 5 down counts as 11 and starts the drag;
    // 6 and 3 make 9 and don't.
    if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // The press is used up either way, so the release that follows is no tap, even on an empty
    // slot.
    m_pressAt.reset();
    // An empty slot can't be dragged.
    if (m_state.sample)
        startDrag();
}

void SlotCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_pressAt) {
        m_pressAt.reset();
        // Letting go outside the tile calls the click off.
        if (rect().contains(event->position().toPoint()) && m_actions.tap)
            m_actions.tap(event->modifiers());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Qt sends this event in place of the second press. Since it records no press, the release after
// it doesn't tap, and a Ctrl+double-click toggles the selection once.
void SlotCell::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The first click of the pair has selected already; the second only previews.
    m_pressAt.reset();
    togglePreview();
}

void SlotCell::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu(this);
    // popup() returns at once, so the menu has to outlive this function and delete itself when
    // closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void SlotCell::startDrag()
{
    // Qt deletes the drag object itself once the drag is over.
    auto *drag = new QDrag(this);
    drag->setMimeData(DragPayload::make({dragPayload()}));
    const QPixmap preview = dragPreview();
    drag->setPixmap(preview);
    // The hot spot is in logical pixels: a preview 200 device pixels wide at ratio 2 is held at
    // 50, its middle.
    drag->setHotSpot(QPoint(int(preview.width() / preview.devicePixelRatio() / 2), 8));
    // Both actions are offered and the target picks one. The result isn't used, because the tile
    // dropped on passes the whole edit to its drop function and nothing is left to remove here.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

QPixmap SlotCell::dragPreview() const
{
    const QString name = m_state.sample ? m_state.sample->name : QString();
    const QFont caption = captionFont(font());
    const QFontMetrics metrics(caption);
    const int icon = 14;
    const QString text = metrics.elidedText(name, Qt::ElideMiddle, 240);
    // Margin, icon, gap, text, margin: text 80 wide gives 6 + 14 + 4 + 80 + 6 = 110. As the name
    // is cut at 240, the preview is at most about 270 wide.
    const QSize size(6 + icon + 4 + metrics.horizontalAdvance(text) + 6, 6 + std::max(icon, metrics.height()) + 6);
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92);
    painter.setPen(QPen(tile::withOpacity(tile::primary(palette()), 0.15), 1));
    painter.setBrush(material);
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6, 6);
    const QPixmap symbol = tintedPixmap(QIcon(QStringLiteral(":/samples/assets/waveform.svg")), QSize(icon, icon),
                                        tile::accent(palette()), ratio);
    painter.drawPixmap(QRect(6, (size.height() - icon) / 2, icon, icon), symbol);
    painter.setFont(caption);
    painter.setPen(tile::primary(palette()));
    // Starts after the icon at 24 and is just as wide as the measured text: 110 - 14 - 16 = 80.
    painter.drawText(QRect(6 + icon + 4, 0, size.width() - icon - 16, size.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text);
    return pixmap;
}

void SlotCell::dragEnterEvent(QDragEnterEvent *event)
{
    if (!event->mimeData()->hasText()) {
        setTargeted(false);
        event->ignore();
        return;
    }
    // The enter is taken even by a protected slot, whose moves refuse the
    // drop: an enter that ends ignored is never followed by a leave, and the
    // border would stay red after the drag has gone elsewhere.
    setTargeted(true);
    // accept() keeps the action set here, where acceptProposedAction() would put the proposed one
    // back.
    event->setDropAction(dropActionFor(event->mimeData(), event->modifiers(), event->possibleActions()));
    event->accept();
}

void SlotCell::dragMoveEvent(QDragMoveEvent *event)
{
    // Nothing lands on a protected slot; the red border says why.
    if (m_state.isProtected) {
        // The rectangle tells Qt that the answer holds for the whole tile, so it needn't ask again
        // at each point.
        event->ignore(rect());
        return;
    }
    // Worked out again on each move event, since Ctrl or Alt may be pressed or let go during the
    // drag.
    event->setDropAction(dropActionFor(event->mimeData(), event->modifiers(), event->possibleActions()));
    event->accept(rect());
}

void SlotCell::dragLeaveEvent(QDragLeaveEvent *event)
{
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void SlotCell::dropEvent(QDropEvent *event)
{
    // A drop isn't followed by a leave event, so the highlight has to be taken off here.
    setTargeted(false);
    const Qt::DropAction action = dropActionFor(event->mimeData(), event->modifiers(), event->possibleActions());
    // The drop function gets the raw modifiers and decides for itself between move and copy;
    // `action` only tells the drag's source what happened. Without a drop function the drop is
    // refused.
    const bool taken = m_actions.drop && m_actions.drop(DragPayload::items(event->mimeData()), event->modifiers());
    if (!taken) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

} // namespace tarnwick::gui::seteditor
