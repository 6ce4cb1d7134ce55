/*
 * Checks that joining WAV parts with a pause between them gives, byte for byte, the file
 * libsndfile would write for the same samples, and that a failed or abandoned join leaves no
 * joined file behind. Parts come from two sources: libsndfile itself, or headers built by hand
 * from chunks where a test needs a layout or fault of its own. Both go to the joiner by path, and
 * the results are compared with a reference file or an exact error message. Most joins run once
 * per copy mode, since both modes must give the same outcome.
 */
#include "transfer/wavjoiner.h"

#include "transfertesting.h"

#include "support/wavfactory.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <span>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::transfer;
using tarnwick::testing::fileBytes;
using tarnwick::testing::readShorts;
using tarnwick::testing::ShortAudio;

namespace {

// Counted in frames, not samples or bytes: 110250 / 44100 is 2.5 seconds, which takes 220500
// interleaved values or 441000 bytes in stereo.
constexpr qint64 kPause = 110250;

// Appends the lowest count bytes of value, least significant first, so 44100 (0xAC44) with a count
// of 4 becomes 44 AC 00 00. The count must not exceed 4, as a shift by 32 bits or more is
// undefined for this type.
void putLittleEndian(QByteArray &bytes, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes += char(value >> (8 * i));
}

// The id must have at least four characters, as exactly four are copied without a terminator.
QByteArray chunk(const char *id, const QByteArray &body)
{
    QByteArray bytes(id, 4);
    // The size field leaves out the padding byte that follows an odd body. The 17-byte LIST body
    // used below is stored with size 17 but takes 8 + 17 + 1 = 26 bytes, and a reader that skips
    // only 17 lands one byte before the next chunk.
    putLittleEndian(bytes, std::uint32_t(body.size()), 4);
    bytes += body;
    if (body.size() % 2 != 0)
        bytes += '\0';
    return bytes;
}

// Gives the 16 bytes of a plain PCM format, or 16 + extraBytes with a longer one; an extraBytes of
// 2 adds just the field for the extension's length. For 2 channels at 44100 the derived fields are
// 176400 bytes a second and 4 bytes a frame.
QByteArray formatBody(int channels, int rate, int extraBytes = 0)
{
    QByteArray body;
    putLittleEndian(body, 1, 2);
    putLittleEndian(body, std::uint32_t(channels), 2);
    putLittleEndian(body, std::uint32_t(rate), 4);
    putLittleEndian(body, std::uint32_t(rate * channels * 2), 4);
    putLittleEndian(body, std::uint32_t(channels * 2), 2);
    putLittleEndian(body, 16, 2);
    if (extraBytes > 0) {
        putLittleEndian(body, 0, 2); // no extension
        body += QByteArray(extraBytes - 2, '\0');
    }
    return body;
}

// Values are already interleaved, so stereo frames take two entries each. Going through the
// unsigned type keeps the two's complement bits: -2 is written as FE FF.
QByteArray valueBytes(const std::vector<qint16> &values)
{
    QByteArray bytes;
    for (const qint16 v : values)
        putLittleEndian(bytes, std::uint16_t(v), 2);
    return bytes;
}

// A WAV file of our own making, for layouts libsndfile doesn't write.
QByteArray riff(const QByteArray &chunks)
{
    QByteArray bytes("RIFF");
    // The size counts "WAVE" and the chunks but not the 8 bytes before them. With an 18-byte
    // format body, 17 stereo frames and the LIST chunk, the chunks take 26 + 76 + 26 = 128 bytes,
    // so 132 is stored in a file of 140.
    putLittleEndian(bytes, std::uint32_t(4 + chunks.size()), 4);
    return bytes + "WAVE" + chunks;
}

// Replaces whatever the file held. The local QFile closes on return, so the bytes are on disk
// before the caller uses the path. The checks are EXPECT because ASSERT can't be used in a
// function that returns a value.
QString writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_EQ(file.write(bytes), bytes.size());
    return path;
}

