// A library of 50,000 samples and long files, against baselines measured in
// the same run, with each goal printed beside its figure:
// - the GUI thread's time for one rename, one tag edit and one 100-slot edit,
//   against one full save of the same library (encode and atomic write):
//   at most 0.05x and under 5 ms;
// - memory after loading and after 20 edits: the edits add at most 25 %;
// - one search keystroke through the real sample screen (offscreen), first
//   letters and erasing included: under 16 ms at the 95th percentile;
// - VolcaAudio::pcm of a 10-minute 44.1 kHz stereo file against a plain
//   streaming soxr conversion of the same mono data at the same quality:
//   at most 1.1x; its peak memory under 40 MB above the start;
// - preparing a full 100-slot set against decoding its files once.
#include "audio/audiofile.h"
#include "audio/previewplayer.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/quenloapp.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampleinspector.h"
#include "gui/samples/sampletableview.h"
#include "gui/samples/sampletablemodel.h"
#include "library/document.h"
#include "library/librarystore.h"
#include "transfer/transferpreparation.h"
#include "transfer/volcaaudio.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QKeyEvent>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::library;
using tarnwick::bench::RatioReporter;

namespace {

constexpr int kSamples = 50000;

// Makes appendSample callable from here, so that typeAName can add samples one by one. The cast
// there relies on main having created the store as this type.
class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::appendSample;
};

std::unique_ptr<QTemporaryDir> g_dir;
// Shared by the memory figures, the benchmarks and the search test, then moved into the
// application by typeAName. Nothing may use it after that.
std::unique_ptr<BenchStore> g_store;
QString g_longFile;
// Filled by writeSetFiles before the benchmarks run; PrepareSet and DecodeSetOnce both work
// through this list, so they cover the same files.
std::vector<transfer::SampleEntry> g_setEntries;

LibraryContent makeLibrary()
{
    // The fixed seed makes the random draws repeat from run to run; the UUIDs still differ.
    std::mt19937 random(42);
    LibraryContent content = LibraryContent::firstLaunch();
    for (int i = 0; i < 40; ++i)
        content.folders.push_back(Folder{QUuid::createUuid(), QStringLiteral("Pack %1").arg(i), std::nullopt});
    for (int i = 0; i < kSamples; ++i) {
        Sample s = tarnwick::bench::madeUpSample(random, 1 + i % 2);
        s.name = tarnwick::bench::madeUpName(random, i);
        // Even samples stay outside any folder. An odd i leaves an odd remainder, so the other
        // 25,000 go to the odd positions among the first 40, 1,250 in each: samples 1, 41 and 81
        // share position 1.
        if (i % 2)
            s.folderID = content.folders[std::size_t(i % 40)].id;
        s.tags = tarnwick::bench::madeUpTags(i);
        content.samples.push_back(std::move(s));
    }
    return content;
}

// Resident memory now, and the most since the last resetPeak().
qint64 statusKB(const char *field)
{
    // Linux lists one field per line, such as "VmRSS:   12345 kB". The rfind from position 0 tests
    // only the start of the line, and stoll skips the blanks after the name and stops before the
    // unit.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::strlen(field)));
    // The field was not found, or the status file could not be read.
    return -1;
}
void resetPeak()
{
    // On Linux, writing 5 sets the peak, VmHWM, back to the current resident size. The stream is a
    // temporary, so the value is flushed by the end of the statement.
    std::ofstream("/proc/self/clear_refs") << "5";
}
double allocatedMB()
{
    // Counts the bytes handed out from malloc's arenas plus the blocks it mapped directly. Unlike
    // the resident size, this leaves out freed memory that malloc keeps for reuse.
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

// --- Saving ----------------------------------------------------------------------

void FullSave(benchmark::State &state)
{
    // A separate folder, so the store's own library.json is not touched.
    const QString path = g_dir->filePath(QStringLiteral("full/library.json"));
    QDir().mkpath(QFileInfo(path).path());
    for (auto _ : state) {
        const auto text = encodeLibraryDocument(g_store->content());
        // QSaveFile writes to a temporary file and puts it in place of the target at commit, which
        // is the atomic write the edits are compared with.
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        file.write(text->data(), qint64(text->size()));
        file.commit();
    }
}

// Times only the call on the GUI thread; the write it hands over is waited
// for outside the timing.
template <typename Edit>
void timeEdit(benchmark::State &state, Edit edit)
{
    // Passed to the edit and raised each time, so that successive iterations change different
    // samples or values instead of repeating an edit that is already in place.
    int round = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        edit(round++);
        const auto end = std::chrono::steady_clock::now();
        // Counts only because the edits are registered with UseManualTime; without it the wait
        // below would be part of the figure.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Lets the write finish, so that it does not run alongside the next timed edit.
        g_store->waitForSaves();
    }
}

