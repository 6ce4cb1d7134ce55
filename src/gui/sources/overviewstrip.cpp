#include "gui/sources/overviewstrip.h"

#include "gui/common/accent.h"
#include "gui/sources/columnbars.h"
#include "gui/sources/sourcecolors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <optional>
#include <vector>

namespace tarnwick::gui::sources {

namespace {

// The selection's band lets the regions under it show.
constexpr qreal kSelectionOpacity = 0.5;
// The tint of the box marking what the main waveform shows.
constexpr qreal kBoxFill = 0.08;

} // namespace

OverviewStrip::OverviewStrip(WaveformViewport *viewport, QWidget *parent)
    : QWidget(parent)
    , m_viewport(viewport)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("The whole recording. Drag to move around."));
    connect(m_viewport, &WaveformViewport::changed, this, qOverload<>(&QWidget::update));
}

void OverviewStrip::setOverview(std::shared_ptr<const audio::OverviewIndex> overview)
{
    if (overview == m_overview)
        return;
    m_overview = std::move(overview);
    m_columnsWidth = 0;
    update();
}

void OverviewStrip::setRegions(std::vector<RegionMark> regions)
{
    if (regions == m_regions)
        return;
    m_regions = std::move(regions);
    update();
}

void OverviewStrip::setSelection(std::optional<FrameRange> selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    update();
}

double OverviewStrip::total() const
{
    return static_cast<double>(std::max<qint64>(m_overview ? m_overview->frameCount() : 0, 1));
}

QRectF OverviewStrip::windowBox() const
{
    const qreal w = std::max(width(), 1);
    const double t = total();
    return QRectF(m_viewport->start() / t * w, 0.5, std::max<qreal>(m_viewport->length() / t * w, 3), height() - 1);
}

void OverviewStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void OverviewStrip::paintEvent(QPaintEvent *)
{
    const qreal w = width();
    const qreal h = height();
    const double t = total();
    const int count = std::max(static_cast<int>(w), 1);
    // The whole recording's columns change only with the width.
    if (m_overview && m_columnsWidth != count) {
        m_columns = m_overview->columns(0, t, count);
        m_columnsWidth = count;
    }

    QPainter painter(this);
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor ground = withOpacity(primary, 0.04);
    painter.fillRect(rect(), ground);

    const QColor regionFill = withOpacity(kOrange, 0.35);
    for (const RegionMark &mark : m_regions) {
        const qreal a = static_cast<double>(mark.start) / t;
        const qreal b = static_cast<double>(mark.end) / t;
        painter.fillRect(QRectF(a * w, 0, std::max<qreal>((b - a) * w, 1), h), regionFill);
    }
    // The strip as it shows, and under the window box's tint.
    const QColor boxFill = withOpacity(primary, kBoxFill);
    const QColor stripShown = blended(ground, palette().color(QPalette::Window));
    const QColor strip = blended(boxFill, stripShown);
    QRectF band;
    QColor bandFill;
    if (m_selection) {
        const qreal a = static_cast<double>(m_selection->start) / t;
        const qreal b = static_cast<double>(m_selection->end) / t;
        // Half-transparent, so the regions show through it: the band as it
        // shows, blended with the strip's ground, is what has to stand, and
        // mostly under the window box's tint.
        band = QRectF(a * w, 0, std::max<qreal>((b - a) * w, 1.5), h);
        bandFill = markAccentColor(palette(), strip, kSelectionOpacity);
        painter.fillRect(band, bandFill);
    }

    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(windowBox(), 2, 2);
    // The waveform goes over the box's tint: it stands against its ground
    // exactly as that shows, inside the box and out.
    painter.fillPath(box, boxFill);

    if (m_overview) {
        const qreal mid = 0.5 * h;
        std::vector<std::pair<qreal, qreal>> bars;
        bars.reserve(m_columns.mins.size());
        for (size_t i = 0; i < m_columns.mins.size(); ++i)
            bars.emplace_back(mid - static_cast<qreal>(std::min(m_columns.maxs[i], 1.0f)) * mid,
                              mid - static_cast<qreal>(std::max(m_columns.mins[i], -1.0f)) * mid + 0.5);
        // In the secondary colour where that stands on the strip and its
        // regions, inside the box and out; in the selection, which stands
        // out from the strip, in one that stands on the band.
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        // Laid over the strip and its regions by `over` (the band), if any.
        const auto waveformOn = [&](const std::optional<QColor> &over) {
            std::vector<QColor> grounds{stripShown};
            if (!m_regions.empty())
                grounds.push_back(blended(regionFill, stripShown));
            if (over)
                for (QColor &each : grounds)
                    each = blended(*over, each);
            const std::size_t untinted = grounds.size();
            for (std::size_t i = 0; i < untinted; ++i)
                grounds.push_back(blended(boxFill, grounds[i]));
            return standingColor(palette(), blended(secondary, grounds.front()), grounds);
        };
        paintColumnBars(&painter, QSizeF(w, h), devicePixelRatioF(), waveformOn(std::nullopt), bars);
        if (m_selection) {
            painter.save();
            painter.setClipRect(band);
            paintColumnBars(&painter, QSizeF(w, h), devicePixelRatioF(), waveformOn(bandFill), bars);
            painter.restore();
        }
    }

    painter.setPen(QPen(withOpacity(primary, 0.6), 1));
    painter.drawPath(box);
}

void OverviewStrip::centerAt(qreal x)
{
    m_viewport->center(x / std::max(width(), 1) * total());
}

void OverviewStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    centerAt(event->position().x());
}

void OverviewStrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    centerAt(event->position().x());
}

} // namespace tarnwick::gui::sources
