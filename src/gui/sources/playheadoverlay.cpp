/*
 * Draws a thin playback line on a transparent layer laid over its parent. While the player runs, a
 * timer asks it for the current frame, the viewport turns that into a position, and only a changed
 * position asks for a repaint. Painting uses the stored position instead of asking the player
 * again, so the line drawn is the one erased later.
 */
#include "gui/sources/playheadoverlay.h"

#include "audio/regionplayer.h"
#include "gui/sources/sourcecolors.h"

#include <QEvent>
#include <QPainter>

namespace tarnwick::gui::sources {

PlayheadOverlay::PlayheadOverlay(audio::RegionPlayer *player, WaveformViewport *viewport, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
    , m_viewport(viewport)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_timer.setInterval(1000 / 30);
    connect(&m_timer, &QTimer::timeout, this, &PlayheadOverlay::tick);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
        raise();
    }
    if (m_player) {
        connect(m_player, &audio::RegionPlayer::isPlayingChanged, this, &PlayheadOverlay::playingChanged);
        // The signal reports only later changes, so a player already running is picked up here.
        playingChanged(m_player->isPlaying());
    }
}

std::optional<QRectF> PlayheadOverlay::lineRect() const
{
    if (!m_player)
        return std::nullopt;
    const std::optional<qint64> frame = m_player->currentFrame();
    if (!frame)
        return std::nullopt;
    const qreal x = m_viewport->x(static_cast<double>(*frame));
    // Written as a negated range test so that NaN is rejected along with places outside the view.
    if (!(x >= 0 && x <= width()))
        return std::nullopt;
    return QRectF(x - 0.75, 0, 1.5, height());
}

void PlayheadOverlay::playingChanged(bool playing)
{
    if (playing) {
        m_timer.start();
    } else {
        m_timer.stop();
        // One last look after stopping moves the line to the player's present frame, or erases it
        // if there is none.
        tick();
    }
}

void PlayheadOverlay::tick()
{
    // Only the line's old and new places repaint; the waveform under them
    // comes from its cached image.
    const std::optional<QRectF> next = lineRect();
    if (next == m_drawn)
        return;
    if (m_drawn)
        update(m_drawn->toAlignedRect().adjusted(-1, 0, 1, 0));
    if (next)
        update(next->toAlignedRect().adjusted(-1, 0, 1, 0));
    m_drawn = next;
}

void PlayheadOverlay::paintEvent(QPaintEvent *)
{
    if (!m_drawn)
        return;
    QPainter painter(this);
    painter.fillRect(*m_drawn, kRed);
}

bool PlayheadOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // Clearing the old place makes tick() ask for a repaint of a visible line even if it
        // hasn't moved.
        m_drawn.reset();
        tick();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnwick::gui::sources
