/*
 * Records one channel of an audio input through RtAudio, on JACK when a server answers and else on
 * ALSA, and keeps a level meter. The control calls run on the caller's thread and process() on the
 * audio callback; they meet in m_state under its lock, and buffers are allocated and freed outside
 * it. A take goes from start() through beginRecording(), setThreshold() and repeated status()
 * calls, which also enlarge the buffer, to finishRecording() or cancelRecording(). m_stream and
 * m_sampleRate are used without the lock, so the control calls belong on one thread.
 */
#include "capture/captureengine.h"

#include "audio/jackclient.h"

#include <QDebug>

#include <RtAudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

namespace tarnwick::capture {

using audio::JackChurnLock;
using audio::JackClient;

namespace {

// Asked of the audio system, which may settle on another size. process() also measures the meter's
// fall against it, so changing it changes the period kLevelDecayPer1024 stands for.
constexpr unsigned int kBufferFrames = 1024;
// The meter falls by this factor per 1024 frames, whatever buffer size the
// audio system actually delivers.
constexpr float kLevelDecayPer1024 = 0.8f;
constexpr double kInitialRecordingSeconds = 10.0;
// A longer recording gets a larger buffer once less than this is left.
constexpr double kRoomAheadSeconds = 5.0;

QString text(const std::exception &error)
{
    return QString::fromStdString(error.what()).trimmed();
}

CaptureDeviceError notConnected(const QString &deviceName)
{
    return CaptureDeviceError{QStringLiteral("The audio input “%1” is not connected.").arg(deviceName)};
}

bool isCompiled(RtAudio::Api api)
{
    std::vector<RtAudio::Api> apis;
    RtAudio::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

std::expected<std::unique_ptr<RtAudio>, CaptureDeviceError> openAudioSystem(RtAudio::Api api)
{
    if (!isCompiled(api))
        return std::unexpected(CaptureDeviceError{QStringLiteral("No audio system is available.")});
    try {
        auto audio = std::make_unique<RtAudio>(api);
        // An object that settled on another API is refused, because startOnJack() wires JACK ports
        // afterwards and a fallback would have none.
        if (audio->getCurrentApi() != api)
            return std::unexpected(CaptureDeviceError{QStringLiteral("No audio system is available.")});
        audio->showWarnings(false);
        return audio;
    } catch (const std::exception &error) {
        return std::unexpected(CaptureDeviceError{text(error)});
    }
}

// The ports RtAudio gave a stream client of this name ("inport 0", ...); JACK
// appends a number to a client name already taken.
QStringList streamInputPorts(const JackClient &link, const QString &clientName)
{
    QStringList result;
    for (const QString &port : link.ports(JackClient::Kind::audio, JackClient::Direction::input)) {
        // For "name:inport 0" this looks at "inport 0". The prefix match on the client can also
        // catch another stream of the same name, so startOnJack() compares the lists from before
        // and after opening.
        const bool streamPort = port.section(QLatin1Char(':'), 1).startsWith(QStringLiteral("inport "));
        if (streamPort && JackClient::clientOf(port).startsWith(clientName))
            result.append(port);
    }
    return result;
}

// Without a preferred rate, 48000 wins over 44100 and either over the highest offered: 44100 and
// 96000 give 44100, while 32000 and 96000 give 96000. Zero means the device lists no rate, which
// startOnAlsa() reports as no input.
unsigned int rateOf(const RtAudio::DeviceInfo &info)
{
    if (info.preferredSampleRate > 0)
        return info.preferredSampleRate;
    for (const unsigned int preferred : {48000u, 44100u}) {
        if (std::find(info.sampleRates.begin(), info.sampleRates.end(), preferred) != info.sampleRates.end())
            return preferred;
    }
    return info.sampleRates.empty() ? 0 : *std::max_element(info.sampleRates.begin(), info.sampleRates.end());
}

struct FoundDevice
{
    unsigned int index = 0;
    RtAudio::DeviceInfo info;
};

// The input device with this name, or with none given the system's default
// input (else the first with input channels). A device found by name without
// input channels is returned too, so that the caller can say so.
std::expected<std::optional<FoundDevice>, CaptureDeviceError> findDevice(RtAudio &audio,
                                                                         const std::optional<QString> &name)
{
    try {
        const unsigned int count = audio.getDeviceCount();
        std::optional<FoundDevice> named;
        std::optional<FoundDevice> defaultInput;
        std::optional<FoundDevice> firstInput;
        for (unsigned int index = 0; index < count; ++index) {
            RtAudio::DeviceInfo info;
            try {
                info = audio.getDeviceInfo(index);
            } catch (const std::exception &) {
                continue; // gone since it was counted
            }
            if (!info.probed)
                continue;
            if (name) {
                // Several devices may share a name. A match without input channels is replaced by
                // a later one of the same name, and the first that has them is kept.
                if (QString::fromStdString(info.name) == *name && (!named || named->info.inputChannels == 0))
                    named = FoundDevice{index, info};
                continue;
            }
            if (info.inputChannels == 0)
                continue;
            if (info.isDefaultInput && !defaultInput)
                defaultInput = FoundDevice{index, info};
            if (!firstInput)
                firstInput = FoundDevice{index, info};
        }
        if (name) {
            if (!named)
                return std::unexpected(notConnected(*name));
            return named;
        }
        return defaultInput ? defaultInput : firstInput;
    } catch (const std::exception &error) {
        return std::unexpected(CaptureDeviceError{text(error)});
    }
}

} // namespace

// The context the callback receives by address. It must stay in place while the stream is open,
// hence the unique_ptr, and the engine must outlive it, which the destructor's stop() ensures.
struct CaptureEngine::Stream
{
    CaptureEngine *engine = nullptr;
    int channels = 0;
    std::unique_ptr<RtAudio> audio;
};

CaptureEngine::CaptureEngine(QString clientName)
    : m_clientName(std::move(clientName))
{
}

CaptureEngine::~CaptureEngine()
{
    stop();
}

std::expected<void, CaptureStartError> CaptureEngine::start(const std::optional<QString> &deviceName, qint64 channel)
{
    stop();
    // A JACK server that answers is used; else ALSA.
    if (auto link = JackClient::open(m_clientName + QStringLiteral(" link")))
        return startOnJack(*link, deviceName, channel);
    return startOnAlsa(deviceName, channel);
}

std::expected<void, CaptureStartError> CaptureEngine::startOnJack(JackClient &link, const std::optional<QString> &deviceName,
                                                                  qint64 channel)
{
    using Kind = JackClient::Kind;
    using Direction = JackClient::Direction;
    // A JACK device is a client; its output ports are the input's channels.
    QStringList sources;
    if (deviceName) {
        // A known client without output ports leaves sources empty and ends in noInput() below;
        // only an unknown name counts as not connected.
        sources = link.portsOf(*deviceName, Kind::audio, Direction::output);
        if (sources.isEmpty() && !link.hasClient(*deviceName))
            return std::unexpected(CaptureStartError{notConnected(*deviceName)});
    } else {
        // The system's default input: the client of the physical capture ports.
        const QStringList physical = link.ports(Kind::audio, Direction::output, true);
        if (!physical.isEmpty())
            sources = link.portsOf(JackClient::clientOf(physical.first()), Kind::audio, Direction::output);
    }
    const unsigned int rate = link.sampleRate();
    if (sources.isEmpty() || rate == 0)
        return std::unexpected(CaptureStartError{CaptureError::noInput()});

    // RtAudio would connect by device number; it opens unconnected ports and
    // they are wired here by name once the stream runs.
    const QStringList before = streamInputPorts(link, m_clientName);
    // RtAudio counts devices through a short-lived client of a fixed name,
    // which the server can refuse while other programs do the same; such a
    // refusal passes, so the opening is tried again a few times.
    std::expected<void, CaptureStartError> opened;
    // Each attempt needs a fresh RtAudio, because openStream() takes ownership of it. A failure to
    // create one is returned at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto audio = openAudioSystem(RtAudio::UNIX_JACK);
        if (!audio)
            return std::unexpected(CaptureStartError{audio.error()});
        opened = openStream(std::move(*audio), 0, static_cast<int>(sources.size()), rate, channel,
                            RTAUDIO_JACK_DONT_CONNECT);
        if (opened)
            break;
    }
    if (!opened)
        return opened;

