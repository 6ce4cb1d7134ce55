#pragma once

#include <QString>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

namespace tarnwick::audio {

// A failure to open or start an output, or to prepare what it plays, with a
// message fit for the console or a status line.
struct AudioOutputError
{
    QString message;

    bool operator==(const AudioOutputError &) const = default;
};

// What an output stream pulls its frames from. render() runs on the device's
// own thread: implementations never lock, allocate, read files or touch
// anything that is not theirs alone.
class RenderSource
{
public:
    virtual ~RenderSource() = default;
    // Fills `frames` interleaved frames of the stream's channel count and
    // returns how many of them carry sound; the rest are silence.
    virtual qint64 render(float *interleaved, qint64 frames) noexcept = 0;
    // True once everything this source will ever deliver has been rendered.
    virtual bool exhausted() const noexcept = 0;
};

// Where an output plays: a device known by its name (empty for the system's
// default output) and the device channel its first channel goes to.
struct OutputTarget
{
    QString deviceName;
    int firstChannel = 0;
    // At most this many channels are opened, fewer where the device has
    // fewer from firstChannel on.
    int maxChannels = 2;
    // A rate the device is asked for where it may choose; 0 for its own.
    int preferredRate = 0;

    bool operator==(const OutputTarget &) const = default;
};

// One open stream on a device. It can be started and stopped any number of
// times while it stays open; closing happens on destruction.
class OutputStream
{
public:
    virtual ~OutputStream() = default;
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // Starts pulling from `source`, which must stay alive until stop() (or
    // the stream's destruction) returns.
    virtual std::expected<void, AudioOutputError> start(RenderSource &source) = 0;
    // Stops pulling; once it returns the source is no longer touched.
    virtual void stop() = 0;
    // How long a started stream may go without pulling before its device
    // counts as gone (a sound server that quit); none where nothing pulls on
    // its own.
    virtual std::optional<std::chrono::milliseconds> stallTimeout() const = 0;
};

// Opens streams on one output target.
class AudioOutput
{
public:
    virtual ~AudioOutput() = default;
    virtual std::expected<std::unique_ptr<OutputStream>, AudioOutputError> open() = 0;
};

} // namespace tarnwick::audio