void Rename(benchmark::State &state)
{
    timeEdit(state, [](int round) {
        // Steps of 37 spread the edits over the library. The largest index is 999 * 37 = 36,963,
        // inside the 50,000 samples.
        const QUuid id = g_store->samples()[std::size_t(round % 1000) * 37].id;
        g_store->rename(id, QStringLiteral("Renamed %1").arg(round));
    });
}

void TagEdit(benchmark::State &state)
{
    timeEdit(state, [](int round) {
        // As in Rename but 41 apart, reaching at most 40,959. The tag's number changes with the
        // round, so a new tag is added each time.
        const QUuid id = g_store->samples()[std::size_t(round % 1000) * 41].id;
        g_store->addTag(QStringLiteral("edited %1").arg(round), {id});
    });
}

void SlotEdit(benchmark::State &state)
{
    // Looked up before the timing starts; needs the library to hold at least one set.
    const QUuid set = g_store->sets().front().id;
    timeEdit(state, [&](int round) {
        // Every round fills the 100 slots with the next 100 samples: round 3 takes 300 to 399, and
        // the remainder wraps at the library's end. Building this list is part of the timed edit.
        std::vector<std::optional<QUuid>> slots(100);
        for (int slot = 0; slot < 100; ++slot)
            slots[std::size_t(slot)] = g_store->samples()[std::size_t((round * 100 + slot) % kSamples)].id;
        g_store->restoreSlots(slots, set);
    });
}

// --- pcm -------------------------------------------------------------------------

void Pcm(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(transfer::VolcaAudio::pcm(g_longFile));
}

// The plain pipeline a command-line converter runs: libsndfile reads blocks,
// each frame is mixed to mono, soxr converts at the same quality in blocks of
// the same size, the output is turned into 16-bit values.
void PlainStreamingSoxr(benchmark::State &state)
{
    // Interleaved stereo, so twice as many floats as frames. The three buffers are allocated once
    // and reused by every iteration.
    std::vector<float> frames(std::size_t(65536) * 2);
    std::vector<float> mono(65536);
    std::vector<float> out(65536);
    for (auto _ : state) {
        // A fresh output each time, as the converter's own result is.
        std::vector<qint16> values;
        // libsndfile expects the format field to be zero when it opens a file for reading, apart
        // from raw files.
        SF_INFO info{};
        SNDFILE *file = sf_open(QFile::encodeName(g_longFile).constData(), SFM_READ, &info);
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        // One channel, as the mixing happens before the conversion. A full block of 65,536 frames
        // comes to about 46,440 at 31,250 Hz, so the output buffer has room to spare.
        soxr_t soxr = soxr_create(44100, 31250, 1, nullptr, &io, &quality, nullptr);
        const auto take = [&](std::size_t produced) {
            // Clamped before scaling, because converting a float beyond the 16-bit range is
            // undefined. A value of 1.5 becomes 32767, and 0.5 becomes 16383, as the cast cuts off
            // the fraction.
            for (std::size_t i = 0; i < produced; ++i)
                values.push_back(qint16(std::clamp(out[i], -1.0f, 1.0f) * 32767.0f));
        };
        for (sf_count_t got; (got = sf_readf_float(file, frames.data(), 65536)) > 0;) {
            // Relies on the file being stereo: frame 3 is the mean of the floats at 6 and 7.
            for (sf_count_t i = 0; i < got; ++i)
                mono[std::size_t(i)] = (frames[std::size_t(2 * i)] + frames[std::size_t(2 * i + 1)]) / 2.0f;
            // soxr may take only part of the block in one call, so the rest is offered again from
            // where it stopped.
            for (std::size_t offset = 0; offset < std::size_t(got);) {
                std::size_t used = 0;
                std::size_t produced = 0;
                soxr_process(soxr, mono.data() + offset, std::size_t(got) - offset, &used, out.data(), out.size(),
                             &produced);
                offset += used;
                take(produced);
            }
        }
        // A null input tells soxr that no more will come. It still holds the end of the signal in
        // its filter, so it is called until it yields nothing; starting at 1 only gets the loop
        // going.
        for (std::size_t produced = 1; produced > 0;) {
            soxr_process(soxr, nullptr, 0, nullptr, out.data(), out.size(), &produced);
            take(produced);
        }
        soxr_delete(soxr);
        sf_close(file);
        benchmark::DoNotOptimize(values.data());
    }
}

