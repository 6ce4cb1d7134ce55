/*
 * Checks the NCW decoder against files built in memory: samples and header data must come back
 * exactly, and damaged files must be refused with one specific error. Tests build a file
 * description, turn it into bytes with ncw::build(), optionally damage a copy, and pass the result
 * to the decoder by path or as a byte vector. Samples travel as interleaved qint32 values, with
 * floats carried as their bit patterns. The fixture redirects TMPDIR, so tests of the WAV
 * conversion can count the folders it leaves. Separate tests compare the WAV writer's output byte
 * for byte.
 */
#include "audio/ncwdecoder.h"

#include "ncwbuilder.h"
#include "support/wavfactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <bit>
#include <climits>
#include <functional>

using namespace tarnwick::audio;
namespace ncw = tarnwick::testing::ncw;

namespace {

// gtest streams std::string directly, so failure messages can show the decoder's own wording.
std::string text(const NCWDecoder::Error &error)
{
    return NCWDecoder::errorMessage(error).toStdString();
}

// A QByteArray keeps a zero byte behind its data, which would hide a read one past the end. The
// vector holds exactly the file's bytes.
std::vector<std::uint8_t> exactCopy(const QByteArray &bytes)
{
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Every test gets a temporary directory of its own, so counting "ncw-"
// folders is not disturbed by tests running beside it.
class NCWDecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The old value has to be saved before qputenv() below replaces it, because TearDown()
        // restores it from here.
        savedTmp = qgetenv("TMPDIR");
        // The folder must exist before TMPDIR points to it, since Qt takes the path from the
        // variable without creating it.
        ASSERT_TRUE(QDir().mkpath(tmp()));
        qputenv("TMPDIR", tmp().toUtf8());
    }
    void TearDown() override { qputenv("TMPDIR", savedTmp); }

    // A subfolder apart from the files made by write(), so inputs and conversion output don't mix.
    QString tmp() const { return dir.filePath(QStringLiteral("tmp")); }
    QStringList ncwFolders() const { return QDir(tmp()).entryList({QStringLiteral("ncw-*")}, QDir::Dirs); }

    // Reusing a name is fine: WriteOnly truncates, so a shorter case keeps no tail of a longer
    // one. The QFile closes when this returns, which flushes the bytes before the caller opens the
    // path. EXPECT is used because gtest's ASSERT macros need a void function.
    QString write(const QString &name, const QByteArray &bytes) const
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    QTemporaryDir dir;
    QByteArray savedTmp;
};

// Fills a block to a whole group by repeating the last value, or with zeros if none is given,
// since a block stores a full group even when the file has fewer frames. {10, 20} becomes 10, 20,
// 20, 20 and so on.
ncw::Block block(int width, std::vector<qint32> values, quint16 flags = 0)
{
    values.resize(ncw::kGroupFrames, values.empty() ? 0 : values.back());
    return ncw::Block{width, std::move(values), flags};
}

} // namespace

