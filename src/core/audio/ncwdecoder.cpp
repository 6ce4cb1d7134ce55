/*
 * Turns the bytes of an NCW file into interleaved samples and those samples into a WAV file. Bytes
 * flow one way: parseHeader checks the header, decodeBytes walks a table of group offsets and
 * decodes one block per channel into a work buffer, then interleaves that buffer into the output.
 * The path functions wrap this: info stops after the header, decode supplies the bytes, and
 * convertToTemporaryWAV chains decode, wavData and a file write. Sizes and offsets are checked
 * before the reads that depend on them, because the low-level readers check no bounds. No state
 * outlives a call, and failures come back as values of Error.
 */
#include "audio/ncwdecoder.h"

#include "audio/temporaryfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace tarnwick::audio::NCWDecoder {

namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr qint64 kHeaderSize = 120;
// Frames per channel in one block. As a multiple of 8 it makes packed fields of whatever width end
// on a byte boundary: 512 fields of 5 bits take exactly 320 bytes.
constexpr qint64 kGroupFrames = 512;
constexpr qint64 kBlockHeaderSize = 16;
// Each block header must start with these four bytes; a mismatch means the walk through the data
// has lost its place.
constexpr std::array<uchar, 4> kBlockMagic{0x16, 0x0C, 0x9A, 0x3E};
// The smallest block that can be valid: a header and 512 one-bit fields.
constexpr qint64 kSmallestBlock = kBlockHeaderSize + kGroupFrames / 8;
// Bits of the 16-bit flags field at byte 10 of a block header.
constexpr quint16 kMidSideFlag = 0x1;
constexpr quint16 kFloatFlag = 0x2;

// Reads a little-endian value at any alignment. Nothing is checked here: the caller must know that
// `at` plus the size of T lies inside `bytes`.
template <typename T>
T readLE(Bytes bytes, qint64 at)
{
    return qFromLittleEndian<T>(bytes.data() + at);
}

std::unexpected<DecodeError> invalid(const QString &reason)
{
    return std::unexpected(DecodeError::invalid(reason));
}

std::unexpected<DecodeError> invalid(const char *reason)
{
    return invalid(QString::fromUtf8(reason));
}

// Both offsets count from the start of the file, while the entries of the block table count from
// dataOffset.
struct Header
{
    Info info;
    qint64 tableOffset = 0;
    qint64 dataOffset = 0;
    qint64 dataSize = 0;
};

// Rounds up, so a partly filled last group counts: 512 frames give 1 group, 513 give 2 and 0 give
// none.
qint64 groupCount(qint64 frames)
{
    return (frames + kGroupFrames - 1) / kGroupFrames;
}

// Accepts only headers whose numbers agree with each other; whether the file is long enough for
// them is left to decodeBytes, since info() passes in no more than the header.
std::expected<Header, DecodeError> parseHeader(Bytes bytes)
{
    // Has to come first, as the signature comparison and the field reads below rely on these 120
    // bytes being there.
    if (qint64(bytes.size()) < kHeaderSize)
        return std::unexpected(DecodeError::notNCW());
    const bool known = std::any_of(fileMagics.begin(), fileMagics.end(), [&](const auto &magic) {
        return std::equal(magic.begin(), magic.end(), bytes.begin());
    });
    if (!known)
        return std::unexpected(DecodeError::notNCW());

    Header header;
    // The fields are unsigned 16 or 32-bit values stored in 64-bit members, so later sums and
    // products of them neither turn negative nor overflow.
    header.info.channels = readLE<quint16>(bytes, 8);
    header.info.bitsPerSample = readLE<quint16>(bytes, 10);
    header.info.sampleRate = readLE<quint32>(bytes, 12);
    header.info.frames = readLE<quint32>(bytes, 16);
    header.tableOffset = readLE<quint32>(bytes, 20);
    header.dataOffset = readLE<quint32>(bytes, 24);
    header.dataSize = readLE<quint32>(bytes, 28);

    if (header.info.channels == 0)
        return invalid("no channels");
    const qint64 bits = header.info.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return invalid(QStringLiteral("unsupported bit depth %1").arg(bits));
    if (header.info.sampleRate == 0)
        return invalid("sample rate is zero");
    // Keeps the table clear of the header and the difference taken below from being negative.
    if (header.tableOffset < kHeaderSize || header.dataOffset < header.tableOffset)
        return invalid("bad offsets");
    // The table has one 4-byte entry per group and a closing one for the end of the data. For 1000
    // frames that is 2 groups and 12 bytes.
    if (header.dataOffset - header.tableOffset != groupCount(header.info.frames) * 4 + 4)
        return invalid("block table doesn't match frame count");
    return header;
}

