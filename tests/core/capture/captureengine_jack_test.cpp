// The capture engine against the JACK test server, with a test client
// standing in for the sampler.
#include "audio/jackclient.h"
#include "capture/captureengine.h"
#include "capture/captureprocessing.h"
#include "capture/midioutput.h"

#include "support/jackdevice.h"
#include "support/wavfactory.h"

#include <QFile>

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <sndfile.h>

#include <cmath>
#include <cstdarg>
#include <map>
#include <mutex>
#include <numbers>
#include <string>

#include <dlfcn.h>

using namespace tarnwick::capture;
using tarnwick::audio::JackChurnLock;
using tarnwick::testing::JackTestDevice;
using tarnwick::testing::uniqueJackName;
using tarnwick::testing::waitUntil;

namespace {

// The JACK calls that make clients come and go, each noted with whether the
// churn lock was held at the time.
struct ChurnWatch
{
    std::mutex mutex;
    std::map<std::string, int> calls;
    std::vector<std::string> unlocked;

    void note(const char *call)
    {
        const bool held = JackChurnLock::isHeld();
        std::lock_guard lock(mutex);
        ++calls[call];
        if (!held)
            unlocked.emplace_back(call);
    }
    void clear()
    {
        std::lock_guard lock(mutex);
        calls.clear();
        unlocked.clear();
    }
};

ChurnWatch &churnWatch()
{
    static ChurnWatch watch;
    return watch;
}

template <typename Function>
Function libjack(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// This program's own definitions come before libjack's for every caller, ours
// and RtAudio's alike: they note the call and hand it on.
extern "C" {

jack_client_t *jack_client_open(const char *name, jack_options_t options, jack_status_t *status, ...)
{
    churnWatch().note("jack_client_open");
    using Open = jack_client_t *(*)(const char *, jack_options_t, jack_status_t *, ...);
    static const Open open = libjack<Open>("jack_client_open");
    if (options & JackServerName) {
        va_list rest;
        va_start(rest, status);
        const char *server = va_arg(rest, const char *);
        va_end(rest);
        return open(name, options, status, server);
    }
    return open(name, options, status);
}

int jack_client_close(jack_client_t *client)
{
    churnWatch().note("jack_client_close");
    static const auto close = libjack<int (*)(jack_client_t *)>("jack_client_close");
    return close(client);
}

int jack_activate(jack_client_t *client)
{
    churnWatch().note("jack_activate");
    static const auto activate = libjack<int (*)(jack_client_t *)>("jack_activate");
    return activate(client);
}

int jack_deactivate(jack_client_t *client)
{
    churnWatch().note("jack_deactivate");
    static const auto deactivate = libjack<int (*)(jack_client_t *)>("jack_deactivate");
    return deactivate(client);
}

} // extern "C"

namespace {

// A cosine at half scale with a period of 100 frames (441 Hz at 44.1 kHz),
// 110 periods long plus one frame, so that it starts and ends on a crest:
// its first and last samples are the loud ones.
std::vector<float> knownSound()
{
    std::vector<float> sound(110 * 100 + 1);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = 0.5f * static_cast<float>(std::cos(2 * std::numbers::pi * static_cast<double>(i) / 100.0));
    return sound;
}

void expectSameSamples(const std::vector<float> &actual, const std::vector<float> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
    EXPECT_TRUE(mismatch.first == actual.end())
        << "first difference at " << (mismatch.first - actual.begin()) << ": " << *mismatch.first << " instead of "
        << *mismatch.second;
}

// What trimming leaves of the known sound recorded amid silence: 3 ms before
// it, the sound itself, and up to 30 ms after its last sample (the fade-out
// falls on that silence).
std::vector<float> expectedTake(const std::vector<float> &sound, double rate)
{
    const auto pre = static_cast<size_t>(0.003 * rate);
    const auto post = static_cast<size_t>(0.03 * rate);
    std::vector<float> take(pre, 0.0f);
    take.insert(take.end(), sound.begin(), sound.end());
    take.insert(take.end(), post - 1, 0.0f);
    return take;
}

#define ASSERT_STARTED(result) \
    do { \
        const auto started_ = (result); \
        ASSERT_TRUE(started_) << errorMessage(started_.error()).toStdString(); \
    } while (false)

class CaptureEngineJack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        device = JackTestDevice::open(QStringLiteral("dev"), {}, &error);
        ASSERT_TRUE(device) << error.toStdString();
        rate = device->sampleRate();
        sound = knownSound();
        device->setSound(1, sound);
    }

    // Arms a recording, lets the noise floor be measured for 0.3 s of frames
    // and sets the threshold from it, as the capture run does.
    float armAndMeasure(CaptureEngine &engine)
    {
        engine.beginRecording();
        EXPECT_TRUE(waitUntil([&] { return engine.status().recordedFrames >= static_cast<qint64>(0.3 * rate); }));
        const float threshold = std::max(4 * engine.status().noisePeak, 0.01f);
        engine.setThreshold(threshold);
        return threshold;
    }

    // Waits for the end of the sound: more than 0.8 s of frames after the
    // last loud buffer.
    bool waitForEnd(CaptureEngine &engine)
    {
        return waitUntil([&] {
            const auto status = engine.status();
            return status.lastLoudFrame && status.recordedFrames - *status.lastLoudFrame > static_cast<qint64>(0.8 * rate);
        });
    }

    std::unique_ptr<JackTestDevice> device;
    double rate = 0;
    std::vector<float> sound;
};

} // namespace