    QStringList mine;
    for (const QString &port : streamInputPorts(link, m_clientName))
        if (!before.contains(port))
            mine.append(port);
    // Ordered by port number, since as text "inport 10" comes before "inport 2" and the channels
    // would be wired in the wrong order.
    std::sort(mine.begin(), mine.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char(' '), -1).toInt() < b.section(QLatin1Char(' '), -1).toInt();
    });
    bool wired = mine.size() == sources.size();
    for (qsizetype i = 0; wired && i < sources.size(); ++i)
        wired = link.connect(sources[i], mine[i]);
    // The stream is already running here, so a partial wiring has to be stopped and not just
    // reported.
    if (!wired) {
        stop();
        return std::unexpected(CaptureStartError{
            CaptureDeviceError{QStringLiteral("The audio input “%1” could not be connected.")
                                   .arg(deviceName.value_or(JackClient::clientOf(sources.first())))}});
    }
    return {};
}

std::expected<void, CaptureStartError> CaptureEngine::startOnAlsa(const std::optional<QString> &deviceName,
                                                                  qint64 channel)
{
    auto audio = openAudioSystem(RtAudio::LINUX_ALSA);
    if (!audio)
        return std::unexpected(CaptureStartError{audio.error()});
    auto device = findDevice(**audio, deviceName);
    if (!device)
        return std::unexpected(CaptureStartError{device.error()});
    if (!*device || (*device)->info.inputChannels == 0)
        return std::unexpected(CaptureStartError{CaptureError::noInput()});
    const unsigned int rate = rateOf((*device)->info);
    if (rate == 0)
        return std::unexpected(CaptureStartError{CaptureError::noInput()});
    return openStream(std::move(*audio), (*device)->index, static_cast<int>((*device)->info.inputChannels), rate,
                      channel, 0);
}

