#include "audio/rtaudiooutput.h"

#include "audio/jackclient.h"
#include "audio/rtaudiodevices.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace tarnwick::audio {

namespace {

// A sound server that quits stops calling back without telling us.
constexpr auto kStallTimeout = std::chrono::milliseconds(2000);
constexpr unsigned int kBufferFrames = 512;

class RtAudioOutputStream final : public OutputStream
{
public:
    RtAudioOutputStream(std::unique_ptr<RtAudio> audio, RtAudio::Api api)
        : m_audio(std::move(audio))
        , m_api(api)
    {
    }

    ~RtAudioOutputStream() override
    {
        stop();
        JackChurnLock lock(m_api);
        try {
            if (m_audio->isStreamOpen())
                m_audio->closeStream();
        } catch (const std::exception &) {
            // Closing a stream whose server went away can only fail; the
            // RtAudio object is released either way.
        }
    }

    std::expected<void, AudioOutputError> open(const RtAudioDevices::Device &device, const OutputTarget &target,
                                               unsigned int channels, unsigned int rate, const QString &clientName)
    {
        RtAudio::StreamParameters parameters;
        parameters.deviceId = device.index;
        parameters.nChannels = channels;
        parameters.firstChannel = static_cast<unsigned int>(target.firstChannel);
        RtAudio::StreamOptions options;
        options.streamName = clientName.toStdString();
        unsigned int bufferFrames = kBufferFrames;
        JackChurnLock lock(m_api);
        try {
            m_audio->openStream(&parameters, nullptr, RTAUDIO_FLOAT32, rate, &bufferFrames, &callback, this,
                                &options);
            m_rate = static_cast<int>(m_audio->getStreamSampleRate());
        } catch (const std::exception &error) {
            return std::unexpected(AudioOutputError{RtAudioDevices::messageOf(error)});
        }
        m_channels = static_cast<int>(channels);
        return {};
    }

    int sampleRate() const override { return m_rate; }
    int channels() const override { return m_channels; }

    std::expected<void, AudioOutputError> start(RenderSource &source) override
    {
        stop();
        m_source.store(&source);
        JackChurnLock lock(m_api);
        try {
            m_audio->startStream();
        } catch (const std::exception &error) {
            detachSource();
            return std::unexpected(AudioOutputError{RtAudioDevices::messageOf(error)});
        }
        // JACK runs our callback from activation on, before RtAudio has
        // connected the ports: what it would render then is lost, so the
        // source is only pulled from once the connections stand.
        m_armed.store(true);
        return {};
    }

    void stop() override
    {
        detachSource();
        JackChurnLock lock(m_api);
        try {
            if (!m_audio->isStreamRunning()) {
                // Nothing to stop.
            } else if (m_api == RtAudio::UNIX_JACK) {
                // RtAudio's draining stop on JACK waits for a signal its
                // callback may already have sent, and then hangs. Nothing
                // is left to drain here anyway: JACK has taken every frame
                // the source gave, and the source is detached.
                m_audio->abortStream();
            } else {
                // ALSA still holds frames the device has not played.
                m_audio->stopStream();
            }
        } catch (const std::exception &) {
            // A stream that cannot be stopped (its server went away) is
            // closed when this object goes.
        }
    }

    std::optional<std::chrono::milliseconds> stallTimeout() const override { return kStallTimeout; }

private:
    // RtAudio may still be inside the callback when stopStream() returns
    // (ALSA), so the source is let go here: once the callback is seen
    // outside, it can only find no source.
    void detachSource()
    {
        m_armed.store(false);
        m_source.store(nullptr);
        while (m_inCallback.load())
            std::this_thread::yield();
    }

    static int callback(void *output, void *, unsigned int frames, double, RtAudioStreamStatus, void *user)
    {
        auto *self = static_cast<RtAudioOutputStream *>(user);
        auto *out = static_cast<float *>(output);
        self->m_inCallback.store(true);
        RenderSource *source = self->m_source.load();
        if (source && self->m_armed.load())
            source->render(out, frames);
        else
            std::fill_n(out, static_cast<size_t>(frames) * static_cast<size_t>(self->m_channels), 0.0f);
        self->m_inCallback.store(false);
        return 0;
    }

    std::unique_ptr<RtAudio> m_audio;
    RtAudio::Api m_api;
    int m_rate = 0;
    int m_channels = 0;
    std::atomic<RenderSource *> m_source{nullptr};
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_inCallback{false};
};

const RtAudioDevices::Device *findDevice(const std::vector<RtAudioDevices::Device> &devices, const QString &name)
{
    if (!name.isEmpty()) {
        auto it = std::find_if(devices.begin(), devices.end(),
                               [&](const auto &d) { return d.name == name && d.outputChannels > 0; });
        return it == devices.end() ? nullptr : &*it;
    }
    auto it = std::find_if(devices.begin(), devices.end(),
                           [](const auto &d) { return d.isDefaultOutput && d.outputChannels > 0; });
    if (it == devices.end())
        it = std::find_if(devices.begin(), devices.end(), [](const auto &d) { return d.outputChannels > 0; });
    return it == devices.end() ? nullptr : &*it;
}

unsigned int chooseRate(const RtAudioDevices::Device &device, RtAudio::Api api, int preferred)
{
    // A JACK server runs at one rate only.
    if (api != RtAudio::UNIX_JACK && preferred > 0
        && std::find(device.sampleRates.begin(), device.sampleRates.end(), unsigned(preferred))
               != device.sampleRates.end())
        return unsigned(preferred);
    if (device.preferredRate > 0)
        return device.preferredRate;
    if (!device.sampleRates.empty())
        return device.sampleRates.back();
    return 44100;
}

} // namespace

RtAudioOutput::RtAudioOutput(OutputTarget target, QString clientName)
    : m_target(std::move(target))
    , m_clientName(std::move(clientName))
{
}

std::expected<std::unique_ptr<OutputStream>, AudioOutputError> RtAudioOutput::open()
{
    // RtAudio re-probes JACK under a fixed client name while opening, which
    // fails now and then when another program probes another server at that
    // moment (see JackChurnLock): a failed open on JACK is tried again.
    constexpr int kAttempts = 3;
    AudioOutputError lastError;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
        auto session = RtAudioDevices::openSession();
        if (!session)
            return std::unexpected(session.error());
        const RtAudioDevices::Device *device = findDevice(session->devices, m_target.deviceName);
        if (!device) {
            return std::unexpected(AudioOutputError{
                m_target.deviceName.isEmpty()
                    ? QStringLiteral("No audio output is available.")
                    : QStringLiteral("The audio output “%1” is not available.").arg(m_target.deviceName)});
        }
        const int available = int(device->outputChannels) - m_target.firstChannel;
        const int channels = std::min(m_target.maxChannels, available);
        if (m_target.firstChannel < 0 || channels < 1) {
            return std::unexpected(AudioOutputError{QStringLiteral("The audio output “%1” has no channel %2.")
                                                        .arg(device->name)
                                                        .arg(m_target.firstChannel + 1)});
        }
        const unsigned int rate = chooseRate(*device, session->api, m_target.preferredRate);
        const RtAudio::Api api = session->api;
        auto stream = std::make_unique<RtAudioOutputStream>(std::move(session->audio), api);
        auto opened = stream->open(*device, m_target, unsigned(channels), rate, m_clientName);
        if (opened)
            return stream;
        lastError = opened.error();
        if (api != RtAudio::UNIX_JACK)
            break;
    }
    return std::unexpected(lastError);
}

} // namespace tarnwick::audio
