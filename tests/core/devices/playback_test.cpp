/*
 * Plays generated WAV files through real RtAudio output into a JACK server and compares what
 * arrives with what was written. A JackRecorder client acts as the playback device: a test opens
 * it first, hands its name to a player or stream as the output device, then reads back the
 * recorded channels. The recording starts before the sound does, so firstSound finds the offset
 * from which samples are compared. The default output test has no recorder and judges by player
 * state and console output alone.
 */
#include "audio/playbackfeed.h"
#include "audio/previewplayer.h"
#include "audio/regionplayer.h"
#include "audio/rtaudiooutput.h"

#include "support/consolecapture.h"
#include "support/jacktestkit.h"
#include "support/wavfactory.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <numbers>

using namespace tarnwick::audio;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::ConsoleCapture;
using tarnwick::testing::jackServerAnswers;
using tarnwick::testing::JackRecorder;
using tarnwick::testing::uniqueJackName;
using tarnwick::testing::writeAudio;

namespace {

// Milliseconds. The QTRY macros go on as soon as their condition holds, so a passing test doesn't
// wait this long.
constexpr int kTimeout = 20000;

// The value is never zero, so any zero in a recording is silence and not signal. Dividing by a
// power of two keeps it exact in a float, which allows comparing with ==. Frame 1234 gives
// 235/2048 on channel 0 and -235/2048 on channel 1, so swapped channels show up too.
float marker(qint64 frame, int channel)
{
    return float(frame % 1000 + 1) / 2048.0f * (channel ? -1.0f : 1.0f);
}

// Where the sound begins in a recording that starts with silence.
qint64 firstSound(const std::vector<float> &samples)
{
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0.0f)
            return qint64(i);
    // Silence throughout, or nothing recorded yet. Callers poll until the result is no longer
    // negative.
    return -1;
}

class JackPlaybackTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so a missing server fails the test
    // instead of skipping it.
    void SetUp() override { ASSERT_TRUE(jackServerAnswers()); }

    // Written as 32-bit float so that the samples aren't rounded on their way to the file.
    QString wav(const char *name, qint64 frames, int channels = 2, int rate = 44100,
                const std::function<float(qint64, int)> &sample = marker)
    {
        return writeAudio(dir.filePath(QString::fromUtf8(name)), frames,
                          AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, rate}, sample);
    }

    // Each output gets its own client name. Channels count from 0, so firstChannel 2 means the
    // third channel of the device.
    static std::unique_ptr<AudioOutput> outputTo(const QString &device, int firstChannel = 0)
    {
        return std::make_unique<RtAudioOutput>(OutputTarget{device, firstChannel}, uniqueJackName("play"));
    }

    // Waits until `recorder` has heard `frames` frames of sound after the
    // leading silence, plus a little more to show that nothing follows.
    static void waitForSound(const JackRecorder &recorder, qint64 frames)
    {
        // The start is looked up again at each attempt because it is unknown until sound arrives.
        // Sound from frame 5000 on with 12000 frames expected needs 18024 recorded frames.
        QTRY_VERIFY_WITH_TIMEOUT(firstSound(recorder.recorded(0)) >= 0
                                     && recorder.recordedFrames() >= firstSound(recorder.recorded(0)) + frames + 1024,
                                 kTimeout);
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(JackPlaybackTest, RegionReachesTheDeviceFrameForFrame)
{
    JackRecorder recorder(uniqueJackName("rec"), 2);
    ASSERT_TRUE(recorder.isOpen());
    const QString path = wav("rec.wav", 30000);
    RegionPlayer player(outputTo(recorder.name()));
    // Attached before play() so that both changes, to playing and back, are counted.
    QSignalSpy playing(&player, &RegionPlayer::isPlayingChanged);

    // The end is exclusive: 13234 - 1234 = 12000 frames.
    player.play(path, 1234, 13234);
    ASSERT_TRUE(player.isPlaying());
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kTimeout);
    EXPECT_EQ(playing.count(), 2);

    waitForSound(recorder, 12000);
    const auto left = recorder.recorded(0);
    const auto right = recorder.recorded(1);
    const qint64 at = firstSound(left);
    ASSERT_GE(at, 0);
    // The first sound must be frame 1234 of the file, and a single dropped or repeated frame would
    // shift the comparison and fail it.
    for (qint64 i = 0; i < 12000; ++i) {
        ASSERT_EQ(left[size_t(at + i)], marker(1234 + i, 0)) << i;
        ASSERT_EQ(right[size_t(at + i)], marker(1234 + i, 1)) << i;
    }
    for (qint64 i = at + 12000; i < qint64(left.size()); ++i)
        ASSERT_EQ(left[size_t(i)], 0.0f) << "after the range, at " << i;
}