// Takes 512 fields of `width` bits (1 to 32) from a stream in which each byte
// enters above the bits already held; each field is sign-extended. Reads
// exactly 64 × width bytes.
void readFields(const uchar *body, int width, quint32 *out)
{
    // Width 32 is handled apart because shifting a 32-bit value by 32 is undefined.
    const quint32 mask = width == 32 ? 0xFFFFFFFFu : (quint32(1) << width) - 1;
    const quint32 sign = quint32(1) << (width - 1);
    // Up to 31 bits may be left when another byte comes in, which makes 39, so 32 bits would not
    // be enough.
    quint64 held = 0;
    int bits = 0;
    for (qint64 i = 0; i < kGroupFrames; ++i) {
        // With width 12, the bytes 0x34 and 0x12 give 0x1234; the field is its low 12 bits, 0x234,
        // and the remaining 0x1 becomes the low part of the next field.
        while (bits < width) {
            held |= quint64(*body++) << bits;
            bits += 8;
        }
        const quint32 field = quint32(held) & mask;
        // Flipping the sign bit and subtracting it extends the sign without a branch. For width 4,
        // 0xF becomes 7 - 8 = -1 and 0x3 becomes 11 - 8 = 3.
        out[i] = (field ^ sign) - sign;
        held >>= width;
        bits -= width;
    }
}

// Reads 512 uncompressed samples of 1 to 4 bytes each, extending the sign to 32 bits. Four-byte
// values are taken bit for bit, so float patterns pass through unchanged.
void readPlain(const uchar *body, int bytesPerSample, quint32 *out)
{
    for (qint64 i = 0; i < kGroupFrames; ++i, body += bytesPerSample) {
        switch (bytesPerSample) {
        case 1:
            out[i] = quint32(qint32(qint8(body[0])));
            break;
        case 2:
            out[i] = quint32(qint32(qFromLittleEndian<qint16>(body)));
            break;
        case 3: {
            const quint32 raw = quint32(body[0]) | quint32(body[1]) << 8 | quint32(body[2]) << 16;
            // The same sign extension as in readFields, for 24 bits: 0xFFFFFF becomes -1.
            out[i] = (raw ^ 0x800000u) - 0x800000u;
            break;
        }
        default:
            out[i] = qFromLittleEndian<quint32>(body);
            break;
        }
    }
}

// Rebuilds samples from differences: base 100 with deltas 5 and -3 gives 100, 105, 102. The sum is
// unsigned so that it wraps instead of overflowing a signed type.
void readDelta(const uchar *body, int width, qint32 base, quint32 *out)
{
    std::array<quint32, kGroupFrames> deltas;
    readFields(body, width, deltas.data());
    quint32 sample = quint32(base);
    out[0] = sample;
    // The base already supplies the first sample, so only 511 of the 512 fields are added, though
    // all of them take up space in the body.
    for (qint64 j = 0; j + 1 < kGroupFrames; ++j) {
        sample += deltas[size_t(j)];
        out[j + 1] = sample;
    }
}

// Replaces mid and side in place with their sum and difference: 100 and 20 become 120 and 80. Both
// values are copied out first because each result needs both. Integers are added unsigned so that
// they wrap.
void convertMidSide(quint32 *mid, quint32 *side, bool isFloat)
{
    for (qint64 i = 0; i < kGroupFrames; ++i) {
        if (isFloat) {
            const float m = std::bit_cast<float>(mid[i]);
            const float s = std::bit_cast<float>(side[i]);
            mid[i] = std::bit_cast<quint32>(m + s);
            side[i] = std::bit_cast<quint32>(m - s);
        } else {
            const quint32 m = mid[i];
            const quint32 s = side[i];
            mid[i] = m + s;
            side[i] = m - s;
        }
    }
}

} // namespace