std::expected<void, CaptureStartError> CaptureEngine::openStream(std::unique_ptr<RtAudio> audio, unsigned int device,
                                                                 int channels, unsigned int rate, qint64 channel,
                                                                 unsigned int flags)
{
    // Clamped to the channels opened: of 2, a channel of 5 becomes 1 and -1 becomes 0. Set before
    // the stream starts, so the first callback already reads it.
    m_state.withLock([&](State &state) { state.channel = std::min<qint64>(channels - 1, std::max<qint64>(0, channel)); });

    auto stream = std::make_unique<Stream>();
    stream->engine = this;
    stream->channels = channels;
    stream->audio = std::move(audio);

    RtAudio::StreamParameters input;
    input.deviceId = device;
    input.nChannels = static_cast<unsigned int>(channels);
    input.firstChannel = 0;
    RtAudio::StreamOptions options;
    options.flags = flags;
    options.streamName = m_clientName.toStdString();
    unsigned int bufferFrames = kBufferFrames;
    // RtAudio takes a plain function, so the lambda captures nothing and gets its Stream through
    // userData. Returning 0 keeps the stream running.
    const RtAudioCallback callback = [](void *, void *inputBuffer, unsigned int frames, double, RtAudioStreamStatus,
                                        void *userData) -> int {
        const auto *context = static_cast<const Stream *>(userData);
        context->engine->process(static_cast<const float *>(inputBuffer), frames, context->channels);
        return 0;
    };
    // Opening, starting and closing open, activate and close JACK clients
    // (see JackChurnLock).
    const RtAudio::Api api = stream->audio->getCurrentApi();
    try {
        JackChurnLock lock(api);
        stream->audio->openStream(nullptr, &input, RTAUDIO_FLOAT32, rate, &bufferFrames, callback, stream.get(),
                                  &options);
    } catch (const std::exception &error) {
        return std::unexpected(CaptureStartError{CaptureDeviceError{text(error)}});
    }
    JackChurnLock lock(api);
    try {
        const unsigned int opened = stream->audio->getStreamSampleRate();
        // The rate actually opened can differ from the one asked for, and the buffer sizes given
        // in seconds are worked out from this value.
        m_sampleRate = opened > 0 ? opened : rate;
        stream->audio->startStream();
    } catch (const std::exception &error) {
        // Closed here, while the lock is held: locals go in reverse order, so stream is destroyed
        // only after the lock has been released.
        try {
            stream->audio->closeStream();
        } catch (const std::exception &) {
        }
        return std::unexpected(CaptureStartError{CaptureDeviceError{text(error)}});
    }
    // Kept only once it runs; after a failure above, m_stream stays empty and the RtAudio object
    // goes with the local stream.
    m_stream = std::move(stream);
    return {};
}

