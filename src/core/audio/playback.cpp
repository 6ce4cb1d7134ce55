/*
 * Ties an opened stream to a feed made for its format, starts it, and takes both down in the order
 * their threads require.
 */
#include "audio/playback.h"

namespace tarnwick::audio {

Playback::Playback(std::unique_ptr<PlaybackFeed> feed, std::unique_ptr<OutputStream> stream)
    : m_feed(std::move(feed))
    , m_stream(std::move(stream))
{
}

Playback::~Playback()
{
    // The device thread must have let go of the feed before the feed is destroyed.
    m_stream->stop();
    m_stream.reset();
    m_feed.reset();
}

std::expected<std::unique_ptr<Playback>, AudioOutputError>
Playback::start(AudioOutput &output, AudioFile file, qint64 startFrame, qint64 endFrame,
                std::function<void()> finished)
{
    // Opened first because the feed needs the stream's rate and channel count.
    auto stream = output.open();
    if (!stream)
        return std::unexpected(stream.error());
    auto feed = PlaybackFeed::create(std::move(file), startFrame, endFrame,
                                     PlaybackFeed::Format{(*stream)->sampleRate(), (*stream)->channels()},
                                     std::move(finished), (*stream)->stallTimeout());
    if (!feed)
        return std::unexpected(feed.error());
    // On failure the local feed is destroyed before the stream, so the stream has to stop using it
    // first.
    if (auto started = (*stream)->start(**feed); !started) {
        (*stream)->stop();
        return std::unexpected(started.error());
    }
    return std::unique_ptr<Playback>(new Playback(std::move(*feed), std::move(*stream)));
}

} // namespace tarnwick::audio
