/*
 * Moves a range of file frames to the device thread through a ring buffer. A reader thread repeats
 * fill(), which calls produce() to read a block, convert its rate if needed and spread it over the
 * output channels, then pushes the result. render() runs on the device's thread and only pops from
 * the ring and updates atomics. create() prepares the buffers and fills the ring before the reader
 * starts, so there is one producer at a time. Once the source has ended and the ring is empty, the
 * reader calls the finish callback.
 */
#include "audio/playbackfeed.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tarnwick::audio {

namespace {

// File frames read at a time by the reader thread.
constexpr qint64 kBlockFrames = 1024;
// Output frames the ring holds: about three quarters of a second at 44.1 kHz,
// far more than the reader needs between two wake-ups.
constexpr qint64 kRingFrames = 32768;
constexpr auto kRefillInterval = std::chrono::milliseconds(10);

} // namespace

// Conversion handles only channels that will be heard: a 6-channel file on a stereo output works
// with 2, and a mono file with 1 whatever the output has.
PlaybackFeed::PlaybackFeed(AudioFile file, qint64 start, qint64 end, Format output)
    : m_file(std::move(file))
    , m_position(start)
    , m_end(end)
    , m_output(output)
    , m_workChannels(m_file.channels() == 1 ? 1 : std::min(m_file.channels(), output.channels))
{
}

std::expected<std::unique_ptr<PlaybackFeed>, AudioOutputError>
PlaybackFeed::create(AudioFile file, qint64 start, qint64 end, Format output, std::function<void()> finished,
                     std::optional<std::chrono::milliseconds> stallTimeout)
{
    // Later code divides by these values, so zero must not get past here.
    if (output.sampleRate <= 0 || output.channels <= 0 || file.channels() <= 0 || file.sampleRate() <= 0)
        return std::unexpected(AudioOutputError{QStringLiteral("The audio format is not supported.")});
    // The end is clamped against the clamped start, so a reversed range becomes an empty one.
    start = std::clamp<qint64>(start, 0, file.frames());
    end = std::clamp<qint64>(end, start, file.frames());
    std::unique_ptr<PlaybackFeed> feed(new (std::nothrow) PlaybackFeed(std::move(file), start, end, output));
    if (!feed)
        return std::unexpected(AudioOutputError{QStringLiteral("Couldn't allocate an audio buffer.")});
    feed->m_finished = std::move(finished);
    feed->m_stallTimeout = stallTimeout;
    if (auto prepared = feed->prepare(); !prepared)
        return std::unexpected(prepared.error());
    // Runs on the caller's thread, so the first render() already finds sound. The reader starts
    // last because it uses everything set up before it.
    feed->fill();
    PlaybackFeed *self = feed.get();
    feed->m_reader = std::jthread([self](std::stop_token stop) { self->run(std::move(stop)); });
    return feed;
}

// The reader uses the members, so it must end before they go. The stop request also cuts its wait
// short. If create() failed early there is no thread to join.
PlaybackFeed::~PlaybackFeed()
{
    m_reader.request_stop();
    if (m_reader.joinable())
        m_reader.join();
}