TEST_F(CaptureEngineJack, RecordsTheDevicesSoundExactly)
{
    CaptureEngine engine(uniqueJackName(QStringLiteral("eng")));
    const auto started = engine.start(device->name(), 1);
    ASSERT_TRUE(started) << errorMessage(started.error()).toStdString();
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(engine.sampleRate(), rate);

    const float threshold = armAndMeasure(engine);
    EXPECT_EQ(engine.status().noisePeak, 0.0f);
    EXPECT_FALSE(engine.status().onsetFrame);
    device->play();
    ASSERT_TRUE(waitForEnd(engine));
    const auto status = engine.status();
    ASSERT_TRUE(status.onsetFrame);
    EXPECT_LE(*status.onsetFrame, *status.lastLoudFrame);

    const auto samples = engine.finishRecording();
    EXPECT_EQ(static_cast<qint64>(samples.size()), engine.status().recordedFrames);
    const auto trimmed = CaptureProcessing::trim(samples, rate, threshold);
    ASSERT_TRUE(trimmed);
    // JACK carries floats untouched: the take is the sound, sample for sample.
    expectSameSamples(*trimmed, expectedTake(sound, rate));

    engine.stop();
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.status(), CaptureEngine::Status{});
}

// libjack is not safe against clients opening and closing at once in one
// process, so every client the engine makes come or go, RtAudio's included,
// does so under the churn lock, as the output's do.
TEST_F(CaptureEngineJack, ItsClientsComeAndGoUnderTheChurnLock)
{
    ChurnWatch &watch = churnWatch();
    watch.clear();
    {
        CaptureEngine engine(uniqueJackName(QStringLiteral("eng")));
        ASSERT_STARTED(engine.start(device->name(), 1));
        engine.stop();
        ASSERT_STARTED(engine.start(device->name(), 1));
        EXPECT_TRUE(engine.isRunning());
    } // stopped by going
    std::lock_guard lock(watch.mutex);
    for (const char *call : {"jack_client_open", "jack_activate", "jack_deactivate", "jack_client_close"})
        EXPECT_GE(watch.calls[call], 2) << call; // else the watch sees nothing
    EXPECT_EQ(watch.unlocked, std::vector<std::string>{});
}

// The MIDI output's JACK client (RtMidi's) comes and goes under the same lock.
TEST_F(CaptureEngineJack, TheMIDIOutputsClientComesAndGoesUnderTheChurnLock)
{
    ChurnWatch &watch = churnWatch();
    watch.clear();
    {
        MIDIOutput out(uniqueJackName(QStringLiteral("midi")), {MIDIOutput::Backend::jack});
        ASSERT_EQ(out.backend(), MIDIOutput::Backend::jack);
    }
    std::lock_guard lock(watch.mutex);
    // Its own client and the one it lists ports with; only its own is active.
    for (const char *call : {"jack_client_open", "jack_client_close"})
        EXPECT_GE(watch.calls[call], 2) << call;
    EXPECT_GE(watch.calls["jack_activate"], 1);
    EXPECT_EQ(watch.unlocked, std::vector<std::string>{});
}

TEST_F(CaptureEngineJack, ReadsTheChosenChannel)
{
    struct Case
    {
        qint64 startChannel;
        std::optional<qint64> switchTo; // setChannel while running
        bool hearsTheSound;
    } cases[] = {
        {0, std::nullopt, false},
        {1, std::nullopt, true},
        {5, std::nullopt, true}, // clamped to the last channel
        {-2, std::nullopt, false},
        {0, 1, true},
        {1, 0, false},
    };
    for (const auto &c : cases) {
        CaptureEngine engine(uniqueJackName(QStringLiteral("eng")));
        ASSERT_STARTED(engine.start(device->name(), c.startChannel));
        if (c.switchTo)
            engine.setChannel(*c.switchTo);
        armAndMeasure(engine);
        const qint64 armedFrames = engine.status().recordedFrames;
        device->play();
        ASSERT_TRUE(waitUntil([&] { return device->hasPlayed(); }));
        // Everything the device played has reached the recording.
        const auto needed = armedFrames + static_cast<qint64>(sound.size()) + 4 * device->periodFrames();
        ASSERT_TRUE(waitUntil([&] { return engine.status().recordedFrames > needed; }));
        EXPECT_EQ(engine.status().onsetFrame.has_value(), c.hearsTheSound)
            << "channel " << c.startChannel << (c.switchTo ? " then " + std::to_string(*c.switchTo) : "");
    }
}

