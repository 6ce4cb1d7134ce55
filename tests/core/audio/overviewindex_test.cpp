/*
 * Checks two quicker ways of getting min/max columns against plain scans that are easy to trust by
 * reading. OverviewIndex must give the same columns as SourceOverview for any window over the same
 * buckets. SourceOverview::detailColumns reads a range straight from a file and is compared with
 * referenceDetail, which works on the fully decoded samples. Comparisons are exact, except for
 * compressed files, which get a tolerance.
 */
#include "audio/overviewindex.h"

#include "support/wavfactory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stop_token>

using namespace tarnwick::audio;
using tarnwick::testing::AudioSpec;
using tarnwick::testing::readAudio;
using tarnwick::testing::writeAudio;

namespace {

SourceOverview randomOverview(qint64 buckets, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    SourceOverview overview;
    // The last bucket is 17 frames short of full, as in a recording whose length is no multiple of
    // the column size.
    overview.frameCount = buckets * SourceOverview::kColumnFrames - 17;
    for (qint64 i = 0; i < buckets; ++i) {
        const float a = value(random);
        const float b = value(random);
        // Sorting each pair keeps the minimum at or below the maximum, as in a real overview.
        overview.mins.push_back(std::min(a, b));
        overview.maxs.push_back(std::max(a, b));
    }
    return overview;
}

// The columns of frames [start, end) in `count` columns, computed plainly
// from the whole decoded file.
SourceOverview::Columns referenceDetail(const std::vector<float> &all, int channels, qint64 start, qint64 end,
                                        int count)
{
    const qint64 length = static_cast<qint64>(all.size()) / channels;
    // The start is moved into the file, and g is the number of frames that can be read from there.
    // It is 0 for a reversed range or one wholly past the end, which leaves every column at zero.
    const qint64 s = std::clamp<qint64>(start, 0, length);
    const qint64 g = std::max<qint64>(std::min(end, length) - s, 0);
    SourceOverview::Columns result{std::vector<float>(size_t(count), 0.0f), std::vector<float>(size_t(count), 0.0f)};
    const double step = double(end - start) / count;
    // Columns are laid out from the requested start, but positions below count from s. For start
    // -100, s is 0 and the shift -100, so the columns keep their places.
    const double shift = double(start - s);
    for (int i = 0; i < count; ++i) {
        const qint64 lo = std::max<qint64>(0, qint64(std::floor(i * step + shift)));
        // Each column takes at least one frame. For 10...14 in 8 columns the step is 0.5, so
        // columns 0 and 1 both show frame 10. The same rule makes columns wholly before the file
        // show frame 0.
        const qint64 hi = std::min(std::max(qint64(std::floor((i + 1) * step + shift)), lo + 1), g);
        // Past the end the column stays zero. For 199,000...210,000 in 100 columns the step is 110
        // and g is 1000: column 9 covers frames 990 to 999, and column 10 would begin at 1100.
        if (lo >= hi)
            continue;
        // Starting from a real sample rather than zero matters for columns that lie entirely above
        // or below zero. All channels share one minimum and maximum.
        float a = all[size_t((s + lo) * channels)];
        float b = a;
        for (qint64 f = s + lo; f < s + hi; ++f)
            for (int c = 0; c < channels; ++c) {
                a = std::min(a, all[size_t(f * channels + c)]);
                b = std::max(b, all[size_t(f * channels + c)]);
            }
        result.mins[size_t(i)] = a;
        result.maxs[size_t(i)] = b;
    }
    return result;
}

float noisySine(qint64 frame, int channel)
{
    // The peaks stay within 0.9, so no format clips them, and the channel shifts the phase, so the
    // channels differ.
    return float(0.6 * std::sin(double(frame) * 0.013 + channel) + 0.3 * std::sin(double(frame) * 0.0007));
}

} // namespace

