/*
 * Tests RegionPlayer on a fake output: which frames of a recording are heard, which range and
 * position it reports, and when its signals fire. The test stands in for the sound device by
 * pulling frames itself, so it decides how far playback gets. The end of a range arrives through
 * the event loop, so between the last pull and the next event the player still counts as playing.
 * Failures must leave it idle with one line on the console, while a range without frames is passed
 * over quietly.
 */
#include "audio/regionplayer.h"

#include "support/beforenextcall.h"
#include "support/consolecapture.h"
#include "support/fakeaudiooutput.h"
#include "support/wavfactory.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <functional>

using namespace tarnwick::audio;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::ConsoleCapture;
using tarnwick::testing::FakeAudioOutput;
using tarnwick::testing::FakeDevice;
using tarnwick::testing::writeAudio;

namespace {

float marker(qint64 frame, int channel)
{
    // Whole 2048ths survive the float file exactly, so sound can be compared with ==. Frame 1500
    // is 501/2048 on the first channel and -501/2048 on the second, which also shows up swapped
    // channels.
    return float(frame % 1000 + 1) / 2048.0f * (channel ? -1.0f : 1.0f);
}

class RegionPlayerTest : public ::testing::Test
{
protected:
    // The spies are declared after the player because they connect to it while being built.
    RegionPlayerTest()
        : device(std::make_shared<FakeDevice>())
        , player(std::make_unique<FakeAudioOutput>(device))
        , playing(&player, &RegionPlayer::isPlayingChanged)
        , starts(&player, &RegionPlayer::startFrameChanged)
        , ends(&player, &RegionPlayer::endFrameChanged)
    {
    }

    QString wav(const char *name, qint64 frames, int rate = 44100, int channels = 2)
    {
        return writeAudio(dir.filePath(QString::fromUtf8(name)), frames,
                          AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, channels, rate}, marker);
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeDevice> device;
    RegionPlayer player;
    QSignalSpy playing;
    QSignalSpy starts;
    QSignalSpy ends;
};

using tarnwick::testing::BeforeNextCall;

} // namespace

TEST_F(RegionPlayerTest, PlaysTheRangeToTheEndOfTheFileThenGoesIdle)
{
    const QString path = wav("rec.wav", 2000);
    player.play(path, 1500, 5000);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.startFrame(), 1500);
    // The file has 2000 frames, so the end asked for, 5000, is cut, and 500 frames remain to be
    // heard.
    EXPECT_EQ(player.endFrame(), 2000);

    const auto sound = device->pullSound(100000);
    ASSERT_EQ(sound.size(), size_t(2 * 500));
    for (qint64 i = 0; i < 500; ++i) {
        ASSERT_EQ(sound[size_t(2 * i)], marker(1500 + i, 0));
        ASSERT_EQ(sound[size_t(2 * i + 1)], marker(1500 + i, 1));
    }
    // Everything is played, but no event has run since, so the player still reports a position:
    // the end of the range. Once idle it has none.
    EXPECT_EQ(player.currentFrame(), 2000);
    QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 10000);
    EXPECT_FALSE(device->isRunning());
    EXPECT_EQ(player.currentFrame(), std::nullopt);
    // One change to playing and one back.
    EXPECT_EQ(playing.count(), 2);
}

TEST_F(RegionPlayerTest, RangeStartingPastTheEndPlaysNothingAndKeepsTheLastRange)
{
    const QString path = wav("rec.wav", 2000);
    // Leaves 100...300 as the last range, which the plays below must not replace. The spies are
    // cleared so that only those plays count.
    player.play(path, 100, 300);
    player.stop();
    starts.clear();
    ends.clear();
    playing.clear();

    ConsoleCapture console;
    // A start at the very end of the file, an empty range and a reversed one.
    for (auto [from, to] : {std::pair<qint64, qint64>{2000, 2500}, {800, 800}, {900, 700}}) {
        player.play(path, from, to);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_EQ(player.startFrame(), 100);
        EXPECT_EQ(player.endFrame(), 300);
    }
    // Having nothing to play is not treated as a failure.
    EXPECT_TRUE(console.lines().isEmpty());
    EXPECT_EQ(starts.count() + ends.count() + playing.count(), 0);
    EXPECT_FALSE(device->isRunning());
}