// Round trip over each combination of case and frame count. The expected samples come from the
// file description, not from the encoded bytes, so an error in packing or unpacking shows up as a
// difference.
TEST_F(NCWDecoderTest, DecodeTable)
{
    struct Case
    {
        const char *name;
        quint16 channels;
        quint16 bits;
        bool isFloat;
        // Block encodings: a positive width means packed deltas of that many bits, a negative one
        // packed raw values of its absolute width, and 0 plain samples at the header's bit depth.
        std::vector<int> widths;
        bool midSide = false;
    } cases[] = {
        {"mono 16 delta 5", 1, 16, false, {5}},
        {"mono 16 delta 1", 1, 16, false, {1}},
        {"mono 16 delta 16", 1, 16, false, {16}},
        {"mono 16 raw 16", 1, 16, false, {-16}},
        {"mono 16 raw 1", 1, 16, false, {-1}},
        {"mono 16 raw 3", 1, 16, false, {-3}},
        {"mono 8 plain", 1, 8, false, {0}},
        {"mono 8 delta 4", 1, 8, false, {4}},
        {"mono 16 plain", 1, 16, false, {0}},
        {"stereo 24 plain", 2, 24, false, {0}},
        {"stereo 24 delta 13", 2, 24, false, {13}},
        {"stereo 24 raw 24", 2, 24, false, {-24}},
        {"stereo 32 plain", 2, 32, false, {0}},
        {"stereo 32 delta 32", 2, 32, false, {32}},
        {"stereo 32 delta 31", 2, 32, false, {31}},
        {"stereo 32 raw 32", 2, 32, false, {-32}},
        {"stereo 16 mixed", 2, 16, false, {7, -12, 0, 16, -1, 2}},
        {"three channels 16 mixed", 3, 16, false, {0, 9, -16}},
        {"mid/side 16 delta 7", 2, 16, false, {7}, true},
        {"mid/side 24 mixed", 2, 24, false, {0, -20, 11}, true},
        {"mid/side 32 raw", 2, 32, false, {-32}, true},
        {"float mono plain", 1, 32, true, {0}},
        {"float stereo raw", 2, 32, true, {-32}},
        {"float stereo delta 32", 2, 32, true, {32}},
        {"float mid/side", 2, 32, true, {-32, 32, 0}, true},
        {"float with a 16-bit header", 2, 16, true, {-32, 32}},
    };
    // Chosen around the group size of 512: no group at all, one group with a single used frame,
    // one exactly full group, and a second group holding one frame.
    const quint32 frameCounts[] = {0, 1, 512, 513};
    // Raised for each file, so contents differ between combinations but repeat from run to run.
    unsigned seed = 1;
    for (const auto &c : cases) {
        for (quint32 frames : frameCounts) {
            const std::string label = std::string(c.name) + ", " + std::to_string(frames) + " frames";
            const ncw::File file = ncw::makeFile(ncw::Config{c.channels, c.bits, c.isFloat, frames, c.widths,
                                                             c.midSide, seed++});
            const ncw::Built built = ncw::build(file);
            ASSERT_TRUE(built.ok) << label;
            const QString path = write(QStringLiteral("case.ncw"), built.bytes);

            // The header's bit depth is reported as stored, even for float audio: the last case
            // expects 16 although its samples are 32-bit floats.
            const NCWDecoder::Info expectedInfo{c.channels, c.bits, 44100, frames};
            auto info = NCWDecoder::info(path);
            ASSERT_TRUE(info) << label << ": " << text(info.error());
            EXPECT_EQ(*info, expectedInfo) << label;

            auto audio = NCWDecoder::decode(path);
            ASSERT_TRUE(audio) << label << ": " << text(audio.error());
            EXPECT_EQ(audio->info, expectedInfo) << label;
            // The float flag sits in the block headers. A file with no frames has no blocks to
            // carry it, so it is reported as integer audio.
            EXPECT_EQ(audio->isFloat, c.isFloat && frames > 0) << label;
            EXPECT_EQ(audio->samples, ncw::expectedSamples(file)) << label;
            EXPECT_EQ(audio->samples.size(), size_t(frames) * c.channels) << label;

            // Decoding from memory must agree with decoding from disk in info, format and samples.
            auto fromMemory = NCWDecoder::decodeBytes(exactCopy(built.bytes));
            ASSERT_TRUE(fromMemory) << label;
            EXPECT_EQ(*fromMemory, *audio) << label;
        }
    }
}