// Validates the table and sizes first, then allocates, then decodes group by group. A failure in a
// later group discards everything decoded before it.
Result<Audio> decodeBytes(Bytes bytes)
{
    auto parsed = parseHeader(bytes);
    if (!parsed)
        return std::unexpected(parsed.error());
    const Header &header = *parsed;
    const qint64 channels = header.info.channels;
    const qint64 frames = header.info.frames;
    const qint64 dataOffset = header.dataOffset;
    const qint64 dataSize = header.dataSize;

    if (qint64(bytes.size()) < dataOffset + dataSize)
        return invalid("file is truncated");

    // The header's table length was checked against the frame count, and the
    // table lies before the data area, which lies inside the file.
    const qint64 groups = (dataOffset - header.tableOffset) / 4 - 1;
    // Valid for g from 0 to groups inclusive; the closing entry lets the end of group g be read as
    // the start of group g + 1.
    const auto groupOffset = [&](qint64 g) { return qint64(readLE<quint32>(bytes, header.tableOffset + 4 * g)); };
    // Together with a first offset of zero and the check that offsets rise, this makes the groups
    // cover the data area without gaps or overlaps.
    if (groupOffset(groups) != dataSize)
        return invalid("data size mismatch");

    // The first block decides the sample format for the whole file; the loop below refuses a block
    // that disagrees.
    bool isFloat = false;
    if (groups > 0) {
        if (groupOffset(0) != 0)
            return invalid("first block offset isn't zero");
        // The flag's byte belongs to the first block's header; a data area too
        // small to hold it fails below as a bad block.
        if (dataSize > 10)
            isFloat = (bytes[size_t(dataOffset + 10)] & kFloatFlag) != 0;
    }

    // Refuse what the data cannot hold before sizing the output from the
    // header: every group needs at least one smallest block per channel.
    if (groups * channels * kSmallestBlock > dataSize)
        return invalid("file is truncated");

    Audio audio;
    audio.info = header.info;
    audio.isFloat = isFloat;
    std::vector<quint32> work;
    try {
        // The size check above bounds this: at least 80 bytes of data stand behind each 512
        // samples of a channel. With no frames, both buffers stay empty and the loop is skipped.
        audio.samples.assign(size_t(frames * channels), 0);
        if (groups > 0)
            work.assign(size_t(channels * kGroupFrames), 0);
    } catch (const std::bad_alloc &) {
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    }

    const qint64 plainBytes = header.info.bitsPerSample / 8;
    for (qint64 g = 0; g < groups; ++g) {
        const qint64 start = groupOffset(g);
        const qint64 end = groupOffset(g + 1);
        // An empty or backward group is refused here, and `end` is kept inside the data area
        // before a pointer is formed from it.
        if (start >= end || end > dataSize)
            return invalid("bad block offsets");
        qint64 p = dataOffset + start;
        const qint64 groupEnd = dataOffset + end;
        bool midSide = false;

        // A group's blocks follow each other in channel order, and `p` moves from one to the next
        // by the size worked out from each header.
        for (qint64 c = 0; c < channels; ++c) {
            if (groupEnd - p < kBlockHeaderSize
                || !std::equal(kBlockMagic.begin(), kBlockMagic.end(), bytes.begin() + p))
                return invalid("bad block header");
            const qint32 base = readLE<qint32>(bytes, p + 4);
            // The sign selects the coding: positive means packed differences from `base`, negative
            // means packed samples of that many bits, and zero means plain samples at the header's
            // bit depth. `base` is used only for differences.
            const qint64 width = readLE<qint16>(bytes, p + 8);
            const quint16 flags = readLE<quint16>(bytes, p + 10);
            if (((flags & kFloatFlag) != 0) != isFloat)
                return invalid("sample format changes between blocks");
            // Only the first channel's block is asked, and its answer holds for the whole group.
            if (c == 0 && (flags & kMidSideFlag)) {
                if (channels != 2)
                    return invalid("mid/side needs two channels");
                midSide = true;
            }
            // Must precede the size calculation and the shifts in readFields, which are defined
            // for 1 to 32 bits only.
            if (width < -32 || width > 32)
                return invalid(QStringLiteral("bit width %1").arg(width));
            // A width of 12 or -12 takes 64 × 12 = 768 bytes; width 0 in a 24-bit file takes 512 ×
            // 3 = 1536.
            const qint64 bodySize = width == 0 ? kGroupFrames * plainBytes : kGroupFrames / 8 * std::abs(width);
            const qint64 body = p + kBlockHeaderSize;
            if (bodySize > groupEnd - body)
                return invalid("block runs past its end");

            // The work buffer is planar: channel c owns the 512 entries from c × 512 on.
            quint32 *out = work.data() + c * kGroupFrames;
            const uchar *at = bytes.data() + body;
            if (width > 0)
                readDelta(at, int(width), base, out);
            else if (width < 0)
                readFields(at, int(-width), out);
            else
                readPlain(at, int(plainBytes), out);
            p = body + bodySize;
        }
        if (p != groupEnd)
            return invalid("unused bytes in a block");
        // Has to wait until both channels are decoded, since differences are summed on the mid and
        // side values themselves.
        if (midSide)
            convertMidSide(work.data(), work.data() + kGroupFrames, isFloat);

        const qint64 first = g * kGroupFrames;
        // Blocks are decoded at their full 512 frames, but the last group may need fewer. With
        // 1000 frames, the second group delivers 488 and the rest is dropped.
        const qint64 count = std::min(kGroupFrames, frames - first);
        qint32 *target = audio.samples.data() + first * channels;
        for (qint64 f = 0; f < count; ++f)
            for (qint64 c = 0; c < channels; ++c)
                *target++ = qint32(work[size_t(c * kGroupFrames + f)]);
    }
    return audio;
}