std::expected<void, AudioOutputError> PlaybackFeed::prepare()
{
    const int fileChannels = m_file.channels();
    qint64 convertedCapacity = kBlockFrames;
    if (m_file.sampleRate() != m_output.sampleRate) {
        auto resampler = StreamResampler::create(m_file.sampleRate(), m_output.sampleRate, m_workChannels);
        if (!resampler)
            return std::unexpected(AudioOutputError{resampler.error().message});
        m_resampler.emplace(std::move(*resampler));
        const double ratio = double(m_output.sampleRate) / double(m_file.sampleRate());
        // Room for one converted block plus 1024 spare frames: from 44100 to 48000 Hz that is 1115
        // + 1024 = 2139.
        convertedCapacity = qint64(std::ceil(double(kBlockFrames) * ratio)) + 1024;
    }
    m_ring = std::make_unique<SpscRing>(static_cast<std::size_t>(kRingFrames * m_output.channels));
    if (!m_ring->isValid())
        return std::unexpected(AudioOutputError{QStringLiteral("Couldn't allocate an audio buffer.")});
    try {
        m_input.resize(static_cast<size_t>(kBlockFrames * fileChannels));
        m_work.resize(static_cast<size_t>(convertedCapacity * m_workChannels));
        m_pending.resize(static_cast<size_t>(convertedCapacity * m_output.channels));
    } catch (const std::bad_alloc &) {
        return std::unexpected(AudioOutputError{QStringLiteral("Couldn't allocate an audio buffer.")});
    }
    // No seek is made for a start of 0, so the file must be handed over at its first frame.
    if (m_position > 0 && m_position < m_end) {
        if (auto sought = m_file.seek(m_position); !sought)
            return std::unexpected(AudioOutputError{sought.error().message});
    }
    return {};
}

// Copies a single work channel to every output channel; otherwise channels match by index and the
// surplus ones are silent. It overwrites the pending frames, so those must have been pushed
// already.
void PlaybackFeed::expand(const float *work, qint64 frames)
{
    const int out = m_output.channels;
    float *target = m_pending.data();
    for (qint64 f = 0; f < frames; ++f) {
        for (int c = 0; c < out; ++c) {
            float value = 0.0f;
            if (m_workChannels == 1)
                value = work[f];
            else if (c < m_workChannels)
                value = work[f * m_workChannels + c];
            target[f * out + c] = value;
        }
    }
    m_pendingFrames = frames;
    m_pendingOffset = 0;
}

// Makes one step of progress, which may yield no frames. A block the converter takes only partly
// is finished by later calls before more is read.
std::expected<void, AudioOutputError> PlaybackFeed::produce()
{
    m_pendingFrames = 0;
    m_pendingOffset = 0;
    std::expected<void, AudioOutputError> result;

    if (!m_inputDone && m_inputUsed == m_inputFrames) {
        const int fileChannels = m_file.channels();
        // Zero at the end of the range, which leaves `got` at 0 and ends the input just as the end
        // of the file or a failed read does.
        const qint64 wanted = std::min(kBlockFrames, m_end - m_position);
        qint64 got = 0;
        if (wanted > 0) {
            auto read = m_file.read(m_input.data(), wanted);
            if (read)
                got = *read;
            else
                result = std::unexpected(AudioOutputError{read.error().message});
        }
        m_position += got;
        m_inputFrames = got;
        m_inputUsed = 0;
        if (got == 0)
            m_inputDone = true;
        // Keep only the channels that will be heard.
        if (m_workChannels != fileChannels) {
            // Packing in place works because the target never runs ahead of the source: going from
            // 6 channels to 2, frame 1 moves from entries 6 and 7 to 2 and 3.
            for (qint64 f = 0; f < got; ++f)
                for (int c = 0; c < m_workChannels; ++c)
                    m_input[size_t(f * m_workChannels + c)] = m_input[size_t(f * fileChannels + c)];
        }
    }

    if (!m_resampler) {
        expand(m_input.data(), m_inputFrames - m_inputUsed);
        m_inputUsed = m_inputFrames;
        if (m_inputDone)
            m_sourceDone = true;
        return result;
    }

    const qint64 workCapacity = qint64(m_work.size()) / m_workChannels;
    if (m_inputUsed < m_inputFrames) {
        qint64 used = 0;
        auto out = m_resampler->process(m_input.data() + m_inputUsed * m_workChannels, m_inputFrames - m_inputUsed,
                                        used, m_work.data(), workCapacity);
        if (!out) {
            m_inputDone = true;
            m_sourceDone = true;
            return std::unexpected(AudioOutputError{out.error().message});
        }
        // A converter that takes nothing and gives nothing would spin forever.
        m_inputUsed = (used == 0 && *out == 0) ? m_inputFrames : m_inputUsed + used;
        expand(m_work.data(), *out);
        return result;
    }

    if (m_inputDone) {
        // Only the converter can still hold frames once the input has ended.
        auto flushed = m_resampler->flush(m_work.data(), workCapacity);
        if (!flushed) {
            m_sourceDone = true;
            return std::unexpected(AudioOutputError{flushed.error().message});
        }
        // The converter may need several calls to empty itself; only an empty result ends the
        // source.
        if (*flushed == 0)
            m_sourceDone = true;
        expand(m_work.data(), *flushed);
    }
    return result;
}

