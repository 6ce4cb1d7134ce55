#pragma once

#include "audio/overviewindex.h"
#include "gui/sources/waveformviewport.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::gui::sources {

// The whole recording at a glance, with the cut regions, the selection and a
// box around what the main waveform shows; dragging moves that window.
class OverviewStrip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 36;

    explicit OverviewStrip(WaveformViewport *viewport, QWidget *parent = nullptr);

    void setOverview(std::shared_ptr<const audio::OverviewIndex> overview);
    void setRegions(std::vector<RegionMark> regions);
    void setSelection(std::optional<FrameRange> selection);

    // The visible window's box, in view coordinates.
    QRectF windowBox() const;

    QSize sizeHint() const override { return {400, kHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    double total() const;
    void centerAt(qreal x);

    WaveformViewport *m_viewport;
    std::shared_ptr<const audio::OverviewIndex> m_overview;
    std::vector<RegionMark> m_regions;
    std::optional<FrameRange> m_selection;
    // The whole recording's columns for the current width.
    audio::SourceOverview::Columns m_columns;
    int m_columnsWidth = 0;
};

} // namespace tarnwick::gui::sources
