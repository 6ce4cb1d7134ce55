#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>

class QWidget;

namespace tarnwick::gui {

// What the pointer carries while items are dragged: a compact label with the
// first item's name and, for more than one item, their number. It stays
// narrower than the sidebar, so the rows it passes stay readable.
QPixmap dragImage(const QString &name, int count, const QWidget *source);

// Where the drag image hangs: below and to the right of the pointer, never
// under it, so the row aimed at stays in sight.
QPoint dragImageHotSpot();

} // namespace tarnwick::gui