// Returns when the ring is full, keeping the unpushed rest for the next call, or when the source
// has ended and all of it has been pushed.
void PlaybackFeed::fill()
{
    const int channels = m_output.channels;
    while (true) {
        if (m_pendingOffset < m_pendingFrames) {
            // Counted in whole frames, so a frame is never split and the channels stay in step.
            const auto room = qint64(m_ring->writable()) / channels;
            const qint64 n = std::min(room, m_pendingFrames - m_pendingOffset);
            if (n > 0) {
                m_ring->push(m_pending.data() + m_pendingOffset * channels, static_cast<size_t>(n * channels));
                m_pendingOffset += n;
            }
            if (m_pendingOffset < m_pendingFrames)
                return;
        }
        if (m_sourceDone) {
            // Set after the last push; the release order lets render() see all samples once it
            // sees this flag.
            m_readerDone.store(true, std::memory_order_release);
            return;
        }
        // A read that fails midway ends the range where it failed, as the
        // end of the file would.
        if (!produce())
            m_inputDone = true;
    }
}

qint64 PlaybackFeed::render(float *interleaved, qint64 frames) noexcept
{
    // Counted even when no sound is left, because run() takes a standing count as a sign that the
    // device has gone.
    m_cycles.fetch_add(1, std::memory_order_release);
    const int channels = m_output.channels;
    const auto wanted = static_cast<size_t>(frames * channels);
    const size_t got = m_ring->pop(interleaved, wanted);
    // Fills what is missing with silence. With 100 frames left and 256 asked for, 156 are silent
    // and 100 is returned.
    std::fill(interleaved + got, interleaved + wanted, 0.0f);
    const auto gotFrames = static_cast<qint64>(got / static_cast<size_t>(channels));
    m_rendered.fetch_add(gotFrames, std::memory_order_release);
    // The flag is read before the ring: once it is set no push can follow, so an empty ring is
    // final. An empty ring without the flag is just a late reader.
    if (gotFrames < frames && m_readerDone.load(std::memory_order_acquire) && m_ring->readable() == 0)
        m_drained.store(true, std::memory_order_release);
    return gotFrames;
}

bool PlaybackFeed::exhausted() const noexcept
{
    return m_drained.load(std::memory_order_acquire);
}

// The callback runs on this thread and must not destroy the feed, whose destructor would then join
// its own thread. Both calls are followed by a return, so it runs at most once.
void PlaybackFeed::run(std::stop_token stop)
{
    using Clock = std::chrono::steady_clock;
    qint64 lastCycles = m_cycles.load(std::memory_order_acquire);
    auto lastPull = Clock::now();
    while (!stop.stop_requested()) {
        fill();
        if (m_drained.load(std::memory_order_acquire)) {
            if (m_finished)
                m_finished();
            return;
        }
        if (m_stallTimeout) {
            const qint64 cycles = m_cycles.load(std::memory_order_acquire);
            const auto now = Clock::now();
            if (cycles != lastCycles) {
                lastCycles = cycles;
                lastPull = now;
            } else if (now - lastPull >= *m_stallTimeout) {
                if (m_finished)
                    m_finished();
                return;
            }
        }
        std::unique_lock lock(m_wakeMutex);
        // The predicate is always false, so the wait ends only after the interval or on a stop
        // request. render() does not signal it, which keeps the device thread free of locks.
        m_wake.wait_for(lock, stop, kRefillInterval, [] { return false; });
    }
}

} // namespace tarnwick::audio
