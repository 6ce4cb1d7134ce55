#include "audio/audiodevicelist.h"

#include "audio/rtaudiodevices.h"
#include "common/locked.h"

#include <map>

namespace tarnwick::audio::AudioDeviceList {

namespace {

// Ids handed out so far, by device name. RtAudio's numbers shift when JACK
// clients come and go, so they never leave this layer.
common::Locked<std::map<QString, quint32>> &idsByName()
{
    static common::Locked<std::map<QString, quint32>> ids;
    return ids;
}

quint32 idFor(const QString &key)
{
    return idsByName().withLock([&](std::map<QString, quint32> &ids) {
        const auto id = static_cast<quint32>(ids.size() + 1);
        return ids.try_emplace(key, id).first->second;
    });
}

} // namespace

std::vector<AudioInputDevice> devices(AudioScope scope)
{
    return listing(scope).devices;
}

Listing listing(AudioScope scope)
{
    auto session = RtAudioDevices::openSession();
    if (!session)
        return {};
    Listing result;
    for (const auto &device : session->devices) {
        const unsigned int channels =
            scope == AudioScope::input ? device.inputChannels : device.outputChannels;
        if (channels == 0)
            continue;
        // A device without a name is known by its place in the list.
        const QString key = device.name.isEmpty()
                                ? QStringLiteral("\u0001%1:%2").arg(int(session->api)).arg(device.index)
                                : device.name;
        const quint32 id = idFor(key);
        const QString name = device.name.isEmpty() ? QStringLiteral("Device %1").arg(id) : device.name;
        result.devices.push_back(AudioInputDevice{id, name, qint64(channels)});
        if (scope == AudioScope::output && device.isDefaultOutput && !result.defaultID)
            result.defaultID = id;
    }
    return result;
}

} // namespace tarnwick::audio::AudioDeviceList
