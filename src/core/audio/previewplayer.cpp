/*
 * Plays one preview at a time and announces which id is sounding. play() clears the old playback,
 * opens the file and gives it to Playback::start with a callback that carries a run number;
 * playbackFinished() checks that number and ends in stop(). The playback is swapped before the id
 * changes, so a listener to the signal finds the new state in place.
 */
#include "audio/previewplayer.h"

#include "audio/audiofile.h"
#include "audio/playback.h"
#include "audio/rtaudiooutput.h"

#include <QDebug>
#include <QFileInfo>

namespace tarnwick::audio {

namespace {

void reportFailure(const QString &path, const QString &message)
{
    qWarning().noquote() << QStringLiteral("Couldn't play %1: %2").arg(QFileInfo(path).fileName(), message);
}

} // namespace

PreviewPlayer::PreviewPlayer(QObject *parent)
    : PreviewPlayer(std::make_unique<RtAudioOutput>(OutputTarget{}, QStringLiteral("tarnwick-preview")), parent)
{
}

PreviewPlayer::PreviewPlayer(std::unique_ptr<AudioOutput> output, QObject *parent)
    : QObject(parent)
    , m_output(std::move(output))
{
}

PreviewPlayer::~PreviewPlayer()
{
    // The reader thread is joined here, so no notice is posted afterwards.
    m_playback.reset();
}

void PreviewPlayer::toggle(const QUuid &id, const QString &path)
{
    if (m_playingID == id)
        stop();
    else
        play(id, path);
}

void PreviewPlayer::play(const QUuid &id, const QString &path)
{
    // Replacing a sounding preview emits playingIDChanged twice, first with none and then with the
    // new id.
    stop();
    auto file = AudioFile::openRead(path);
    if (!file) {
        reportFailure(path, file.error().message);
        return;
    }
    // The length has to be read before the file is moved into Playback::start.
    const qint64 frames = file->frames();
    const quint64 run = ++m_run;
    auto playback = Playback::start(*m_output, std::move(*file), 0, frames,
                                    postTo(this, [this, run] { playbackFinished(run); }));
    if (!playback) {
        reportFailure(path, playback.error().message);
        return;
    }
    m_playback = std::move(*playback);
    setPlayingID(id);
}

void PreviewPlayer::stop()
{
    m_playback.reset();
    setPlayingID(std::nullopt);
}

void PreviewPlayer::playbackFinished(quint64 run)
{
    // stop() leaves m_run alone, so the null test catches a late notice from a stopped playback
    // and the number one from a replaced playback.
    if (m_playback && run == m_run)
        stop();
}

void PreviewPlayer::setPlayingID(std::optional<QUuid> id)
{
    if (m_playingID == id)
        return;
    m_playingID = id;
    Q_EMIT playingIDChanged(m_playingID);
}

} // namespace tarnwick::audio
