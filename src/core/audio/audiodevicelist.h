#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <vector>

namespace tarnwick::audio {

// The direction a device is listed for.
enum class AudioScope {
    input,
    output,
};

// One audio device usable in a direction (the name notwithstanding, outputs
// are described by it too). The id stays the device's own while the process
// runs, however the sound system renumbers its devices.
struct AudioInputDevice
{
    quint32 id = 0;
    QString name;
    qint64 channelCount = 0;

    bool operator==(const AudioInputDevice &) const = default;
};

inline size_t qHash(const AudioInputDevice &device, size_t seed = 0) noexcept
{
    return qHashMulti(seed, device.id, device.name, device.channelCount);
}

namespace AudioDeviceList {

// The devices with channels in `scope`, in the order the sound system lists
// them; empty when the list cannot be read. Blocks while the devices are
// probed, which on JACK takes a client connection per device.
std::vector<AudioInputDevice> devices(AudioScope scope);

// The same list with the id of the system's default device of the scope, when
// that device is listed and the sound system names one.
struct Listing
{
    std::vector<AudioInputDevice> devices;
    std::optional<quint32> defaultID;

    bool operator==(const Listing &) const = default;
};

Listing listing(AudioScope scope);

} // namespace AudioDeviceList

} // namespace tarnwick::audio
