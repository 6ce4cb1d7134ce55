#include "gui/sources/timeruler.h"

#include "gui/common/fontpoints.h"
#include "gui/sources/sourcecolors.h"

#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui::sources {

namespace {

int fractionDigits(double step)
{
    if (step < 0.01)
        return 3;
    if (step < 0.1)
        return 2;
    if (step < 1)
        return 1;
    return 0;
}

} // namespace

TimeRuler::TimeRuler(WaveformViewport *viewport, QWidget *parent)
    : QWidget(parent)
    , m_viewport(viewport)
{
    // The design's points in the font in use, before the labels' smaller one.
    setFixedHeight(fontPoints(kHeight, font()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFont(captionFont(font()));
    connect(m_viewport, &WaveformViewport::changed, this, qOverload<>(&QWidget::update));
}

void TimeRuler::setSampleRate(double rate)
{
    if (rate == m_sampleRate)
        return;
    m_sampleRate = rate;
    update();
}

double TimeRuler::step(double secondsPerPoint)
{
    for (double s : kSteps)
        if (s / secondsPerPoint >= 80)
            return s;
    return kSteps.back();
}

std::vector<double> TimeRuler::ticks(double start, double end, double step)
{
    std::vector<double> result;
    if (!(step > 0) || !std::isfinite(start) || !std::isfinite(end))
        return result;
    // Each tick is k × step rather than a running sum, which drifts and
    // would label 120 s as 119.99999999999746.
    const double first = std::ceil(start / step);
    for (double k = first;; ++k) {
        const double t = k * step;
        if (t > end)
            break;
        result.push_back(t);
    }
    return result;
}

QString TimeRuler::label(double t, double step)
{
    const int digits = fractionDigits(step);
    const double scale = std::pow(10.0, digits);
    // Rounded to the label's precision before splitting, so 59.96 s at one
    // digit reads "1:00.0", never "0:60.0".
    const double shown = std::round(t * scale) / scale;
    const qint64 minutes = static_cast<qint64>(shown) / 60;
    const double seconds = std::max(shown - static_cast<double>(minutes) * 60, 0.0);
    const QLocale locale;
    QString text = locale.toString(seconds, 'f', digits);
    text.remove(locale.groupSeparator());
    const int integerDigits = digits > 0 ? int(text.size()) - digits - 1 : int(text.size());
    if (integerDigits < 2)
        text.prepend(QString(2 - integerDigits, locale.zeroDigit().at(0)));
    return QString::number(minutes) + QLatin1Char(':') + text;
}

void TimeRuler::paintEvent(QPaintEvent *)
{
    const double rate = m_sampleRate > 0 ? m_sampleRate : 1.0;
    const double secondsPerPoint = m_viewport->length() / rate / std::max<qreal>(m_viewport->width(), 1);
    const double s = step(secondsPerPoint);
    const double start = m_viewport->start();
    const double length = m_viewport->length();
    const qreal w = width();

    QPainter painter(this);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    painter.setPen(secondary);
    const QFontMetricsF metrics(font());
    for (double t : ticks(start / rate, (start + length) / rate, s)) {
        const qreal x = (t * rate - start) / length * w;
        painter.fillRect(QRectF(x, 0, 0.5, 5), secondary);
        painter.drawText(QPointF(x + 3, 4 + metrics.ascent()), label(t, s));
    }
}

} // namespace tarnwick::gui::sources
