// Seeded random damage to valid NCW files. This executable is built with
// AddressSanitizer and UBSan, so a read out of bounds, an overflow or an
// unbounded allocation stops it; every refusal must be a DecodeError.
#include "audio/ncwdecoder.h"

#include "ncwbuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace tarnwick::audio;
namespace ncw = tarnwick::testing::ncw;

namespace {

// One iteration in 25 also goes through the disk, which makes 400 of those.
constexpr int kIterations = 10000;
// Fixed, so a reported iteration number can be run again. Each iteration depends on the random
// numbers drawn before it, so adding or dropping a draw changes what follows.
constexpr unsigned kSeed = 20240607;

// Starting points that cover plain, delta and raw blocks, mid/side, float, a partly filled group
// and a file with no blocks at all.
std::vector<ncw::Built> validFiles()
{
    const ncw::Config configs[] = {
        {1, 16, false, 1500, {5, -16, 0, 1, 16, -3}},
        {2, 16, false, 700, {7, -9}, true},
        {2, 24, false, 513, {0, 24, -24, 13}, true},
        {2, 32, true, 600, {-32, 32, 0}, true},
        {1, 8, false, 520, {0, 8, -8}},
        {3, 32, false, 512, {32, -32, 0, 31}},
        {1, 16, false, 1, {-1}},
        {2, 16, false, 0, {0}},
        {2, 16, false, 1024, {8, -1}},  // the smallest block last
    };
    std::vector<ncw::Built> files;
    unsigned seed = 7;
    for (const auto &config : configs) {
        ncw::Config c = config;
        // Configs leave the seed at its default; setting it here gives each file its own samples.
        c.seed = seed++;
        files.push_back(ncw::build(ncw::makeFile(c)));
    }
    return files;
}

// Values near the format's limits: the 16-byte block header, width 32, the 120-byte header, the
// 512-frame group, the integer limits and the size passed in. One draw in four is fully random
// instead.
quint32 interesting(std::mt19937 &random, qint64 size)
{
    const quint32 values[] = {0u,      1u,      2u,      3u,      7u,          8u,          15u,         16u,
                              31u,     32u,     33u,     120u,    124u,        511u,        512u,        513u,
                              0x7FFFu, 0x8000u, 0xFFFFu, 0x10000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
                              quint32(size), quint32(size - 1), quint32(size + 1), quint32(size / 2)};
    if (random() % 4 == 0)
        return quint32(random());
    return values[random() % std::size(values)];
}

// A small step either way, for values that are almost right.
quint32 nudge(std::mt19937 &random)
{
    // A negative step is cast to unsigned and works through wraparound: 1000 + quint32(-3) is 997.
    // This also holds when the sum is cut to 16 bits.
    const int step = 1 + int(random() % 16);
    return random() % 2 ? quint32(step) : quint32(-step);
}

// Applies one random kind of damage. built describes the undamaged file, while bytes may already
// have been shortened or shifted by an earlier call, so positions taken from built are checked
// against the current size before use.
void mutate(QByteArray &bytes, const ncw::Built &built, std::mt19937 &random)
{
    // A position from 0 to limit - 1, or 0 when there is nothing to choose from, which avoids a
    // division by zero.
    const auto at = [&](qint64 limit) { return limit > 0 ? qint64(random() % quint64(limit)) : 0; };
    const qint64 size = bytes.size();
    switch (random() % 10) {
    case 0: // one bit
        if (size > 0) {
            const qint64 i = at(size);
            bytes[i] = char(bytes[i] ^ char(1 << (random() % 8)));
        }
        break;
    case 1: // one byte
        if (size > 0)
            bytes[at(size)] = char(random());
        break;
    case 2: // cut short
        // size + 1 includes the full length, so this may leave the file as it is.
        bytes.truncate(at(size + 1));
        break;
    case 3: { // a header field
        const qint64 fields[] = {8, 10, 12, 16, 20, 24, 28};
        const qint64 field = fields[random() % std::size(fields)];
        if (field + 4 > size)
            break;
        const quint32 value = interesting(random, size);
        const bool small = random() % 2;
        // The fields at 8 and 10 are 16 bits wide. A 32-bit write there would also overwrite the
        // field behind them.
        if (field < 12)
            ncw::put16(bytes, field, small ? quint16(qFromLittleEndian<quint16>(bytes.constData() + field) + nudge(random)) : quint16(value));
        else
            ncw::put32(bytes, field, small ? ncw::get32(bytes, field) + nudge(random) : value);
        break;
    }
    case 4: { // a table entry, moved a little or anywhere
        // Table entries are 4 bytes each and fill the space up to the data area.
        const qint64 entries = (built.dataOffset - built.tableOffset) / 4;
        const qint64 offset = built.tableOffset + 4 * at(entries);
        if (offset + 4 > size)
            break;
        if (random() % 2)
            ncw::put32(bytes, offset, ncw::get32(bytes, offset) + nudge(random));
        else
            ncw::put32(bytes, offset, interesting(random, size - built.dataOffset));
        break;
    }
    case 5: { // a block header: signature, width or flags
        // Flattened, so that each block of the file is equally likely to be hit.
        std::vector<qint64> starts;
        for (const auto &group : built.blockStarts)
            starts.insert(starts.end(), group.begin(), group.end());
        // The file with no frames has no block headers to damage.
        if (starts.empty())
            break;
        const qint64 start = starts[size_t(at(qint64(starts.size())))];
        if (start + 16 > size)
            break;
        switch (random() % 3) {
        case 0:
            bytes[start + at(4)] = char(random());
            break;
        case 1: {
            const quint16 width = qFromLittleEndian<quint16>(bytes.constData() + start + 8);
            const quint32 choice = random() % 3;
            // Three kinds of width: a near miss of the valid one, a value from -40 to 40 that goes
            // a little beyond the limits of -32 and 32, or an arbitrary 16-bit number.
            ncw::put16(bytes, start + 8,
                       choice == 0   ? quint16(width + nudge(random))
                       : choice == 1 ? quint16(qint16(int(random() % 81) - 40))
                                     : quint16(random()));
            break;
        }
        default:
            // The four combinations of the mid/side and float bits.
            ncw::put16(bytes, start + 10, quint16(random() % 4));
            break;
        }
        break;
    }
    case 6: { // bytes inserted
        const QByteArray extra(qsizetype(1 + random() % 64), char(random()));
        bytes.insert(at(size + 1), extra);
        break;
    }
    case 7: { // bytes removed
        const qint64 from = at(size);
        bytes.remove(from, qsizetype(std::min<qint64>(size - from, 1 + qint64(random() % 64))));
        break;
    }
    case 8: { // the data area cut short, with the header and table agreeing
        // Up to 96 bytes, more than the smallest block, which takes 16 + 512 / 8 = 80, so a cut
        // can remove a last block of that size completely.
        const qint64 cut = 1 + qint64(random() % 96);
        const qint64 last = built.dataOffset - 4;
        if (size < built.dataOffset + cut || size < 32)
            break;
        bytes.chop(cut);
        // The size field and the last table entry shrink along with the data. Otherwise the file
        // would be refused as truncated or mismatched before its blocks were looked at.
        ncw::put32(bytes, 28, ncw::get32(bytes, 28) - quint32(cut));
        ncw::put32(bytes, last, ncw::get32(bytes, last) - quint32(cut));
        break;
    }
    default: // a run of one value
        if (size > 0) {
            const qint64 from = at(size);
            const qint64 length = std::min<qint64>(size - from, 1 + qint64(random() % 32));
            // The run is replaced by one of equal length, so the bytes behind it don't move.
            bytes.replace(from, length, QByteArray(length, char(random() % 2 ? 0xFF : 0x00)));
        }
        break;
    }
}

} // namespace

