#pragma once

#include <QString>

#include <memory>

namespace tarnwick::transfer {

// The outputs of a device that a send plays to.
struct HogTarget
{
    quint32 id = 0;
    QString deviceName;
    int firstChannel = 0;
    int channels = 2;

    bool operator==(const HogTarget &) const = default;
};

// Takes an output device for this application alone while a transfer plays,
// as far as the sound system allows:
// - JACK: other clients' connections to the ports the send plays to are
//   removed, and put back when the device is given back;
// - ALSA: a "hw:" device is ours alone while our stream holds it open, which
//   a send does from its first part to its last; other ALSA devices (the
//   default device, mixing plugins) cannot be held.
class AudioHog
{
public:
    virtual ~AudioHog() = default;
    // True when this process holds the device afterwards.
    virtual bool take(const HogTarget &target) = 0;
    // Gives the device back if this process holds it.
    virtual void release(quint32 id) = 0;
};

// Tells that a device has gone while a send plays to it, where the sound
// system says so rather than simply ceasing to pull (JACK keeps running our
// stream when the device's client quits).
class DeviceWatch
{
public:
    virtual ~DeviceWatch() = default;
    virtual bool isLost() const = 0;
};

// For the sound system the device list uses: JACK when a server answers,
// else ALSA.
std::unique_ptr<AudioHog> makeSystemAudioHog();
// None where a vanished device already shows as a stream that stops pulling.
std::unique_ptr<DeviceWatch> watchSystemDevice(const QString &deviceName);

} // namespace tarnwick::transfer
