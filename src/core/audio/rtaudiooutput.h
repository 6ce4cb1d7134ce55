#pragma once

#include "audio/outputstream.h"

namespace tarnwick::audio {

// Outputs on the system's sound devices through RtAudio: JACK when a server
// answers, else ALSA. The device is looked up by name each time a stream
// opens. On JACK the stream is a client named `clientName` whose ports are
// connected to the device's from firstChannel on.
class RtAudioOutput final : public AudioOutput
{
public:
    RtAudioOutput(OutputTarget target, QString clientName);

    std::expected<std::unique_ptr<OutputStream>, AudioOutputError> open() override;

    const OutputTarget &target() const { return m_target; }

private:
    OutputTarget m_target;
    QString m_clientName;
};

} // namespace tarnwick::audio
