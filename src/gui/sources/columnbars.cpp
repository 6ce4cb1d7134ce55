/*
 * Rasterises the bars by hand into a transparent image at device resolution, then has the painter
 * draw that image once over the given size. Points become pixels through the device ratio, and
 * bars are clamped to the image's bounds.
 */
#include "gui/sources/columnbars.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui::sources {

void paintColumnBars(QPainter *painter, const QSizeF &size, qreal devicePixelRatio, const QColor &color,
                     const std::vector<std::pair<qreal, qreal>> &bars)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const int width = static_cast<int>(std::ceil(size.width() * dpr));
    const int height = static_cast<int>(std::ceil(size.height() * dpr));
    if (width <= 0 || height <= 0 || bars.empty())
        return;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QRgb pixel = qPremultiply(color.rgba());
    for (size_t i = 0; i < bars.size(); ++i) {
        const auto [top, bottom] = bars[i];
        // Casting NaN or infinity to int is undefined, so such a bar is left out.
        if (!std::isfinite(top) || !std::isfinite(bottom))
            continue;
        // Neighbours share an edge, so no gap opens between them: at a ratio of 1.5, bar 0 fills
        // column 0 and bar 1 columns 1 and 2.
        const int x0 = std::clamp(static_cast<int>(std::floor(static_cast<qreal>(i) * dpr)), 0, width);
        const int x1 = std::clamp(std::max(static_cast<int>(std::floor(static_cast<qreal>(i + 1) * dpr)), x0 + 1), 0,
                                  width);
        // A bar with equal top and bottom still gets one row.
        const int y0 = std::clamp(static_cast<int>(std::floor(top * dpr)), 0, height - 1);
        const int y1 = std::clamp(std::max(static_cast<int>(std::ceil(bottom * dpr)), y0 + 1), 0, height);
        for (int y = y0; y < y1; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            std::fill(line + x0, line + x1, pixel);
        }
    }
    image.setDevicePixelRatio(dpr);
    painter->drawImage(QRectF(QPointF(0, 0), size), image);
}

} // namespace tarnwick::gui::sources
