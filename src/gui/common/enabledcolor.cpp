/*
 * Writes a colour into two of a palette's three groups; for a widget this happens on a copy, since
 * only setPalette() makes the widget take it up.
 */
#include "gui/common/enabledcolor.h"

#include <QWidget>

namespace tarnwick::gui {

void setEnabledColor(QPalette &palette, QPalette::ColorRole role, const QColor &color)
{
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
}

void setEnabledColor(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    setEnabledColor(palette, role, color);
    widget->setPalette(palette);
}

} // namespace tarnwick::gui