// --- Preparing a set ---------------------------------------------------------------

void PrepareSet(benchmark::State &state)
{
    for (auto _ : state) {
        auto prepared = transfer::TransferPreparation::run({}, g_setEntries, 16, nullptr);
        // The range-based loop does not end by itself after SkipWithError, hence the break.
        if (!prepared) {
            state.SkipWithError("preparation failed");
            break;
        }
        // Each run leaves its output in a directory; removing it here keeps the passes from
        // filling the disk. The removal falls within the timing.
        QDir(QFileInfo(prepared->streamURL).path()).removeRecursively();
    }
}

void DecodeSetOnce(benchmark::State &state)
{
    std::vector<float> frames(std::size_t(65536) * 2);
    for (auto _ : state) {
        // The sum gives the decoding a result that is used, so the reads count as needed work.
        qint64 total = 0;
        for (const auto &entry : g_setEntries) {
            auto file = audio::AudioFile::openRead(entry.path);
            for (;;) {
                auto got = file->read(frames.data(), 65536);
                if (!got || *got == 0)
                    break;
                total += *got;
            }
        }
        benchmark::DoNotOptimize(total);
    }
}

// --- Searching through the real screen -----------------------------------------------

struct KeystrokeTimes
{
    // Runs from sending the key until the events it caused are processed, painting included. Entry
    // i here and in handlingMs belong to the same keystroke.
    std::vector<double> ms;
    // Of those, handling the key (filtering, the model's signals, the
    // screen's updates) before anything is painted.
    std::vector<double> handlingMs;
};

KeystrokeTimes typeAndErase()
{
    // The player is declared before the view that uses it, so it is destroyed after it. The view
    // only borrows the store, which is still needed by typeAName.
    audio::PreviewPlayer player;
    gui::samples::LibraryView view(*g_store, player, LibraryScope::all());
    view.resize(1320, 860);
    view.show();
    QApplication::processEvents();
    QLineEdit *search = view.searchField();
    KeystrokeTimes times;
    // Both texts have seven characters, typed and then erased, so three rounds give 42 keystrokes.
    // Every round begins and ends with an empty field, which brings the whole library back into
    // the table.
    for (int round = 0; round < 3; ++round) {
        const QString typed = round == 1 ? QStringLiteral("snare 1") : QStringLiteral("kick 12");
        const auto stroke = [&](auto send) {
            QElapsedTimer timer;
            timer.start();
            send();
            // The timer is read here and runs on, so the later reading includes this part.
            times.handlingMs.push_back(double(timer.nsecsElapsed()) / 1e6);
            // What the keystroke marked dirty is painted, as in the running
            // application.
            QApplication::processEvents();
            times.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        };
        const auto key = [&](int code, const QString &text) {
            // sendEvent delivers straight to the field and returns when the handlers are done,
            // which is what makes the first time reading meaningful. It does not take ownership,
            // so the events can live on the stack.
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
            QApplication::sendEvent(search, &press);
            QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
            QApplication::sendEvent(search, &release);
        };
        // The key codes follow ASCII, so the sum works for digits too: '1' is 49, and 65 + (49 -
        // 65) gives Key_1. The character itself travels as the event's text.
        for (const QChar c : typed)
            stroke([&] { key(c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A + (c.toUpper().unicode() - 'A'), c); });
        for (qsizetype i = 0; i < typed.size(); ++i)
            stroke([&] { key(Qt::Key_Backspace, QString()); });
    }
    return times;
}

