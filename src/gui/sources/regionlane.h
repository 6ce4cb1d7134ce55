#pragma once

#include "gui/sources/waveformviewport.h"

#include <QAbstractButton>
#include <QRectF>
#include <QWidget>

#include <optional>
#include <vector>

namespace tarnwick::gui::sources {

// The strip of labelled bars above the main waveform, one per cut sample's
// region, overlapping regions packed into as few rows as they need. A click
// on a bar picks its sample.
class RegionLane : public QWidget
{
    Q_OBJECT
public:
    struct Row
    {
        RegionMark mark;
        int row = 0;

        bool operator==(const Row &) const = default;
    };

    struct Bar
    {
        QUuid id;
        QString name;
        QRectF rect;
        bool editing = false;
    };

    static constexpr int kRowHeight = 18;
    static constexpr int kBarHeight = 15;

    explicit RegionLane(WaveformViewport *viewport, QWidget *parent = nullptr);

    const std::vector<RegionMark> &regions() const { return m_regions; }
    void setRegions(std::vector<RegionMark> regions);
    std::optional<QUuid> editingID() const { return m_editingID; }
    void setEditingID(std::optional<QUuid> id);

    // Sorted by start (stable), each in the first row whose last region ends
    // at or before its start.
    static std::vector<Row> rows(const std::vector<RegionMark> &regions);
    // rows × 18 + 4 points, at least one row; in pixels of a row of
    // `rowHeight` and a margin of `margin`.
    static int laneHeight(const std::vector<Row> &rows, int rowHeight = kRowHeight, int margin = 4);
    // The bars shown now, in view coordinates.
    std::vector<Bar> bars() const;
    // The bar's name as it draws it: where the bar is too short, cut in its
    // middle with an ellipsis (the names of one recording's cuts differ at
    // their end).
    QString shownName(const Bar &bar) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void pick(QUuid id);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    std::optional<Bar> barAt(QPointF point) const;
    void relayout();
    // One invisible button per bar shown, named by its sample, so screen
    // readers find and press the bars as buttons.
    void syncBarButtons();

    WaveformViewport *m_viewport;
    std::vector<RegionMark> m_regions;
    std::optional<QUuid> m_editingID;
    std::vector<Row> m_rows;
    std::optional<QUuid> m_pressed;
    std::vector<QAbstractButton *> m_barButtons;
    // The design's points in the font in use, before the names' smaller one.
    int m_rowHeight = kRowHeight;
    int m_barHeight = kBarHeight;
    int m_margin = 4;
};

} // namespace tarnwick::gui::sources
