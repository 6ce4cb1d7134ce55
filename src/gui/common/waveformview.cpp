/*
 * Turns a list of peaks into vertical bars and strokes them, straight onto a painter or by way of
 * a pixmap kept in QPixmapCache. The direct route builds the path, picks a pen width from the
 * space per bar and shifts both onto device pixels; the cached route runs the direct one on a miss
 * and copies the pixmap on a hit. The widget takes the direct route, and its setters ask for a
 * repaint when the value differs.
 */
#include "gui/common/waveformview.h"

#include "gui/common/accent.h"

#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui {

QPainterPath waveformPath(const std::vector<float> &peaks, const QSizeF &size)
{
    QPainterPath path;
    if (peaks.empty())
        return path;
    const qreal step = size.width() / static_cast<qreal>(peaks.size());
    const qreal mid = size.height() * 0.5;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        // A quiet peak keeps half a point each way. At height 40 the middle is 20: a peak of 0.25
        // runs from 15 to 25, a peak of 0 from 19.5 to 20.5.
        const qreal h = std::max<qreal>(peaks[i] * mid, 0.5);
        const qreal x = static_cast<qreal>(i) * step + step * 0.5;
        path.moveTo(x, mid - h);
        path.lineTo(x, mid + h);
    }
    return path;
}

qreal waveformLineWidth(std::size_t peakCount, qreal width)
{
    if (peakCount == 0)
        return 1;
    // The bar takes 70% of its slot and the rest is gap: 50 peaks over 200 points give 4 * 0.7 =
    // 2.8. At the lower bound of 1, dense bars can touch or overlap.
    return std::max<qreal>(width / static_cast<qreal>(peakCount) * 0.7, 1);
}

void paintWaveform(QPainter *painter, const QRectF &rect, const std::vector<float> &peaks, const QColor &color)
{
    if (peaks.empty())
        return;
    painter->save();
    painter->translate(rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    qreal lineWidth = waveformLineWidth(peaks.size(), rect.width());
    QPainterPath path = waveformPath(peaks, rect.size());
    // Each bar on whole device pixels: a thin bar straddling two pixels
    // would be drawn as two half-tones of the ground and the colour, and the
    // waveform would lose the contrast its colour was chosen for.
    const QTransform device = painter->deviceTransform();
    if (device.type() <= QTransform::TxScale && device.m11() > 0) {
        const qreal scale = device.m11();
        const qreal pixels = std::max<qreal>(std::round(lineWidth * scale), 1);
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element element = path.elementAt(i);
            // With scale 1, no shift and 3 pixels, a bar at x 5 gets round(3.5) = 4 as its left
            // edge and moves to 5.5, so it fills pixels 4 to 6. Both ends of a bar share x, so it
            // stays upright.
            const qreal left = std::round(element.x * scale + device.dx() - pixels / 2);
            path.setElementPositionAt(i, (left + pixels / 2 - device.dx()) / scale, element.y);
        }
        lineWidth = pixels / scale;
    }
    painter->setPen(QPen(color, lineWidth));
    painter->drawPath(path);
    painter->restore();
}

void paintCachedWaveform(QPainter *painter, const QRectF &rect, const std::vector<float> &peaks,
                         const QColor &color)
{
    if (peaks.empty() || rect.isEmpty())
        return;
    const QPaintDevice *device = painter->device();
    const qreal ratio = device ? device->devicePixelRatioF() : 1.0;
    // Square caps reach past the bars' ends by half the pen: room for them.
    const int pad = int(std::ceil(waveformLineWidth(peaks.size(), rect.width()))) + 1;
    const QPointF whole(std::floor(rect.left()), std::floor(rect.top()));
    // The key takes this fraction and not the full position, so rows at different whole
    // coordinates share one pixmap.
    const QPointF offset = rect.topLeft() - whole + QPointF(pad, pad);
    const QSize size(int(std::ceil(offset.x() + rect.width())) + pad, int(std::ceil(offset.y() + rect.height())) + pad);
    const QString key = QStringLiteral("tarnwick-waveform:%1:%2:%3:%4:%5:%6:%7:%8")
                            .arg(qHashBits(peaks.data(), peaks.size() * sizeof(float)))
                            .arg(peaks.size())
                            .arg(rect.width())
                            .arg(rect.height())
                            .arg(offset.x())
                            .arg(offset.y())
                            .arg(color.rgba(), 0, 16)
                            .arg(ratio);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap(size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter onPixmap(&pixmap);
        paintWaveform(&onPixmap, QRectF(offset, rect.size()), peaks, color);
        onPixmap.end();
        QPixmapCache::insert(key, pixmap);
    }
    // Undoes the shift: whole - pad + offset is the rectangle's top left again.
    painter->drawPixmap(whole - QPointF(pad, pad), pixmap);
}

WaveformView::WaveformView(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
}

void WaveformView::setPeaks(std::vector<float> peaks)
{
    if (peaks == m_peaks)
        return;
    m_peaks = std::move(peaks);
    update();
}

void WaveformView::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QColor WaveformView::color() const
{
    return m_color.value_or(accentColor(palette(), palette().color(backgroundRole())));
}

void WaveformView::setProminent(bool prominent)
{
    if (prominent == m_prominent)
        return;
    m_prominent = prominent;
    update();
}

void WaveformView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintWaveform(&painter, QRectF(rect()), m_peaks, effectiveColor());
}

} // namespace tarnwick::gui
