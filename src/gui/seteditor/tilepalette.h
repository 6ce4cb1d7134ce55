#pragma once

#include "gui/common/accent.h"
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

// How strongly a selected tile is filled with the accent.
inline constexpr qreal kSelectedFill = 0.28;

// The accent on a tile: its border, waveform and symbols stand against the
// window and against the tile's own accent fill.
inline QColor accent(const QPalette &palette)
{
    return accentColor(palette, palette.color(QPalette::Active, QPalette::Window), kSelectedFill);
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
