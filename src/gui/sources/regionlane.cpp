/*
 * Draws a bar for each region in view and emits pick() with the sample's id when one is clicked.
 * setRegions() hands the regions to relayout(), which packs them into rows, fixes the lane's
 * height and refreshes the buttons. bars() works out the rectangles from those rows and the
 * viewport on each call, so painting, hit testing, tooltips and the accessible buttons agree on
 * the geometry. A scroll or zoom therefore moves the bars but leaves their rows alone.
 */
#include "gui/sources/regionlane.h"

#include "gui/common/accent.h"
#include "gui/common/fontpoints.h"
#include "gui/sources/sourcecolors.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace tarnwick::gui::sources {

namespace {

// A bar as a button for screen readers: the lane draws the bars and takes the
// mouse itself, so the button draws nothing and lets the mouse through.
class BarButton : public QAbstractButton
{
public:
    explicit BarButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

RegionLane::RegionLane(WaveformViewport *viewport, QWidget *parent)
    : QWidget(parent)
    , m_viewport(viewport)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Measured before setFont() below: afterwards font() is the smaller caption font and the rows
    // would shrink with it.
    m_rowHeight = fontPoints(kRowHeight, font());
    m_barHeight = fontPoints(kBarHeight, font());
    m_margin = fontPoints(4, font());
    setFont(captionFont(font()));
    setAccessibleName(QStringLiteral("Regions"));
    // Needs the three measures above. With no regions yet it still gives the lane the height of
    // one row.
    relayout();
    connect(m_viewport, &WaveformViewport::changed, this, [this] {
        syncBarButtons();
        update();
    });
}

void RegionLane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncBarButtons();
}

void RegionLane::syncBarButtons()
{
    // Buttons are matched to bars by index, so one button may stand for different samples as the
    // view moves. The loops first bring the count in line, then every button gets the id, name and
    // place of its present bar.
    const std::vector<Bar> shown = bars();
    while (m_barButtons.size() > shown.size()) {
        delete m_barButtons.back();
        m_barButtons.pop_back();
    }
    while (m_barButtons.size() < shown.size()) {
        auto *button = new BarButton(this);
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            // Read at the click, not captured when the button is made, because the button may have
            // been passed on to another sample since.
            const QUuid id = button->property("sampleID").toUuid();
            if (!id.isNull())
                Q_EMIT pick(id);
        });
        // A child added to a parent already on screen stays hidden until it is shown.
        button->show();
        m_barButtons.push_back(button);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        QAbstractButton *button = m_barButtons[i];
        const Bar &bar = shown[i];
        button->setProperty("sampleID", bar.id);
        button->setText(bar.name);
        button->setAccessibleName(bar.name);
        button->setToolTip(bar.name + QStringLiteral(" \u2014 click to adjust"));
        button->setGeometry(bar.rect.toAlignedRect());
    }
}

void RegionLane::setRegions(std::vector<RegionMark> regions)
{
    if (regions == m_regions)
        return;
    m_regions = std::move(regions);
    relayout();
}

void RegionLane::setEditingID(std::optional<QUuid> id)
{
    if (id == m_editingID)
        return;
    m_editingID = id;
    update();
}

std::vector<RegionLane::Row> RegionLane::rows(const std::vector<RegionMark> &regions)
{
    std::vector<RegionMark> sorted = regions;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RegionMark &a, const RegionMark &b) { return a.start < b.start; });
    // The end of the last region in each row. Starts ascend, so this one number decides whether
    // the next region fits. Regions 0–100, 50–150 and 100–200: the first opens row 0, the second
    // finds 100 > 50 and opens row 1, the third finds 100 <= 100 and goes back to row 0.
    std::vector<qint64> rowEnds;
    std::vector<Row> result;
    result.reserve(sorted.size());
    for (RegionMark &mark : sorted) {
        // Touching regions share a row.
        auto free = std::find_if(rowEnds.begin(), rowEnds.end(), [&](qint64 end) { return end <= mark.start; });
        int row;
        if (free == rowEnds.end()) {
            row = static_cast<int>(rowEnds.size());
            rowEnds.push_back(mark.end);
        } else {
            row = static_cast<int>(free - rowEnds.begin());
            *free = mark.end;
        }
        // The mark is moved out last, after its start and end have been read.
        result.push_back(Row{std::move(mark), row});
    }
    return result;
}

