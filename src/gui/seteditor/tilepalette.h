#pragma once

#include "gui/common/statuscolors.h"

#include <QColor>
#include <QPalette>

namespace tarnwick::gui::seteditor::tile {

// The set editor's colours: the screens' shared red and orange, and text
// colours faded as secondary and tertiary labels are.
inline QColor red()
{
    return StatusColor::failure;
}

inline QColor orange()
{
    return StatusColor::caution;
}

inline QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

inline QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Active, QPalette::Highlight);
}

inline QColor primary(const QPalette &palette)
{
    return palette.color(QPalette::WindowText);
}

inline QColor secondary(const QPalette &palette)
{
    return withOpacity(palette.color(QPalette::WindowText), 0.55);
}

inline QColor tertiary(const QPalette &palette)
{
    return withOpacity(palette.color(QPalette::WindowText), 0.3);
}

} // namespace tarnwick::gui::seteditor::tile
