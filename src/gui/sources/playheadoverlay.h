#pragma once

#include "gui/sources/waveformviewport.h"

#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace tarnwick::audio {
class RegionPlayer;
}

namespace tarnwick::gui::sources {

// The red line over the main waveform at the frame the region player plays.
// Covers its parent, takes no input, and redraws at most 30 times a second
// while the player plays, only the line's old and new places; not at all
// otherwise.
class PlayheadOverlay : public QWidget
{
    Q_OBJECT
public:
    PlayheadOverlay(audio::RegionPlayer *player, WaveformViewport *viewport, QWidget *parent = nullptr);

    bool isTicking() const { return m_timer.isActive(); }
    // Where the line is drawn now, if anywhere.
    std::optional<QRectF> lineRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void playingChanged(bool playing);
    void tick();

    QPointer<audio::RegionPlayer> m_player;
    WaveformViewport *m_viewport;
    QTimer m_timer;
    std::optional<QRectF> m_drawn;
};

} // namespace tarnwick::gui::sources
