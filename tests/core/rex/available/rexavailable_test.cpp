// REX decoding with a library present: this process loads the stand-in from
// a resource folder of its own.

#include "audio/rex/rexdecoder.h"
#include "audio/rex/rexlibrary.h"
#include "audio/rex/rexshim.h"

#include "rexfixtures.h"
#include "support/wavfactory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

using namespace tarnwick::audio;
using namespace tarnwick::testing::rex;
using standin::Failure;
using standin::LoopShape;

namespace {

// The library lies in "REX"; "ThirdParty/REX" holds one that would refuse to
// start, so a process that found it would have no REX support.
class REXResources : public ::testing::Environment
{
public:
    // Runs once before the first test, which matters because the library is loaded at most once
    // per process: the bundles must exist and the loader must know the folder before anything asks
    // whether REX is available.
    void SetUp() override
    {
        m_resources = std::make_unique<QTemporaryDir>();
        m_bundle = makeBundle(m_resources->filePath(QStringLiteral("REX")), kBundle, StandIn::full,
                              QStringLiteral("1.8.1"));
        m_unused = makeBundle(m_resources->filePath(QStringLiteral("ThirdParty/REX")), kBundle,
                              StandIn::initFails, QStringLiteral("1.8.1"));
        REXLoader::setResourceFolderForTesting(m_resources->path());
    }
    // Deletes the folder and both bundles once the last test is done. The paths in m_bundle and
    // m_unused mean nothing after this.
    void TearDown() override { m_resources.reset(); }

    QString module() const { return moduleOf(m_bundle); }
    QString unusedModule() const { return moduleOf(m_unused); }
    // Gives the folder around the bundle, since QFileInfo::path() drops the last component. This
    // is the form volca_rex_initialize is called with.
    QString bundleFolder() const { return QFileInfo(m_bundle).path(); }

private:
    std::unique_ptr<QTemporaryDir> m_resources;
    QString m_bundle;
    QString m_unused;
};

// GoogleTest takes ownership of the environment, so this pointer must never be deleted.
// Registering it during static initialisation puts it in place before the test run starts, and the
// cast is needed because the call returns the base type.
auto *const resources = static_cast<REXResources *>(::testing::AddGlobalTestEnvironment(new REXResources));

// Every test starts with a freshly reset probe and must end with no open handle, so a leak on any
// path fails the test that caused it, even if its own checks passed.
class REXAvailable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Asked first because the probe expects the library to be in the process already.
        // Resetting afterwards keeps whatever loading logged out of the test's journal.
        ASSERT_TRUE(REXDecoder::isAvailable());
        probe = std::make_unique<StandInProbe>(resources->module());
        ASSERT_TRUE(probe->loaded());
        probe->reset();
    }
    void TearDown() override { EXPECT_EQ(probe->liveHandles(), 0) << "a handle was left open"; }

    // The file name matters as well as the content: render() builds item names from it. Writing
    // the same name twice in one test reuses the path, which the table-driven tests do for each
    // case.
    QString loopFile(const LoopShape &shape, const QString &name = QStringLiteral("Loop.rx2"))
    {
        return writeLoop(dir.filePath(name), shape);
    }
    QStringList journal() const { return probe->journal(); }

    QTemporaryDir dir;
    std::unique_ptr<StandInProbe> probe;
};

// Wraps a library code in the decoder's error type, so a comparison checks that the error is a
// decode error as well as its number.
REXDecoder::Error rexError(std::int32_t code)
{
    return REXDecoder::DecodeError::rex(code);
}

// Compares exactly, not within a tolerance, and against a value that depends on frame and channel,
// so a batch written at the wrong offset or swapped channels would show. A failed ASSERT leaves
// only this helper; the calling test goes on.
void expectLoopSound(const REXDecoder::Rendered &item, size_t frames)
{
    for (size_t c = 0; c < item.channels.size(); ++c) {
        ASSERT_EQ(item.channels[c].size(), frames);
        for (size_t f = 0; f < frames; ++f)
            ASSERT_EQ(item.channels[c][f], standin::loopSample(qint64(f), int(c))) << "frame " << f;
    }
}