TEST_F(JackPlaybackTest, RegionOfAFasterRecordingIsConvertedToTheServersRate)
{
    JackRecorder recorder(uniqueJackName("rec"), 2);
    ASSERT_TRUE(recorder.isOpen());
    ASSERT_EQ(recorder.sampleRate(), 44100);
    // A 441 Hz tone at a given rate. The same function makes the 48 kHz file and, with 44100, the
    // values expected after conversion, where one period is exactly 100 frames.
    const auto sine = [](double rate) {
        return [rate](qint64 f, int) { return float(0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * f / rate)); };
    };
    const QString path = wav("rec48.wav", 48000, 1, 48000, sine(48000));
    RegionPlayer player(outputTo(recorder.name()));
    player.play(path, 0, 24000);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kTimeout);

    // Half a second at 48 kHz is 22,050 frames at 44.1 kHz.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.recordedFrames() > 44100, kTimeout);
    const auto left = recorder.recorded(0);
    qint64 first = -1, last = -1;
    for (qint64 i = 0; i < qint64(left.size()); ++i) {
        // The threshold keeps faint filter residue from counting as sound, and the zero crossings
        // inside the tone don't matter because only the outermost loud frames are kept.
        if (std::abs(left[size_t(i)]) > 1e-4f) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(double(last - first + 1), 22050.0, 120.0);
    // The converter's filter rings a little around the start: align on the
    // best of a few frames, then compare the whole body.
    const auto expected = sine(44100);
    double best = 1.0;
    for (qint64 origin = first - 8; origin <= first + 8; ++origin) {
        double worst = 0.0;
        // The first 500 and the last 550 frames are left out, where the filter meets silence. A
        // step of 37 shares no factor with the period of 100, so the checks fall on every phase of
        // the sine.
        for (qint64 i = 500; i < 21500; i += 37)
            worst = std::max(worst, std::abs(double(left[size_t(origin + i)]) - expected(i, 0)));
        best = std::min(best, worst);
    }
    // Being one frame off would already give an error of about 0.03, so the limit is only met at
    // the right alignment.
    EXPECT_LT(best, 5e-3);
}

TEST_F(JackPlaybackTest, PreviewPlaysToTheEndAndFallsSilent)
{
    JackRecorder recorder(uniqueJackName("rec"), 2);
    ASSERT_TRUE(recorder.isOpen());
    PreviewPlayer player(outputTo(recorder.name()));
    const QUuid id = QUuid::createUuid();
    player.play(id, wav("short.wav", 3000, 1));
    EXPECT_EQ(player.playingID(), id);
    // The ID is cleared when playback ends. The macro runs the event loop meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(player.playingID(), std::nullopt, kTimeout);

    waitForSound(recorder, 3000);
    const auto left = recorder.recorded(0);
    const auto right = recorder.recorded(1);
    const qint64 at = firstSound(left);
    for (qint64 i = 0; i < 3000; ++i) {
        ASSERT_EQ(left[size_t(at + i)], marker(i, 0)) << i;
        ASSERT_EQ(right[size_t(at + i)], marker(i, 0)) << i; // mono on both channels
    }
}