namespace {

AudioFileError openError(const QFile &file)
{
    return AudioFileError{QStringLiteral("Couldn't open “%1”: %2").arg(file.fileName(), file.errorString())};
}

AudioFileError readError(const QFile &file)
{
    return AudioFileError{QStringLiteral("Couldn't read “%1”: %2").arg(file.fileName(), file.errorString())};
}

} // namespace

QString errorMessage(const DecodeError &error)
{
    switch (error.kind) {
    case DecodeError::Kind::invalid:
        return QStringLiteral("Damaged NCW file: %1.").arg(error.reason);
    case DecodeError::Kind::notNCW:
        return QStringLiteral("Not a readable NCW file (it may be encrypted).");
    }
    return {};
}

QString errorMessage(const Error &error)
{
    if (const auto *decode = std::get_if<DecodeError>(&error))
        return errorMessage(*decode);
    if (const auto *analyzer = std::get_if<AudioAnalyzerError>(&error))
        return audio::errorMessage(*analyzer);
    return std::get<AudioFileError>(error).message;
}

Result<Info> info(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(openError(file));
    // A shorter file yields fewer bytes without an error; parseHeader then reports it as not being
    // an NCW file.
    const QByteArray head = file.read(kHeaderSize);
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(readError(file));
    file.close();
    auto header = parseHeader(Bytes(reinterpret_cast<const uchar *>(head.constData()), size_t(head.size())));
    if (!header)
        return std::unexpected(header.error());
    return header->info;
}

Result<Audio> decode(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(openError(file));
    const qint64 size = file.size();
    if (size < kHeaderSize)
        return std::unexpected(DecodeError::notNCW());
    // The mapping lives as long as the open file.
    if (const uchar *mapped = file.map(0, size))
        return decodeBytes(Bytes(mapped, size_t(size)));
    QByteArray contents;
    try {
        contents = file.readAll();
    } catch (const std::bad_alloc &) {
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    }
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(readError(file));
    return decodeBytes(Bytes(reinterpret_cast<const uchar *>(contents.constData()), size_t(contents.size())));
}