void CaptureEngine::stop()
{
    if (m_stream) {
        // Once the stream is closed no callback runs any more, so the context
        // the callback reads can go.
        JackChurnLock lock(m_stream->audio->getCurrentApi());
        // Aborting drops pending audio instead of waiting for it. An error is logged and the close
        // is still tried.
        try {
            if (m_stream->audio->isStreamRunning())
                m_stream->audio->abortStream();
        } catch (const std::exception &error) {
            qWarning() << "Stopping the audio input:" << text(error);
        }
        try {
            if (m_stream->audio->isStreamOpen())
                m_stream->audio->closeStream();
        } catch (const std::exception &error) {
            qWarning() << "Closing the audio input:" << text(error);
        }
        m_stream.reset();
    }
    // This also ends a recording, but the buffer is left, so finishRecording() can still fetch
    // what was recorded before the stop.
    m_state.withLock([](State &state) { state.status = Status{}; });
}

bool CaptureEngine::isRunning() const
{
    if (!m_stream)
        return false;
    try {
        return m_stream->audio->isStreamRunning();
    } catch (const std::exception &) {
        return false;
    }
}

CaptureEngine::Status CaptureEngine::status()
{
    // The buffer grows only on this call, so it has to be made regularly during a recording: once
    // the buffer is full, process() drops further frames.
    makeRoom();
    return m_state.withLock([](const State &state) { return state.status; });
}

void CaptureEngine::makeRoom()
{
    const auto margin = static_cast<size_t>(m_sampleRate * kRoomAheadSeconds);
    // data serves two ends: it is the source of the copy made without the lock, and the mark by
    // which the second lock sees whether the buffer is still the same one.
    struct Snapshot
    {
        const float *data = nullptr;
        size_t size = 0;
        size_t capacity = 0;
        bool needed = false;
    };
    // At 48000 Hz the margin is 240000. The first buffer of 480000 is replaced when more than
    // 240000 samples are in it, and its successor holds 960000.
    const Snapshot before = m_state.withLock([margin](const State &state) {
        return Snapshot{state.buffer.data(), state.buffer.size(), state.buffer.capacity(),
                        state.status.isRecording && state.buffer.capacity() - state.buffer.size() < margin};
    });
    if (!before.needed)
        return;

    std::vector<float> larger;
    try {
        // The second term matters when the first reservation failed: capacity and size are then 0
        // and it still gives two margins.
        larger.reserve(std::max(before.capacity * 2, before.size + 2 * margin));
    } catch (const std::bad_alloc &) {
        return; // the recording stops growing; better than failing the input
    }
    // The callback only ever appends, so what it had recorded by the snapshot
    // stays as it is and is copied without the lock; only the few buffers that
    // came since are copied under it.
    larger.assign(before.data, before.data + before.size);
    m_state.withLock([&](State &state) {
        // A buffer exchanged meanwhile, or a recording that has ended, makes this copy stale, so
        // it is dropped.
        if (state.buffer.data() != before.data || !state.status.isRecording)
            return;
        // The larger buffer has at least the old capacity, so this insert allocates nothing while
        // the callback may be waiting.
        larger.insert(larger.end(), state.buffer.begin() + static_cast<std::ptrdiff_t>(before.size),
                      state.buffer.end());
        state.buffer.swap(larger);
    });
    // The old buffer is released here, outside the lock.
}