TEST(NCWMutation, DamagedFilesFailCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", dir.path().toUtf8());

    const std::vector<ncw::Built> files = validFiles();
    // The undamaged files must decode first; otherwise later refusals would say nothing about the
    // damage.
    for (const auto &file : files)
        ASSERT_TRUE(file.ok && NCWDecoder::decodeBytes(std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end())));

    std::mt19937 random(kSeed);
    QSet<QString> reasons;
    int decoded = 0;
    for (int i = 0; i < kIterations; ++i) {
        const ncw::Built &base = files[random() % files.size()];
        QByteArray bytes = base.bytes;
        // Up to four kinds of damage are stacked on one copy, so one may hide or shift another.
        const int mutations = 1 + int(random() % 4);
        for (int m = 0; m < mutations; ++m)
            mutate(bytes, base, random);

        // An exact-size copy, so a read one byte past the end is caught.
        const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        const auto result = NCWDecoder::decodeBytes(exact);
        if (result) {
            ++decoded;
            ASSERT_EQ(qint64(result->samples.size()), result->info.frames * result->info.channels) << "iteration " << i;
            // Damage to the rate or channel count can leave a decodable file that is too large for
            // a WAV header. Such a refusal is fine as long as it is a DecodeError.
            const auto wav = NCWDecoder::wavData(*result);
            if (!wav) {
                ASSERT_TRUE(std::holds_alternative<NCWDecoder::DecodeError>(wav.error())) << "iteration " << i;
            }
        } else {
            // No file is involved here, so a file error would be wrong, and an allocation error
            // would mean that damaged sizes had reached the allocator.
            const auto *error = std::get_if<NCWDecoder::DecodeError>(&result.error());
            ASSERT_NE(error, nullptr) << "iteration " << i << ": " << NCWDecoder::errorMessage(result.error()).toStdString();
            // Collected by text, so a message that includes a number counts once for each number.
            reasons.insert(NCWDecoder::errorMessage(*error));
        }

        // Now and then through a file on disk, as the library uses it.
        if (i % 25 == 0) {
            const QString path = dir.filePath(QStringLiteral("mutated.ncw"));
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_EQ(out.write(bytes), bytes.size());
            // Closed by hand because out lives until the end of this block, and its buffered bytes
            // must be on disk before the decoder opens the path.
            out.close();
            const auto fromFile = NCWDecoder::decode(path);
            ASSERT_EQ(fromFile.has_value(), result.has_value()) << "iteration " << i;
            if (!fromFile) {
                EXPECT_EQ(fromFile.error(), result.error()) << "iteration " << i;
            }
            const auto info = NCWDecoder::info(path);
            // Whatever decodes must also pass info(). The reverse isn't required, since info() can
            // accept a file whose blocks are damaged.
            if (fromFile) {
                EXPECT_TRUE(info) << "iteration " << i;
            }
            const auto converted = NCWDecoder::convertToTemporaryWAV(path);
            // Folders of successful conversions are removed here, so one found at the end would
            // come from a failed conversion.
            if (converted)
                QFileInfo(*converted).dir().removeRecursively();
        }
    }
    qputenv("TMPDIR", savedTmp);

    // The damage reached past the header checks, and some files still decoded.
    EXPECT_GE(reasons.size(), 12) << QStringList(reasons.values()).join(QStringLiteral(" | ")).toStdString();
    EXPECT_GT(decoded, 0);
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("ncw-*")}, QDir::Dirs).isEmpty());
}
