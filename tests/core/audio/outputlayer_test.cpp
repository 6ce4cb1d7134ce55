/*
 * Exercises the ring buffer and the feed that carries a file's sound to an output, without an
 * audio device. The fixture writes a file whose samples follow from frame and channel and hands it
 * to a PlaybackFeed. The tests then play the device's part by calling render(), and work out the
 * expected samples from the same function. The feed tells of its end through a callback that
 * raises an atomic counter, which the tests poll because the call need not have come when render()
 * returns.
 */
#include "audio/playbackfeed.h"
#include "audio/spscring.h"

#include "support/wavfactory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

using namespace tarnwick::audio;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::writeAudio;

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// A value that tells frame and channel apart and survives a float file.
float marker(qint64 frame, int channel)
{
    // Frame 0 gives 1/4096 on channel 0 and 255/4096 on channel 1. Each value is a whole number of
    // 4096ths, which a float holds exactly, so the tests can compare with == after a trip through
    // the file. The pattern repeats every 2000 frames.
    return float((frame % 2000) + 1) / 4096.0f * (channel % 2 ? -1.0f : 1.0f) + float(channel) / 16.0f;
}

// Pulls everything the feed delivers, as a device would, keeping the frames
// with sound.
std::vector<float> pullAll(PlaybackFeed &feed, int channels)
{
    std::vector<float> sound;
    std::vector<float> block(256 * size_t(channels));
    // A feed that never ends must not hang the test run. After ten seconds the loop gives up, and
    // the caller's size check fails on the short result.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!feed.exhausted() && std::chrono::steady_clock::now() < deadline) {
        const qint64 got = feed.render(block.data(), 256);
        // Only the first `got` frames of the block are sound. Samples are interleaved, so 100
        // stereo frames append 200 floats.
        sound.insert(sound.end(), block.begin(), block.begin() + got * channels);
        // Nothing was ready: give the feed's reader time to catch up instead of spinning.
        if (got == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return sound;
}

bool waitFor(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class PlaybackFeedTest : public ::testing::Test
{
protected:
    QString wav(const char *name, qint64 frames, int channels, int rate = 44100,
                const std::function<float(qint64, int)> &sample = marker)
    {
        return writeAudio(dir.filePath(QString::fromUtf8(name)), frames, AudioSpec{kFloatWav, channels, rate}, sample);
    }

    // The callback captures the fixture, so a feed must not outlive it; the tests keep theirs in
    // locals. A function that returns a value can't use ASSERT, so a failed create() gives null
    // and each test checks for that.
    std::unique_ptr<PlaybackFeed> feed(const QString &path, qint64 start, qint64 end, PlaybackFeed::Format output,
                                       std::optional<std::chrono::milliseconds> stall = std::nullopt)
    {
        auto file = AudioFile::openRead(path);
        EXPECT_TRUE(file);
        auto made = PlaybackFeed::create(std::move(*file), start, end, output, [this] { ++finished; }, stall);
        EXPECT_TRUE(made) << (made ? "" : made.error().message.toStdString());
        return made ? std::move(*made) : nullptr;
    }

    QTemporaryDir dir;
    // Atomic because the feed may call back on another thread while a test polls it.
    std::atomic<int> finished{0};
};

} // namespace

TEST(SpscRingTest, KeepsOrderAcrossTheWrapAndNeverOverfills)
{
    SpscRing ring(6); // rounded up to 8
    ASSERT_EQ(ring.capacity(), 8u);
    float next = 0.0f;
    float expected = 0.0f;
    std::vector<float> out(16);
    // Seven values go in and five come out per round, so the ring fills up and its positions wrap.
    // Round 0 leaves 2 values behind, round 1 has room for 6 of the 7, and from round 2 on 5 fit
    // each time.
    for (int round = 0; round < 10; ++round) {
        std::vector<float> in(7);
        for (auto &value : in)
            value = next++;
        const size_t pushed = ring.push(in.data(), in.size());
        next -= float(in.size() - pushed); // what did not fit comes again next round
        EXPECT_LE(ring.readable(), ring.capacity());
        const size_t popped = ring.pop(out.data(), 5);
        for (size_t i = 0; i < popped; ++i)
            EXPECT_EQ(out[i], expected++);
    }
    // `out` is twice the ring's capacity, so a single pop can empty it.
    const size_t rest = ring.pop(out.data(), out.size());
    for (size_t i = 0; i < rest; ++i)
        EXPECT_EQ(out[i], expected++);
    // Equal counters mean that each accepted value came out once, with none lost at the wrap.
    EXPECT_EQ(expected, next);
    EXPECT_EQ(ring.pop(out.data(), 1), 0u);
}

TEST_F(PlaybackFeedTest, MapsFileChannelsOntoOutputChannels)
{
    struct Case
    {
        int fileChannels;
        int outputChannels;
    } cases[] = {{1, 2}, {2, 2}, {3, 2}, {2, 4}, {1, 1}, {2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileChannels << " -> " << c.outputChannels);
        const QString path = wav("map.wav", 700, c.fileChannels);
        auto f = feed(path, 0, 700, {44100, c.outputChannels});
        ASSERT_TRUE(f);
        const auto sound = pullAll(*f, c.outputChannels);
        ASSERT_EQ(sound.size(), size_t(700 * c.outputChannels));
        for (qint64 frame = 0; frame < 700; ++frame) {
            for (int ch = 0; ch < c.outputChannels; ++ch) {
                // Mono goes to every output channel. Otherwise channels map one to one: output
                // channels beyond the file's stay silent, as in 2 -> 4, and file channels beyond
                // the output's are dropped without mixing, as in 3 -> 2.
                float expected = 0.0f;
                if (c.fileChannels == 1)
                    expected = marker(frame, 0);
                else if (ch < c.fileChannels)
                    expected = marker(frame, ch);
                ASSERT_EQ(sound[size_t(frame * c.outputChannels + ch)], expected) << frame << "/" << ch;
            }
        }
    }
}

TEST_F(PlaybackFeedTest, PlaysExactlyTheRangeLimitedToTheFile)
{
    struct Case
    {
        // The file has 3000 frames, so 2500...9000 shrinks to 500 frames and -40...10 to the first
        // 10. A range starting at the very end is still a valid feed, one without sound.
        qint64 start, end, expectedStart, expectedEnd;
    } cases[] = {{500, 2100, 500, 2100}, {2500, 9000, 2500, 3000}, {-40, 10, 0, 10}, {3000, 3200, 3000, 3000}};
    const QString path = wav("range.wav", 3000, 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "..." << c.end);
        auto f = feed(path, c.start, c.end, {44100, 1});
        ASSERT_TRUE(f);
        const auto sound = pullAll(*f, 1);
        ASSERT_EQ(qint64(sound.size()), c.expectedEnd - c.expectedStart);
        for (size_t i = 0; i < sound.size(); ++i)
            ASSERT_EQ(sound[i], marker(c.expectedStart + qint64(i), 0)) << i;
        EXPECT_EQ(f->framesRendered(), c.expectedEnd - c.expectedStart);
    }
}