TEST_F(JackPlaybackTest, PreviewOnTheDefaultOutput)
{
    // A default OutputTarget names no device. Nothing records here, so success means that playback
    // ends and no line was printed.
    PreviewPlayer player(std::make_unique<RtAudioOutput>(OutputTarget{}, uniqueJackName("play")));
    const QUuid id = QUuid::createUuid();
    ConsoleCapture console;
    player.play(id, wav("short.wav", 2000, 1));
    EXPECT_EQ(player.playingID(), id);
    QTRY_COMPARE_WITH_TIMEOUT(player.playingID(), std::nullopt, kTimeout);
    EXPECT_TRUE(console.lines().isEmpty()) << console.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(JackPlaybackTest, ChannelPairFromFirstChannelOn)
{
    JackRecorder recorder(uniqueJackName("rec"), 4);
    ASSERT_TRUE(recorder.isOpen());
    // The pair starts at channel 2, so the sound belongs on channels 2 and 3 while 0 and 1 stay
    // silent.
    RegionPlayer player(outputTo(recorder.name(), 2));
    player.play(wav("rec.wav", 4000), 0, 4000);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(firstSound(recorder.recorded(2)) >= 0
                                 && recorder.recordedFrames() > firstSound(recorder.recorded(2)) + 4000,
                             kTimeout);
    const qint64 at = firstSound(recorder.recorded(2));
    EXPECT_EQ(recorder.recorded(2)[size_t(at)], marker(0, 0));
    EXPECT_EQ(recorder.recorded(3)[size_t(at)], marker(0, 1));
    EXPECT_EQ(firstSound(recorder.recorded(0)), -1);
    EXPECT_EQ(firstSound(recorder.recorded(1)), -1);
}

TEST_F(JackPlaybackTest, OutputThatCannotStartLeavesSilenceAndALine)
{
    // With a single channel only index 0 exists, which makes first channel 1 an impossible target
    // in the second case.
    JackRecorder mono(uniqueJackName("mono"), 1);
    ASSERT_TRUE(mono.isOpen());
    const QString path = wav("rec.wav", 2000);
    struct Case
    {
        const char *name;
        QString device;
        int firstChannel;
    } cases[] = {
        {"no such device", uniqueJackName("absent"), 0},
        {"no such channel", mono.name(), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        PreviewPlayer preview(outputTo(c.device, c.firstChannel));
        preview.play(QUuid::createUuid(), path);
        // The failure is known by the time play() returns, so no waiting is needed here.
        EXPECT_EQ(preview.playingID(), std::nullopt);
        RegionPlayer region(outputTo(c.device, c.firstChannel));
        region.play(path, 0, 2000);
        EXPECT_FALSE(region.isPlaying());
        // One line from each player, in the order they were started. Only the preview's line names
        // the file.
        ASSERT_EQ(console.lines().size(), 2);
        EXPECT_TRUE(console.lines()[0].startsWith(QStringLiteral("Couldn't play rec.wav: ")));
        EXPECT_TRUE(console.lines()[1].startsWith(QStringLiteral("Couldn't play region: ")));
    }
}

TEST_F(JackPlaybackTest, StreamStaysOpenAcrossPauses)
{
    JackRecorder recorder(uniqueJackName("rec"), 2);
    ASSERT_TRUE(recorder.isOpen());
    RtAudioOutput output(OutputTarget{recorder.name()}, uniqueJackName("play"));
    auto stream = output.open();
    ASSERT_TRUE(stream) << stream.error().message.toStdString();
    ASSERT_EQ((*stream)->sampleRate(), 44100);
    ASSERT_EQ((*stream)->channels(), 2);

    const QString path = wav("part.wav", 1000);
    for (int part = 0; part < 2; ++part) {
        auto file = AudioFile::openRead(path);
        ASSERT_TRUE(file);
        // Declared before the feed, whose callback refers to it, so it is destroyed after the
        // feed. Being atomic, it may be set from another thread.
        std::atomic<bool> done{false};
        auto feed = PlaybackFeed::create(std::move(*file), 0, 1000, {44100, 2}, [&done] { done = true; });
        ASSERT_TRUE(feed);
        // The stream plays from the feed by reference, so stop() has to come before the feed goes
        // out of scope at the end of each pass.
        ASSERT_TRUE((*stream)->start(**feed));
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), kTimeout);
        (*stream)->stop();
    }
    QTRY_VERIFY_WITH_TIMEOUT(recorder.recordedFrames() > 0, kTimeout);
    const auto left = recorder.recorded(0);
    qint64 heard = 0;
    for (float v : left)
        heard += v != 0.0f;
    // The length of the pause between the parts isn't known, so sounding frames are counted
    // instead of located: 2 parts of 1000 frames, none of them zero.
    EXPECT_EQ(heard, 2000);
}