// Filled by typeAName beside the times it returns, and printed by main; they stay empty if that
// function gives up early.
std::vector<double> g_tagTimes;
std::vector<double> g_appendTimes;

// Typing a new name into the inspector, one rename in the store a keystroke,
// in a whole window (sidebar, table, inspector), and erasing it. The window's
// application takes the store over, so this runs last.
std::vector<double> typeAName()
{
    // From here on the store is reached through app.store(), as g_store has been emptied.
    gui::mainwindow::QuenloApp app(std::move(g_store));
    gui::mainwindow::MainWindow *window = app.openWindow();
    window->resize(1320, 860);
    QApplication::processEvents();
    auto *view = window->findChild<gui::samples::LibraryView *>();
    std::vector<double> times;
    // Without the screen there is nothing to type into: the empty result makes main leave out the
    // lines for naming, tags and added samples.
    if (!view) {
        std::fprintf(stderr, "the window shows no sample table\n");
        return times;
    }
    view->table()->selectRow(3);
    // Gives the inspector a turn to show the selected sample before it is looked up.
    QApplication::processEvents();
    auto *single = view->findChild<gui::samples::SingleSampleInspector *>();
    if (!single || !single->isVisible()) {
        std::fprintf(stderr, "the inspector shows no sample\n");
        return times;
    }
    QLineEdit *name = single->nameField();
    name->setFocus();
    // Puts the cursor behind the existing name without selecting it, so the typed text is appended
    // instead of replacing it.
    name->end(false);
    const auto key = [&](int code, const QString &text) {
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(name, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, text);
        QApplication::sendEvent(name, &release);
        QApplication::processEvents();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    };
    // Eight keys typed and eight erased in each of six rounds give 96 times, 48 before the sorting
    // and 48 after.
    for (int round = 0; round < 6; ++round) {
        // Half of it with the table in name order, where each key moves the row.
        if (round == 3) {
            // Sorting and its repaint stay outside the timed keys. The field is then focused again
            // with the cursor at the end, as the erasing must remove just what was typed.
            view->table()->sortByColumn(gui::samples::SampleTableModel::nameColumn, Qt::AscendingOrder);
            QApplication::processEvents();
            name->setFocus();
            name->end(false);
        }
        for (const QChar c : QStringLiteral(" renamed"))
            key(c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A + (c.toUpper().unicode() - 'A'), c);
        // Must match the length of " renamed", so that every round leaves the name as it found it.
        for (int i = 0; i < 8; ++i)
            key(Qt::Key_Backspace, QString());
    }
    // Tagging the selected sample, as the tag field does, and taking the tag
    // off again.
    for (int i = 0; i < 10; ++i) {
        // Five additions alternate with five removals, so the sample ends without the tag and each
        // edit has something to change.
        QElapsedTimer timer;
        timer.start();
        if (i % 2 == 0)
            app.store().addTag(QStringLiteral("bench tag"), {single->sample().id});
        else
            app.store().removeTag(QStringLiteral("bench tag"), {single->sample().id});
        QApplication::processEvents();
        g_tagTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Samples arriving one at a time, as an import adds them.
    auto &store = static_cast<BenchStore &>(app.store());
    for (int i = 0; i < 20; ++i) {
        // A copy of an existing sample with an id of its own, since the original stays in the
        // library. The copying and renaming are done before the timer starts.
        library::Sample added = store.samples()[std::size_t(i)];
        added.id = QUuid::createUuid();
        added.name = QStringLiteral("Imported %1").arg(i);
        added.dateAdded += 1e6;
        QElapsedTimer timer;
        timer.start();
        store.appendSample(std::move(added));
        QApplication::processEvents();
        g_appendTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Lets the writes finish before app, which now owns the store, goes out of scope.
    app.store().waitForSaves();
    return times;
}

void writeSetFiles()
{
    // 100 slots of about 0.6 s each: the device's memory, full.
    for (int slot = 0; slot < 100; ++slot) {
        // The lengths differ from slot to slot: 26,000 frames or 0.59 s for the first, 27,683 or
        // 0.63 s for the last, about 61 s together.
        const QString path = g_dir->filePath(QStringLiteral("set/%1.wav").arg(slot));
        QDir().mkpath(QFileInfo(path).path());
        tarnwick::bench::writeTwoTones(path, 26000 + slot * 17, 44100);
        g_setEntries.push_back({slot, QStringLiteral("Slot %1").arg(slot), path});
    }
}

} // namespace

BENCHMARK(FullSave)->Unit(benchmark::kMillisecond)->Iterations(3);
// The three edits need UseManualTime, since timeEdit reports its own times. Thirty iterations use
// rounds 0 to 29.
BENCHMARK(Rename)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(TagEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(SlotEdit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);
BENCHMARK(Pcm)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(PlainStreamingSoxr)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(PrepareSet)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DecodeSetOnce)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
    // no display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    const QString folder = g_dir->filePath(QStringLiteral("Quenlo"));

    // The long file and its peak memory first, before the library fills the process.
    g_longFile = g_dir->filePath(QStringLiteral("ten minutes.wav"));
    tarnwick::bench::writeTwoTones(g_longFile, qint64(44100) * 600, 44100);
    // The order matters: note the resident size, reset the peak, convert, then read the peak.
    // Writing the long file comes before this, so its memory use does not count as a peak of the
    // conversion.
    const qint64 pcmStartKB = statusKB("VmRSS:");
    resetPeak();
    const auto values = transfer::VolcaAudio::pcm(g_longFile);
    const qint64 pcmPeakKB = statusKB("VmHWM:");
    const std::size_t valueCount = values ? values->size() : 0;

    {
        // The block ends before the store is created: the file is closed, and so flushed, and the
        // encoded text is freed before the loaded library is measured.
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath(QStringLiteral("library.json")));
        file.open(QIODevice::WriteOnly);
        const auto text = encodeLibraryDocument(makeLibrary());
        file.write(text->data(), qint64(text->size()));
    }
    // Returns freed pages to the system, so that what was left over from building the library is
    // not counted as the store's. The same is done before each later resident reading.
    malloc_trim(0);
    g_store = std::make_unique<BenchStore>(folder);
    g_store->waitForSaves();
    malloc_trim(0);
    const qint64 loadedKB = statusKB("VmRSS:");
    const double loadedMB = allocatedMB();
    // Ten tag additions and ten renames in turn, 997 samples apart, the last at index 18,943.
    // Waiting after each one keeps unfinished writes out of the memory figures.
    for (int i = 0; i < 20; ++i) {
        const QUuid id = g_store->samples()[std::size_t(i) * 997].id;
        if (i % 2)
            g_store->rename(id, QStringLiteral("Edit %1").arg(i));
        else
            g_store->addTag(QStringLiteral("edit"), {id});
        g_store->waitForSaves();
    }
    malloc_trim(0);
    const qint64 editedKB = statusKB("VmRSS:");
    const double editedMB = allocatedMB();

    // Comes after the memory readings, so the files add nothing to them, and before the
    // benchmarks, which need the entries.
    writeSetFiles();

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // This has to run before typeAName, which takes the store away.
    const KeystrokeTimes typed = typeAndErase();
    std::vector<double> naming = typeAName();
    std::sort(naming.begin(), naming.end());
    std::vector<double> strokes = typed.ms;
    std::sort(strokes.begin(), strokes.end());
    std::vector<double> handling = typed.handlingMs;
    std::sort(handling.begin(), handling.end());
    // The position is rounded down: for 42 sorted strokes, 41 * 0.95 = 38.95 picks index 38, with
    // three slower ones above it. The median takes index 21.
    const double p95 = strokes[std::size_t(double(strokes.size() - 1) * 0.95)];
    const double median = strokes[strokes.size() / 2];

    auto &t = reporter.times;
    std::printf("\n50,000 samples, the GUI thread's time against one full save (%.1f ms): goal at most 0.05x and "
                "under 5 ms\n",
                t["FullSave"]);
    // With a full save of 80 ms, an edit of 2 ms prints as 0.0250x and meets both goals; at 200 ms
    // the 5 ms limit is the stricter one.
    for (const char *edit : {"Rename", "TagEdit", "SlotEdit"})
        std::printf("  %-8s %6.3f ms  %.4fx\n", edit, t[edit], t[edit] / t["FullSave"]);
    std::printf("Memory, 50,000 samples: after load %.0f MB resident (%.0f MB allocated), after 20 edits %.0f MB "
                "(%.0f MB): %.3fx resident, %.3fx allocated; goal at most 1.25x\n",
                double(loadedKB) / 1024, loadedMB, double(editedKB) / 1024, editedMB,
                double(editedKB) / double(loadedKB), editedMB / loadedMB);
    std::printf("Search keystrokes through the screen (%zu): median %.2f ms, 95th percentile %.2f ms, most %.2f "
                "ms; goal under 16 ms at the 95th percentile\n",
                strokes.size(), median, p95, strokes.back());
    std::printf("  of which handling the key before painting: median %.2f ms, 95th percentile %.2f ms\n",
                handling[handling.size() / 2], handling[std::size_t(double(handling.size() - 1) * 0.95)]);
    if (!naming.empty())
        std::printf("Typing a name in the inspector of a whole window (%zu keystrokes, a rename each, half in name order): median %.2f "
                    "ms, 95th percentile %.2f ms, most %.2f ms; a frame is 16 ms\n",
                    naming.size(), naming[naming.size() / 2],
                    naming[std::size_t(double(naming.size() - 1) * 0.95)], naming.back());
    // Sorted so that the middle entry is the median and the last the longest; sorting an empty
    // list does no harm, but the indexing below needs at least one entry.
    std::sort(g_tagTimes.begin(), g_tagTimes.end());
    if (!g_tagTimes.empty())
        std::printf("Adding or removing a tag there (%zu edits): median %.2f ms, most %.2f ms\n", g_tagTimes.size(),
                    g_tagTimes[g_tagTimes.size() / 2], g_tagTimes.back());
    std::sort(g_appendTimes.begin(), g_appendTimes.end());
    if (!g_appendTimes.empty())
        std::printf("A sample added there, as imports add them one at a time (%zu): median %.2f ms, most %.2f ms\n",
                    g_appendTimes.size(), g_appendTimes[g_appendTimes.size() / 2], g_appendTimes.back());
    // Both readings are in kB, so dividing their difference by 1024 gives MB. The peak comes from
    // the single conversion at the start of main, the times from the benchmarks.
    std::printf("pcm of 10 minutes of 44.1 kHz stereo (%zu values): %.0f ms against plain streaming soxr %.0f ms: "
                "%.3fx (goal at most 1.1x); peak %.1f MB above the start (goal under 40 MB)\n",
                valueCount, t["Pcm"], t["PlainStreamingSoxr"], t["Pcm"] / t["PlainStreamingSoxr"],
                double(pcmPeakKB - pcmStartKB) / 1024.0);
    std::printf("Preparing a full 100-slot set: %.0f ms against decoding its files once %.0f ms: %.2fx\n",
                t["PrepareSet"], t["DecodeSetOnce"], t["PrepareSet"] / t["DecodeSetOnce"]);
    g_store.reset();
    return 0;
}
