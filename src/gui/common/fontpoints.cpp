/*
 * Scales a design width by the font's pixel height: 100 gives 123 at 16 pixels, but stays 100 at
 * 11.
 */
#include "gui/common/fontpoints.h"

#include <QFont>
#include <QFontInfo>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui {

int fontPoints(int points, const QFont &font)
{
    constexpr double kDesignPixels = 13.0;
    const int pixels = QFontInfo(font).pixelSize();
    return std::max(points, int(std::lround(points * pixels / kDesignPixels)));
}

} // namespace tarnwick::gui
