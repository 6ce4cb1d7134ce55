/*
 * Breaks items into rows by their size hints and places them row by row. arrange() does the
 * breaking on bare sizes, and both the measuring and setGeometry() go through it with the same
 * sizes and gap, so the height asked for matches the rows laid out. Rows hold indices into
 * m_items, so the list of sizes must keep its order and length.
 */
#include "gui/common/flowlayout.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace tarnwick::gui {

FlowLayout::FlowLayout(QWidget *parent, int spacing)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

// The layout owns its items but not the widgets in them, which belong to their parent widget.
// takeAt() gives null once the list is empty, which ends the loop.
FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

std::vector<FlowLayout::Row> FlowLayout::arrange(const std::vector<QSizeF> &sizes, qreal maxWidth, qreal spacing)
{
    std::vector<Row> rows;
    Row current;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const qreal w = sizes[static_cast<size_t>(i)].width();
        const qreal h = sizes[static_cast<size_t>(i)].height();
        // The gap counts only between items: widths of 40, 40 and 40 with a gap of 6 and a limit
        // of 90 make a row of 86, and the third item, which would bring it to 132, starts the
        // next. An empty row takes its first item whatever its width, so no row is stored empty.
        if (!current.indices.empty() && current.width + spacing + w > maxWidth) {
            rows.push_back(std::move(current));
            current = Row{{}, w, 0};
        } else if (!current.indices.empty()) {
            current.width += spacing + w;
        } else {
            current.width = w;
        }
        current.height = std::max(current.height, h);
        current.indices.push_back(i);
    }
    // A row is stored when the next one begins, so the last is still waiting here.
    if (!sizes.empty())
        rows.push_back(std::move(current));
    return rows;
}

QSizeF FlowLayout::sizeThatFits(const std::vector<QSizeF> &sizes, qreal maxWidth, qreal spacing)
{
    const auto rows = arrange(sizes, maxWidth, spacing);
    if (rows.empty())
        return {0, 0};
    qreal width = 0;
    // One gap fewer than rows: three rows 20 high with a gap of 6 make 72. The empty case has to
    // return first, as the unsigned subtraction would wrap around.
    qreal height = spacing * static_cast<qreal>(rows.size() - 1);
    for (const Row &row : rows) {
        width = std::max(width, row.width);
        height += row.height;
    }
    return {width, height};
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // value() gives null outside the list, which is how Qt finds the end of a layout.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

qreal FlowLayout::gap() const
{
    // A negative spacing would draw the items over one another, so it counts as 0.
    return std::max(spacing(), 0);
}

std::vector<QSizeF> FlowLayout::idealSizes() const
{
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<size_t>(m_items.size()));
    // An empty item, such as that of a hidden widget, keeps its place with size 0 so that later
    // indices still match m_items.
    for (QLayoutItem *item : m_items)
        sizes.emplace_back(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    return sizes;
}

int FlowLayout::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const QSizeF size = sizeThatFits(idealSizes(), width - m.left() - m.right(), gap());
    return qCeil(size.height()) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const
{
    const QMargins m = contentsMargins();
    // Without a limit nothing wraps: the preferred width is that of all items side by side.
    const QSizeF size = sizeThatFits(idealSizes(), std::numeric_limits<qreal>::infinity(), gap());
    return QSize(qCeil(size.width()) + m.left() + m.right(), qCeil(size.height()) + m.top() + m.bottom());
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // Room for the largest single item; the height of wrapped rows comes from heightForWidth().
    for (QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const auto sizes = idealSizes();
    const qreal spacingValue = gap();
    qreal y = area.top();
    for (const Row &row : arrange(sizes, area.width(), spacingValue)) {
        qreal x = area.left();
        for (int index : row.indices) {
            const QSizeF size = sizes[static_cast<size_t>(index)];
            m_items[index]->setGeometry(QRect(qRound(x), qRound(y), qCeil(size.width()), qCeil(size.height())));
            x += size.width() + spacingValue;
        }
        y += row.height + spacingValue;
    }
}

} // namespace tarnwick::gui