// Takes interleaved stereo values, so their number must be even. An empty list still gives a valid
// WAV, one with no frames.
QString writePart(const QString &path, const std::vector<qint16> &values)
{
    SF_INFO info{};
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    info.channels = 2;
    info.samplerate = 44100;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    EXPECT_EQ(sf_writef_short(file, values.data(), sf_count_t(values.size() / 2)), sf_count_t(values.size() / 2));
    // Closing completes the header and releases the handle; the file mustn't be read before this.
    sf_close(file);
    return path;
}

// The parts with kPause zero frames between them, written by libsndfile as
// one 16-bit stereo 44,100 Hz WAV.
QString reference(const QString &path, const std::vector<std::vector<qint16>> &parts)
{
    std::vector<qint16> joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // An empty part still counts as a part, so it has a pause on each side: 300 frames, none
        // and 17 frames join to 300 + 110250 + 0 + 110250 + 17 = 220817.
        if (i > 0)
            joined.insert(joined.end(), std::size_t(2 * kPause), qint16(0));
        joined.insert(joined.end(), parts[i].begin(), parts[i].end());
    }
    return writePart(path, joined);
}

// Each test gets a fixture object, and so a temporary folder, of its own, which is deleted with
// its contents afterwards. path() only builds a name in it and creates nothing.
class WavJoinerTest : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(WavJoinerTest, PartsOfAnyLayoutJoinToWhatLibsndfileWouldWrite)
{
    const auto a = tarnwick::testing::noiseValues(2 * 300, 1);
    const auto b = tarnwick::testing::noiseValues(2 * 451, 2);
    const auto c = tarnwick::testing::noiseValues(2 * 17, 3);
    const QByteArray listChunk = chunk("LIST", QByteArray("INFOISFT") + QByteArray("\x05\0\0\0tool\0", 9));
    const struct
    {
        const char *what;
        std::vector<QByteArray> files; // empty: written by libsndfile
        std::vector<std::vector<qint16>> values;
    } cases[] = {
        {"one part", {{}}, {a}},
        {"three parts", {{}, {}, {}}, {a, b, c}},
        {"a part without audio between two", {{}, {}, {}}, {a, {}, c}},
        {"a chunk before the audio, of odd length",
         {riff(chunk("fmt ", formatBody(2, 44100)) + listChunk + chunk("data", valueBytes(b))), {}},
         {b, a}},
        {"a longer format chunk and a chunk after the audio",
         {{}, riff(chunk("fmt ", formatBody(2, 44100, 2)) + chunk("data", valueBytes(c)) + listChunk)},
         {a, c}},
    };
    for (const auto copy : {WavJoiner::Copy::inKernel, WavJoiner::Copy::buffered}) {
        for (const auto &t : cases) {
            SCOPED_TRACE(t.what);
            SCOPED_TRACE(copy == WavJoiner::Copy::inKernel ? "in the kernel" : "buffered");
            std::vector<QString> parts;
            for (std::size_t i = 0; i < t.files.size(); ++i) {
                const QString file = path(QStringLiteral("part-%1.wav").arg(i + 1));
                parts.push_back(t.files[i].isEmpty() ? writePart(file, t.values[i]) : writeBytes(file, t.files[i]));
            }
            // This name is reused and never removed between cases, so a join must also replace a
            // longer file. The buffered pass starts with one part of 300 frames over a result that
            // had a pause and a second part; leftover bytes would fail the comparison below.
            const QString joined = path(QStringLiteral("transfer.wav"));
            auto frames = WavJoiner::join(parts, joined, kPause, copy);
            ASSERT_TRUE(frames) << frames.error().message.toStdString();

            const auto expected = reference(path(QStringLiteral("reference.wav")), t.values);
            const ShortAudio read = readShorts(joined);
            EXPECT_EQ(read.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            EXPECT_EQ(read.channels, 2);
            EXPECT_EQ(read.sampleRate, 44100);
            // The returned count includes the pauses, as it must equal the frames libsndfile finds
            // in the joined file.
            EXPECT_EQ(read.frames, *frames);
            EXPECT_TRUE(read.values == readShorts(expected).values);
            EXPECT_TRUE(fileBytes(joined) == fileBytes(expected));
            for (const auto &part : parts)
                QFile::remove(part);
        }
    }
}

TEST_F(WavJoinerTest, APartThatCantBeReadWhollyIsAnErrorAndLeavesNoFile)
{
    const auto values = tarnwick::testing::noiseValues(2 * 400, 4);
    const QString good = writePart(path(QStringLiteral("good.wav")), values);
    const QByteArray whole = fileBytes(good);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.wav")));
    // The broken files are written once, while this table is built, and both copy modes then read
    // them.
    const struct
    {
        const char *what;
        QString part;
        QString reason;
    } cases[] = {
        {"missing", path(QStringLiteral("gone.wav")), QStringLiteral("No such file or directory")},
        {"a folder", path(QStringLiteral("folder.wav")), QStringLiteral("It isn't a regular file.")},
        {"cut in its audio", writeBytes(path(QStringLiteral("cut.wav")), whole.left(whole.size() - 10)),
         QStringLiteral("The file ends before its audio does.")},
        {"cut before its audio", writeBytes(path(QStringLiteral("short.wav")), whole.left(30)),
         QStringLiteral("The file ends before its audio does.")},
        {"empty", writeBytes(path(QStringLiteral("empty.wav")), {}),
         QStringLiteral("It isn't a 16-bit stereo 44,100 Hz WAV file.")},
        {"not a WAV", writeBytes(path(QStringLiteral("text.wav")), QByteArray(100, 'x')),
         QStringLiteral("It isn't a 16-bit stereo 44,100 Hz WAV file.")},
        {"mono", writeBytes(path(QStringLiteral("mono.wav")),
                            riff(chunk("fmt ", formatBody(1, 44100)) + chunk("data", valueBytes(values)))),
         QStringLiteral("It isn't a 16-bit stereo 44,100 Hz WAV file.")},
        {"another rate", writeBytes(path(QStringLiteral("rate.wav")),
                                    riff(chunk("fmt ", formatBody(2, 48000)) + chunk("data", valueBytes(values)))),
         QStringLiteral("It isn't a 16-bit stereo 44,100 Hz WAV file.")},
        {"audio before its format",
         writeBytes(path(QStringLiteral("order.wav")),
                    riff(chunk("data", valueBytes(values)) + chunk("fmt ", formatBody(2, 44100)))),
         QStringLiteral("It isn't a 16-bit stereo 44,100 Hz WAV file.")},
    };
    const QString joined = path(QStringLiteral("transfer.wav"));
    for (const auto copy : {WavJoiner::Copy::inKernel, WavJoiner::Copy::buffered}) {
        for (const auto &t : cases) {
            SCOPED_TRACE(t.what);
            // A file left by an earlier join must not pass for this one.
            writeBytes(joined, whole);
            // The bad part stands between good ones, so the join has a part before it that could
            // already have been written out when it fails.
            const std::vector<QString> parts = {good, t.part, good};
            auto frames = WavJoiner::join(parts, joined, kPause, copy);
            ASSERT_FALSE(frames);
            EXPECT_EQ(frames.error().message, QStringLiteral("Couldn't read “%1”: %2").arg(t.part, t.reason));
            EXPECT_FALSE(QFileInfo::exists(joined));
        }
    }
}

TEST_F(WavJoinerTest, WriteErrorsAndTheSizeLimitAreRefused)
{
    const QString good = writePart(path(QStringLiteral("good.wav")), tarnwick::testing::noiseValues(2 * 10, 5));

    // Two parts of 3 GB each: a WAV's sizes are 32-bit. Their audio is a hole,
    // so the files take no room.
    const QString huge = path(QStringLiteral("huge.wav"));
    {
        QByteArray head = riff(chunk("fmt ", formatBody(2, 44100)));
        head += "data";
        // One part of 3221225472 bytes is below the 32-bit limit of 4294967295; only the two
        // together, 6442450944 bytes and the pause, exceed it. The literal is unsigned because the
        // result doesn't fit a signed 32-bit int. The chunk header is put together by hand since
        // chunk() would need the whole body in memory.
        const std::uint32_t dataBytes = 3u << 30;
        putLittleEndian(head, dataBytes, 4);
        writeBytes(huge, head);
        QFile file(huge);
        ASSERT_TRUE(file.resize(head.size() + qint64(dataBytes)));
    }
    const QString joined = path(QStringLiteral("transfer.wav"));
    const std::vector<QString> huges = {huge, huge};
    auto tooLong = WavJoiner::join(huges, joined, kPause);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().message,
              QStringLiteral("Couldn't write “%1”: The audio is too long for a WAV file.").arg(joined));
    EXPECT_FALSE(QFileInfo::exists(joined));
    QFile::remove(huge);

