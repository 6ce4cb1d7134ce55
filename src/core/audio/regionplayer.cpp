/*
 * Plays a clamped frame range of a file and turns the feed's count of rendered output frames into
 * a position in that file. play() stops the old range, starts a new Playback and then publishes
 * range and state through signals; completion comes back through segmentCompleted() and leads to
 * stop(). A generation number ties each completion to the play() call that asked for it.
 */
#include "audio/regionplayer.h"

#include "audio/audiofile.h"
#include "audio/playback.h"
#include "audio/rtaudiooutput.h"

#include <QDebug>

#include <algorithm>

namespace tarnwick::audio {

namespace {

void reportFailure(const QString &message)
{
    qWarning().noquote() << QStringLiteral("Couldn't play region: %1").arg(message);
}

} // namespace

RegionPlayer::RegionPlayer(QObject *parent)
    : RegionPlayer(std::make_unique<RtAudioOutput>(OutputTarget{}, QStringLiteral("tarnwick-region")), parent)
{
}

RegionPlayer::RegionPlayer(std::unique_ptr<AudioOutput> output, QObject *parent)
    : QObject(parent)
    , m_output(std::move(output))
{
}

RegionPlayer::~RegionPlayer()
{
    // The reader thread is joined here, so no completion is posted afterwards.
    m_playback.reset();
}

std::optional<qint64> RegionPlayer::currentFrame() const
{
    if (!m_isPlaying || !m_playback)
        return std::nullopt;
    const PlaybackFeed &feed = m_playback->feed();
    if (!feed.hasRendered())
        return std::nullopt;
    // Conversion rounds the range's length at the output rate; once all of
    // it has been heard the position is the range's end.
    if (feed.exhausted())
        return m_endFrame;
    // Rendered frames count at the output rate, so they are scaled to the file's rate. With a
    // start of 1000, a 44100 Hz file and 48000 frames heard at 48000 Hz, the position is 1000 +
    // 44100 = 45100.
    const double heard = double(feed.framesRendered()) * m_fileRate / double(feed.outputRate());
    return std::min(m_startFrame + qint64(heard), m_endFrame);
}

void RegionPlayer::play(const QString &path, qint64 from, qint64 to)
{
    stop();
    auto file = AudioFile::openRead(path);
    if (!file) {
        reportFailure(file.error().message);
        return;
    }
    const qint64 length = file->frames();
    // In a file of 1000 frames, -50 to 2000 becomes 0 to 1000, while a start of 1500 becomes 1000
    // and leaves nothing to play. The previous range has been stopped by then either way.
    const qint64 s = std::clamp<qint64>(from, 0, length);
    const qint64 e = std::min(to, length);
    if (s >= e)
        return;
    const double fileRate = file->sampleRate();
    const quint64 generation = ++m_generation;
    auto playback = Playback::start(*m_output, std::move(*file), s, e,
                                    postTo(this, [this, generation] { segmentCompleted(generation); }));
    if (!playback) {
        reportFailure(playback.error().message);
        return;
    }
    // Playback, rate and range are in place before isPlayingChanged(true), so a listener can call
    // currentFrame() at once.
    m_playback = std::move(*playback);
    m_fileRate = fileRate;
    setRange(s, e);
    setIsPlaying(true);
}

void RegionPlayer::stop()
{
    // Raised before the playback is torn down, so a completion already on its way no longer
    // matches.
    ++m_generation;
    m_playback.reset();
    setIsPlaying(false);
}

void RegionPlayer::segmentCompleted(quint64 generation)
{
    if (generation == m_generation)
        stop();
}

void RegionPlayer::setIsPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    Q_EMIT isPlayingChanged(playing);
}

void RegionPlayer::setRange(qint64 start, qint64 end)
{
    // The range outlives stop(), so replaying the same range emits neither signal.
    if (m_startFrame != start) {
        m_startFrame = start;
        Q_EMIT startFrameChanged(start);
    }
    if (m_endFrame != end) {
        m_endFrame = end;
        Q_EMIT endFrameChanged(end);
    }
}

} // namespace tarnwick::audio
