#include "audio/rtaudiodevices.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarnwick::audio::RtAudioDevices {

namespace {

std::expected<std::vector<Device>, AudioOutputError> probe(RtAudio &audio)
{
    std::vector<Device> devices;
    try {
        const unsigned int count = audio.getDeviceCount();
        for (unsigned int i = 0; i < count; ++i) {
            const RtAudio::DeviceInfo info = audio.getDeviceInfo(i);
            if (!info.probed)
                continue;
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
            devices.push_back(std::move(device));
        }
    } catch (const std::exception &error) {
        return std::unexpected(AudioOutputError{messageOf(error)});
    }
    return devices;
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
        JackChurnLock lock(RtAudio::UNIX_JACK);
        auto devices = probe(*jack);
        if (devices && !devices->empty())
            return Session{std::move(jack), RtAudio::UNIX_JACK, std::move(*devices)};
    }
    auto alsa = makeAudio(RtAudio::LINUX_ALSA);
    if (!alsa)
        return std::unexpected(AudioOutputError{QStringLiteral("No audio system is available.")});
    auto devices = probe(*alsa);
    if (!devices)
        return std::unexpected(devices.error());
    return Session{std::move(alsa), RtAudio::LINUX_ALSA, std::move(*devices)};
}

JackChurnLock::JackChurnLock(RtAudio::Api api)
{
    if (api != RtAudio::UNIX_JACK)
        return;
    // Per user, as JACK's client sockets are.
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("tarnwick-jack-%1.lock").arg(getuid()));
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        return;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(5);
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (steady_clock::now() >= deadline) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
}

JackChurnLock::~JackChurnLock()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
}

} // namespace tarnwick::audio::RtAudioDevices