void CaptureEngine::setChannel(qint64 channel)
{
    // Only the lower end is checked here; process() limits the channel to those delivered with
    // each buffer.
    m_state.withLock([channel](State &state) { state.channel = std::max<qint64>(0, channel); });
}

void CaptureEngine::beginRecording()
{
    // Allocated before taking the lock, so the callback never waits for it. If that fails, the
    // recording starts with no room and frames are dropped until status() finds some.
    std::vector<float> fresh;
    try {
        fresh.reserve(static_cast<size_t>(m_sampleRate * kInitialRecordingSeconds));
    } catch (const std::bad_alloc &) {
        // status() keeps trying to make room.
    }
    m_state.withLock([&fresh](State &state) {
        state.buffer.swap(fresh);
        // Infinity marks the phase in which process() measures noisePeak; a finite value from
        // setThreshold() switches it to watching for the onset.
        state.threshold = std::numeric_limits<float>::infinity();
        state.status.isRecording = true;
        state.status.recordedFrames = 0;
        state.status.noisePeak = 0.0f;
        state.status.onsetFrame.reset();
        state.status.lastLoudFrame.reset();
    });
    // The previous recording is released here, outside the lock.
}

void CaptureEngine::setThreshold(float threshold)
{
    m_state.withLock([threshold](State &state) { state.threshold = threshold; });
}

std::vector<float> CaptureEngine::finishRecording()
{
    std::vector<float> samples;
    m_state.withLock([&samples](State &state) {
        state.status.isRecording = false;
        // Swapping hands over the samples without a copy under the lock and leaves the buffer
        // empty. The frame marks in status stay readable afterwards.
        samples.swap(state.buffer);
    });
    return samples;
}

void CaptureEngine::cancelRecording()
{
    std::vector<float> dropped;
    m_state.withLock([&dropped](State &state) {
        state.status.isRecording = false;
        dropped.swap(state.buffer);
    });
}

void CaptureEngine::process(const float *interleaved, qint64 frames, int channels)
{
    if (!interleaved || channels <= 0 || frames < 0)
        return;
    // Scaled to the buffer length: 512 frames give 0.8 to the power 0.5, about 0.894, and two such
    // buffers together fall by 0.8 again.
    const float decay =
        frames == kBufferFrames ? kLevelDecayPer1024
                                : std::pow(kLevelDecayPer1024, static_cast<float>(frames) / kBufferFrames);
    m_state.withLock([&](State &state) {
        const auto channel = static_cast<qint64>(std::min<qint64>(channels - 1, state.channel));
        const float *samples = interleaved + channel;
        float peak = 0.0f;
        for (qint64 i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(samples[i * channels]));
        Status &status = state.status;
        status.level = std::max(peak, status.level * decay);
        if (!status.isRecording)
            return;

        // Append within the room made outside; push_back below capacity never
        // reallocates.
        const auto start = static_cast<qint64>(state.buffer.size());
        const qint64 appended =
            std::min(frames, static_cast<qint64>(state.buffer.capacity() - state.buffer.size()));
        for (qint64 i = 0; i < appended; ++i)
            state.buffer.push_back(samples[i * channels]);
        status.recordedFrames = static_cast<qint64>(state.buffer.size());

        if (state.threshold == std::numeric_limits<float>::infinity()) {
            status.noisePeak = std::max(status.noisePeak, peak);
        } else if (peak > state.threshold) {
            // The marks are as coarse as a buffer: a loud sample anywhere in the 1024 frames from
            // 2048 sets onsetFrame to 2048, if it has no value yet, and lastLoudFrame to 3072, the
            // end of that buffer. Later loud buffers move only lastLoudFrame.
            if (!status.onsetFrame)
                status.onsetFrame = start;
            status.lastLoudFrame = start + appended;
        }
    });
}

} // namespace tarnwick::capture
