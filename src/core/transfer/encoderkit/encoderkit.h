#ifndef TARNWICK_ENCODERKIT_H
#define TARNWICK_ENCODERKIT_H

/*
 * Encoder kit: turns sample and erase records into the stereo transfer
 * signal, one frame at a time. Plain C, so that any caller can link it.
 *
 * This build's signal is Tarnwick's own format (docs/transfer-signal.md); a
 * real volca sample understands only the signal of its maker's encoder, which
 * has to take this library's place for real transfers.
 *
 * Typical use:
 *     EncoderKitHandle handle = NULL;
 *     uint32_t frames = 0;
 *     if (EncoderKit_Start(&handle, records, count, 0, &frames) == EncoderKitStatus_Success) {
 *         for (uint32_t i = 0; i < frames; ++i)
 *             EncoderKit_GetSample(handle, &left[i], &right[i]);
 *         EncoderKit_End(handle);
 *     }
 * The records' data must stay valid until EncoderKit_End. Handles are
 * independent: several may be in use at once, each on one thread at a time.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What a record asks of a slot. */
typedef uint32_t EncoderKitDataType;
enum {
    EncoderKitDataType_CompressedSample = 1, /* store samples, reduced to Quality bits */
    EncoderKitDataType_Erase = 2             /* empty the slot */
};

/* Byte order of 16-bit sample data. */
typedef uint32_t Endian;
enum {
    EncoderKitEndian_Little = 0,
    EncoderKitEndian_Big = 1
};

/* Statuses returned by the kit. */
typedef uint32_t EncoderKitStatus;
enum {
    EncoderKitStatus_Success = 0,
    EncoderKitStatus_IllegalDataType = 1,   /* DataType is neither sample nor erase */
    EncoderKitStatus_InvalidSampleData = 2, /* odd Size, no data, wrong Fs or byte order */
    EncoderKitStatus_WrongItemCount = 3,    /* fewer than 1 or more than 109 records */
    EncoderKitStatus_SlotOutOfRange = 4,    /* Number above 99 */
    EncoderKitStatus_QualityOutOfRange = 5, /* Quality outside 8 ... 16 for a sample */
    EncoderKitStatus_OutOfMemory = 6,       /* the signal cannot be held or counted */
    EncoderKitStatus_InvalidArgument = 7    /* null pointer, flags other than 0, read past the end */
};

enum {
    EncoderKit_MaxRecords = 109,
    EncoderKit_SlotCount = 100,
    EncoderKit_MinQuality = 8,
    EncoderKit_MaxQuality = 16,
    EncoderKit_SampleRate = 31250, /* Fs of every sample record */
    EncoderKit_SignalRate = 44100  /* frames per second of the signal */
};

/* One record. Sample records carry Size bytes of signed 16-bit mono values
 * at Fs = 31,250 Hz in the byte order SampleEndian; erase records use only
 * DataType and Number. */
typedef struct EncoderKitData {
    EncoderKitDataType DataType;
    const uint8_t *pData;
    uint32_t Number;
    uint32_t Size;
    uint32_t Quality;
    uint32_t Fs;
    Endian SampleEndian;
} EncoderKitData;

typedef struct EncoderKitEncoder *EncoderKitHandle;

/* Checks and encodes `count` records. On success sets *handle and stores in
 * *frameCount the number of stereo frames of the whole signal; on failure
 * *handle is NULL (when handle itself is not NULL). `flags` must be 0. */
EncoderKitStatus EncoderKit_Start(EncoderKitHandle *handle, const EncoderKitData *records,
                                  uint32_t count, uint32_t flags, uint32_t *frameCount);

/* Writes the next frame. After the last frame it writes silence and
 * returns EncoderKitStatus_InvalidArgument. */
EncoderKitStatus EncoderKit_GetSample(EncoderKitHandle handle, int16_t *left, int16_t *right);

/* Releases the handle; NULL is allowed. */
EncoderKitStatus EncoderKit_End(EncoderKitHandle handle);

#ifdef __cplusplus
}
#endif

#endif
