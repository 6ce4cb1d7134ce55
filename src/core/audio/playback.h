#pragma once

#include "audio/audiofile.h"
#include "audio/outputstream.h"
#include "audio/playbackfeed.h"

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>

namespace tarnwick::audio {

// One run of a frame range on an output: an open, started stream pulling
// from a feed. Destruction stops and closes the stream before the feed goes,
// and no finish notice is delivered after it.
class Playback
{
public:
    // `finished` runs on the feed's reader thread; see PlaybackFeed.
    static std::expected<std::unique_ptr<Playback>, AudioOutputError>
    start(AudioOutput &output, AudioFile file, qint64 startFrame, qint64 endFrame, std::function<void()> finished);

    ~Playback();
    Playback(const Playback &) = delete;
    Playback &operator=(const Playback &) = delete;

    const PlaybackFeed &feed() const { return *m_feed; }

private:
    Playback(std::unique_ptr<PlaybackFeed> feed, std::unique_ptr<OutputStream> stream);

    std::unique_ptr<PlaybackFeed> m_feed;
    std::unique_ptr<OutputStream> m_stream;
};

// A finish callback that carries `notice` over to `receiver`'s thread. The
// receiver owns the Playback, so it outlives the reader thread that calls
// this; Qt drops the notice if the receiver is gone before it runs.
template <typename Notice>
std::function<void()> postTo(QObject *receiver, Notice notice)
{
    return [receiver, notice] { QMetaObject::invokeMethod(receiver, notice, Qt::QueuedConnection); };
}

} // namespace tarnwick::audio
