#pragma once

#include <cstdint>

namespace tarnwick::audio {

// The library's description of a file, laid out as the library fills it.
struct VolcaREXInfo
{
    std::int32_t channels;
    std::int32_t sampleRate;
    std::int32_t sliceCount;
    std::int32_t tempo; // BPM × 1000
    std::int32_t reserved1; // not read
    std::int32_t ppqLength; // 15,360 ticks per quarter note
    std::int32_t timeSignatureNumerator;
    std::int32_t timeSignatureDenominator;
    std::int32_t reserved2; // not read
};
static_assert(sizeof(VolcaREXInfo) == 36);

struct VolcaREXSliceInfo
{
    std::int32_t ppqPosition;
    std::int32_t frames;
};
static_assert(sizeof(VolcaREXSliceInfo) == 8);

// Plain calls into the loaded REX library. Each answers the library's result
// code (1 = success), or 200 without calling anything when the library or the
// entry point it needs is not there. None of them locks: callers serialise.

// 1: REX support is built into this application.
std::int32_t volca_rex_compiled();

// Loads the library from the folder (UTF-8 path) once per process.
std::int32_t volca_rex_initialize(const char *folder);

// Fills `info` only on success.
std::int32_t volca_rex_info_from_buffer(const char *bytes, std::int32_t size, VolcaREXInfo *info);

// Opens the file's bytes and sets the output rate to the file's own. On
// success fills both outputs; a failure past creation deletes the handle. A
// library that answers 1 without a handle leaves `handle` null.
std::int32_t volca_rex_open(const char *bytes, std::int32_t size, void **handle, VolcaREXInfo *info);

std::int32_t volca_rex_slice_length(void *handle, std::int32_t slice, std::int32_t *ppqPosition,
                                    std::int32_t *frames);

// `right` is null for mono.
std::int32_t volca_rex_render_slice(void *handle, std::int32_t slice, std::int32_t frames, float *left,
                                    float *right);

// Renders `frames` frames of the whole loop at `tempo` (BPM × 1000) through
// the preview, in batches of at most 64 frames. `right` is null for mono.
std::int32_t volca_rex_render_loop(void *handle, std::int32_t tempo, std::int32_t frames, float *left,
                                   float *right);

// Deletes the handle; a null handle is left alone.
void volca_rex_close(void *handle);

} // namespace tarnwick::audio
