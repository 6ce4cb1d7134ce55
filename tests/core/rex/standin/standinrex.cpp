// A stand-in for the REX Shared Library, for tests only and never installed.
// It exports the entry points our loader binds and renders a deterministic
// loop described by a small text file (standinformat.h). Every call is
// written to a journal, and calls that overlap in time are counted, so the
// tests can see exactly what the decoder asked for.

#include "standinformat.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// C linkage keeps the names unmangled, so that dlsym finds them by their plain text, and default
// visibility exports them even from a module built with hidden symbols.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::int32_t kOk = 1;
// The code that the decoder's messages describe as a damaged file.
constexpr std::int32_t kCorrupt = 106;
// Codes for a caller that breaks the calling rules; no decoder ever shows them.
constexpr std::int32_t kBadRecordSize = 900;
// A batch must ask for 1 to 64 frames and bring a left buffer.
constexpr std::int32_t kBadBatch = 901;
// A slice must be rendered at exactly the length REXGetSliceInfo reports for it.
constexpr std::int32_t kBadSliceLength = 902;
// Batches and stops are accepted only between a start and its stop.
constexpr std::int32_t kNotPreviewing = 903;
constexpr std::int32_t kBadHandle = 904;
constexpr std::int32_t kBadArgument = 905;

// What a handle points to. REXCreate allocates it and REXDelete frees it, and its id ties the
// journal lines of one opened file together.
struct Loop
{
    int id = 0;
    standin::LoopShape shape;
    std::int32_t outputRate = 0;
    std::int32_t previewTempo = 0;
    bool previewing = false;
    // Moves on only after a batch that succeeds.
    std::int64_t previewFrame = 0;
    // Counts the batches since the last start, including one that was made to fail.
    std::int32_t batch = 0;
};

// Guards both journal strings. The counters are atomic instead, so that overlapping calls can
// change them without waiting for each other.
std::mutex journalMutex;
std::string journal;
// Keeps the text alive for the caller after the lock is released, until the next standin_journal
// call.
std::string journalCopy;
std::atomic<int> activeCalls{0};
std::atomic<int> overlaps{0};
std::atomic<int> liveHandles{0};
std::atomic<int> nextId{1};

void note(const std::string &entry)
{
    std::lock_guard guard(journalMutex);
    journal += entry;
    journal += '\n';
}

// Counts a call that starts while another one is still running.
struct Call
{
    Call()
    {
        // fetch_add gives the count before this call, so anything above 0 means another call is
        // still running. Three calls at once add two overlaps.
        if (activeCalls.fetch_add(1) > 0)
            ++overlaps;
    }
    ~Call() { --activeCalls; }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;
};

// Widens the window in which two unserialised renders would meet.
void linger()
{
    std::this_thread::sleep_for(std::chrono::microseconds(300));
}

// The first matching entry decides, and a negative index in it matches any batch or slice. "batch"
// with index 2 lets batches 0 and 1 pass and fails the third. Calls that have no index pass -1, so
// only entries with a negative index reach them. `code` is written only when the answer is true.
bool fails(const standin::LoopShape &shape, const char *call, std::int32_t index, std::int32_t &code)
{
    for (const auto &f : shape.failures)
        if (f.call == call && (f.index < 0 || f.index == index)) {
            code = f.code;
            return true;
        }
    return false;
}

bool parse(const char *bytes, std::int32_t size, standin::LoopShape &shape)
{
    if (!bytes || size < 0)
        return false;
    // The bytes need no terminating zero; exactly `size` of them are copied.
    return standin::LoopShape::parse(std::string(bytes, static_cast<size_t>(size)), shape);
}

Loop *loopOf(void *handle)
{
    return static_cast<Loop *>(handle);
}

std::string channelsOf(float *outputs[2])
{
    return outputs[1] ? "stereo" : "mono";
}

// Fills nine 32-bit values, which is the 36 bytes the callers check for first. The order of the
// slots is the layout the loader's record has to match.
void fillInfo(const standin::LoopShape &shape, std::int32_t info[9])
{
    std::fill(info, info + 9, 0);
    info[0] = shape.channels;
    info[1] = shape.rate;
    info[2] = static_cast<std::int32_t>(shape.sliceFrames.size());
    info[3] = shape.tempo;
    info[4] = shape.tempo;
    info[5] = shape.ppqLength;
    info[6] = shape.numerator;
    info[7] = shape.denominator;
    info[8] = 24;
}

} // namespace

#ifdef STANDIN_OPEN_CLOSE_NAMES
// A build exports only one of the two pairs of names, so a loader must know both to start every
// variant.
#define STANDIN_INIT_NAME Open
#define STANDIN_UNINIT_NAME Close
#else
#define STANDIN_INIT_NAME REXInitializeDLL
#define STANDIN_UNINIT_NAME REXUninitializeDLL
#endif

