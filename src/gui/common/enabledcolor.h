#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace tarnwick::gui {

// Gives `role` this colour while the widget is enabled, in the active and the
// inactive window alike. The disabled group keeps what the style gives it: a
// colour set for every group would make a control that is turned off look
// the same as one that works.
void setEnabledColor(QPalette &palette, QPalette::ColorRole role, const QColor &color);

// The same on the widget's own palette.
void setEnabledColor(QWidget *widget, QPalette::ColorRole role, const QColor &color);

} // namespace tarnwick::gui
