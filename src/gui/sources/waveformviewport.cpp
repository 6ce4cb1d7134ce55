#include "gui/sources/waveformviewport.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::gui::sources {

namespace {

double minimumLengthOf(qreal width, double total)
{
    return std::min(std::max(width * 0.125, 32.0), total);
}

} // namespace

WaveformViewport::WaveformViewport(QObject *parent)
    : QObject(parent)
{
}

double WaveformViewport::minimumLength() const
{
    return minimumLengthOf(m_width, m_total);
}

void WaveformViewport::assign(double total, double start, double length, qreal width)
{
    if (total == m_total && start == m_start && length == m_length && width == m_width)
        return;
    m_total = total;
    m_start = start;
    m_length = length;
    m_width = width;
    Q_EMIT changed();
}

void WaveformViewport::assignClamped(double start, double length)
{
    const double minimum = minimumLengthOf(m_width, m_total);
    // A NaN length (from arithmetic on bad input) falls back to the whole
    // recording rather than poisoning every later step.
    const double l = std::isnan(length) ? m_total : std::min(std::max(length, minimum), m_total);
    double s = std::isnan(start) ? 0.0 : std::max(start, 0.0);
    s = std::min(s, m_total - l);
    assign(m_total, s, l, m_width);
}

void WaveformViewport::setWidth(qreal width)
{
    const qreal w = std::isfinite(width) ? std::max<qreal>(width, 1) : 1;
    if (w != m_width) {
        m_width = w;
        // Announced by the clamp below, or here when it changes nothing else.
        const double s = m_start;
        const double l = m_length;
        clamp();
        if (s == m_start && l == m_length)
            Q_EMIT changed();
        return;
    }
    clamp();
}

void WaveformViewport::reset(qint64 total)
{
    const double t = static_cast<double>(std::max<qint64>(total, 1));
    assign(t, 0, t, m_width);
}

void WaveformViewport::zoom(double by, qreal around)
{
    if (!std::isfinite(by) || by <= 0 || !std::isfinite(around))
        return;
    const double anchor = frame(around);
    const double l = std::min(std::max(m_length / by, minimumLength()), m_total);
    const double s = anchor - (around / std::max<qreal>(m_width, 1)) * l;
    assignClamped(s, l);
}

void WaveformViewport::show(const FrameRange &range)
{
    const double span = static_cast<double>(std::max<qint64>(range.end - range.start, 1));
    const double l = std::min(std::max(1.3 * span, minimumLength()), m_total);
    const double s = static_cast<double>(range.start) - (l - span) / 2;
    assignClamped(s, l);
}

void WaveformViewport::reveal(const FrameRange &range)
{
    const double s = static_cast<double>(range.start);
    const double e = static_cast<double>(range.end);
    if (s >= m_start && e <= m_start + m_length)
        return;
    if (e - s < 0.9 * m_length)
        center((s + e) * 0.5);
    else
        show(range);
}

void WaveformViewport::pan(qreal points)
{
    if (!std::isfinite(points))
        return;
    assignClamped(m_start + points / std::max<qreal>(m_width, 1) * m_length, m_length);
}

void WaveformViewport::center(double frame)
{
    if (!std::isfinite(frame))
        return;
    assignClamped(frame - m_length * 0.5, m_length);
}

void WaveformViewport::clamp()
{
    assignClamped(m_start, m_length);
}

double WaveformViewport::frame(qreal x) const
{
    return x / std::max<qreal>(m_width, 1) * m_length + m_start;
}

qreal WaveformViewport::x(double frame) const
{
    return (frame - m_start) / m_length * m_width;
}

} // namespace tarnwick::gui::sources
