/*
 * Draws a linear input level as a rounded bar and words it for screen readers. setLevel stores the
 * value, refreshes the spoken description and schedules a repaint; paintEvent then derives both
 * width and colour from the stored level through the static helpers, which share one decibel
 * conversion.
 */
#include "gui/backup/levelmeter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarnwick::gui::backup {

LevelMeter::LevelMeter(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(220, 10);
    setAccessibleName(tr("Input level"));
    setAccessibleDescription(accessibleValue(m_level));
}

void LevelMeter::setLevel(float level)
{
    if (level == m_level)
        return;
    m_level = level;
    setAccessibleDescription(accessibleValue(level));
    update();
}

double LevelMeter::decibels(float level)
{
    // The floor keeps log10 away from zero and negatives: 0.00001 gives -100 dB. NaN passes
    // through, since std::max returns its first argument when the comparison fails.
    return 20.0 * std::log10(std::max(double(level), 0.00001));
}

double LevelMeter::fillFraction(float level)
{
    const double fraction = (decibels(level) + 60.0) / 60.0;
    // NaN fails both comparisons and counts as empty.
    if (fraction >= 1.0)
        return 1.0;
    return fraction > 0.0 ? fraction : 0.0;
}

LevelMeter::Zone LevelMeter::zone(float level)
{
    const double db = decibels(level);
    if (db > -3.0)
        return Zone::red;
    if (db > -12.0)
        return Zone::yellow;
    return Zone::green;
}

QString LevelMeter::accessibleValue(float level)
{
    // Negated so that NaN reads as silent too.
    if (!(level > 0.0f))
        return QStringLiteral("silent");
    // Truncates toward zero, so -6.9 reads as -6; the integer cast keeps -0.5 from reading as
    // "-0".
    return QString::number(qint64(std::trunc(decibels(level)))) + QStringLiteral(" dB");
}

void LevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2.0;

    QColor trackColor = palette().color(QPalette::WindowText);
    trackColor.setAlphaF(0.12f);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, radius, radius);

    const qreal width = track.width() * fillFraction(m_level);
    if (width <= 0.0)
        return;
    // Indexed by Zone, so the order must match the enum.
    static const QColor colors[] = {QColor(0x34, 0xc7, 0x59), QColor(0xff, 0xcc, 0x00), QColor(0xff, 0x3b, 0x30)};
    painter.setBrush(colors[int(zone(m_level))]);
    // With a track 10 high, a bar narrower than 10 (below about -57.3 dB) has no room for both
    // round ends.
    if (width >= track.height()) {
        painter.drawRoundedRect(QRectF(track.left(), track.top(), width, track.height()), radius, radius);
        return;
    }
    // Narrower than a capsule can be: a sliver of the rounded track.
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    painter.setClipPath(clip);
    painter.drawRect(QRectF(track.left(), track.top(), width, track.height()));
}

} // namespace tarnwick::gui::backup