// Sections that spell out their samples by hand test the decoder without leaning on
// expectedSamples().
TEST_F(NCWDecoderTest, EdgeCases)
{
    // Both signatures are accepted; 32 in the fifth byte is no NCW file.
    for (int magic : {0, 1}) {
        ncw::File file = ncw::makeFile({1, 16, false, 10, {-16}});
        file.magic = magic;
        EXPECT_TRUE(NCWDecoder::decode(write(QStringLiteral("m.ncw"), ncw::build(file).bytes))) << magic;
    }

    // 513 frames: two groups, a table of three entries, one frame of the second group.
    {
        ncw::File file = ncw::makeFile({1, 16, false, 513, {-16}});
        const ncw::Built built = ncw::build(file);
        // The table has one offset per group plus a closing entry equal to the data size: (2 + 1)
        // * 4 = 12 bytes.
        EXPECT_EQ(built.dataOffset - built.tableOffset, 12);
        auto audio = NCWDecoder::decode(write(QStringLiteral("a.ncw"), built.bytes));
        ASSERT_TRUE(audio);
        ASSERT_EQ(audio->samples.size(), 513u);
        // Sample 512 is frame 0 of group 1. The other 511 values stored in that group must be
        // dropped.
        EXPECT_EQ(audio->samples.back(), file.groups[1][0].values[0]);
    }

    // Delta width 2, base 100, deltas 1, -1, ...: fields 01 and 11 make 0xDD bytes.
    {
        std::vector<qint32> values(ncw::kGroupFrames);
        for (int i = 0; i < ncw::kGroupFrames; ++i)
            values[size_t(i)] = i % 2 ? 101 : 100;
        ncw::File file;
        file.frames = 512;
        file.groups = {{block(2, values)}};
        ncw::Built built = ncw::build(file);
        // The packed fields start after the 16-byte block header. 512 fields of 2 bits take 128
        // bytes.
        const qint64 body = built.blockStarts[0][0] + 16;
        // This pins the bit order. Fields fill a byte from its lowest bits up, so 01, 11, 01, 11
        // gives binary 11011101, which is 0xDD; the opposite order would give 0x77. Sample i is
        // the base plus the first i deltas, so 512 samples use 511 of them.
        ASSERT_EQ(built.bytes.size(), body + 128);
        // The 512th delta, never used, is the only field that is not 01 or 11.
        for (qint64 i = body; i < body + 127; ++i)
            ASSERT_EQ(quint8(built.bytes[i]), 0xDD) << i;
        auto audio = NCWDecoder::decode(write(QStringLiteral("d.ncw"), built.bytes));
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->samples, values);
    }

    // Delta sums wrap around at 32 bits.
    {
        ncw::File file;
        file.bits = 32;
        file.frames = 3;
        // The base is INT_MAX and the deltas are 1 and -1 modulo 2^32. INT_MAX + 1 must come out
        // as INT_MIN, which needs unsigned arithmetic because signed overflow is undefined in C++.
        file.groups = {{block(32, {INT_MAX, INT_MIN, INT_MAX})}};
        auto audio = NCWDecoder::decode(write(QStringLiteral("w.ncw"), ncw::build(file).bytes));
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->samples, (std::vector<qint32>{INT_MAX, INT_MIN, INT_MAX}));
    }

    // Raw 32-bit fields come out unchanged; 24-bit plain values are sign-extended.
    {
        ncw::File file;
        file.bits = 32;
        file.frames = 4;
        file.groups = {{block(-32, {INT_MIN, -1, 0, INT_MAX})}};
        auto audio = NCWDecoder::decode(write(QStringLiteral("r.ncw"), ncw::build(file).bytes));
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->samples, (std::vector<qint32>{INT_MIN, -1, 0, INT_MAX}));

        file.bits = 24;
        // -8388608 is stored as 0x800000. Without sign extension it would come back as +8388608.
        file.groups = {{block(0, {-8388608, -1, 1, 8388607})}};
        audio = NCWDecoder::decode(write(QStringLiteral("p.ncw"), ncw::build(file).bytes));
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->samples, (std::vector<qint32>{-8388608, -1, 1, 8388607}));
    }

    // Mid/side: integers wrap, floats are added as floats; the flag counts
    // only on the first channel's block.
    {
        ncw::File file;
        file.channels = 2;
        file.bits = 32;
        file.frames = 2;
        // The first channel becomes mid + side and the second mid - side: 10 and 3 give 13 and 7.
        // In the next frame INT_MAX + 1 wraps to INT_MIN, while the difference is INT_MAX - 1.
        file.groups = {{block(-32, {10, INT_MAX}, 0x1), block(-32, {3, 1})}};
        auto audio = NCWDecoder::decode(write(QStringLiteral("ms.ncw"), ncw::build(file).bytes));
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->samples, (std::vector<qint32>{13, 7, INT_MIN, INT_MAX - 1}));

        // With the flag on the second block alone, the channels stay as stored and are just
        // interleaved.
        file.groups = {{block(-32, {10, 20}), block(-32, {3, 4}, 0x1)}};
        audio = NCWDecoder::decode(write(QStringLiteral("ms2.ncw"), ncw::build(file).bytes));
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->samples, (std::vector<qint32>{10, 3, 20, 4}));

        const auto f = [](float v) { return std::bit_cast<qint32>(v); };
        file.isFloat = true;
        // 0.5 and 0.25 give 0.75 and 0.25; -1 and 0.5 give -0.5 and -1.5. These values are exact
        // in binary, so comparing bit patterns is sound. Adding the patterns as integers would
        // give quite different numbers.
        file.groups = {{block(-32, {f(0.5f), f(-1.0f)}, 0x1), block(-32, {f(0.25f), f(0.5f)})}};
        audio = NCWDecoder::decode(write(QStringLiteral("msf.ncw"), ncw::build(file).bytes));
        ASSERT_TRUE(audio);
        EXPECT_TRUE(audio->isFloat);
        EXPECT_EQ(audio->samples, (std::vector<qint32>{f(0.75f), f(0.25f), f(-0.5f), f(-1.5f)}));
    }

    // A table that does not start right after the header.
    {
        ncw::File file = ncw::makeFile({2, 16, false, 700, {9, -4}});
        // The decoder has to follow the table offset stored in the header instead of assuming the
        // table begins at byte 120.
        file.tableGap = 24;
        auto audio = NCWDecoder::decode(write(QStringLiteral("g.ncw"), ncw::build(file).bytes));
        ASSERT_TRUE(audio);
        EXPECT_EQ(audio->samples, ncw::expectedSamples(file));
    }
}