// The slice number is the position in the file counted from 0, empty slices included. It differs
// both from the position in the rendered list and from the number in the item's name, which starts
// at 1.
void expectSliceSound(const REXDecoder::Rendered &item, int slice, size_t frames)
{
    for (size_t c = 0; c < item.channels.size(); ++c) {
        ASSERT_EQ(item.channels[c].size(), frames);
        for (size_t f = 0; f < frames; ++f)
            ASSERT_EQ(item.channels[c][f], standin::sliceSample(slice, qint64(f), int(c))) << "frame " << f;
    }
}

} // namespace

TEST_F(REXAvailable, LoadsOnceFromTheFirstFolderWithABundle)
{
    ASSERT_NE(REXLoader::entryPoints(), nullptr);
    StandInProbe unused(resources->unusedModule());
    EXPECT_FALSE(unused.loaded());
    // Asking again neither reloads nor starts the library a second time.
    EXPECT_EQ(volca_rex_initialize(resources->bundleFolder().toUtf8().constData()), 1);
    // A path that doesn't exist still answers 1, because the outcome of the first start is kept
    // and the argument no longer matters.
    EXPECT_EQ(volca_rex_initialize("/nowhere"), 1);
    EXPECT_TRUE(REXDecoder::isAvailable());
    EXPECT_EQ(journal(), QStringList{});
}

TEST_F(REXAvailable, Info)
{
    // Tempo is stored in thousandths of a BPM and length in units of 15360 to a quarter note. So
    // 93500 becomes 93.5 and 46080 / 15360 gives 3.0. The 7/8 case shows that length counts
    // quarter notes whatever the signature: 26880 / 15360 = 1.75. The empty slice in the second
    // case still counts towards its 3, and 6 channels are reported as they are, although rendering
    // would give mono.
    struct Case
    {
        LoopShape shape;
        REXDecoder::Info expected;
    } cases[] = {
        {LoopShape{}, {2, 44100, 0, 120.0, 8.0, QStringLiteral("4/4")}},
        {LoopShape{1, 48000, 93500, 46080, 3, 4, {10, 0, 20}}, {1, 48000, 3, 93.5, 3.0, QStringLiteral("3/4")}},
        {LoopShape{6, 96000, 171000, 26880, 7, 8, {}}, {6, 96000, 0, 171.0, 1.75, QStringLiteral("7/8")}},
    };
    for (const auto &c : cases) {
        probe->reset();
        const QString path = loopFile(c.shape);
        auto info = REXDecoder::info(path);
        ASSERT_TRUE(info) << REXDecoder::errorMessage(info.error()).toStdString();
        EXPECT_EQ(*info, c.expected);
        // A single line in the journal means that info() hands over the whole file in one call and
        // never creates a handle, so there is nothing to close.
        EXPECT_EQ(journal(), QStringList{QStringLiteral("infobuffer %1").arg(QFileInfo(path).size())});
    }
}