STANDIN_EXPORT unsigned char STANDIN_INIT_NAME()
{
    // Noted before the answer, so a start that fails shows in the journal too.
    note("init");
#ifdef STANDIN_INIT_FAILS
    return 0;
#else
    return 1;
#endif
}

STANDIN_EXPORT void STANDIN_UNINIT_NAME()
{
    note("uninit");
}

STANDIN_EXPORT std::int32_t REXGetInfoFromBuffer(std::int32_t size, const char *bytes, std::int32_t infoSize,
                                                 void *info)
{
    Call call;
    // Noted before the checks, so a refused call leaves a line as well.
    note("infobuffer " + std::to_string(size));
    if (infoSize != 36 || !info)
        return kBadRecordSize;
    standin::LoopShape shape;
    if (!parse(bytes, size, shape))
        return kCorrupt;
    std::int32_t code = 0;
    if (fails(shape, "infobuffer", -1, code))
        return code;
    fillInfo(shape, static_cast<std::int32_t *>(info));
    return kOk;
}

STANDIN_EXPORT std::int32_t REXCreate(void **handle, const char *bytes, std::int32_t size, void *callback,
                                      void *userData)
{
    Call call;
    // The caller must pass in a handle that is already null, and neither a callback nor user data.
    // A breach returns without a journal line.
    if (!handle || *handle || callback || userData)
        return kBadArgument;
    standin::LoopShape shape;
    if (!parse(bytes, size, shape)) {
        // The "create-" prefix sets attempts without a handle apart from "create N", which opens a
        // file in the journal and expects a matching "delete N".
        note("create-failed " + std::to_string(kCorrupt));
        return kCorrupt;
    }
    std::int32_t code = 0;
    if (fails(shape, "create", -1, code)) {
        note("create-failed " + std::to_string(code));
        return code;
    }
    // Answers success but leaves the handle null, so a caller has to check both. Nothing is
    // allocated, and no live handle is counted.
    if (shape.nullHandle) {
        note("create-null");
        return kOk;
    }
    auto *loop = new Loop;
    loop->id = nextId++;
    // The loop keeps its own copy of the shape, so later calls do not need the caller's bytes.
    loop->shape = shape;
    ++liveHandles;
    note("create " + std::to_string(loop->id));
    *handle = loop;
    return kOk;
}

STANDIN_EXPORT void REXDelete(void **handle)
{
    Call call;
    // The handle is set to null at the end, so deleting it a second time stops here and writes no
    // line.
    if (!handle || !*handle)
        return;
    auto *loop = loopOf(*handle);
    note("delete " + std::to_string(loop->id));
    delete loop;
    --liveHandles;
    *handle = nullptr;
}

STANDIN_EXPORT std::int32_t REXGetInfo(void *handle, std::int32_t infoSize, void *info)
{
    Call call;
    auto *loop = loopOf(handle);
    // Has to come before the note, which reads the id from the loop.
    if (!loop)
        return kBadHandle;
    note("getinfo " + std::to_string(loop->id));
    if (infoSize != 36 || !info)
        return kBadRecordSize;
    std::int32_t code = 0;
    if (fails(loop->shape, "getinfo", -1, code))
        return code;
    fillInfo(loop->shape, static_cast<std::int32_t *>(info));
    return kOk;
}

STANDIN_EXPORT std::int32_t REXGetCreatorInfo(void *, std::int32_t, void *)
{
    // Present so that the loader can bind it, but it refuses every call and writes nothing to the
    // journal.
    return 999;
}

STANDIN_EXPORT std::int32_t REXGetSliceInfo(void *handle, std::int32_t slice, std::int32_t infoSize, void *info)
{
    Call call;
    auto *loop = loopOf(handle);
    if (!loop)
        return kBadHandle;
    note("sliceinfo " + std::to_string(loop->id) + ' ' + std::to_string(slice));
    if (infoSize != 8 || !info)
        return kBadRecordSize;
    const auto count = static_cast<std::int32_t>(loop->shape.sliceFrames.size());
    // A slice that passes this check also proves that count is above 0, which the division below
    // needs.
    if (slice < 0 || slice >= count)
        return kBadArgument;
    std::int32_t code = 0;
    if (fails(loop->shape, "sliceinfo", slice, code))
        return code;
    auto *record = static_cast<std::int32_t *>(info);
    // Slices start at even distances whatever their lengths: with a length of 122880 and 4 slices,
    // slice 3 starts at 92160. The product is 64-bit because length times slice can exceed 32
    // bits.
    record[0] = static_cast<std::int32_t>(std::int64_t(loop->shape.ppqLength) * slice / count);
    record[1] = loop->shape.sliceFrames[static_cast<size_t>(slice)];
    return kOk;
}

STANDIN_EXPORT std::int32_t REXSetOutputSampleRate(void *handle, std::int32_t rate)
{
    Call call;
    auto *loop = loopOf(handle);
    if (!loop)
        return kBadHandle;
    note("rate " + std::to_string(loop->id) + ' ' + std::to_string(rate));
    std::int32_t code = 0;
    if (fails(loop->shape, "rate", -1, code))
        return code;
    // The samples do not depend on this rate; the request shows in the journal line.
    loop->outputRate = rate;
    return kOk;
}

