/*
 * Plays the part of a sound device for tests, with no thread of its own. The output opens streams
 * that share one FakeDevice; starting a stream publishes its source there, and the test then pulls
 * frames from that source through the device. Stopping or destroying the stream withdraws the
 * source.
 */
#include "fakeaudiooutput.h"

#include <chrono>
#include <thread>

namespace tarnwick::testing {

class FakeOutputStream final : public audio::OutputStream
{
public:
    explicit FakeOutputStream(std::shared_ptr<FakeDevice> device)
        : m_device(std::move(device))
        , m_rate(m_device->sampleRate)
        , m_channels(m_device->channels)
    {
    }
    ~FakeOutputStream() override { stop(); }

    int sampleRate() const override { return m_rate; }
    int channels() const override { return m_channels; }

    std::expected<void, audio::AudioOutputError> start(audio::RenderSource &source) override
    {
        // Counted before the error check, so failed starts are included. A failed start leaves
        // m_started null, which makes a later stop return at once.
        ++m_device->m_starts;
        if (m_device->startError)
            return std::unexpected(audio::AudioOutputError{*m_device->startError});
        m_device->m_source.store(&source);
        m_started = &source;
        return {};
    }

    void stop() override
    {
        if (!m_started)
            return;
        // The source stays published during the stall, so the device still counts as running until
        // it ends.
        if (const int stall = m_device->stopStallMilliseconds.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(stall));
        // Only its own source: a newer stream may be playing by now.
        audio::RenderSource *own = m_started;
        // A failed exchange overwrites its first argument, hence the local copy.
        m_device->m_source.compare_exchange_strong(own, nullptr);
        m_started = nullptr;
    }

    std::optional<std::chrono::milliseconds> stallTimeout() const override { return std::nullopt; }

private:
    std::shared_ptr<FakeDevice> m_device;
    int m_rate;
    int m_channels;
    audio::RenderSource *m_started = nullptr;
};

std::vector<float> FakeDevice::pull(qint64 frames)
{
    // Filled with zeros, so the result has full length and is silent when no stream runs.
    std::vector<float> out(static_cast<size_t>(frames * channels), 0.0f);
    if (auto *source = m_source.load())
        source->render(out.data(), frames);
    return out;
}

std::vector<float> FakeDevice::pullSound(qint64 maxFrames, qint64 block)
{
    std::vector<float> sound;
    std::vector<float> buffer(static_cast<size_t>(block * channels));
    // Bounds the wait for a source that neither delivers nor ends; whatever has come by then is
    // returned.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    qint64 total = 0;
    while (total < maxFrames && std::chrono::steady_clock::now() < deadline) {
        auto *source = m_source.load();
        if (!source || source->exhausted())
            break;
        // The last block shrinks to fit: 600 frames in blocks of 256 are asked for as 256, 256 and
        // 88.
        const qint64 want = std::min(block, maxFrames - total);
        const qint64 got = source->render(buffer.data(), want);
        sound.insert(sound.end(), buffer.begin(), buffer.begin() + got * channels);
        total += got;
        if (got == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return sound;
}

FakeAudioOutput::FakeAudioOutput(std::shared_ptr<FakeDevice> device)
    : m_device(std::move(device))
{
}

std::expected<std::unique_ptr<audio::OutputStream>, audio::AudioOutputError> FakeAudioOutput::open()
{
    ++m_device->m_opens;
    if (m_device->openError)
        return std::unexpected(audio::AudioOutputError{*m_device->openError});
    return std::make_unique<FakeOutputStream>(m_device);
}

} // namespace tarnwick::testing
