/*
 * Drives the engine's input callback by hand, with no device opened, and checks what it meters and
 * records. Each test builds interleaved buffers, feeds them to the engine and reads the outcome
 * from its status and from the finished recording. Arming comes first, then the noise measurement,
 * then a threshold, after which loud buffers are marked. Reading the status also makes room for a
 * growing recording, so how often a test polls matters. The global allocation operators are
 * replaced to count what the callback allocates.
 */
#include "capture/captureengine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>

using tarnwick::capture::CaptureEngine;

// Counts the heap allocations of the current thread, to show that the input
// callback's work allocates nothing.
namespace {
// Kept per thread, so that allocations on other threads cannot disturb an exact count.
thread_local std::size_t allocationsOnThisThread = 0;
}

// Replaces the operator for the whole program, standard containers included. The default array
// form calls this one, so arrays are counted too.
void *operator new(std::size_t size)
{
    ++allocationsOnThisThread;
    // malloc(0) may return null, which would be taken for exhausted memory here, while operator
    // new has to return a real pointer even for size 0.
    if (void *memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void *memory) noexcept
{
    // The memory came from malloc above, so it has to go back through free.
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

// One buffer of `channels` interleaved channels; channel c holds values[c].
std::vector<float> frames(qint64 count, std::vector<float> values)
{
    std::vector<float> interleaved;
    for (qint64 f = 0; f < count; ++f)
        interleaved.insert(interleaved.end(), values.begin(), values.end());
    return interleaved;
}

void feed(CaptureEngine &engine, const std::vector<float> &interleaved, int channels)
{
    // The engine counts in frames, not samples: 128 interleaved values in 2 channels are 64
    // frames.
    engine.process(interleaved.data(), static_cast<qint64>(interleaved.size()) / channels, channels);
}

} // namespace

TEST(CaptureTap, LevelDecaysPer1024Frames)
{
    CaptureEngine engine;
    // The level is the larger of the buffer's peak magnitude and the old level times 0.8 per 1024
    // frames: 0.5 falls to 0.4, then to 0.32 since 0.1 is lower. A louder buffer raises it at
    // once.
    feed(engine, frames(1024, {-0.5f}), 1);
    EXPECT_FLOAT_EQ(engine.status().level, 0.5f);
    feed(engine, frames(1024, {0.0f}), 1);
    EXPECT_FLOAT_EQ(engine.status().level, 0.4f);
    feed(engine, frames(1024, {0.1f}), 1);
    EXPECT_FLOAT_EQ(engine.status().level, 0.32f);
    // Four 256-frame buffers fall as far as one of 1024.
    for (int i = 0; i < 4; ++i)
        feed(engine, frames(256, {0.0f}), 1);
    // Each quarter buffer multiplies by the fourth root of 0.8, so the four give 0.32 * 0.8 =
    // 0.256, save for rounding; hence the tolerance.
    EXPECT_NEAR(engine.status().level, 0.256f, 1e-6);
    feed(engine, frames(1024, {0.9f}), 1);
    EXPECT_FLOAT_EQ(engine.status().level, 0.9f);
    // A buffer without data is ignored.
    engine.process(nullptr, 1024, 1);
    EXPECT_FLOAT_EQ(engine.status().level, 0.9f);
}

TEST(CaptureTap, ChannelChoice)
{
    // The channel is clamped to what each buffer really has, since it can be set before the
    // channel count is known: 5 means the second channel of 2 but the third of 3, and -3 means the
    // first.
    struct Case
    {
        qint64 channel;
        int bufferChannels;
        float expected;
    } cases[] = {
        {-3, 2, 0.1f}, {0, 2, 0.1f}, {1, 2, 0.7f}, {5, 2, 0.7f}, {5, 3, 0.3f}, {2, 1, 0.1f},
    };
    for (const auto &c : cases) {
        CaptureEngine engine;
        engine.setChannel(c.channel);
        engine.beginRecording();
        const std::vector<float> values = {0.1f, 0.7f, 0.3f};
        feed(engine, frames(64, std::vector<float>(values.begin(), values.begin() + c.bufferChannels)),
             c.bufferChannels);
        EXPECT_FLOAT_EQ(engine.status().level, c.expected) << c.channel << " of " << c.bufferChannels;
        // Only the chosen channel is stored, one sample per frame and unchanged, so exact equality
        // holds.
        EXPECT_EQ(engine.finishRecording(), std::vector<float>(64, c.expected)) << c.channel;
    }
}

TEST(CaptureTap, NoiseFloorThenOnsetAndLastLoudFrame)
{
    CaptureEngine engine;
    feed(engine, frames(1024, {0.6f}), 1); // before arming: metered, not recorded
    engine.beginRecording();
    auto status = engine.status();
    EXPECT_TRUE(status.isRecording);
    EXPECT_EQ(status.recordedFrames, 0);
    EXPECT_FLOAT_EQ(status.level, 0.6f); // arming leaves the meter alone

    // While the threshold is +infinity only the noise peak moves, however loud.
    feed(engine, frames(1024, {0.02f}), 1);
    feed(engine, frames(1024, {-0.9f}), 1);
    feed(engine, frames(512, {0.03f}), 1);
    status = engine.status();
    EXPECT_FLOAT_EQ(status.noisePeak, 0.9f);
    EXPECT_EQ(status.recordedFrames, 2560);
    EXPECT_FALSE(status.onsetFrame);
    EXPECT_FALSE(status.lastLoudFrame);

    engine.setThreshold(0.2f);
    feed(engine, frames(1024, {0.2f}), 1); // equal is not louder
    EXPECT_FALSE(engine.status().onsetFrame);
    feed(engine, frames(1024, {-0.3f}), 1);
    status = engine.status();
    // Onset and last loud frame are known to the buffer, not to the sample: 2560 + 1024 = 3584 is
    // where the loud buffer starts, and 3584 + 1024 = 4608 is just past its end.
    EXPECT_EQ(status.onsetFrame, 3584);
    EXPECT_EQ(status.lastLoudFrame, 4608);
    EXPECT_FLOAT_EQ(status.noisePeak, 0.9f);

    feed(engine, frames(1024, {0.0f}), 1);
    feed(engine, frames(256, {0.5f}), 1);
    status = engine.status();
    EXPECT_EQ(status.onsetFrame, 3584);
    // The silent buffer moved nothing; the loud one after it ends at 4608 + 1024 + 256 = 5888. The
    // onset stays at the first loud buffer.
    EXPECT_EQ(status.lastLoudFrame, 5888);
    EXPECT_EQ(status.recordedFrames, 5888);

    const auto samples = engine.finishRecording();
    ASSERT_EQ(samples.size(), 5888u);
    // The first sample of the second recorded buffer. Had the buffer fed before arming been kept,
    // 0.02 would be here.
    EXPECT_FLOAT_EQ(samples[1024], -0.9f);
    EXPECT_FLOAT_EQ(samples[5887], 0.5f);
    EXPECT_FALSE(engine.status().isRecording);
    // Finishing hands the samples over, so a second call has none left.
    EXPECT_TRUE(engine.finishRecording().empty());

    // A new recording starts from nothing.
    engine.beginRecording();
    status = engine.status();
    EXPECT_EQ(status.recordedFrames, 0);
    EXPECT_EQ(status.noisePeak, 0.0f);
    EXPECT_FALSE(status.onsetFrame);
    feed(engine, frames(100, {0.9f}), 1);
    // Had the threshold of 0.2 survived from the last recording, this 0.9 would count as an onset.
    EXPECT_FALSE(engine.status().onsetFrame); // back to measuring the noise
    engine.cancelRecording();
    EXPECT_FALSE(engine.status().isRecording);
    EXPECT_TRUE(engine.finishRecording().empty());
}

TEST(CaptureTap, StopZeroesTheStatusButKeepsTheSamples)
{
    CaptureEngine engine;
    engine.beginRecording();
    feed(engine, frames(300, {0.4f}), 1);
    engine.stop();
    EXPECT_EQ(engine.status(), CaptureEngine::Status{});
    EXPECT_FALSE(engine.isRunning());
    // A recording can still be collected after the input has stopped.
    EXPECT_EQ(engine.finishRecording().size(), 300u);
}

TEST(CaptureTap, ProcessNeverAllocates)
{
    CaptureEngine engine;
    const auto buffer = frames(1024, {0.3f, -0.4f});
    engine.setChannel(1);
    engine.beginRecording();
    // Read after the buffer is built and the recording armed, since both allocate. The 200 buffers
    // make 204800 frames, which fit in the room made when arming.
    const std::size_t before = allocationsOnThisThread;
    for (int i = 0; i < 100; ++i)
        feed(engine, buffer, 2);
    // With a finite threshold the second half runs the search for loud buffers instead of the
    // noise measurement, so both paths are counted.
    engine.setThreshold(0.1f);
    for (int i = 0; i < 100; ++i)
        feed(engine, buffer, 2);
    EXPECT_EQ(allocationsOnThisThread, before);
    EXPECT_EQ(engine.status().recordedFrames, 200 * 1024);
    // The count does see allocations.
    auto probe = std::make_unique<int>(1);
    EXPECT_EQ(allocationsOnThisThread, before + 1);
}

TEST(CaptureTap, LongRecordingGrowsOnlyOutsideTheCallback)
{
    // 48 kHz until a device says otherwise: room for 10 s is made when armed.
    const qint64 room = 480000;
    {
        CaptureEngine engine;
        engine.beginRecording();
        const auto buffer = frames(1024, {0.1f});
        for (qint64 fed = 0; fed < room + 48000; fed += 1024)
            feed(engine, buffer, 1);
        // Nobody read the status, so nothing made room: the callback stops
        // appending rather than allocating.
        const auto samples = engine.finishRecording();
        // The recording is full in the middle of a buffer: 468 whole ones make 479232 frames, and
        // only 768 of the next 1024 fit.
        EXPECT_EQ(static_cast<qint64>(samples.size()), room);
    }
    {
        // Polled as the capture run polls, 25 s go in whole and in order.
        CaptureEngine engine;
        engine.beginRecording();
        const qint64 total = 25 * 48000;
        std::vector<float> buffer(1024);
        qint64 fed = 0;
        int buffers = 0;
        while (fed < total) {
            // A ramp that repeats every 1000 frames, not every 1024: a lost or repeated buffer
            // shifts the values after it by 24 steps and so shows up.
            for (qint64 i = 0; i < 1024; ++i)
                buffer[static_cast<size_t>(i)] = static_cast<float>((fed + i) % 1000) / 1000.0f;
            feed(engine, buffer, 1);
            fed += 1024;
            // 64 buffers are 65536 frames, about 1.4 s, so each poll comes long before the room
            // for 10 s could run out.
            if (++buffers % 64 == 0) {
                EXPECT_EQ(engine.status().recordedFrames, fed);
            }
        }
        const auto samples = engine.finishRecording();
        ASSERT_EQ(static_cast<qint64>(samples.size()), fed);
        // A stride of 997 keeps the check short and still meets the ramp at a different point each
        // time, 3 steps earlier than before.
        for (qint64 i = 0; i < fed; i += 997) {
            ASSERT_FLOAT_EQ(samples[static_cast<size_t>(i)], static_cast<float>(i % 1000) / 1000.0f) << i;
        }
    }
}
