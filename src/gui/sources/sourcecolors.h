#pragma once

#include <QColor>
#include <QFont>

#include <algorithm>

namespace tarnwick::gui::sources {

// The fixed hues of the waveform views; everything else follows the palette.
inline const QColor kOrange{255, 149, 0};
inline const QColor kYellow{255, 204, 0};
inline const QColor kRed{255, 59, 48};

inline QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// The small captions of the lane and the ruler.
inline QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(std::max<qreal>(base.pointSizeF() * 0.8, 7));
    return font;
}

} // namespace tarnwick::gui::sources