TEST_F(CaptureEngineJack, MeterFollowsTheInput)
{
    CaptureEngine engine(uniqueJackName(QStringLiteral("eng")));
    ASSERT_STARTED(engine.start(device->name(), 1));
    device->setBackground(0.05f);
    ASSERT_TRUE(waitUntil([&] { return std::abs(engine.status().level - 0.05f) < 1e-6f; }));
    device->play();
    ASSERT_TRUE(waitUntil([&] { return engine.status().level > 0.45f; }));
    // Back to the background: the meter decays to it, never below.
    ASSERT_TRUE(waitUntil([&] { return std::abs(engine.status().level - 0.05f) < 1e-6f; }));
    engine.stop();
    EXPECT_EQ(engine.status().level, 0.0f);
}

TEST_F(CaptureEngineJack, DefaultInputAndRestart)
{
    CaptureEngine engine(uniqueJackName(QStringLiteral("eng")));
    // No name: the server's default input (its system capture ports).
    const auto started = engine.start(std::nullopt, 0);
    ASSERT_TRUE(started) << errorMessage(started.error()).toStdString();
    EXPECT_TRUE(engine.isRunning());
    EXPECT_EQ(engine.sampleRate(), rate);
    // A new start replaces the running input.
    ASSERT_STARTED(engine.start(device->name(), 1));
    EXPECT_TRUE(engine.isRunning());
    armAndMeasure(engine);
    device->play();
    ASSERT_TRUE(waitForEnd(engine));
}

TEST_F(CaptureEngineJack, StartFailures)
{
    QString error;
    const auto listener =
        JackTestDevice::open(QStringLiteral("ear"), {.audioOutputs = 0, .audioInputs = 2, .midiInput = false}, &error);
    ASSERT_TRUE(listener) << error.toStdString();
    const QString missing = uniqueJackName(QStringLiteral("gone"));

    CaptureEngine engine(uniqueJackName(QStringLiteral("eng")));
    ASSERT_STARTED(engine.start(device->name(), 0));

    // A device without outputs of its own has nothing to record from.
    auto failed = engine.start(listener->name(), 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), CaptureStartError{CaptureError::noInput()});
    EXPECT_EQ(errorMessage(failed.error()), QStringLiteral("The selected input has no channels. Check the audio interface."));
    EXPECT_FALSE(engine.isRunning()); // the earlier input was stopped first

    failed = engine.start(missing, 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(errorMessage(failed.error()), QStringLiteral("The audio input “%1” is not connected.").arg(missing));
    EXPECT_FALSE(engine.isRunning());
    EXPECT_EQ(engine.status(), CaptureEngine::Status{});
}

// The backup's audio path end to end: a MIDI note plays the device's part,
// the engine records it, and the take is written as the backup file.
TEST_F(CaptureEngineJack, MidiTriggeredTakeIsWrittenAsTheBackupFile)
{
    CaptureEngine engine(uniqueJackName(QStringLiteral("eng")));
    ASSERT_STARTED(engine.start(device->name(), 1));
    MIDIOutput midi(uniqueJackName(QStringLiteral("midi")));
    ASSERT_TRUE(midi.isReady());
    const auto destination = midi.destination(MIDIOutput::destinationID(device->midiPortName()));
    ASSERT_TRUE(destination);

    const float threshold = armAndMeasure(engine);
    midi.noteOn(9, 36, *destination);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    midi.noteOff(9, 36, *destination);
    ASSERT_TRUE(waitForEnd(engine));
    EXPECT_EQ(device->notesAnswered(), 1);

    const auto trimmed = CaptureProcessing::trim(engine.finishRecording(), rate, threshold);
    ASSERT_TRUE(trimmed);
    const auto expected = expectedTake(sound, rate);
    expectSameSamples(*trimmed, expected);

    const auto path = CaptureProcessing::writeTemporaryWAV(*trimmed, engine.sampleRate());
    ASSERT_TRUE(path);
    int channels = 0, fileRate = 0, format = 0;
    const auto written = tarnwick::testing::readAudio(*path, &channels, &fileRate, &format);
    QFile::remove(*path);
    EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(fileRate, static_cast<int>(rate));
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(written[i], expected[i], 1.0f / 8388608.0f) << i;
}