// Pins the exact error for each kind of damage, and with it the order of the checks: a file that
// breaks several rules must report the one named here.
TEST_F(NCWDecoderTest, ErrorTable)
{
    using Mutation = std::function<void(QByteArray &, const ncw::Built &)>;
    struct Case
    {
        const char *name;
        ncw::File file;
        // Left empty when the built file is already wrong by itself.
        Mutation mutate;
        NCWDecoder::DecodeError expected;
        // True for faults visible in the header fields and offsets. Otherwise info() must succeed,
        // even on a truncated file, because it doesn't compare the announced sizes with the real
        // length.
        bool inHeader = false;  // info() fails alike
    };
    const auto invalid = [](const char *reason) { return NCWDecoder::DecodeError::invalid(QString::fromUtf8(reason)); };
    const auto notNCW = NCWDecoder::DecodeError::notNCW();
    // Two groups of a 16-bit stereo file, delta and raw blocks.
    const ncw::File stereo = ncw::makeFile({2, 16, false, 513, {8, -8}});
    const ncw::File mono = ncw::makeFile({1, 16, false, 100, {8}});
    const ncw::File floats = ncw::makeFile({2, 32, true, 513, {-32}});
    ncw::File padded = stereo;
    // Four spare bytes are enough for a refusal: blocks must fill their group exactly.
    padded.trailing = {4};
    ncw::File midSideMono = mono;
    // The flag goes on the first channel's block, where the decoder looks for it, but there is no
    // second channel to combine with.
    midSideMono.groups[0][0].flags = 0x1;

    // Header fields have fixed positions, so these two helpers ignore the layout in Built. The
    // lambdas capture by value because they run long after the helper has returned.
    const auto field32 = [](qint64 at, quint32 value) {
        return Mutation([=](QByteArray &b, const ncw::Built &) { ncw::put32(b, at, value); });
    };
    const auto field16 = [](qint64 at, quint16 value) {
        return Mutation([=](QByteArray &b, const ncw::Built &) { ncw::put16(b, at, value); });
    };
    // The value is a function of Built because useful wrong offsets depend on where the builder
    // placed the blocks, which isn't known until the case runs. Table offsets count from the start
    // of the data area.
    const auto entry = [](int index, std::function<quint32(const ncw::Built &)> value) {
        return Mutation([=](QByteArray &b, const ncw::Built &built) {
            ncw::put32(b, built.tableOffset + 4 * index, value(built));
        });
    };
    // The size of the data area, which the last table entry and the header field at byte 28 must
    // both match.
    const auto dataSize = [](const ncw::Built &built) { return quint32(built.bytes.size() - built.dataOffset); };
    // Overwrites the width at byte 8 of a block header without repacking the body. Cases about
    // body length use channel 1, the last block of its group, so the group's end is the limit. Its
    // 8-bit body has 512 bytes: width -9 needs 576 and runs over, while -7 needs 448 and leaves 64
    // unused.
    const auto width = [](int g, int c, qint16 w) {
        return Mutation([=](QByteArray &b, const ncw::Built &built) {
            ncw::put16(b, built.blockStarts[size_t(g)][size_t(c)] + 8, quint16(w));
        });
    };
    // Replaces the whole flag field at byte 10: 0x1 is mid/side, 0x2 is float.
    const auto flags = [](int g, int c, quint16 value) {
        return Mutation([=](QByteArray &b, const ncw::Built &built) {
            ncw::put16(b, built.blockStarts[size_t(g)][size_t(c)] + 10, value);
        });
    };

    // Numbers behind some cases: 1025 frames need three groups and so four table entries, where
    // the file has three; 512 frames need one group and two entries. 65535 channels would need
    // 131070 blocks, whose 16-byte headers alone take about 2 MB, far more than the data area
    // holds.
    const Case cases[] = {
        {"empty", stereo, [](QByteArray &b, const ncw::Built &) { b.clear(); }, notNCW, true},
        {"119 bytes", stereo, [](QByteArray &b, const ncw::Built &) { b.truncate(119); }, notNCW, true},
        {"fifth byte 32", stereo, [](QByteArray &b, const ncw::Built &) { b[4] = 0x32; }, notNCW, true},
        {"encrypted signature", stereo, [](QByteArray &b, const ncw::Built &) { b[0] = char(0x2E); }, notNCW, true},
        {"no channels", stereo, field16(8, 0), invalid("no channels"), true},
        {"12 bits", stereo, field16(10, 12), invalid("unsupported bit depth 12"), true},
        {"0 bits", stereo, field16(10, 0), invalid("unsupported bit depth 0"), true},
        {"rate 0", stereo, field32(12, 0), invalid("sample rate is zero"), true},
        {"table inside the header", stereo, field32(20, 119), invalid("bad offsets"), true},
        {"data before the table", stereo, field32(24, 100), invalid("bad offsets"), true},
        {"frames need a longer table", stereo, field32(16, 1025), invalid("block table doesn't match frame count"), true},
        {"frames need a shorter table", stereo, field32(16, 512), invalid("block table doesn't match frame count"), true},
        {"last byte missing", stereo, [](QByteArray &b, const ncw::Built &) { b.chop(1); }, invalid("file is truncated")},
        {"data size past the end", stereo, field32(28, 0xFFFFFFFF), invalid("file is truncated")},
        {"65535 channels", stereo, field16(8, 65535), invalid("file is truncated")},
        {"last entry off by one", stereo, entry(2, [=](const ncw::Built &b) { return dataSize(b) + 1; }),
         invalid("data size mismatch")},
        {"first entry not zero", stereo, entry(0, [](const ncw::Built &) { return 16u; }),
         invalid("first block offset isn't zero")},
        {"group past the data", stereo, entry(1, [=](const ncw::Built &b) { return dataSize(b) + 4; }),
         invalid("bad block offsets")},
        {"empty group", stereo, entry(1, [](const ncw::Built &) { return 0u; }), invalid("bad block offsets")},
        {"first group swallowing the second", stereo,
         [](QByteArray &b, const ncw::Built &built) {
             // Moves the start of group 1 to one byte before the end of the data. The offsets
             // still rise, so the table passes, and the fault shows when the two blocks of group 0
             // end long before their group does.
             ncw::put32(b, built.tableOffset + 4, ncw::get32(b, built.tableOffset + 8) - 1);
         },
         invalid("unused bytes in a block")},
        {"wrong block signature", stereo,
         [](QByteArray &b, const ncw::Built &built) { b[built.blockStarts[1][1]] = 0x17; }, invalid("bad block header")},
        {"group ends inside a block header", stereo,
         entry(1, [](const ncw::Built &b) { return quint32(b.blockStarts[0][1] + 8 - b.dataOffset); }),
         invalid("bad block header")},
        {"float bit on one block", stereo, flags(0, 1, 0x2), invalid("sample format changes between blocks")},
        {"float bit missing on one block", floats, flags(1, 1, 0x0), invalid("sample format changes between blocks")},
        {"mid/side in mono", midSideMono, {}, invalid("mid/side needs two channels")},
        {"mid/side in three channels", ncw::makeFile({3, 16, false, 10, {0}, true}), {},
         invalid("mid/side needs two channels")},
        {"width 33", stereo, width(0, 0, 33), invalid("bit width 33")},
        {"width -33", stereo, width(1, 1, -33), invalid("bit width -33")},
        {"width -32768", stereo, width(0, 1, -32768), invalid("bit width -32768")},
        {"width one too many", stereo, width(0, 1, -9), invalid("block runs past its end")},
        {"plain body too long", stereo, width(1, 1, 0), invalid("block runs past its end")},
        {"four bytes after the blocks", padded, {}, invalid("unused bytes in a block")},
        {"width one too few", stereo, width(0, 1, -7), invalid("unused bytes in a block")},
    };

    for (const auto &c : cases) {
        const ncw::Built built = ncw::build(c.file);
        ASSERT_TRUE(built.ok) << c.name;
        // The damage goes into a copy, so the offsets in built still describe the intact layout
        // while mutate uses them.
        QByteArray bytes = built.bytes;
        // Calling an empty std::function would throw.
        if (c.mutate)
            c.mutate(bytes, built);
        const QString path = write(QStringLiteral("bad.ncw"), bytes);

        auto decoded = NCWDecoder::decode(path);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), NCWDecoder::Error(c.expected)) << c.name << ": " << text(decoded.error());
        auto fromMemory = NCWDecoder::decodeBytes(exactCopy(bytes));
        ASSERT_FALSE(fromMemory) << c.name;
        EXPECT_EQ(fromMemory.error(), NCWDecoder::Error(c.expected)) << c.name;

        auto info = NCWDecoder::info(path);
        if (c.inHeader) {
            ASSERT_FALSE(info) << c.name;
            EXPECT_EQ(info.error(), NCWDecoder::Error(c.expected)) << c.name;
        } else {
            EXPECT_TRUE(info) << c.name;
        }

        // The conversion must pass on the decoder's error unchanged. The check after the loop
        // shows that none of these failures left a folder behind.
        auto converted = NCWDecoder::convertToTemporaryWAV(path);
        ASSERT_FALSE(converted) << c.name;
        EXPECT_EQ(converted.error(), NCWDecoder::Error(c.expected)) << c.name;
    }
    EXPECT_TRUE(ncwFolders().isEmpty());
}