TEST_F(REXAvailable, LoopLengthAndBatches)
{
    // Frames are ppq / 15360 quarter notes times rate * 60000 / tempo frames each. For the first
    // case that is 8 * 22050 = 176400. The odd cases fix the rounding: 7 units at 96000 Hz and 171
    // BPM come to about 15.35 and give 15, and a single unit comes to about 1.44 and gives 1. A
    // length of 0 is valid and gives an empty loop.
    struct Case
    {
        std::int32_t ppq, rate, tempo;
        size_t frames;
    } cases[] = {
        {122880, 44100, 120000, 176400}, // two bars of 4/4 at 120 BPM
        {15360, 48000, 90000, 32000},
        {61440, 22050, 60000, 88200},
        {100000, 44100, 133000, 129523},
        {7, 96000, 171000, 15},
        {1, 44100, 120000, 1},
        {0, 44100, 120000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frames);
        probe->reset();
        LoopShape shape;
        shape.ppqLength = c.ppq;
        shape.rate = c.rate;
        shape.tempo = c.tempo;
        // The file has slices but only the loop is asked for, so the exact journal below also
        // proves that no slice call is made.
        shape.sliceFrames = {5, 5};
        auto rendered = REXDecoder::render(loopFile(shape, QStringLiteral("Two Bars.rx2")), true, false);
        ASSERT_TRUE(rendered) << REXDecoder::errorMessage(rendered.error()).toStdString();
        ASSERT_EQ(rendered->size(), 1u);
        const auto &loop = rendered->front();
        EXPECT_EQ(loop.name, QStringLiteral("Two Bars"));
        EXPECT_EQ(loop.sampleRate, c.rate);
        ASSERT_EQ(loop.channels.size(), 2u);
        expectLoopSound(loop, c.frames);

        const QStringList lines = journal();
        ASSERT_GE(lines.size(), 6);
        // The second field is the handle's id. Building the expected lines from it checks that
        // every call went to the handle that was created.
        const QString id = lines[0].section(QLatin1Char(' '), 1, 1);
        EXPECT_EQ(lines[0], QStringLiteral("create ") + id);
        EXPECT_EQ(lines[1], QStringLiteral("getinfo ") + id);
        EXPECT_EQ(lines[2], QStringLiteral("rate %1 %2").arg(id).arg(c.rate));
        // The preview runs at the file's own tempo, so the loop comes out at its original speed.
        EXPECT_EQ(lines[3], QStringLiteral("tempo %1 %2").arg(id).arg(c.tempo));
        EXPECT_EQ(lines[4], QStringLiteral("start ") + id);
        const QStringList batches = linesOf(lines, QStringLiteral("batch"));
        // Rounds up to whole batches of 64. For 129523 frames that is 2024 batches: 2023 full ones
        // cover 129472 frames and the last takes 51. With 0 frames there is no batch at all.
        EXPECT_EQ(size_t(batches.size()), (c.frames + 63) / 64);
        size_t total = 0;
        for (qsizetype i = 0; i < batches.size(); ++i) {
            const int n = batches[i].section(QLatin1Char(' '), 2, 2).toInt();
            EXPECT_EQ(n, i + 1 < batches.size() ? 64 : int(c.frames - total));
            total += size_t(n);
        }
        EXPECT_EQ(total, c.frames);
        // The five opening calls and the batches must be followed by exactly these two, in this
        // order: the preview is stopped before its handle is deleted.
        EXPECT_EQ(lines.mid(5 + batches.size()), (QStringList{QStringLiteral("stop ") + id,
                                                              QStringLiteral("delete ") + id}));
    }
}

TEST_F(REXAvailable, MonoUnlessTwoChannels)
{
    // Only a count of exactly 2 gives two arrays. Six channels are not cut down to the first two,
    // and a count of 0 still gives one array instead of none.
    for (auto [fileChannels, arrays] : {std::pair{1, 1u}, {2, 2u}, {6, 1u}, {0, 1u}}) {
        SCOPED_TRACE(fileChannels);
        probe->reset();
        LoopShape shape;
        shape.channels = fileChannels;
        shape.ppqLength = 1536; // 2,205 frames
        shape.sliceFrames = {30};
        auto rendered = REXDecoder::render(loopFile(shape), true, true);
        ASSERT_TRUE(rendered);
        ASSERT_EQ(rendered->size(), 2u);
        EXPECT_EQ((*rendered)[0].channels.size(), arrays);
        EXPECT_EQ((*rendered)[1].channels.size(), arrays);
        expectLoopSound((*rendered)[0], 2205);
        expectSliceSound((*rendered)[1], 0, 30);
        // The results alone can't tell whether a second buffer was passed and then dropped, so the
        // journal is checked for what the library was really asked to render, for loop and slices
        // alike.
        const QString kind = arrays == 2 ? QStringLiteral("stereo") : QStringLiteral("mono");
        for (const QString &line : linesOf(journal(), QStringLiteral("batch"))
                 + linesOf(journal(), QStringLiteral("renderslice")))
            EXPECT_TRUE(line.endsWith(kind)) << line.toStdString();
    }
}

