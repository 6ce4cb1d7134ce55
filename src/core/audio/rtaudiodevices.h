#pragma once

#include "audio/outputstream.h"

#include <QString>

#include <RtAudio.h>

#include <expected>
#include <memory>
#include <vector>

namespace tarnwick::audio::RtAudioDevices {

// One device as RtAudio describes it now. `index` is RtAudio's own number,
// valid only until clients come and go: everything outside this layer keeps
// the name.
struct Device
{
    unsigned int index = 0;
    QString name;
    unsigned int inputChannels = 0;
    unsigned int outputChannels = 0;
    unsigned int preferredRate = 0;
    std::vector<unsigned int> sampleRates;
    bool isDefaultOutput = false;
    bool isDefaultInput = false;
};

// An RtAudio instance on the preferred API with its devices, probed once.
struct Session
{
    std::unique_ptr<RtAudio> audio;
    RtAudio::Api api = RtAudio::UNSPECIFIED;
    std::vector<Device> devices;
};

// JACK when a server answers (JACK_DEFAULT_SERVER names it), else ALSA.
// PulseAudio's API is never used: it offers one stand-in device instead of
// the real ones. Devices are listed in RtAudio's order, each name once.
std::expected<Session, AudioOutputError> openSession();

QString messageOf(const std::exception &error);

} // namespace tarnwick::audio::RtAudioDevices
