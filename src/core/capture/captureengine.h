#pragma once

#include "capture/captureerror.h"
#include "common/locked.h"

#include <QString>

#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class RtAudio;

namespace tarnwick::audio {
class JackClient;
}

namespace tarnwick::capture {

// The audio side of a backup: one input stream whose callback meters one
// channel and, while a recording is armed, appends that channel to the
// recording, measuring the noise floor first and then marking where sound
// above the threshold begins and last occurs.
//
// Everything but process() runs on the GUI thread. The input callback shares
// state with it only under one lock, held for one short pass over a buffer;
// the callback never allocates: the recording buffer is made here, on the GUI
// thread, and swapped in.
class CaptureEngine
{
public:
    struct Status
    {
        // Decaying linear peak of the read channel, for the meter.
        float level = 0.0f;
        bool isRecording = false;
        qint64 recordedFrames = 0;
        // Largest buffer peak while the noise floor is measured.
        float noisePeak = 0.0f;
        // Index of the first sample of the first buffer louder than the threshold.
        std::optional<qint64> onsetFrame;
        // Index just past the latest buffer louder than the threshold.
        std::optional<qint64> lastLoudFrame;

        bool operator==(const Status &) const = default;
    };

    // `clientName` names the stream for the audio server (JACK shows it).
    explicit CaptureEngine(QString clientName = QStringLiteral("Tarnwick"));
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine &) = delete;
    CaptureEngine &operator=(const CaptureEngine &) = delete;

    // Opens the input named `deviceName` (none: the system's default input)
    // and starts metering `channel`, 0-based, clamped to the input's channels.
    // The device is looked up by name just now, since the audio system's
    // device numbers change as devices and clients come and go. JACK is used
    // when a server answers, else ALSA. Any running input is stopped first.
    std::expected<void, CaptureStartError> start(const std::optional<QString> &deviceName, qint64 channel);
    // Closes the input and zeroes the status; the last recording's samples stay
    // until the next beginRecording().
    void stop();

    bool isRunning() const;
    // The input's rate, replaced by each start that opens an input.
    double sampleRate() const { return m_sampleRate; }

    // A consistent copy of the status. Reading it also keeps room ahead of a
    // long recording: when little is left, a larger buffer is made here and
    // swapped in, so the callback never has to grow it.
    Status status();

    void setChannel(qint64 channel);
    // Empties the recording with room for 10 s and arms it, measuring the
    // noise floor (threshold at +infinity) until setThreshold().
    void beginRecording();
    void setThreshold(float threshold);
    // Disarms the recording and hands over its samples.
    std::vector<float> finishRecording();
    void cancelRecording();

    // The input callback's work for one buffer of interleaved float frames;
    // the stream calls it, tests feed it directly.
    void process(const float *interleaved, qint64 frames, int channels);

private:
    struct State
    {
        Status status;
        float threshold = std::numeric_limits<float>::infinity();
        qint64 channel = 0;
        std::vector<float> buffer;
    };
    struct Stream;

    std::expected<void, CaptureStartError> startOnJack(audio::JackClient &link, const std::optional<QString> &deviceName,
                                                       qint64 channel);
    std::expected<void, CaptureStartError> startOnAlsa(const std::optional<QString> &deviceName, qint64 channel);
    std::expected<void, CaptureStartError> openStream(std::unique_ptr<RtAudio> audio, unsigned int device,
                                                      int channels, unsigned int rate, qint64 channel,
                                                      unsigned int flags);
    void makeRoom();

    common::Locked<State> m_state;
    std::unique_ptr<Stream> m_stream;
    double m_sampleRate = 48000.0;
    QString m_clientName;
};

} // namespace tarnwick::capture
