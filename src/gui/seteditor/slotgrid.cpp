/*
 * Arranges the tiles in rows and turns keys and edit commands into calls of the callbacks set on
 * the grid. setCells() takes the tiles in as children and lends them the draw budget;
 * layoutCells() then places them, again after each resize or font change. The height reported to
 * the parent layout and the actual placement both rest on columnsFor(), so they must keep using
 * the same column rule or rows would be cut off.
 */
#include "gui/seteditor/slotgrid.h"

#include "gui/common/fontpoints.h"
#include "gui/seteditor/slotcell.h"

#include <QKeyEvent>

#include <algorithm>

namespace tarnwick::gui::seteditor {

SlotGrid::SlotGrid(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("slotGrid"));
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

SlotGrid::~SlotGrid()
{
    // The tiles outlive the budget by a moment: they are deleted as children.
    for (SlotCell *cell : m_cells)
        cell->setDrawBudget(nullptr);
}

void SlotGrid::setCells(std::vector<SlotCell *> cells)
{
    m_cells = std::move(cells);
    for (SlotCell *cell : m_cells) {
        cell->setParent(this);
        cell->setDrawBudget(&m_budget);
    }
    layoutCells();
    // The height for a given width depends on the number of tiles, so the parent layout has to ask
    // again.
    updateGeometry();
}

QVariant SlotGrid::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // A scroll view brings its focused child's cursor rectangle into sight
    // when Tab moves the focus in or out; the whole grid is taller than the
    // view, which would scroll it to its middle. The part in sight is the
    // grid's "cursor": Tab never scrolls.
    if (query == Qt::ImCursorRectangle) {
        const QRect seen = visibleRegion().boundingRect();
        if (!seen.isEmpty())
            return seen;
        // With no part in sight, the top row stands in for the cursor.
        if (!m_cells.empty())
            return QRect(QPoint(0, 0), QSize(width(), tileHeight()));
    }
    return QWidget::inputMethodQuery(query);
}

int SlotGrid::columnsFor(int width) const
{
    // The last column has no gap after it, so one gap is added to the width before dividing. With
    // columns of 104 pixels, 664 gives 672 / 112 = 6, while 663 gives 5. The lower bound of 1
    // keeps callers from dividing by zero.
    return std::max(1, (width + kSpacing) / (fontPoints(kMinimumColumn, font()) + kSpacing));
}

int SlotGrid::tileHeight() const
{
    return SlotCell::tileHeight(font());
}

int SlotGrid::heightForWidth(int width) const
{
    const int columns = columnsFor(width);
    // Rounds up: 100 tiles in 6 columns make 105 / 6 = 17 rows with 16 gaps. Without tiles this is
    // 0 rows, and the height is 0 instead of a negative gap.
    const int rows = (int(m_cells.size()) + columns - 1) / columns;
    return rows > 0 ? rows * tileHeight() + (rows - 1) * kSpacing : 0;
}

QSize SlotGrid::sizeHint() const
{
    const int width = 6 * fontPoints(kMaximumColumn, font()) + 5 * kSpacing;
    return {width, heightForWidth(width)};
}

QSize SlotGrid::minimumSizeHint() const
{
    return {fontPoints(kMinimumColumn, font()), tileHeight()};
}

void SlotGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

void SlotGrid::layoutCells()
{
    const int columns = columnsFor(width());
    const int available = width() - (columns - 1) * kSpacing;
    // With limits of 104 and 160 pixels, a width of 215 still holds one column; its tile stops at
    // 160 and starts at 27.
    const int cellWidth = std::clamp(available / columns, 1, fontPoints(kMaximumColumn, font()));
    const int cellHeight = tileHeight();
    const int used = columns * cellWidth + (columns - 1) * kSpacing;
    const int left = std::max(0, (width() - used) / 2);
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const int row = int(i) / columns;
        const int column = int(i) % columns;
        m_cells[i]->setGeometry(left + column * (cellWidth + kSpacing), row * (cellHeight + kSpacing), cellWidth,
                                cellHeight);
    }
}

void SlotGrid::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The tiles' sizes follow the font.
    if (event->type() == QEvent::FontChange) {
        layoutCells();
        updateGeometry();
    }
}

bool SlotGrid::performEdit(EditCommand command)
{
    return onEdit && onEdit(command);
}

bool SlotGrid::canEdit(EditCommand command) const
{
    return editable && editable(command);
}

bool SlotGrid::event(QEvent *event)
{
    // The grid's own keys win over the Edit menu's Delete shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier
            && (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace)) {
            // Accepting here makes Qt send the key on as an ordinary press, so these keys must
            // match those keyPressEvent() handles.
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void SlotGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() == Qt::NoModifier) {
        switch (event->key()) {
        case Qt::Key_Escape:
            if (onEscape)
                onEscape();
            // Returning without the base class leaves the event accepted, so the key goes no
            // further even when no callback is set.
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (onDeleteKey)
                onDeleteKey();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

} // namespace tarnwick::gui::seteditor