TEST_F(REXAvailable, LoopAndSlices)
{
    LoopShape shape;
    shape.ppqLength = 15360; // 22,050 frames
    // The third slice is empty, so it yields no item but keeps its number: the names jump from 02
    // to 04. The file name has a dot inside to show that only the last suffix is removed.
    shape.sliceFrames = {100, 50, 0, 70};
    const QString path = loopFile(shape, QStringLiteral("Amen.Break.rx2"));
    const QString base = QStringLiteral("Amen.Break");

    struct Case
    {
        bool loop, slices;
        QStringList names;
    } cases[] = {
        {true, true, {base, base + " slice 01", base + " slice 02", base + " slice 04"}},
        {false, true, {base + " slice 01", base + " slice 02", base + " slice 04"}},
        {true, false, {base}},
        {false, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names.join(QLatin1Char(',')).toStdString());
        probe->reset();
        auto rendered = REXDecoder::render(path, c.loop, c.slices);
        ASSERT_TRUE(rendered);
        QStringList names;
        for (const auto &item : *rendered) {
            names.append(item.name);
            EXPECT_EQ(item.sampleRate, 44100);
        }
        EXPECT_EQ(names, c.names);
        // The loop, when asked for, comes first, so the slices start one item later.
        const auto slices = c.loop ? rendered->begin() + 1 : rendered->begin();
        if (c.loop)
            expectLoopSound(rendered->front(), 22050);
        if (c.slices) {
            expectSliceSound(slices[0], 0, 100);
            expectSliceSound(slices[1], 1, 50);
            // The third rendered slice is number 3 in the file counted from 0, because the empty
            // one at 2 was skipped.
            expectSliceSound(slices[2], 3, 70);
            // The empty slice is asked for its length but never rendered.
            EXPECT_EQ(linesOf(journal(), QStringLiteral("sliceinfo")).size(), 4);
            EXPECT_EQ(linesOf(journal(), QStringLiteral("renderslice")).size(), 3);
        }
        // Asking for nothing is a success with an empty list, yet the file is still opened and
        // closed, so a damaged file would be noticed here too.
        if (!c.loop && !c.slices) {
            const QStringList lines = journal();
            ASSERT_EQ(lines.size(), 4);
            EXPECT_TRUE(lines[0].startsWith(QLatin1String("create ")));
            EXPECT_TRUE(lines[3].startsWith(QLatin1String("delete ")));
        }
    }
}

TEST_F(REXAvailable, SliceNumbers)
{
    LoopShape shape;
    // One hundred slices of one frame cover each width of number cheaply: numbers are padded to
    // two digits, as in 01 and 09, and grow to three at 100 without being cut.
    shape.sliceFrames = std::vector<std::int32_t>(100, 1);
    auto rendered = REXDecoder::render(loopFile(shape, QStringLiteral("Hats.rex")), false, true);
    ASSERT_TRUE(rendered);
    ASSERT_EQ(rendered->size(), 100u);
    EXPECT_EQ((*rendered)[0].name, QStringLiteral("Hats slice 01"));
    EXPECT_EQ((*rendered)[8].name, QStringLiteral("Hats slice 09"));
    EXPECT_EQ((*rendered)[9].name, QStringLiteral("Hats slice 10"));
    EXPECT_EQ((*rendered)[10].name, QStringLiteral("Hats slice 11"));
    EXPECT_EQ((*rendered)[99].name, QStringLiteral("Hats slice 100"));
}