TEST(OverviewIndex, ColumnsEqualThePlainScanForEveryWindow)
{
    const SourceOverview overview = randomOverview(5000, 7);
    const OverviewIndex index(overview);
    EXPECT_EQ(index.bucketCount(), 5000);
    EXPECT_EQ(index.frameCount(), overview.frameCount);
    struct Window
    {
        double start;
        double length;
        int count;
    };
    const double total = double(overview.frameCount);
    const Window windows[] = {
        {0, total, 1000},         // whole, many buckets per column
        {0, total, 1},            // one column of everything
        {0, total, 7000},         // more columns than buckets
        {1234.5, 100'000, 333},   // fractional start
        {-5000, 20'000, 100},     // starting before the recording
        {total - 3000, 50'000, 200}, // running past its end
        {total + 10, 1000, 10},   // wholly past it
        {0, 0, 10},               // no length
        {0, total, 0},            // no columns
        {100, 255, 1},            // inside one bucket
    };
    for (const Window &w : windows) {
        SCOPED_TRACE(testing::Message() << w.start << " " << w.length << " " << w.count);
        EXPECT_EQ(index.columns(w.start, w.length, w.count), overview.columns(w.start, w.length, w.count));
    }
    // A fixed seed repeats the same windows on each run. Starts reach from 1000 frames before the
    // recording to its end and lengths up to the whole, so many windows hang over an edge.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> at(-1000, total);
    std::uniform_real_distribution<double> span(1, total);
    std::uniform_int_distribution<int> count(1, 2500);
    for (int k = 0; k < 200; ++k) {
        const double s = at(random);
        const double l = span(random);
        const int c = count(random);
        ASSERT_EQ(index.columns(s, l, c), overview.columns(s, l, c)) << s << " " << l << " " << c;
    }
}

TEST(OverviewIndex, EmptyAndUnevenOverviews)
{
    const OverviewIndex empty{SourceOverview{}};
    // Without buckets the index still returns as many columns as asked for, all zero.
    EXPECT_EQ(empty.columns(0, 100, 3), (SourceOverview::Columns{{0, 0, 0}, {0, 0, 0}}));
    const OverviewIndex none;
    EXPECT_EQ(none.columns(0, 100, 2), (SourceOverview::Columns{{0, 0}, {0, 0}}));

    // Only the buckets both lists have count.
    SourceOverview uneven{600, {-0.5f, -0.25f, -0.75f}, {0.5f, 0.25f}};
    // The third minimum, -0.75, has no maximum beside it. If it were counted, the range below
    // would not stop at -0.5.
    const OverviewIndex index(uneven);
    EXPECT_EQ(index.bucketCount(), 2);
    EXPECT_EQ(index.columns(0, 768, 1), uneven.columns(0, 768, 1));
    EXPECT_EQ(index.range(0, 2), std::make_pair(-0.5f, 0.5f));
}

TEST(DetailColumns, ChunkedReadingEqualsThePlainScan)
{
    QTemporaryDir dir;
    const qint64 frames = 200'000; // several reading chunks
    const QString wav =
        writeAudio(dir.filePath(QStringLiteral("long.wav")), frames, AudioSpec{SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000},
                   noisySine);
    int channels = 0;
    const std::vector<float> all = readAudio(wav, &channels);
    ASSERT_EQ(channels, 2);
    struct Read
    {
        qint64 start;
        qint64 end;
        int count;
    };
    const Read reads[] = {
        {0, frames, 1000},          // across every chunk
        {65'000, 66'000, 7},        // straddling a chunk's edge
        {60'000, 200'000, 1},       // one column over chunks
        {10, 14, 8},                // more columns than frames
        {-100, 1000, 50},           // starting before the file
        {199'000, 210'000, 100},    // running past its end
        {150'000, 150'000 + 65'536 * 2 + 3, 999},
    };
    for (const Read &r : reads) {
        SCOPED_TRACE(testing::Message() << r.start << " " << r.end << " " << r.count);
        auto chunked = SourceOverview::detailColumns(wav, r.start, r.end, r.count, std::stop_token());
        ASSERT_TRUE(chunked);
        // Exact equality is fair here: the file stores the floats as they are, and taking a
        // minimum or maximum rounds nothing.
        EXPECT_EQ(*chunked, referenceDetail(all, channels, r.start, r.end, r.count));
        // Leaving the stop token out must not change the result.
        EXPECT_EQ(*SourceOverview::detailColumns(wav, r.start, r.end, r.count), *chunked);
    }
}

TEST(DetailColumns, StopsWhenAsked)
{
    QTemporaryDir dir;
    const QString wav = writeAudio(dir.filePath(QStringLiteral("a.wav")), 100'000, AudioSpec{}, noisySine);
    std::stop_source stop;
    // The stop is requested before the call, so no column gets filled.
    stop.request_stop();
    auto stopped = SourceOverview::detailColumns(wav, 0, 100'000, 10, stop.get_token());
    ASSERT_TRUE(stopped); // incomplete, for the caller to drop
    // Each column spans 10,000 frames of the sine, so zeros can only mean that it was not read.
    EXPECT_EQ(stopped->mins, std::vector<float>(10, 0.0f));
    // A file that can't be opened is an error, unlike a stop, which returns a result.
    EXPECT_FALSE(SourceOverview::detailColumns(dir.filePath(QStringLiteral("missing.wav")), 0, 10, 2,
                                               std::stop_token()));
}

// Detail reads and snapping seek into the middle of compressed files too.
TEST(DetailColumns, SeeksInCompressedFiles)
{
    QTemporaryDir dir;
    struct Format
    {
        const char *name;
        int format;
        float tolerance; // lossy decoders differ a little after a jump
    };
    const Format formats[] = {
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1e-6f},
        {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.01f},
    };
    for (const Format &f : formats) {
        SCOPED_TRACE(f.name);
        SF_INFO info{};
        info.format = f.format;
        info.channels = 2;
        info.samplerate = 44100;
        // A missing encoder fails the test by name and moves on, so the other format is still
        // checked.
        if (!sf_format_check(&info)) {
            ADD_FAILURE() << "this libsndfile cannot write " << f.name;
            continue;
        }
        const QString path =
            writeAudio(dir.filePath(QString::fromUtf8(f.name)), 300'000, AudioSpec{f.format, 2, 44100}, noisySine);
        int channels = 0;
        const std::vector<float> all = readAudio(path, &channels);
        // Taken from the decoded samples rather than the 300,000 written, because a lossy coder
        // may add padding.
        const qint64 length = qint64(all.size()) / channels;
        ASSERT_GT(length, 200'000);
        // One start lies deep in the file, the other close to its end, where the 4000 frames read
        // leave 1000 to spare. Both force a jump over most of what comes before.
        for (qint64 start : {qint64(123'457), length - 5000}) {
            auto columns = SourceOverview::detailColumns(path, start, start + 4000, 40, std::stop_token());
            ASSERT_TRUE(columns);
            // 4000 frames in 40 columns make 100 frames per column, few enough that landing at a
            // wrong position would change the extremes.
            const auto expected = referenceDetail(all, channels, start, start + 4000, 40);
            for (size_t i = 0; i < 40; ++i) {
                EXPECT_NEAR(columns->mins[i], expected.mins[i], f.tolerance) << start << " " << i;
                EXPECT_NEAR(columns->maxs[i], expected.maxs[i], f.tolerance) << start << " " << i;
            }
        }
    }
}