TEST_F(NCWDecoderTest, HostileHeadersAreRefusedBeforeAllocating)
{
    // A million frames announced, a table to match, and 160 bytes of data:
    // far too little for 1954 groups.
    {
        // A file without frames supplies a valid 120-byte header, which is then rewritten by hand.
        QByteArray bytes = ncw::build(ncw::makeFile({2, 16, false, 0, {0}})).bytes.left(120);
        // 1,000,000 / 512 rounds up to 1954 groups, so the table needs 1955 entries and the data
        // starts at 120 + 4 * 1955 = 7940.
        const quint32 groups = 1954;
        ncw::put16(bytes, 8, 2);
        ncw::put32(bytes, 16, 1'000'000);
        ncw::put32(bytes, 24, 120 + 4 * (groups + 1));
        ncw::put32(bytes, 28, 160);
        bytes.append(QByteArray(4 * qsizetype(groups), '\0'));
        bytes.append(QByteArray(4, '\0'));
        // The last entry equals the data size, so that check passes. The zero entries before it
        // describe empty groups, yet the expected error is about truncation: the size check has to
        // come before the walk through the table.
        ncw::put32(bytes, bytes.size() - 4, 160);
        bytes.append(QByteArray(160, '\0'));
        auto decoded = NCWDecoder::decodeBytes(exactCopy(bytes));
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), NCWDecoder::Error(NCWDecoder::DecodeError::invalid(QStringLiteral("file is truncated"))));
    }
    // A data area of 8 bytes ending the file: the float flag's byte would lie
    // past it, and must not be read.
    {
        QByteArray bytes = ncw::build(ncw::makeFile({1, 16, false, 1, {0}})).bytes;
        const qint64 dataOffset = ncw::get32(bytes, 24);
        bytes.truncate(dataOffset + 8);
        ncw::put32(bytes, 28, 8);
        // The last table entry sits directly before the data area. It must match the new size, or
        // the file would be refused for the mismatch and not for its short block. The flags start
        // at byte 10 of a block header, beyond these 8 bytes.
        ncw::put32(bytes, dataOffset - 4, 8);
        auto decoded = NCWDecoder::decodeBytes(exactCopy(bytes));
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), NCWDecoder::Error(NCWDecoder::DecodeError::invalid(QStringLiteral("file is truncated"))));
    }
    // Offsets and sizes near the 32-bit limit.
    for (quint32 value : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}) {
        for (qint64 at : {16, 20, 24, 28}) {
            QByteArray bytes = ncw::build(ncw::makeFile({2, 16, false, 600, {5}})).bytes;
            ncw::put32(bytes, at, value);
            EXPECT_FALSE(NCWDecoder::decodeBytes(exactCopy(bytes))) << at << " " << value;
        }
    }
}