TEST_F(REXAvailable, LibraryErrorsCloseTheFile)
{
    // A failure names a call, the code it returns and, optionally, how many calls of that kind
    // succeed first: {"batch", 108, 2} lets batches 0 and 1 through and fails the third. In "batch
    // before stop" both calls fail, and the earlier code, 106, must win over the 107 from the
    // clean-up.
    struct Case
    {
        const char *what;
        std::vector<Failure> failures;
        std::int32_t code;
        const char *message;
        bool opened = true; // whether a handle existed to be deleted
    } cases[] = {
        {"create, memory", {{"create", 105}}, 105, "Not enough memory to open the REX file.", false},
        {"create, damaged", {{"create", 106}}, 106, "The REX file is damaged.", false},
        {"create, newer", {{"create", 107}}, 107, "The REX file was made by a newer version of ReCycle.", false},
        {"create, no length", {{"create", 108}}, 108, "The REX file has no loop length set.", false},
        {"create, other", {{"create", 999}}, 999, "The REX library reported error 999.", false},
        {"get info", {{"getinfo", -1}}, -1, "The REX library reported error -1."},
        {"output rate", {{"rate", 106}}, 106, "The REX file is damaged."},
        {"preview tempo", {{"tempo", 107}}, 107, "The REX file was made by a newer version of ReCycle."},
        {"start preview", {{"start", 105}}, 105, "Not enough memory to open the REX file."},
        {"third batch", {{"batch", 108, 2}}, 108, "The REX file has no loop length set."},
        {"stop preview", {{"stop", 107}}, 107, "The REX file was made by a newer version of ReCycle."},
        {"batch before stop", {{"batch", 106, 0}, {"stop", 107}}, 106, "The REX file is damaged."},
        {"slice info", {{"sliceinfo", 106, 1}}, 106, "The REX file is damaged."},
        {"slice render", {{"renderslice", 4242, 2}}, 4242, "The REX library reported error 4242."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        probe->reset();
        LoopShape shape;
        shape.ppqLength = 3840; // 4,410 frames
        shape.sliceFrames = {10, 20, 30};
        shape.failures = c.failures;
        // Both loop and slices are asked for so that every call in the table is reached. A slice
        // that fails discards the loop already rendered: the result is an error, not a partial
        // list.
        auto rendered = REXDecoder::render(loopFile(shape), true, true);
        ASSERT_FALSE(rendered);
        EXPECT_EQ(rendered.error(), rexError(c.code));
        EXPECT_EQ(REXDecoder::errorMessage(rendered.error()), QString::fromUtf8(c.message));
        // Checked in every round, not just in TearDown, so that a leak is reported under the case
        // that caused it.
        EXPECT_EQ(probe->liveHandles(), 0);
        const QStringList lines = journal();
        // When create itself fails there is no handle, and a delete would be a call on nothing. In
        // every later failure exactly one delete is due.
        EXPECT_EQ(linesOf(lines, QStringLiteral("delete")).size(), c.opened ? 1 : 0);
        // A preview that started is always stopped.
        const bool started = !linesOf(lines, QStringLiteral("start")).isEmpty()
            && std::none_of(c.failures.begin(), c.failures.end(), [](const Failure &f) { return f.call == "start"; });
        // A preview whose start failed must not be stopped. A stop that fails is logged once and
        // not tried again.
        EXPECT_EQ(linesOf(lines, QStringLiteral("stop")).size(), started ? 1 : 0);
    }

    // Batches stop at the first failure.
    probe->reset();
    LoopShape shape;
    shape.failures = {{"batch", 108, 2}};
    ASSERT_FALSE(REXDecoder::render(loopFile(shape), true, false));
    // Two good batches and the failing one, out of the 2757 that the default loop of 176400 frames
    // would take.
    EXPECT_EQ(linesOf(journal(), QStringLiteral("batch")).size(), 3);
}

TEST_F(REXAvailable, SuccessWithoutHandleIsRefused)
{
    LoopShape shape;
    // The create call reports success but hands back no handle. The answer is then the library's
    // own success code, 1, used as an error, and the single journal line shows that no later call
    // is made with the null handle.
    shape.nullHandle = true;
    auto rendered = REXDecoder::render(loopFile(shape), true, true);
    ASSERT_FALSE(rendered);
    EXPECT_EQ(rendered.error(), rexError(1));
    EXPECT_EQ(REXDecoder::errorMessage(rendered.error()), QStringLiteral("The REX library reported error 1."));
    EXPECT_EQ(journal(), QStringList{QStringLiteral("create-null")});
}

TEST_F(REXAvailable, InfoErrors)
{
    LoopShape shape;
    shape.failures = {{"infobuffer", 107}};
    auto refused = REXDecoder::info(loopFile(shape));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), rexError(107));

    QFile garbage(dir.filePath(QStringLiteral("garbage.rx2")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("RIFF....WAVE");
    // Closed before decoding so that the buffered bytes are on disk. Both info() and render() must
    // then pass on the library's 106.
    garbage.close();
    EXPECT_EQ(REXDecoder::info(garbage.fileName()).error(), rexError(106));
    EXPECT_EQ(REXDecoder::render(garbage.fileName(), true, false).error(), rexError(106));
}

TEST_F(REXAvailable, FileErrorsComeBeforeTheLibrary)
{
    const QString missing = dir.filePath(QStringLiteral("missing.rx2"));
    auto info = REXDecoder::info(missing);
    ASSERT_FALSE(info);
    // A file that can't be opened is reported with the other alternative of the error type, which
    // keeps file trouble apart from library codes. Only the start of the message is compared,
    // because the reason after it comes from the system.
    ASSERT_TRUE(std::holds_alternative<AudioFileError>(info.error()));
    EXPECT_TRUE(REXDecoder::errorMessage(info.error()).startsWith(QStringLiteral("Couldn't open “%1”: ").arg(missing)));
    auto rendered = REXDecoder::render(missing, true, true);
    ASSERT_FALSE(rendered);
    EXPECT_TRUE(std::holds_alternative<AudioFileError>(rendered.error()));

    // The library takes sizes as 32-bit numbers: a file of 2 GiB is refused
    // before it is read (a sparse file, so the test writes nothing).
    QFile huge(dir.filePath(QStringLiteral("huge.rx2")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // 2^31 is 2147483648, one more than the largest signed 32-bit number. The operand is widened
    // first because the shift would not fit in an int.
    ASSERT_TRUE(huge.resize(qint64(1) << 31));
    huge.close();
    EXPECT_EQ(REXDecoder::info(huge.fileName()).error(), rexError(105));
    EXPECT_EQ(REXDecoder::render(huge.fileName(), true, true).error(), rexError(105));
    // Covers all four calls above: neither the missing nor the oversized file got as far as the
    // library.
    EXPECT_EQ(journal(), QStringList{});
}

TEST_F(REXAvailable, DamagedRecordsAreRefusedBeforeAnyBuffer)
{
    // Each record is well formed but gives an unusable length. "beyond 32 bits" works out at about
    // 1.6 * 10^15 frames. "beyond the cap" is 200 quarter notes at 1 BPM, so 12000 seconds or
    // 529200000 frames: it fits in 32 bits and is still refused. The last slice is one frame over
    // 2^27.
    struct Case
    {
        const char *what;
        LoopShape shape;
        bool loop, slices;
    } cases[] = {
        {"tempo 0", LoopShape{2, 44100, 0, 15360, 4, 4, {}}, true, false},
        {"negative tempo", LoopShape{2, 44100, -120000, 15360, 4, 4, {}}, true, false},
        {"negative length", LoopShape{2, 44100, 120000, -15360, 4, 4, {}}, true, false},
        {"negative rate", LoopShape{2, -44100, 120000, 15360, 4, 4, {}}, true, false},
        {"beyond 32 bits", LoopShape{2, 192000, 1, 2147483647, 4, 4, {}}, true, false},
        {"beyond the cap", LoopShape{2, 44100, 1000, 15360 * 200, 4, 4, {}}, true, false},
        {"negative slice", LoopShape{2, 44100, 120000, 15360, 4, 4, {10, -5}}, false, true},
        {"slice beyond the cap", LoopShape{2, 44100, 120000, 15360, 4, 4, {(1 << 27) + 1}}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        probe->reset();
        auto rendered = REXDecoder::render(loopFile(c.shape), c.loop, c.slices);
        ASSERT_FALSE(rendered);
        EXPECT_EQ(rendered.error(), rexError(106));
        const QStringList lines = journal();
        // The loop's length is checked before the preview is set up, so a bad one never reaches
        // the tempo call.
        EXPECT_TRUE(linesOf(lines, QStringLiteral("tempo")).isEmpty());
        // One render is allowed because slices are handled in order: the good slice of 10 frames
        // may be rendered before the -5 is found.
        EXPECT_TRUE(linesOf(lines, QStringLiteral("renderslice")).size() <= 1);
        EXPECT_EQ(linesOf(lines, QStringLiteral("delete")).size(), 1);
    }

    // Slices need no tempo.
    LoopShape slicesOnly{2, 44100, 0, 15360, 4, 4, {10}};
    auto rendered = REXDecoder::render(loopFile(slicesOnly), false, true);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->size(), 1u);
}

TEST_F(REXAvailable, JournalSeesInterleavedCalls)
{
    // Two files opened at once without the decoder's lock: the check the
    // next test relies on must see it.
    const std::string text = LoopShape{}.text();
    void *a = nullptr;
    void *b = nullptr;
    VolcaREXInfo info{};
    ASSERT_EQ(volca_rex_open(text.data(), std::int32_t(text.size()), &a, &info), 1);
    ASSERT_EQ(volca_rex_open(text.data(), std::int32_t(text.size()), &b, &info), 1);
    volca_rex_close(a);
    volca_rex_close(b);
    // A positive control: if the check could never answer true, the test below would pass whatever
    // the decoder did.
    EXPECT_TRUE(rendersInterleave(journal()));
}

TEST_F(REXAvailable, CallsAreSerialised)
{
    LoopShape shape;
    shape.ppqLength = 7680; // 11,025 frames, 173 batches
    shape.sliceFrames = {300, 0, 200, 100};
    const QString path = loopFile(shape);
    // Workers only count what went wrong, and the total is read after all of them have joined. A
    // good render has 4 items: the loop and the three slices that aren't empty.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&path, &failures] {
            for (int i = 0; i < 3; ++i) {
                auto rendered = REXDecoder::render(path, true, true);
                if (!rendered || rendered->size() != 4)
                    ++failures;
                if (!REXDecoder::info(path))
                    ++failures;
            }
        });
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    const QStringList lines = journal();
    // 4 threads with 3 rounds each make 12 renders and 12 info queries. The counts show that no
    // call was lost, so the order check below looks at the full load.
    EXPECT_EQ(linesOf(lines, QStringLiteral("create")).size(), 12);
    EXPECT_EQ(linesOf(lines, QStringLiteral("infobuffer")).size(), 12);
    EXPECT_FALSE(rendersInterleave(lines));
    EXPECT_EQ(probe->overlaps(), 0);
}

TEST_F(REXAvailable, ShimCalls)
{
    LoopShape shape;
    shape.channels = 1;
    shape.failures = {{"getinfo", 107}};
    // The text is fixed at this point and keeps the getinfo failure, although the shape's failures
    // are replaced below for the other query.
    std::string text = shape.text();
    VolcaREXInfo info{};
    info.sampleRate = 12345;
    void *handle = nullptr;

    // A refused info query and a refused open leave the outputs as they were.
    shape.failures = {{"infobuffer", 106}};
    const std::string refusedInfo = shape.text();
    EXPECT_EQ(volca_rex_info_from_buffer(refusedInfo.data(), std::int32_t(refusedInfo.size()), &info), 106);
    EXPECT_EQ(info.sampleRate, 12345);
    // Here create succeeds and the query after it fails, so the open call must delete the handle
    // itself: the caller gets none to close.
    EXPECT_EQ(volca_rex_open(text.data(), std::int32_t(text.size()), &handle, &info), 107);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(info.sampleRate, 12345);
    EXPECT_EQ(probe->liveHandles(), 0);

    // A frame count of 0 renders nothing and answers the stop call's code.
    for (auto [failures, expected] :
         {std::pair{std::vector<Failure>{}, 1}, {std::vector<Failure>{{"stop", 108}}, 108}}) {
        probe->reset();
        shape.failures = failures;
        text = shape.text();
        ASSERT_EQ(volca_rex_open(text.data(), std::int32_t(text.size()), &handle, &info), 1);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.sampleRate, 44100);
        // Null buffers are fine with a count of 0, since nothing is written. The preview is still
        // started and stopped, which is why a stop failure of 108 comes through as the result.
        EXPECT_EQ(volca_rex_render_loop(handle, 120000, 0, nullptr, nullptr), expected);
        volca_rex_close(handle);
        EXPECT_TRUE(linesOf(journal(), QStringLiteral("batch")).isEmpty());
        EXPECT_EQ(linesOf(journal(), QStringLiteral("stop")).size(), 1);
    }

    // The last batch takes what is left; mono passes no right buffer.
    probe->reset();
    shape.failures = {};
    text = shape.text();
    ASSERT_EQ(volca_rex_open(text.data(), std::int32_t(text.size()), &handle, &info), 1);
    std::vector<float> left(130);
    // The tempo differs from the file's 120000 to show that the argument is the one used. 130
    // frames split into 64, 64 and 2, and the buffer has room for exactly that many.
    EXPECT_EQ(volca_rex_render_loop(handle, 90000, 130, left.data(), nullptr), 1);
    volca_rex_close(handle);
    const QStringList lines = journal();
    const QString id = lines.front().section(QLatin1Char(' '), 1, 1);
    EXPECT_EQ(linesOf(lines, QStringLiteral("tempo")), QStringList{QStringLiteral("tempo %1 90000").arg(id)});
    EXPECT_EQ(linesOf(lines, QStringLiteral("batch")),
              (QStringList{QStringLiteral("batch %1 64 mono").arg(id), QStringLiteral("batch %1 64 mono").arg(id),
                           QStringLiteral("batch %1 2 mono").arg(id)}));
    // The very last frame sits in the short batch, so it is right only if the write position had
    // moved on by 128.
    EXPECT_EQ(left[129], standin::loopSample(129, 0));
}

