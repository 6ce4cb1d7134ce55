#pragma once

#include "audio/outputstream.h"

#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::testing {

// Stands in for a sound device: nothing pulls a stream opened on it until
// the test does, from its own thread, as the device's thread would.
class FakeDevice
{
public:
    int sampleRate = 44100;
    int channels = 2;
    // Set to make the next opens or starts fail with this message.
    std::optional<QString> openError;
    std::optional<QString> startError;
    // Set to make stopping a stream take this long, as with a sound server
    // that stopped answering.
    std::atomic<int> stopStallMilliseconds{0};

    int opens() const { return m_opens; }
    int starts() const { return m_starts; }
    bool isRunning() const { return m_source.load() != nullptr; }

    // Pulls `frames` frames from the running stream; silence when none runs.
    std::vector<float> pull(qint64 frames);
    // Pulls in device-sized blocks and keeps only the frames with sound,
    // until the source is exhausted or `maxFrames` have come; waits for the
    // reader when it falls behind.
    std::vector<float> pullSound(qint64 maxFrames, qint64 block = 256);

private:
    friend class FakeOutputStream;
    friend class FakeAudioOutput;
    int m_opens = 0;
    int m_starts = 0;
    std::atomic<audio::RenderSource *> m_source{nullptr};
};

class FakeAudioOutput final : public audio::AudioOutput
{
public:
    explicit FakeAudioOutput(std::shared_ptr<FakeDevice> device);
    std::expected<std::unique_ptr<audio::OutputStream>, audio::AudioOutputError> open() override;

private:
    std::shared_ptr<FakeDevice> m_device;
};

} // namespace tarnwick::testing