TEST_F(NCWDecoderTest, FileErrors)
{
    const QString missing = dir.filePath(QStringLiteral("missing.ncw"));
    // A directory exists but can't be read as a file, so testing for existence isn't enough. Both
    // paths must give a file error, not the "not NCW" one.
    for (const QString &path : {missing, dir.path()}) {
        auto info = NCWDecoder::info(path);
        ASSERT_FALSE(info);
        EXPECT_TRUE(std::holds_alternative<AudioFileError>(info.error())) << text(info.error());
        auto decoded = NCWDecoder::decode(path);
        ASSERT_FALSE(decoded);
        EXPECT_TRUE(std::holds_alternative<AudioFileError>(decoded.error())) << text(decoded.error());
    }
    EXPECT_TRUE(ncwFolders().isEmpty());
}

// Reasons are wrapped in a sentence with a final full stop, while the text of a file error passes
// through unchanged.
TEST(NCWDecoderMessages, Texts)
{
    EXPECT_EQ(NCWDecoder::errorMessage(NCWDecoder::DecodeError::notNCW()),
              QStringLiteral("Not a readable NCW file (it may be encrypted)."));
    EXPECT_EQ(NCWDecoder::errorMessage(NCWDecoder::DecodeError::invalid(QStringLiteral("no channels"))),
              QStringLiteral("Damaged NCW file: no channels."));
    EXPECT_EQ(NCWDecoder::errorMessage(NCWDecoder::Error(AudioFileError{QStringLiteral("disk on fire")})),
              QStringLiteral("disk on fire"));
    EXPECT_EQ(NCWDecoder::errorMessage(NCWDecoder::Error(AudioAnalyzerError::bufferAllocation)),
              QStringLiteral("Couldn't allocate an audio buffer."));
}

