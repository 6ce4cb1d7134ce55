#pragma once

#include "audio/audiofile.h"
#include "audio/outputstream.h"
#include "audio/resampler.h"
#include "audio/spscring.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarnwick::audio {

// Feeds a frame range of an audio file to an output stream: a reader thread
// reads the file, converts it to the stream's rate and channel count and
// fills a lock-free ring that render() empties on the device's thread.
//
// Channels: a mono file goes to every output channel; otherwise file channel
// n goes to output channel n, extra file channels are left out and extra
// output channels stay silent.
class PlaybackFeed final : public RenderSource
{
public:
    struct Format
    {
        int sampleRate = 0;
        int channels = 0;
    };

    // `finished` is called once, on the reader thread, when the whole range
    // has been rendered, or when the stream has not pulled for
    // `stallTimeout`. The ring is filled before this returns, so a stream can
    // start at once.
    static std::expected<std::unique_ptr<PlaybackFeed>, AudioOutputError>
    create(AudioFile file, qint64 start, qint64 end, Format output, std::function<void()> finished,
           std::optional<std::chrono::milliseconds> stallTimeout = std::nullopt);

    // Stops the reader thread; the stream must no longer pull from this feed.
    ~PlaybackFeed() override;
    PlaybackFeed(const PlaybackFeed &) = delete;
    PlaybackFeed &operator=(const PlaybackFeed &) = delete;

    qint64 render(float *interleaved, qint64 frames) noexcept override;
    bool exhausted() const noexcept override;

    // Frames with sound delivered so far, at the output rate. Lock-free.
    qint64 framesRendered() const noexcept { return m_rendered.load(std::memory_order_acquire); }
    // False until the device has pulled at least once.
    bool hasRendered() const noexcept { return m_cycles.load(std::memory_order_acquire) > 0; }
    int outputRate() const { return m_output.sampleRate; }

private:
    PlaybackFeed(AudioFile file, qint64 start, qint64 end, Format output);

    std::expected<void, AudioOutputError> prepare();
    // Reads, converts and pushes until the ring is full or the range is done.
    void fill();
    // Produces the next block of output frames into m_pending.
    std::expected<void, AudioOutputError> produce();
    void expand(const float *work, qint64 frames);
    void run(std::stop_token stop);

    AudioFile m_file;
    qint64 m_position;
    qint64 m_end;
    Format m_output;
    int m_workChannels;
    std::optional<StreamResampler> m_resampler;
    std::unique_ptr<SpscRing> m_ring;

    // Reader-thread state.
    std::vector<float> m_input;
    std::vector<float> m_work;
    std::vector<float> m_pending;
    qint64 m_pendingFrames = 0;
    qint64 m_pendingOffset = 0;
    qint64 m_inputFrames = 0;
    qint64 m_inputUsed = 0;
    bool m_inputDone = false;
    bool m_sourceDone = false;

    std::function<void()> m_finished;
    std::optional<std::chrono::milliseconds> m_stallTimeout;

    // Shared with the device's thread.
    std::atomic<bool> m_readerDone{false};
    std::atomic<bool> m_drained{false};
    std::atomic<qint64> m_rendered{0};
    std::atomic<qint64> m_cycles{0};

    std::mutex m_wakeMutex;
    std::condition_variable_any m_wake;
    std::jthread m_reader;
};

} // namespace tarnwick::audio
