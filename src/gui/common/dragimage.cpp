/*
 * Starts a drag of a view's selected rows and draws the picture that follows the pointer.
 * startRowDrag() has the model pack the rows, names the picture after the row dragLeadRow() picks,
 * and hands both to a QDrag. The picture shows that name and, for more than one row, a badge with
 * their number.
 */
#include "gui/common/dragimage.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <algorithm>

namespace tarnwick::gui {

namespace {

// Narrower than the sidebar at its narrowest.
constexpr int kMaxWidth = 180;
constexpr int kPadding = 8;
constexpr int kHeight = 24;
constexpr int kBadgeGap = 6;

} // namespace

QPixmap dragImage(const QString &name, int count, const QWidget *source)
{
    const QPalette palette = source->palette();
    QFont font = source->font();
    const QFontMetrics metrics(font);
    QFont badgeFont = font;
    badgeFont.setWeight(QFont::DemiBold);
    const QFontMetrics badgeMetrics(badgeFont);
    const QString number = QString::number(count);
    const int badgeHeight = badgeMetrics.height() + 2;
    // At least as wide as high, so a single digit sits in a circle rather than a narrow upright
    // pill.
    const int badgeWidth = count > 1 ? std::max(badgeHeight, badgeMetrics.horizontalAdvance(number) + 10) : 0;
    // With a badge 20 wide, the name gets 180 - 16 - 26 = 138; a longer one is elided.
    const int nameRoom = kMaxWidth - 2 * kPadding - (count > 1 ? kBadgeGap + badgeWidth : 0);
    const QString shown = metrics.elidedText(name, Qt::ElideRight,
                                             std::max(nameRoom, 0));
    const int width = kPadding + metrics.horizontalAdvance(shown) + (count > 1 ? kBadgeGap + badgeWidth : 0) + kPadding;

    const qreal ratio = source->devicePixelRatioF();
    // The pixmap is sized in device pixels, while painting goes on in logical ones: at a ratio of
    // 2, a width of 100 gives 200 by 48 pixels.
    QPixmap image(QSize(width, kHeight) * ratio);
    image.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, and the corners outside the rounded frame are never
    // painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // Inset by half the pen's width, so the border falls wholly inside the image instead of being
    // cut at its edges.
    const QRectF frame = QRectF(0, 0, width, kHeight).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = palette.color(QPalette::Active, QPalette::Base);
    fill.setAlphaF(0.94);
    QColor border = palette.color(QPalette::Active, QPalette::Mid);
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(frame, 6, 6);

    painter.setFont(font);
    painter.setPen(palette.color(QPalette::Active, QPalette::Text));
    const QRect text(kPadding, 0, metrics.horizontalAdvance(shown), kHeight);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shown);

    if (count > 1) {
        // QRect::right() is one less than the true edge: a name 60 wide starting at 8 gives 67,
        // and the badge begins at 67 + 1 + 6 = 74.
        const QRectF badge(text.right() + 1 + kBadgeGap, (kHeight - badgeHeight) / 2.0, badgeWidth, badgeHeight);
        QPainterPath pill;
        pill.addRoundedRect(badge, badgeHeight / 2.0, badgeHeight / 2.0);
        painter.fillPath(pill, palette.color(QPalette::Active, QPalette::Highlight));
        painter.setFont(badgeFont);
        painter.setPen(palette.color(QPalette::Active, QPalette::HighlightedText));
        painter.drawText(badge, Qt::AlignCenter, number);
    }
    return image;
}

QPoint dragImageHotSpot()
{
    // A negative hot spot lies outside the picture, which therefore hangs 14 to the right of the
    // pointer and 12 below it.
    return {-14, -12};
}

// The current row leads if it is wholly selected, otherwise the topmost selected row; -1 when
// there is none.
int dragLeadRow(const QAbstractItemView &view)
{
    const QItemSelectionModel *selection = view.selectionModel();
    if (!selection)
        return -1;
    const QModelIndex current = view.currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), current.parent()))
        return current.row();
    int row = -1;
    // The order of selectedRows() is not given, so the smallest row is searched for.
    for (const QModelIndex &index : selection->selectedRows())
        row = row < 0 ? index.row() : std::min(row, index.row());
    return row;
}

void startRowDrag(QAbstractItemView &view, Qt::DropActions supported, const std::function<QString(int row)> &nameOfRow)
{
    if (!view.model() || !view.selectionModel())
        return;
    const QModelIndexList rows = view.selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    QMimeData *payload = view.model()->mimeData(rows);
    if (!payload)
        return;
    const int lead = dragLeadRow(view);
    auto *drag = new QDrag(&view);
    // The drag owns the payload from here on. The drag itself is a child of the view, and Qt
    // cleans it up once it is over.
    drag->setMimeData(payload);
    drag->setPixmap(dragImage(lead >= 0 ? nameOfRow(lead) : QString(), int(rows.size()), &view));
    drag->setHotSpot(dragImageHotSpot());
    // Returns only when the drag has ended. The resulting action is not used, so no rows are
    // removed here after a move.
    drag->exec(supported, view.defaultDropAction());
}

} // namespace tarnwick::gui