TEST_F(REXAvailable, RenderedItemsBecomeWAVFiles)
{
    LoopShape shape;
    shape.ppqLength = 3840;
    shape.sliceFrames = {64, 65};
    auto rendered = REXDecoder::render(loopFile(shape, QStringLiteral("Kit: 1.rcy")), true, true);
    ASSERT_TRUE(rendered);
    ASSERT_EQ(rendered->size(), 3u);
    // The colon is replaced by a dash in the file name only; the item's own name isn't changed for
    // it.
    const QStringList fileNames = {QStringLiteral("Kit- 1.wav"), QStringLiteral("Kit- 1 slice 01.wav"),
                                   QStringLiteral("Kit- 1 slice 02.wav")};
    for (size_t i = 0; i < rendered->size(); ++i) {
        const auto &item = (*rendered)[i];
        auto written = REXDecoder::writeTemporaryWAV(item);
        ASSERT_TRUE(written);
        EXPECT_EQ(QFileInfo(*written).fileName(), fileNames[qsizetype(i)]);
        int channels = 0, rate = 0;
        const auto samples = tarnwick::testing::readAudio(*written, &channels, &rate);
        EXPECT_EQ(channels, 2);
        EXPECT_EQ(rate, 44100);
        // Samples come back interleaved, so frame f of channel c is at f * 2 + c. The size is
        // checked first to keep that index in range.
        ASSERT_EQ(samples.size(), item.channels[0].size() * 2);
        for (size_t f = 0; f < item.channels[0].size(); ++f)
            for (size_t c = 0; c < 2; ++c)
                ASSERT_NEAR(samples[f * 2 + c], item.channels[c][f], 1e-6);
        // Removes the whole folder around the file, not just the file, so each written WAV must
        // have a folder that holds nothing else of value.
        QFileInfo(*written).dir().removeRecursively();
    }
}