    // The joined file can't be created where a folder of that name is.
    const QString folder = path(QStringLiteral("taken.wav"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.wav")));
    const std::vector<QString> parts = {good};
    auto taken = WavJoiner::join(parts, folder, kPause);
    ASSERT_FALSE(taken);
    // Only the start is compared, leaving the reason open.
    EXPECT_TRUE(taken.error().message.startsWith(QStringLiteral("Couldn't write “%1”: ").arg(folder)));
    // Cleaning up after the failure must not take away a folder that was there before.
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(WavJoinerTest, JoiningPartByPartGivesTheSameFileAndLeavesNothingWhenNotFinished)
{
    const auto a = tarnwick::testing::noiseValues(2 * 300, 6);
    const auto c = tarnwick::testing::noiseValues(2 * 17, 7);
    const std::vector<QString> parts = {writePart(path(QStringLiteral("a.wav")), a),
                                        writePart(path(QStringLiteral("b.wav")), {}),
                                        writePart(path(QStringLiteral("c.wav")), c)};
    const QString whole = path(QStringLiteral("whole.wav"));
    const QString joined = path(QStringLiteral("transfer.wav"));
    for (const auto copy : {WavJoiner::Copy::inKernel, WavJoiner::Copy::buffered}) {
        SCOPED_TRACE(copy == WavJoiner::Copy::inKernel ? "in the kernel" : "buffered");
        // Starts at 0, so joining no parts at all must succeed too, and in the same way through
        // both interfaces.
        for (std::size_t count = 0; count <= parts.size(); ++count) {
            SCOPED_TRACE(count);
            const std::span<const QString> some(parts.data(), count);
            auto expected = WavJoiner::join(some, whole, kPause, copy);
            ASSERT_TRUE(expected);
            auto stream = WavJoiner::Stream::create(joined, kPause, copy);
            ASSERT_TRUE(stream);
            for (const QString &part : some)
                ASSERT_TRUE(stream->append(part));
            auto frames = stream->finish();
            ASSERT_TRUE(frames);
            EXPECT_EQ(*frames, *expected);
            // The stream still exists here, so finish() itself has to leave the file complete on
            // disk, without waiting for the destructor.
            EXPECT_TRUE(fileBytes(joined) == fileBytes(whole));
        }
    }

    // Dropped before it was finished.
    {
        // The last round above left a finished file under this name. The inner scope destroys the
        // stream before the check, which therefore also shows that the older file doesn't survive.
        auto stream = WavJoiner::Stream::create(joined, kPause);
        ASSERT_TRUE(stream);
        ASSERT_TRUE(stream->append(parts[0]));
    }
    EXPECT_FALSE(QFileInfo::exists(joined));

    // A part that can't be read ends it: later calls give the same error.
    auto stream = WavJoiner::Stream::create(joined, kPause);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->append(parts[0]));
    const QString gone = path(QStringLiteral("gone.wav"));
    auto appended = stream->append(gone);
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error().message,
              QStringLiteral("Couldn't read “%1”: No such file or directory").arg(gone));
    // The unfinished file is gone as soon as the append fails, while the stream is still alive.
    EXPECT_FALSE(QFileInfo::exists(joined));
    // This part is readable, so the error can only be the one the stream kept from the failed
    // append.
    EXPECT_EQ(stream->append(parts[2]).error(), appended.error());
    EXPECT_EQ(stream->finish().error(), appended.error());
    EXPECT_FALSE(QFileInfo::exists(joined));
}
