#pragma once

#include "gui/common/accent.h"

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace tarnwick::gui {

// One vertical bar per peak, centred, at least one point tall; drawn as a
// single path stroked once. Table delegates paint through the same function.
QPainterPath waveformPath(const std::vector<float> &peaks, const QSizeF &size);
qreal waveformLineWidth(std::size_t peakCount, qreal width);
void paintWaveform(QPainter *painter, const QRectF &rect, const std::vector<float> &peaks, const QColor &color);
// The same drawing kept in the pixmap cache, for rows that repaint their
// waveform at every scroll and search: stroking is the costly part of a row.
void paintCachedWaveform(QPainter *painter, const QRectF &rect, const std::vector<float> &peaks,
                         const QColor &color);

class WaveformView : public QWidget
{
    Q_OBJECT
public:
    explicit WaveformView(QWidget *parent = nullptr);

    void setPeaks(std::vector<float> peaks);
    const std::vector<float> &peaks() const { return m_peaks; }
    // Unless given a colour, the bars are in the accent that stands on the
    // view's background, following the palette.
    void setColor(const QColor &color);
    QColor color() const;
    // On a highlighted background (a selected row) the bars are white, or
    // dark on a pale selection.
    void setProminent(bool prominent);
    QColor effectiveColor() const { return m_prominent ? selectedRowAccentColor(palette()) : color(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<float> m_peaks;
    std::optional<QColor> m_color;
    bool m_prominent = false;
};

} // namespace tarnwick::gui
