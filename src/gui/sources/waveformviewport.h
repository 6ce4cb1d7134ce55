#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace tarnwick::gui::sources {

// Frames [start, end) of a recording: the editor's selection, a region.
struct FrameRange
{
    qint64 start = 0;
    qint64 end = 0;

    bool operator==(const FrameRange &) const = default;
};

// One cut sample's region as the waveform views draw it.
struct RegionMark
{
    QUuid id;
    QString name;
    qint64 start = 0;
    qint64 end = 0;

    bool operator==(const RegionMark &) const = default;
};

// The one window onto a recording that every waveform view of the source
// editor shares: which frames show (fractional start and length) in how many
// points. Every operation leaves minimumLength() <= length <= total and
// 0 <= start <= total - length. changed() follows any change of total,
// start, length or width; the hover position is not announced.
class WaveformViewport : public QObject
{
    Q_OBJECT
public:
    explicit WaveformViewport(QObject *parent = nullptr);

    double total() const { return m_total; }
    double start() const { return m_start; }
    double length() const { return m_length; }
    qreal width() const { return m_width; }
    // Points from the main waveform's left edge while the pointer is over it.
    std::optional<qreal> hoverX() const { return m_hoverX; }
    void setHoverX(std::optional<qreal> x) { m_hoverX = x; }

    // min(max(width × 0.125, 32), total): at most 8 points per frame, at
    // least 32 frames, and a shorter recording is always shown whole.
    double minimumLength() const;

    // Takes max(width, 1), then restores the window's limits.
    void setWidth(qreal width);

    // Shows the whole recording (of at least 1 frame).
    void reset(qint64 total);
    // Above 1 zooms in; keeps the frame under `around` where it is. A factor
    // that is not a positive finite number is ignored.
    void zoom(double by, qreal around);
    // Fits the range with a 30 % margin.
    void show(const FrameRange &range);
    // Moves or zooms only when the range is not wholly visible.
    void reveal(const FrameRange &range);
    // Positive points move toward later frames.
    void pan(qreal points);
    void center(double frame);
    void clamp();

    // Fractional frame under a view position, not clamped.
    double frame(qreal x) const;
    // View position of a frame; may lie outside the view.
    qreal x(double frame) const;

Q_SIGNALS:
    void changed();

private:
    // Sets the fields, then announces a change if anything moved.
    void assign(double total, double start, double length, qreal width);
    void assignClamped(double start, double length);

    double m_total = 1;
    double m_start = 0;
    double m_length = 1;
    qreal m_width = 1;
    std::optional<qreal> m_hoverX;
};

} // namespace tarnwick::gui::sources