TEST_F(PlaybackFeedTest, ReaderKeepsALongFileComingInOrder)
{
    // Far more than the ring holds, so most of it is read while playing.
    const QString path = wav("long.wav", 200000, 1);
    auto f = feed(path, 0, 200000, {44100, 2});
    ASSERT_TRUE(f);
    const auto sound = pullAll(*f, 2);
    ASSERT_EQ(sound.size(), size_t(400000));
    for (qint64 frame = 0; frame < 200000; ++frame) {
        ASSERT_EQ(sound[size_t(2 * frame)], marker(frame, 0)) << frame;
        ASSERT_EQ(sound[size_t(2 * frame + 1)], marker(frame, 0)) << frame;
    }
}

TEST_F(PlaybackFeedTest, ConvertsToTheOutputRate)
{
    // Makes a 1 kHz sine for a given rate, so that the same tone can be written at 48 kHz and
    // checked at 44.1 kHz.
    auto sine = [](double rate) {
        return [rate](qint64 frame, int) { return float(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * frame / rate)); };
    };
    const QString path = wav("sine48.wav", 9600, 1, 48000, sine(48000));
    auto f = feed(path, 0, 9600, {44100, 1});
    ASSERT_TRUE(f);
    const auto sound = pullAll(*f, 1);
    // 9600 frames at 48 kHz last 0.2 s, which is 8820 frames at 44.1 kHz.
    EXPECT_NEAR(double(sound.size()), 8820.0, 2.0);
    const auto expected = sine(44100);
    // The first and last 200 frames are left out, since a resampler lacks neighbours on one side
    // there. In between, frames are compared at the same index, so a delay shows too: one frame of
    // shift would be off by up to about 0.07.
    for (qint64 frame = 200; frame < qint64(sound.size()) - 200; ++frame)
        ASSERT_NEAR(sound[size_t(frame)], expected(frame, 0), 2e-3) << frame;
}

TEST_F(PlaybackFeedTest, FinishesOnceWhenEverythingHasBeenRendered)
{
    const QString path = wav("short.wav", 300, 1);
    auto f = feed(path, 0, 300, {44100, 2});
    ASSERT_TRUE(f);
    std::vector<float> block(2 * 200);
    EXPECT_EQ(f->render(block.data(), 200), 200);
    EXPECT_FALSE(f->exhausted());
    EXPECT_EQ(finished.load(), 0);
    // 100 of the 300 frames are left, so this block is only partly filled and the feed is used up.
    EXPECT_EQ(f->render(block.data(), 200), 100);
    EXPECT_TRUE(f->exhausted());
    EXPECT_TRUE(waitFor([&] { return finished.load() == 1; }));
    EXPECT_EQ(f->render(block.data(), 200), 0);
    // The block still held the last 100 frames of sound, so zeros show that render() writes
    // silence after the end.
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; }));
    // Destroying a feed that has already finished must not report the end again.
    f.reset();
    EXPECT_EQ(finished.load(), 1);
}

TEST_F(PlaybackFeedTest, EmptyRangeFinishesAtTheFirstPull)
{
    const QString path = wav("empty.wav", 0, 1);
    auto f = feed(path, 0, 0, {44100, 2});
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->hasRendered());
    std::vector<float> block(2 * 64, 1.0f);
    EXPECT_EQ(f->render(block.data(), 64), 0);
    // hasRendered() tells that the output has pulled, not that it got sound: this pull delivered 0
    // frames.
    EXPECT_TRUE(f->hasRendered());
    EXPECT_TRUE(f->exhausted());
    EXPECT_TRUE(waitFor([&] { return finished.load() == 1; }));
}

TEST_F(PlaybackFeedTest, OutputThatStopsPullingEndsThePlayback)
{
    const QString path = wav("stall.wav", 30000, 1);
    // No one calls render() here, so the feed itself must notice the 20 ms without a pull and
    // report the end.
    auto f = feed(path, 0, 30000, {44100, 2}, std::chrono::milliseconds(20));
    ASSERT_TRUE(f);
    EXPECT_TRUE(waitFor([&] { return finished.load() == 1; }));
    // The end came from the stall, not from playing out: all the sound is still waiting.
    EXPECT_FALSE(f->exhausted());
}