STANDIN_EXPORT std::int32_t REXRenderSlice(void *handle, std::int32_t slice, std::int32_t frames,
                                           float *outputs[2])
{
    Call call;
    // The Call above is already counted, so a second call arriving during the pause is recorded as
    // an overlap.
    linger();
    auto *loop = loopOf(handle);
    if (!loop)
        return kBadHandle;
    note("renderslice " + std::to_string(loop->id) + ' ' + std::to_string(slice) + ' ' + std::to_string(frames)
         + ' ' + channelsOf(outputs));
    if (slice < 0 || slice >= static_cast<std::int32_t>(loop->shape.sliceFrames.size()) || !outputs[0])
        return kBadArgument;
    if (frames != loop->shape.sliceFrames[static_cast<size_t>(slice)])
        return kBadSliceLength;
    std::int32_t code = 0;
    if (fails(loop->shape, "renderslice", slice, code))
        return code;
    // A null right buffer is skipped, so a mono caller gets the left channel alone.
    for (std::int32_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            if (outputs[c])
                outputs[c][f] = standin::sliceSample(slice, f, c);
    return kOk;
}

#ifndef STANDIN_WITHOUT_PREVIEW_TEMPO
// One variant is built without this function, which lets the tests check that a missing entry
// point makes the load fail.
STANDIN_EXPORT std::int32_t REXSetPreviewTempo(void *handle, std::int32_t tempo)
{
    Call call;
    auto *loop = loopOf(handle);
    if (!loop)
        return kBadHandle;
    note("tempo " + std::to_string(loop->id) + ' ' + std::to_string(tempo));
    std::int32_t code = 0;
    if (fails(loop->shape, "tempo", -1, code))
        return code;
    loop->previewTempo = tempo;
    return kOk;
}
#endif

STANDIN_EXPORT std::int32_t REXStartPreview(void *handle)
{
    Call call;
    linger();
    auto *loop = loopOf(handle);
    if (!loop)
        return kBadHandle;
    note("start " + std::to_string(loop->id));
    std::int32_t code = 0;
    if (fails(loop->shape, "start", -1, code))
        return code;
    // Starting again rewinds: the sound begins at frame 0 and the batch numbers at 0.
    loop->previewing = true;
    loop->previewFrame = 0;
    loop->batch = 0;
    return kOk;
}

STANDIN_EXPORT std::int32_t REXStopPreview(void *handle)
{
    Call call;
    auto *loop = loopOf(handle);
    if (!loop)
        return kBadHandle;
    note("stop " + std::to_string(loop->id));
    if (!loop->previewing)
        return kNotPreviewing;
    // Cleared before the scripted failure is looked up, so a stop that answers an error still ends
    // the preview, and a second stop gets kNotPreviewing.
    loop->previewing = false;
    std::int32_t code = 0;
    if (fails(loop->shape, "stop", -1, code))
        return code;
    return kOk;
}

STANDIN_EXPORT std::int32_t REXRenderPreviewBatch(void *handle, std::int32_t frames, float *outputs[2])
{
    Call call;
    auto *loop = loopOf(handle);
    if (!loop)
        return kBadHandle;
    note("batch " + std::to_string(loop->id) + ' ' + std::to_string(frames) + ' ' + channelsOf(outputs));
    if (!loop->previewing)
        return kNotPreviewing;
    if (frames < 1 || frames > 64 || !outputs[0])
        return kBadBatch;
    std::int32_t code = 0;
    // The number goes up with each lookup, whether it fails or not, but batches refused by the
    // checks above are not counted.
    if (fails(loop->shape, "batch", loop->batch++, code))
        return code;
    // Frames are numbered from the start of the preview: batches of 64 and 36 frames give 0 to 63
    // and then 64 to 99, so the sound does not depend on how it was divided.
    for (std::int32_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            if (outputs[c])
                outputs[c][f] = standin::loopSample(loop->previewFrame + f, c);
    loop->previewFrame += frames;
    return kOk;
}

// What the tests read back.

STANDIN_EXPORT const char *standin_journal()
{
    std::lock_guard guard(journalMutex);
    journalCopy = journal;
    return journalCopy.c_str();
}

STANDIN_EXPORT void standin_reset()
{
    // Clears the journal and the overlap count only. Ids keep rising, so the first file after a
    // reset need not be "create 1".
    std::lock_guard guard(journalMutex);
    journal.clear();
    overlaps = 0;
}

STANDIN_EXPORT int standin_overlaps()
{
    return overlaps;
}

STANDIN_EXPORT int standin_live_handles()
{
    // Successful creates minus deletes, which returns to 0 once each opened file is closed. A
    // reset leaves it alone, so a leaked handle stays visible.
    return liveHandles;
}
