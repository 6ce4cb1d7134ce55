#pragma once

#include <QColor>
#include <QSizeF>

#include <utility>
#include <vector>

class QPainter;

namespace tarnwick::gui::sources {

// Paints one bar per point, bar i from x = i to i + 1 between its (top,
// bottom) in points, all in one colour. The bars are set into an image of
// their own and that is drawn once: the same look as stroking a path of the
// segments once, but a thousand full-height one-point bars filled through
// the painter cost one small span per bar and row, tens of milliseconds.
void paintColumnBars(QPainter *painter, const QSizeF &size, qreal devicePixelRatio, const QColor &color,
                     const std::vector<std::pair<qreal, qreal>> &bars);

} // namespace tarnwick::gui::sources