// Each expected string is a 44-byte header followed by the samples, in little-endian order. The
// RIFF size is 36 plus the data bytes: 8 bytes give 44, or 2c. For 16-bit stereo at 44100 Hz the
// byte rate is 44100 * 4 = 176400, written 10b10200. 8-bit samples are stored unsigned with an
// offset of 128, so -128, 0 and 127 become 00, 80 and ff.
TEST(NCWWavData, ExactBytes)
{
    struct Case
    {
        const char *name;
        NCWDecoder::Audio audio;
        QByteArray expected;
    } cases[] = {
        {"16-bit stereo",
         {{2, 16, 44100, 2}, false, {1, -1, 32767, -32768}},
         QByteArray::fromHex("52494646" "2c000000" "57415645" "666d7420" "10000000" "0100" "0200" "44ac0000"
                             "10b10200" "0400" "1000" "64617461" "08000000"
                             "0100" "ffff" "ff7f" "0080")},
        {"8-bit mono",
         {{1, 8, 8000, 3}, false, {-128, 0, 127}},
         QByteArray::fromHex("52494646" "27000000" "57415645" "666d7420" "10000000" "0100" "0100" "401f0000"
                             "401f0000" "0100" "0800" "64617461" "03000000" "0080ff")},
        {"24-bit mono",
         {{1, 24, 48000, 2}, false, {-2, 8388607}},
         QByteArray::fromHex("52494646" "2a000000" "57415645" "666d7420" "10000000" "0100" "0100" "80bb0000"
                             "80320200" "0300" "1800" "64617461" "06000000" "feffff" "ffff7f")},
        {"32-bit mono",
         {{1, 32, 48000, 1}, false, {-2}},
         QByteArray::fromHex("52494646" "28000000" "57415645" "666d7420" "10000000" "0100" "0100" "80bb0000"
                             "00ee0200" "0400" "2000" "64617461" "04000000" "feffffff")},
        // Float audio is 32-bit float in every field, whatever the header said.
        {"float with a 16-bit header",
         {{2, 16, 44100, 1}, true, {std::bit_cast<qint32>(1.0f), std::bit_cast<qint32>(-0.5f)}},
         QByteArray::fromHex("52494646" "2c000000" "57415645" "666d7420" "10000000" "0300" "0200" "44ac0000"
                             "20620500" "0800" "2000" "64617461" "08000000" "0000803f" "000000bf")},
        {"no frames",
         {{2, 16, 44100, 0}, false, {}},
         QByteArray::fromHex("52494646" "24000000" "57415645" "666d7420" "10000000" "0100" "0200" "44ac0000"
                             "10b10200" "0400" "1000" "64617461" "00000000")},
    };
    for (const auto &c : cases) {
        auto wav = NCWDecoder::wavData(c.audio);
        ASSERT_TRUE(wav) << c.name << ": " << text(wav.error());
        // Compared as hex text so that a mismatch prints readable bytes.
        EXPECT_EQ(wav->toHex().toStdString(), c.expected.toHex().toStdString()) << c.name;
    }
}

// The header limits are 32 bits for the byte rate and 16 bits for the block alignment. 4294967295
// * 4 exceeds the first, and 20000 * 4 = 80000 the second. The alignment cases have no frames, so
// it is the header field and not the amount of data that forces the refusal.
TEST(NCWWavData, TooLargeForWav)
{
    const auto tooLarge = NCWDecoder::Error(NCWDecoder::DecodeError::invalid(QStringLiteral("too large for a WAV file")));
    struct Case
    {
        const char *name;
        NCWDecoder::Audio audio;
    } cases[] = {
        {"byte rate", {{2, 16, 0xFFFFFFFF, 1}, false, {0, 0}}},
        {"block alignment", {{20000, 32, 8000, 0}, false, {}}},
        {"float block alignment", {{16384, 16, 8000, 0}, true, {}}},
    };
    for (const auto &c : cases) {
        auto wav = NCWDecoder::wavData(c.audio);
        ASSERT_FALSE(wav) << c.name;
        EXPECT_EQ(wav.error(), tooLarge) << c.name;
    }
    // 16383 * 4 = 65532 still fits in 16 bits; one more channel makes 65536. Float samples count
    // as 4 bytes although the header says 16 bits.
    EXPECT_TRUE(NCWDecoder::wavData({{16383, 16, 8000, 0}, true, {}}));
}

