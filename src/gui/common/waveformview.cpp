#include "gui/common/waveformview.h"

#include <QPainter>

#include <algorithm>

namespace tarnwick::gui {

QPainterPath waveformPath(const std::vector<float> &peaks, const QSizeF &size)
{
    QPainterPath path;
    if (peaks.empty())
        return path;
    const qreal step = size.width() / static_cast<qreal>(peaks.size());
    const qreal mid = size.height() * 0.5;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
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
    return std::max<qreal>(width / static_cast<qreal>(peakCount) * 0.7, 1);
}

void paintWaveform(QPainter *painter, const QRectF &rect, const std::vector<float> &peaks, const QColor &color)
{
    if (peaks.empty())
        return;
    painter->save();
    painter->translate(rect.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, waveformLineWidth(peaks.size(), rect.width())));
    painter->drawPath(waveformPath(peaks, rect.size()));
    painter->restore();
}

WaveformView::WaveformView(QWidget *parent)
    : QWidget(parent)
    , m_color(palette().color(QPalette::Highlight))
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
