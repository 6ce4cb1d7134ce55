#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>

#include <functional>

class QAbstractItemView;
class QWidget;

namespace tarnwick::gui {

// What the pointer carries while items are dragged: a compact label with the
// first item's name and, for more than one item, their number. It stays
// narrower than the sidebar, so the rows it passes stay readable.
QPixmap dragImage(const QString &name, int count, const QWidget *source);

// Where the drag image hangs: below and to the right of the pointer, never
// under it, so the row aimed at stays in sight.
QPoint dragImageHotSpot();

// The row that names a drag of the view's selected rows: the current row when
// it is selected (the one the drag starts on), else the topmost selected one;
// -1 without a selection.
int dragLeadRow(const QAbstractItemView &view);

// Drags the view's selected rows with their model's payload, carrying the
// compact image named by `nameOfRow` for the lead row rather than a picture
// of the whole rows, which would hide what the pointer is aimed at.
void startRowDrag(QAbstractItemView &view, Qt::DropActions supported,
                  const std::function<QString(int row)> &nameOfRow);

} // namespace tarnwick::gui