// Checks every header field against its width before allocating, then writes the header and the
// samples into one buffer of exact size.
Result<QByteArray> wavData(const Audio &audio)
{
    const qint64 bytesPerSample = audio.isFloat ? 4 : audio.info.bitsPerSample / 8;
    const qint64 bitsPerSample = audio.isFloat ? 32 : audio.info.bitsPerSample;
    const qint64 channels = audio.info.channels;
    const qint64 rate = audio.info.sampleRate;
    const qint64 count = qint64(audio.samples.size());
    constexpr qint64 u32 = std::numeric_limits<quint32>::max();
    constexpr qint64 u16 = std::numeric_limits<quint16>::max();
    // Audio that did not come from decode() may hold values no header could.
    if (channels < 1)
        return invalid("no channels");
    if (!audio.isFloat && (bitsPerSample < 8 || bitsPerSample > 32 || bitsPerSample % 8 != 0))
        return invalid(QStringLiteral("unsupported bit depth %1").arg(bitsPerSample));
    if (rate < 1)
        return invalid("sample rate is zero");
    const qint64 dataBytes = count * bytesPerSample;
    // The order counts: the first two tests bound the factors, so the byte rate product cannot
    // overflow 64 bits. The 36 is the part of the header that the RIFF size includes.
    if (channels * bytesPerSample > u16 || rate > u32 || rate * channels * bytesPerSample > u32
        || dataBytes + 36 > u32)
        return invalid("too large for a WAV file");

    QByteArray wav;
    try {
        wav = QByteArray(44 + dataBytes, Qt::Uninitialized);
    } catch (const std::bad_alloc &) {
        return std::unexpected(AudioAnalyzerError::bufferAllocation);
    }
    char *out = wav.data();
    std::memcpy(out, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(dataBytes + 36), out + 4);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, out + 16);
    // WAV format codes: 3 is IEEE float, 1 is integer PCM.
    qToLittleEndian<quint16>(audio.isFloat ? 3 : 1, out + 20);
    qToLittleEndian<quint16>(quint16(channels), out + 22);
    qToLittleEndian<quint32>(quint32(rate), out + 24);
    // Bytes per second, followed by bytes per frame. Stereo 24-bit at 44100 Hz gives 264600 and 6.
    qToLittleEndian<quint32>(quint32(rate * channels * bytesPerSample), out + 28);
    qToLittleEndian<quint16>(quint16(channels * bytesPerSample), out + 32);
    qToLittleEndian<quint16>(quint16(bitsPerSample), out + 34);
    std::memcpy(out + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(dataBytes), out + 40);

    uchar *at = reinterpret_cast<uchar *>(out + 44);
    switch (bytesPerSample) {
    case 1:
        // WAV stores 8-bit samples unsigned, so they are shifted: -128 becomes 0, 0 becomes 128
        // and 127 becomes 255.
        for (qint32 sample : audio.samples)
            *at++ = uchar(quint32(sample) + 128u);
        break;
    case 2:
        for (qint32 sample : audio.samples) {
            qToLittleEndian<quint16>(quint16(quint32(sample)), at);
            at += 2;
        }
        break;
    case 3:
        for (qint32 sample : audio.samples) {
            const quint32 value = quint32(sample);
            at[0] = uchar(value);
            at[1] = uchar(value >> 8);
            at[2] = uchar(value >> 16);
            at += 3;
        }
        break;
    default:
        for (qint32 sample : audio.samples) {
            qToLittleEndian<quint32>(quint32(sample), at);
            at += 4;
        }
        break;
    }
    return wav;
}

Result<QString> convertToTemporaryWAV(const QString &path)
{
    auto audio = decode(path);
    if (!audio)
        return std::unexpected(audio.error());
    // Built before the folder exists, so a refusal leaves nothing behind.
    auto wav = wavData(*audio);
    if (!wav)
        return std::unexpected(wav.error());
    audio->samples = {};

    auto folder = makeTemporaryFolder(QStringLiteral("ncw-"));
    if (!folder)
        return std::unexpected(folder.error());
    // Only the last suffix is replaced: "kick.01.ncw" becomes "kick.01.wav".
    const QString target = QDir(*folder).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".wav"));
    QFile file(target);
    // Flushing brings out write errors that buffering would otherwise hide until the close.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(*wav) == wav->size() && file.flush();
    if (written) {
        file.close();
        if (file.error() == QFileDevice::NoError)
            return target;
    }
    // The message is taken before the close below, which resets the error string.
    const AudioFileError error{
        QStringLiteral("Couldn't write “%1”: %2").arg(target, file.errorString())};
    // Closed before the folder is removed, because some platforms refuse to delete an open file.
    file.close();
    QDir(*folder).removeRecursively();
    return std::unexpected(error);
}

} // namespace tarnwick::audio::NCWDecoder
