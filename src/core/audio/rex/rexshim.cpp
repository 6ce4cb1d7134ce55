/*
 * Puts null checks and fixed call orders around the function table that REXLoader publishes. Each
 * call that needs the library fetches the table anew and keeps no state here; what lasts between
 * calls sits behind the handle from volca_rex_open, which the caller holds until volca_rex_close.
 * Records are filled in local variables first and copied out on success, so a failed call leaves
 * the caller's records as they were.
 */
#include "audio/rex/rexshim.h"

#include "audio/rex/rexlibrary.h"

#include <QString>

#include <algorithm>

namespace tarnwick::audio {

namespace {

constexpr std::int32_t kPreviewBatchFrames = 64;

const REXEntryPoints *loaded()
{
    return REXLoader::entryPoints();
}

} // namespace

std::int32_t volca_rex_compiled()
{
    return 1;
}

std::int32_t volca_rex_initialize(const char *folder)
{
    // A null folder becomes an empty string, which the loader refuses with 101 if no earlier call
    // has settled the code.
    return REXLoader::initialize(folder ? QString::fromUtf8(folder) : QString());
}

std::int32_t volca_rex_info_from_buffer(const char *bytes, std::int32_t size, VolcaREXInfo *info)
{
    const auto *api = loaded();
    if (!api || !api->getInfoFromBuffer)
        return REXCode::shimNotLoaded;
    VolcaREXInfo record{};
    const std::int32_t code = api->getInfoFromBuffer(size, bytes, sizeof(VolcaREXInfo), &record);
    if (code == REXCode::ok && info)
        *info = record;
    return code;
}

std::int32_t volca_rex_open(const char *bytes, std::int32_t size, void **handle, VolcaREXInfo *info)
{
    const auto *api = loaded();
    if (!api || !api->create)
        return REXCode::shimNotLoaded;
    REXHandle created = nullptr;
    std::int32_t code = api->create(&created, bytes, size, nullptr, nullptr);
    if (code != REXCode::ok)
        return code;
    if (!created) {
        // Nothing to ask a handle that is not there; the caller sees success
        // without a handle and refuses it.
        if (handle)
            *handle = nullptr;
        // The code is 1 here but `info` has not been written, so a caller must check the handle
        // before reading it.
        return code;
    }
    // From here on the library has made a handle that the caller has not seen, so each failure
    // must delete it before returning.
    auto fail = [&](std::int32_t failure) {
        volca_rex_close(created);
        return failure;
    };
    if (!api->getInfo)
        return fail(REXCode::shimNotLoaded);
    VolcaREXInfo record{};
    code = api->getInfo(created, sizeof(VolcaREXInfo), &record);
    if (code != REXCode::ok)
        return fail(code);
    if (!api->setOutputSampleRate)
        return fail(REXCode::shimNotLoaded);
    // Needs the rate that getInfo has just reported, hence the order of the two calls.
    code = api->setOutputSampleRate(created, record.sampleRate);
    if (code != REXCode::ok)
        return fail(code);
    // Without a place to put the handle nobody could close it later, so it is deleted at once;
    // `info` is still filled.
    if (handle)
        *handle = created;
    else
        volca_rex_close(created);
    if (info)
        *info = record;
    return REXCode::ok;
}

std::int32_t volca_rex_slice_length(void *handle, std::int32_t slice, std::int32_t *ppqPosition,
                                    std::int32_t *frames)
{
    const auto *api = loaded();
    if (!api || !api->getSliceInfo)
        return REXCode::shimNotLoaded;
    VolcaREXSliceInfo record{};
    const std::int32_t code = api->getSliceInfo(handle, slice, sizeof(VolcaREXSliceInfo), &record);
    if (code == REXCode::ok) {
        if (ppqPosition)
            *ppqPosition = record.ppqPosition;
        if (frames)
            *frames = record.frames;
    }
    return code;
}

std::int32_t volca_rex_render_slice(void *handle, std::int32_t slice, std::int32_t frames, float *left,
                                    float *right)
{
    const auto *api = loaded();
    if (!api || !api->renderSlice)
        return REXCode::shimNotLoaded;
    float *outputs[2] = {left, right};
    return api->renderSlice(handle, slice, frames, outputs);
}

std::int32_t volca_rex_render_loop(void *handle, std::int32_t tempo, std::int32_t frames, float *left,
                                   float *right)
{
    const auto *api = loaded();
    if (!api || !api->setPreviewTempo)
        return REXCode::shimNotLoaded;
    // A failure here or in startPreview returns directly, as no preview is running yet that would
    // need stopping.
    std::int32_t code = api->setPreviewTempo(handle, tempo);
    if (code != REXCode::ok)
        return code;
    if (!api->startPreview)
        return REXCode::shimNotLoaded;
    code = api->startPreview(handle);
    if (code != REXCode::ok)
        return code;

    // Stays ok when `frames` is zero or less: the loop is skipped, the preview is still stopped,
    // and the stop's code is the answer.
    std::int32_t batchCode = REXCode::ok;
    for (std::int32_t done = 0; done < frames;) {
        // 150 frames go out as 64, 64 and 22, written at offsets 0, 64 and 128.
        const std::int32_t n = std::min(kPreviewBatchFrames, frames - done);
        // A null `right` must stay null in each batch, since that is how the library is told the
        // output is mono.
        float *outputs[2] = {left + done, right ? right + done : nullptr};
        // A missing entry point counts as a failed batch, not an early return, so the stop below
        // is still reached.
        batchCode = api->renderPreviewBatch ? api->renderPreviewBatch(handle, n, outputs) : REXCode::shimNotLoaded;
        done += n;
        if (batchCode != REXCode::ok)
            break;
    }
    // A started preview is always stopped, whatever the batches answered.
    const std::int32_t stopCode = api->stopPreview ? api->stopPreview(handle) : REXCode::shimNotLoaded;
    // A batch's failure came first and explains more, so it wins over the stop's code.
    return batchCode != REXCode::ok ? batchCode : stopCode;
}

void volca_rex_close(void *handle)
{
    const auto *api = loaded();
    if (!handle || !api || !api->destroy)
        return;
    // The library takes the handle's address, and this gives it a local copy. The caller's own
    // pointer is not cleared and must not be used again.
    REXHandle doomed = handle;
    api->destroy(&doomed);
}

} // namespace tarnwick::audio
