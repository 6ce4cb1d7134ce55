#include "audio/rtaudiodevices.h"

#include "audio/jackclient.h"

#include <chrono>
#include <thread>

namespace tarnwick::audio::RtAudioDevices {

namespace {

constexpr int kJackProbeAttempts = 3;

struct Probe
{
    std::vector<Device> devices;
    // False when a device could not be probed and was left out.
    bool complete = true;
};

std::expected<Probe, AudioOutputError> probe(RtAudio &audio)
{
    Probe result;
    auto &devices = result.devices;
    try {
        const unsigned int count = audio.getDeviceCount();
        for (unsigned int i = 0; i < count; ++i) {
            const RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
            if (!info.probed) {
                result.complete = false;
                continue;
            }
            Device device;
            device.index = i;
            device.name = QString::fromStdString(info.name);
            // JACK lists a client once per run of its ports; the first run
            // already counts all of them.
            const bool seen = std::any_of(devices.begin(), devices.end(), [&](const Device &d) {
                return !device.name.isEmpty() && d.name == device.name;
            });
            if (seen)
                continue;
            device.inputChannels = info.inputChannels;
            device.outputChannels = info.outputChannels;
            device.preferredRate = info.preferredSampleRate;
            device.sampleRates = info.sampleRates;
            device.isDefaultOutput = info.isDefaultOutput;
            device.isDefaultInput = info.isDefaultInput;
            devices.push_back(std::move(device));
        }
    } catch (const std::exception &error) {
        return std::unexpected(AudioOutputError{messageOf(error)});
    }
    return result;
}

std::unique_ptr<RtAudio> makeAudio(RtAudio::Api api)
{
    try {
        auto audio = std::make_unique<RtAudio>(api);
        if (audio->getCurrentApi() != api)
            return nullptr;
        audio->showWarnings(false);
        return audio;
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace

QString messageOf(const std::exception &error)
{
    return QString::fromLocal8Bit(error.what()).trimmed();
}

std::expected<Session, AudioOutputError> openSession()
{
    if (auto jack = makeAudio(RtAudio::UNIX_JACK)) {
        // A probing client can fail to open now and then when other programs
        // probe other servers at the same time (see JackChurnLock); a missing
        // server fails at once, so trying again costs little.
        std::vector<Device> found;
        for (int attempt = 0; attempt < kJackProbeAttempts; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
            JackChurnLock lock(RtAudio::UNIX_JACK);
            auto probed = probe(*jack);
            if (!probed)
                continue;
            if (probed->devices.size() >= found.size())
                found = std::move(probed->devices);
            if (!found.empty() && probed->complete)
                break;
        }
        if (!found.empty())
            return Session{std::move(jack), RtAudio::UNIX_JACK, std::move(found)};
    }
    auto alsa = makeAudio(RtAudio::LINUX_ALSA);
    if (!alsa)
        return std::unexpected(AudioOutputError{QStringLiteral("No audio system is available.")});
    auto probed = probe(*alsa);
    if (!probed)
        return std::unexpected(probed.error());
    return Session{std::move(alsa), RtAudio::LINUX_ALSA, std::move(probed->devices)};
}

} // namespace tarnwick::audio::RtAudioDevices