int RegionLane::laneHeight(const std::vector<Row> &rows, int rowHeight, int margin)
{
    // Starting at 0 makes an empty lane as high as one row: 1 × 18 + 4 = 22 with the default
    // sizes, against 40 for two rows.
    int highest = 0;
    for (const Row &row : rows)
        highest = std::max(highest, row.row);
    return std::max(highest + 1, 1) * rowHeight + margin;
}

std::vector<RegionLane::Bar> RegionLane::bars() const
{
    std::vector<Bar> result;
    const qreal w = m_viewport->width();
    for (const Row &row : m_rows) {
        const qreal x1 = m_viewport->x(static_cast<double>(row.mark.start));
        const qreal x2 = m_viewport->x(static_cast<double>(row.mark.end));
        // Keeps regions that cover part of 0 to w. With w = 400, a region from -50 to 30 is kept
        // and cut to 0–30, while one from -50 to 0 is dropped.
        if (!(std::min(x2, w) > 0 && w > std::max<qreal>(x1, 0)))
            continue;
        const qreal left = std::max<qreal>(x1, 0);
        const qreal right = std::min(x2, w);
        // A very short region still gets 6 pixels, so it can be seen and hit; that may carry it
        // past w. With the default sizes row 1 starts at 18 + 2 = 20 and ends at 35, three pixels
        // above row 2.
        result.push_back(Bar{row.mark.id, row.mark.name,
                             QRectF(left, row.row * m_rowHeight + m_margin / 2, std::max<qreal>(right - left, 6),
                                    m_barHeight),
                             m_editingID && *m_editingID == row.mark.id});
    }
    return result;
}

QSize RegionLane::sizeHint() const
{
    return {400, laneHeight(m_rows, m_rowHeight, m_margin)};
}

QSize RegionLane::minimumSizeHint() const
{
    return {0, laneHeight(m_rows, m_rowHeight, m_margin)};
}

void RegionLane::relayout()
{
    m_rows = rows(m_regions);
    setFixedHeight(laneHeight(m_rows, m_rowHeight, m_margin));
    syncBarButtons();
    update();
}

// Regions of one row don't overlap, but the 6-pixel minimum can push a short bar over its right
// neighbour. Searching from the back finds the bar painted on top.
std::optional<RegionLane::Bar> RegionLane::barAt(QPointF point) const
{
    // Later bars lie over earlier ones of the same row.
    const std::vector<Bar> shown = bars();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (it->rect.contains(point))
            return *it;
    return std::nullopt;
}

QString RegionLane::shownName(const Bar &bar) const
{
    // The room paintEvent() draws the name in.
    const qreal room = std::max(0.0, bar.rect.width() - 8);
    return QFontMetricsF(font()).elidedText(bar.name, Qt::ElideMiddle, room);
}

void RegionLane::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    // The bar being adjusted stands on the window's ground as every accent does.
    const QColor accent = accentColor(palette(), palette().color(QPalette::Window));
    const QColor regionFill = withOpacity(kOrange, 0.55);
    const QFontMetricsF metrics(font());
    for (const Bar &bar : bars()) {
        QPainterPath shape;
        shape.addRoundedRect(bar.rect, 3, 3);
        painter.fillPath(shape, bar.editing ? accent : regionFill);
        // The clip below narrows the current one. Without restore() the next bar would be clipped
        // to this one as well and lose its text.
        painter.save();
        painter.setClipRect(bar.rect, Qt::IntersectClip);
        painter.setPen(bar.editing ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::WindowText));
        const QRectF text = bar.rect.adjusted(4, 0, -4, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownName(bar));
        painter.restore();
    }
}

void RegionLane::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const auto bar = barAt(event->position());
    // The id is kept, not the bar, since the rectangles may move before the release. A press
    // beside the bars clears it.
    m_pressed = bar ? std::optional<QUuid>(bar->id) : std::nullopt;
}

void RegionLane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Cleared before anything is emitted, so a press counts for one release at most.
    const auto pressed = std::exchange(m_pressed, std::nullopt);
    const auto bar = barAt(event->position());
    // A button's click: released over the bar it was pressed on.
    if (pressed && bar && bar->id == *pressed)
        Q_EMIT pick(*pressed);
}

bool RegionLane::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (const auto bar = barAt(help->pos()))
            QToolTip::showText(help->globalPos(), bar->name + QStringLiteral(" \u2014 click to adjust"), this,
                               bar->rect.toAlignedRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tarnwick::gui::sources