TEST_F(RegionPlayerTest, FailuresLeaveThePlayerIdleWithAConsoleLine)
{
    const QString good = wav("rec.wav", 2000);
    struct Case
    {
        const char *name;
        QString path;
        std::optional<QString> openError;
        std::optional<QString> startError;
        QString expected; // empty: any file error after the prefix
    } cases[] = {
        {"missing file", dir.filePath(QStringLiteral("gone.wav")), {}, {}, {}},
        {"output that will not open", good, QStringLiteral("no server"), {},
         QStringLiteral("Couldn't play region: no server")},
        {"output that will not start", good, {}, QStringLiteral("device busy"),
         QStringLiteral("Couldn't play region: device busy")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        device->openError.reset();
        device->startError.reset();
        // A region is playing before each failure, so the test also shows that a failed play()
        // does not leave the old one running.
        player.play(good, 0, 100);
        ASSERT_TRUE(player.isPlaying());
        // Set only now, since the good region above needs a device that opens and starts.
        device->openError = c.openError;
        device->startError = c.startError;
        ConsoleCapture console;
        player.play(c.path, 0, 1000);
        EXPECT_FALSE(player.isPlaying());
        EXPECT_FALSE(device->isRunning());
        ASSERT_EQ(console.lines().size(), 1);
        if (c.expected.isEmpty())
            EXPECT_TRUE(console.lines().first().startsWith(QStringLiteral("Couldn't play region: ")));
        else
            EXPECT_EQ(console.lines().first(), c.expected);
    }
}

TEST_F(RegionPlayerTest, CompletionOfAReplacedRangeDoesNotStopTheNewOne)
{
    const QString path = wav("rec.wav", 20000);
    player.play(path, 0, 200);
    // Pulls far more than the 200 frames of the range, so its end is reached and reported.
    device->pullSound(10000); // the first range has played out
    // The second range begins before the player handles the first one's end. That late notice must
    // not be taken for the end of the new range.
    BeforeNextCall second(&player, [&] { player.play(path, 1000, 15000); });
    QTRY_VERIFY_WITH_TIMEOUT(second.fired(), 10000);
    // Gives the old notice its chance to arrive before the player is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.startFrame(), 1000);
    EXPECT_EQ(player.endFrame(), 15000);
}

TEST_F(RegionPlayerTest, CurrentFrameCountsTheRecordingsFramesWhateverTheOutputRate)
{
    // 48 kHz recording on a 44.1 kHz output: a tenth of a second heard is
    // 4,800 frames of the recording.
    const QString path = wav("rec48.wav", 24000, 48000, 1);
    player.play(path, 1000, 24000);
    EXPECT_EQ(player.currentFrame(), std::nullopt); // nothing pulled yet
    const auto sound = device->pullSound(4410);
    ASSERT_EQ(sound.size(), size_t(2 * 4410));
    const auto frame = player.currentFrame();
    ASSERT_TRUE(frame);
    // 4410 frames at 44.1 kHz are 0.1 s, or 4800 frames at 48 kHz, counted from the start at 1000.
    // One frame of slack allows for rounding.
    EXPECT_NEAR(double(*frame), 1000.0 + 4800.0, 1.0);
    // The 23,000 frames of the range become about 21,131 at the output's rate, so this pull
    // reaches the end.
    device->pullSound(100000);
    // Exact this time: rounding between the rates must not leave the position beside the end of
    // the range.
    EXPECT_EQ(player.currentFrame(), 24000);
}

TEST_F(RegionPlayerTest, ObserversHearOnlyRealChanges)
{
    const QString path = wav("rec.wav", 2000);
    player.play(path, 100, 300);
    player.play(path, 100, 300); // stops, then plays the same range again
    player.stop();
    // Already idle, so this one must not signal.
    player.stop();
    // The range is announced once: playing the same frames again is no change, and stopping does
    // not clear it.
    EXPECT_EQ(starts.count(), 1);
    EXPECT_EQ(ends.count(), 1);
    // Started, stopped by the second play, started, stopped.
    EXPECT_EQ(playing.count(), 4);
}