TEST_F(NCWDecoderTest, ConvertToTemporaryWAV)
{
    struct Case
    {
        const char *name;
        ncw::Config config;
        int subtype;
        // Full scale, 2 to the power of bits - 1, which maps stored integers to the range -1 to 1
        // that the reader returns. 0.0 marks float files, whose values are compared directly.
        double scale;
    } cases[] = {
        {"8-bit", {1, 8, false, 300, {0, 3}}, SF_FORMAT_PCM_U8, 128.0},
        {"16-bit", {2, 16, false, 700, {9, -16, 0}}, SF_FORMAT_PCM_16, 32768.0},
        {"24-bit mid/side", {2, 24, false, 513, {-24, 12}, true}, SF_FORMAT_PCM_24, 8388608.0},
        {"32-bit", {1, 32, false, 100, {-32}}, SF_FORMAT_PCM_32, 2147483648.0},
        {"float", {2, 32, true, 600, {-32, 32}}, SF_FORMAT_FLOAT, 0.0},
        {"float with a 24-bit header", {1, 24, true, 50, {-32}}, SF_FORMAT_FLOAT, 0.0},
    };
    for (const auto &c : cases) {
        const ncw::File file = ncw::makeFile(c.config);
        // The name has a space and a second dot, to show that just the last suffix is replaced.
        const QString source = write(QStringLiteral("Kick Drum.v2.ncw"), ncw::build(file).bytes);
        auto converted = NCWDecoder::convertToTemporaryWAV(source);
        ASSERT_TRUE(converted) << c.name << ": " << text(converted.error());
        const QFileInfo wav(*converted);
        EXPECT_EQ(wav.fileName(), QStringLiteral("Kick Drum.v2.wav")) << c.name;
        EXPECT_EQ(QFileInfo(wav.absolutePath()).absolutePath(), QDir(tmp()).absolutePath()) << c.name;
        // The folder is "ncw-" plus an upper-case UUID; mid(4) skips the prefix. fromString()
        // returns a null UUID for text it can't parse.
        const QString folder = wav.dir().dirName();
        EXPECT_TRUE(folder.startsWith(QStringLiteral("ncw-"))) << c.name;
        EXPECT_EQ(folder.mid(4), folder.mid(4).toUpper()) << c.name;
        EXPECT_FALSE(QUuid::fromString(folder.mid(4)).isNull()) << c.name;

        int channels = 0, rate = 0, format = 0;
        const auto samples = tarnwick::testing::readAudio(*converted, &channels, &rate, &format);
        EXPECT_EQ(channels, c.config.channels) << c.name;
        EXPECT_EQ(rate, 44100) << c.name;
        EXPECT_EQ(format, SF_FORMAT_WAV | c.subtype) << c.name;
        const auto expected = ncw::expectedSamples(file);
        // An ASSERT, because the loop below indexes both lists with the same i.
        ASSERT_EQ(samples.size(), expected.size()) << c.name;
        const int bits = c.config.bits;
        for (size_t i = 0; i < samples.size(); ++i) {
            // Mid/side sums may leave the bit depth's range; WAV keeps the low bytes.
            const quint32 sign = bits == 32 ? 0x80000000u : quint32(1) << (bits - 1);
            const quint32 low = bits == 32 ? quint32(expected[i]) : quint32(expected[i]) & ((sign << 1) - 1);
            // Flipping and then subtracting the sign bit extends the sign of the low bits. At 24
            // bits a sum of 8388608 keeps 0x800000; the flip gives 0, and subtracting 0x800000
            // gives -8388608, which is what a reader of the WAV sees.
            const qint32 stored = qint32((low ^ sign) - sign);
            const double value = c.scale == 0.0 ? double(std::bit_cast<float>(expected[i])) : stored / c.scale;
            ASSERT_NEAR(samples[i], value, 1e-6) << c.name << " at " << i;
        }
        // A successful conversion leaves its folder to the caller. Removing it here lets the final
        // check find folders that were not handed out.
        QDir(wav.dir()).removeRecursively();
    }
    EXPECT_TRUE(ncwFolders().isEmpty());
}

TEST_F(NCWDecoderTest, ConvertFailuresLeaveNothingBehind)
{
    // A rate no WAV header can carry, refused before any folder exists.
    {
        ncw::File file = ncw::makeFile({2, 16, false, 10, {0}});
        // The file itself decodes; it is the byte rate, 4294967295 * 4, that doesn't fit the WAV
        // header.
        file.rate = 0xFFFFFFFF;
        auto converted = NCWDecoder::convertToTemporaryWAV(write(QStringLiteral("fast.ncw"), ncw::build(file).bytes));
        ASSERT_FALSE(converted);
        EXPECT_EQ(converted.error(),
                  NCWDecoder::Error(NCWDecoder::DecodeError::invalid(QStringLiteral("too large for a WAV file"))));
    }
    // A name too long for the file system once ".wav" is added: the folder
    // was made and is removed again.
    {
        const ncw::Built built = ncw::build(ncw::makeFile({1, 16, false, 10, {0}}));
        // 255 characters is the usual limit for a file name, so the source can be written, but
        // with ".wav" the name has 259. Decoding succeeds and writing fails, hence a file error
        // and not a DecodeError.
        auto converted = NCWDecoder::convertToTemporaryWAV(write(QString(255, QLatin1Char('n')), built.bytes));
        ASSERT_FALSE(converted);
        EXPECT_TRUE(std::holds_alternative<AudioFileError>(converted.error())) << text(converted.error());
    }
    EXPECT_TRUE(ncwFolders().isEmpty());
}
