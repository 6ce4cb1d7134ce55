/*
 * Ties a tool button to a preview player. A click asks the store for the sample's file and toggles
 * the player under the sample's id; the player's change signal then redraws the button. No playing
 * state is kept here, so buttons sharing a player stay in step. Store and player are held by
 * reference and must outlive the button.
 */
#include "gui/common/playbutton.h"

#include "audio/previewplayer.h"
#include "gui/common/icons.h"
#include "library/librarystore.h"

#include <QEvent>

namespace tarnwick::gui {

PlayButton::PlayButton(const library::Sample &sample, library::LibraryStore &store, audio::PreviewPlayer &player,
                       QWidget *parent)
    : QToolButton(parent)
    , m_sample(sample)
    , m_store(store)
    , m_player(player)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(12, 12));
    setFixedWidth(kWidth);
    setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    connect(this, &QToolButton::clicked, this, &PlayButton::toggle);
    connect(&m_player, &audio::PreviewPlayer::playingIDChanged, this, &PlayButton::refresh);
    // The signal reports only later changes, so a sample already playing is shown from here.
    refresh();
}

void PlayButton::setSample(const library::Sample &sample)
{
    // The player is left alone: a previous sample that is playing goes on.
    m_sample = sample;
    refresh();
}

bool PlayButton::isPlaying() const
{
    return m_player.playingID() == m_sample.id;
}

void PlayButton::toggle()
{
    // Only a plain file name inside the library's "Samples" folder is played.
    if (const auto path = m_store.sampleFilePath(m_sample))
        m_player.toggle(m_sample.id, *path);
}

void PlayButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    // The icon's colour is fixed when it is made, so a new palette needs a new icon.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        refresh();
}

void PlayButton::refresh()
{
    const bool playing = isPlaying();
    const QColor color = palette().color(QPalette::ButtonText);
    setIcon(playing ? symbolIcon(QStringLiteral("media-playback-stop"), QStringLiteral(":/common/assets/stop.svg"), color)
                    : symbolIcon(QStringLiteral("media-playback-start"), QStringLiteral(":/common/assets/play.svg"), color));
    setToolTip(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
    setAccessibleName((playing ? QStringLiteral("Stop ") : QStringLiteral("Play ")) + m_sample.name);
}

} // namespace tarnwick::gui
