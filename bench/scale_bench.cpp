// Tarnwick at 1,000, 50,000 and 1,000,000 samples, each figure beside the
// goal it answers and the anchor measured in the same run:
//  1. launch of the real app until its window is shown, and until All
//     Samples' table has every sample's row (needs a display);
//  2. loading "library.json" against a simdjson on-demand walk of the same
//     file: at most 1.3x;
//  3. the real app's resident memory at rest, per sample above an empty
//     library: at most 2 KB (needs a display);
//  4. GUI-thread steps in a whole window: a rename, a tag, a slot edit, a
//     name keystroke, a search keystroke, a wheel step of the sample table, opening and leaving the set editor,
//     a folder, a tag and Recordings,
//     a drop onto a slot tile: each under 16 ms, and an edit at the largest
//     size within 2x of the same edit at the smallest;
//  5. a full repaint of the sample table at the default window size: at most
//     8 ms;
//  6. preparing a full 100-slot set against decoding its files once: at
//     most 5x;
//  7. the real app quitting at rest (needs a display): within 1 s; a save
//     after one edit against an atomic write of the same bytes: at most 1.2x;
//  8. the GUI thread's worst slice (the longest event it handled) while a
//     folder import makes a folder per subfolder, and while a name is typed
//     in the inspector: under 16 ms; and All Samples' rows arriving while a
//     folder is made at once and every 250 ms, against none made.
//
// Sizes: --sizes=1000,50000,1000000 or TARNWICK_SCALE_SIZES (the default is
// all three). --screens makes only the window's screen steps (opening and
// leaving each screen), without the timed runs, the other steps or the real
// app; beside each screen's wall-clock figures it prints the GUI thread's own
// processor time in them, the rest being its waits. --stalls makes only the
// figures of 8; --slice-log=MS prints each slice of 8 at least MS long with its
// place on the monotonic clock, to cut a profile to it. With --benchmark_filter only the matching timed runs are made,
// not the window's steps nor the real app's; with --app-only only the real
// app's (1, 3 and the quit of 7), --app-runs=N times each (the default once).
// --baseline-app=PATH runs another build's app binary (an earlier commit's
// build-test/src/app/tarnwick, say) by turns with this build's, on the same
// library, each first in every other pair, and prints both apps' figures of 1
// and 3 with the medians' ratios; --app-only --app-runs=4 makes it four pairs.
// The environment reaches both apps (MALLOC_ARENA_MAX=1, say).
// --keep-libraries leaves the libraries made in their folder, to start an app
// on one by hand (under a heap profiler, say). The display figures use the current DISPLAY (for the figures
// a user sees, Xvfb with a window manager such as openbox, and xdotool); the
// in-process figures run in a real window there too, or offscreen without one.
#include "archive/folderimport.h"
#include "archive/folderscanner.h"
#include "audio/audiofile.h"
#include "common/progresscounter.h"
#include "gui/common/sidebaritem.h"
#include "gui/mainwindow/contentview.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/quenloapp.h"
#include "gui/mainwindow/splashoverlay.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampleinspector.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "gui/seteditor/setview.h"
#include "gui/seteditor/slotcell.h"
#include "gui/seteditor/slotgrid.h"
#include "library/document.h"
#include "library/librarystore.h"
#include "transfer/transferpreparation.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocalSocket>
#include <QWheelEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "support/benchsupport.h"

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <cassert>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <iomanip>
#include <iterator>
#include <limits>
#include <mutex>
#include <ostream>
#include <ranges>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::library;
using tarnwick::bench::RatioReporter;

namespace {

constexpr double kFrameMs = 16.0;

struct Library
{
    int size = 0;
    // The data home the app is started with; the library is its "Quenlo".
    QString dataHome;
    QString folder;
    QString documentPath;
    std::vector<transfer::SampleEntry> setEntries;
};

std::unique_ptr<QTemporaryDir> g_dir;
// Starts of the real app so far: each gets a probe socket of its own.
int g_appStarts = 0;
std::map<int, Library> g_libraries;

class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::replaceSample;
    using LibraryStore::save;
};

// A library of `size` made-up samples. The first 100 fill the first set and
// have files of their own (about 0.6 s each, the device's memory full); the
// others share tiny files through hard links (a new one every 60,000 links,
// below the file system's limit of links to one file).
Library makeLibrary(int size)
{
    Library library;
    library.size = size;
    library.dataHome = g_dir->filePath(QStringLiteral("data-%1").arg(size));
    library.folder = QDir(library.dataHome).filePath(QStringLiteral("Quenlo"));
    library.documentPath = QDir(library.folder).filePath(QStringLiteral("library.json"));
    const QDir samples(QDir(library.folder).filePath(QStringLiteral("Samples")));
    QDir().mkpath(samples.path());

    std::mt19937 random(42);
    LibraryContent content = LibraryContent::firstLaunch();
    for (int i = 0; i < 40; ++i)
        content.folders.push_back(Folder{QUuid::createUuid(), QStringLiteral("Pack %1").arg(i), std::nullopt});
    QString shared;
    content.samples.reserve(std::size_t(size));
    for (int i = 0; i < size; ++i) {
        Sample s = tarnwick::bench::madeUpSample(random, 2, 2000);
        s.name = tarnwick::bench::madeUpName(random, i);
        if (i % 2)
            s.folderID = content.folders[std::size_t(i % 40)].id;
        s.tags = tarnwick::bench::madeUpTags(i);
        const QString path = samples.filePath(s.fileName);
        if (i < 100) {
            s.frameCount = 26000 + i * 17;
            s.duration = double(s.frameCount) / 44100;
            tarnwick::bench::writeTwoTones(path, s.frameCount, 44100);
            content.sets[0].slots[std::size_t(i)] = s.id;
            library.setEntries.push_back({i, s.name, path});
        } else {
            s.frameCount = 2000;
            s.duration = 2000.0 / 44100;
            if ((i - 100) % 60000 == 0) {
                shared = g_dir->filePath(QStringLiteral("shared-%1-%2.wav").arg(size).arg(i));
                tarnwick::bench::writeTwoTones(shared, 2000, 44100);
            }
            if (::link(QFile::encodeName(shared).constData(), QFile::encodeName(path).constData()) != 0) {
                std::fprintf(stderr, "Couldn't link a sample file: %s\n", std::strerror(errno));
                std::exit(1);
            }
        }
        s.fileSize = s.frameCount * 4 + 44;
        content.samples.push_back(std::move(s));
    }
    const auto text = encodeLibraryDocument(content);
    QFile file(library.documentPath);
    if (!text || !file.open(QIODevice::WriteOnly) || file.write(text->data(), qint64(text->size())) != qint64(text->size())) {
        std::fprintf(stderr, "Couldn't write the library of %d samples\n", size);
        std::exit(1);
    }
    return library;
}

// --- 2. Loading ------------------------------------------------------------------

} // namespace

// The anchor runs on the kernel the reader runs on here: simdjson's AVX2
// kernel, compiled as the reader's is (only simdjson and the walk in the
// AVX2 region), when the processor has it.
#if defined(__x86_64__)
#pragma GCC push_options
#pragma GCC target("avx2,bmi,pclmul,lzcnt")
#define SIMDJSON_BUILTIN_IMPLEMENTATION haswell
#define simdjson_inline inline
#endif
#include <simdjson.h>

namespace {

#define TARNWICK_NAME_OF(kernel) #kernel
#define TARNWICK_KERNEL_NAME(kernel) TARNWICK_NAME_OF(kernel)
std::string anchorKernel()
{
    return TARNWICK_KERNEL_NAME(SIMDJSON_BUILTIN_IMPLEMENTATION);
}

void walk(simdjson::ondemand::value value, std::size_t &count, double &sum)
{
    using simdjson::ondemand::json_type;
    switch (value.type().value()) {
    case json_type::object:
        for (auto field : value.get_object()) {
            count += field.unescaped_key().value().size();
            walk(field.value(), count, sum);
        }
        break;
    case json_type::array:
        for (auto element : value.get_array())
            walk(element.value(), count, sum);
        break;
    case json_type::number:
        sum += value.get_double().value();
        break;
    case json_type::string:
        count += value.get_string().value().size();
        break;
    case json_type::boolean:
        count += value.get_bool().value();
        break;
    case json_type::null:
        count += value.is_null().value();
        break;
    }
}

// The anchor: the file read and every value of it visited, keys and strings
// unescaped and numbers parsed.
void SimdjsonWalk(benchmark::State &state)
{
    const Library &library = g_libraries.at(int(state.range(0)));
    for (auto _ : state) {
        simdjson::padded_string json =
            simdjson::padded_string::load(QFile::encodeName(library.documentPath).toStdString()).value();
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document doc = parser.iterate(json).value();
        std::size_t count = 0;
        double sum = 0;
        for (auto field : doc.get_object()) {
            count += field.unescaped_key().value().size();
            walk(field.value(), count, sum);
        }
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

#if defined(__x86_64__)
#pragma GCC pop_options
#endif

namespace {

// The store made over the folder: the file read and decoded into records.
void Load(benchmark::State &state)
{
    const Library &library = g_libraries.at(int(state.range(0)));
    for (auto _ : state) {
        auto store = std::make_unique<BenchStore>(library.folder);
        if (store->loadError() || store->samples().size() != std::size_t(library.size))
            state.SkipWithError("load failed");
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

// --- 7. Saving ---------------------------------------------------------------------

// One sample renamed, then saved until the document is on disk.
void Save(benchmark::State &state)
{
    const Library &library = g_libraries.at(int(state.range(0)));
    const QString folder = g_dir->filePath(QStringLiteral("save-%1").arg(library.size));
    QDir().mkpath(folder);
    QFile::remove(QDir(folder).filePath(QStringLiteral("library.json")));
    QFile::copy(library.documentPath, QDir(folder).filePath(QStringLiteral("library.json")));
    BenchStore store(folder);
    // The first save after loading formats every record; later ones only
    // what changed.
    store.save();
    store.waitForSaves();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Sample changed = store.samples()[std::size_t(round++ % 100)];
        changed.name += QLatin1Char('!');
        store.replaceSample(changed);
        state.ResumeTiming();
        bool durable = false;
        store.save([&](bool written) { durable = written; });
        store.waitForSaves();
        if (!durable)
            state.SkipWithError("save failed");
    }
}

// The anchor: the same bytes written atomically (a temporary file flushed to
// the disk and renamed over the document).
void AtomicWrite(benchmark::State &state)
{
    const Library &library = g_libraries.at(int(state.range(0)));
    QFile source(library.documentPath);
    source.open(QIODevice::ReadOnly);
    const QByteArray bytes = source.readAll();
    const QString path = g_dir->filePath(QStringLiteral("atomic-%1.json").arg(library.size));
    for (auto _ : state) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        file.write(bytes);
        file.commit();
    }
}

// --- 6. Preparing a set ---------------------------------------------------------------

void PrepareSet(benchmark::State &state)
{
    const Library &library = g_libraries.begin()->second;
    for (auto _ : state) {
        auto prepared = transfer::TransferPreparation::run({}, library.setEntries, 16, nullptr);
        if (!prepared) {
            state.SkipWithError("preparation failed");
            break;
        }
        // Deleting the folder is no part of preparing (the app does it when
        // the send sheet closes), and it costs as much as writing it here.
        state.PauseTiming();
        QDir(QFileInfo(prepared->streamURL).path()).removeRecursively();
        state.ResumeTiming();
    }
}

void DecodeSetOnce(benchmark::State &state)
{
    const Library &library = g_libraries.begin()->second;
    for (auto _ : state) {
        std::vector<float> frames(std::size_t(65536) * 2);
        qint64 total = 0;
        for (const auto &entry : library.setEntries) {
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

// --- 4 and 5. Steps in a whole window -------------------------------------------------

struct Times
{
    std::vector<double> ms;
    // The GUI thread's own processor time in the same steps: the wall time
    // less what it spent waiting (on Qt's painting helpers in the thread
    // pool, on the X server).
    std::vector<double> cpuMs;
    double median() const { return middle(ms); }
    double most() const { return largest(ms); }
    double cpuMedian() const { return middle(cpuMs); }
    double cpuMost() const { return largest(cpuMs); }
    static double middle(std::vector<double> v)
    {
        if (v.empty())
            return 0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
    static double largest(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

    // One slice of the GUI thread: its clock time and its own processor time.
    struct Slice
    {
        double ms = 0;
        double cpuMs = 0;
        // What the slice handled: the event's type and its receiver's class.
        std::string what;
        static Slice larger(const Slice &a, const Slice &b) { return b.ms > a.ms ? b : a; }
    };
};

// The calling thread's processor time, in milliseconds.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One step and what it marked dirty painted, as in the running app.
template <typename Step>
void timeStep(Times &times, Step step)
{
    const double cpu = threadCpuMs();
    QElapsedTimer timer;
    timer.start();
    step();
    QApplication::processEvents();
    times.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    times.cpuMs.push_back(threadCpuMs() - cpu);
}

void sendKey(QWidget *target, QChar c)
{
    const int code = c == QLatin1Char(' ') ? Qt::Key_Space
        : c.isDigit()                      ? Qt::Key_0 + (c.unicode() - '0')
                                           : Qt::Key_A + (c.toUpper().unicode() - 'A');
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, c);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, c);
    QApplication::sendEvent(target, &release);
}

void sendBackspace(QWidget *target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

struct WindowSteps
{
    Times rename, tag, slot, nameKey, searchKey, scroll, openSetEditor, leaveSetEditor, drop, repaint;
    Times openFolder, leaveFolder, openTag, leaveTag, openRecordings, leaveRecordings;
    // The longest turn of the event loop after each opening until the screen
    // has its rows (a screen whose rows a worker makes shows at once and
    // takes them in later).
    Times arriveSetEditor, arriveFolder, arriveTag, arriveRecordings;
};

// Whether the shown screen still waits for its rows: a screen whose rows come
// from a worker says so in its "loading" property.
bool screenLoading(QWidget *detail)
{
    return detail && detail->property("loading").toBool();
}

// Turns of the event loop until the screen has its rows, each timed as the
// GUI thread's work; the longest goes into `turns`. Waiting for the worker in
// between is no work of the GUI thread's.
void timeArrival(Times &turns, const std::function<QWidget *()> &detail)
{
    double most = 0;
    double mostCpu = 0;
    QElapsedTimer all;
    all.start();
    for (;;) {
        const double cpu = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        most = std::max(most, double(timer.nsecsElapsed()) / 1e6);
        mostCpu = std::max(mostCpu, threadCpuMs() - cpu);
        if (!screenLoading(detail()) || all.elapsed() > 120000)
            break;
        QThread::usleep(200);
    }
    // What the last turn left to paint.
    const double cpu = threadCpuMs();
    QElapsedTimer timer;
    timer.start();
    QApplication::processEvents();
    most = std::max(most, double(timer.nsecsElapsed()) / 1e6);
    mostCpu = std::max(mostCpu, threadCpuMs() - cpu);
    turns.ms.push_back(most);
    turns.cpuMs.push_back(mostCpu);
}

// A library folder of its own for one window: the document and the set's
// sample files copied.
QString copiedLibrary(const Library &library, const QString &purpose)
{
    const QString folder = g_dir->filePath(purpose + QStringLiteral("-%1").arg(library.size));
    QDir().mkpath(folder);
    QFile::remove(QDir(folder).filePath(QStringLiteral("library.json")));
    QFile::copy(library.documentPath, QDir(folder).filePath(QStringLiteral("library.json")));
    QDir(folder).mkpath(QStringLiteral("Samples"));
    for (const auto &entry : library.setEntries)
        QFile::copy(entry.path, QDir(folder).filePath(QStringLiteral("Samples/") + QFileInfo(entry.path).fileName()));
    return folder;
}

// Every step in one window of the app over the library, at the default size;
// with `screensOnly` only opening and leaving the screens.
WindowSteps windowSteps(const Library &library, bool screensOnly)
{
    WindowSteps steps;
    const QString folder = copiedLibrary(library, QStringLiteral("window"));

    gui::mainwindow::QuenloApp app(std::make_unique<LibraryStore>(folder));
    gui::mainwindow::MainWindow *window = app.openWindow();
    window->show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    LibraryStore &store = app.store();
    auto *content = window->findChild<gui::mainwindow::ContentView *>();
    // The shown screen: the window holds kept screens too, made while idle.
    auto *view = content ? qobject_cast<gui::samples::LibraryView *>(content->detail()) : nullptr;
    if (!content || !view) {
        std::fprintf(stderr, "the window shows no sample table\n");
        return steps;
    }

    // 5. The whole table painted, as after an expose, once the launch card
    // that covers it at first is gone (else its shadow is painted too).
    const QPointer<QWidget> splash = window->splash();
    QElapsedTimer gone;
    gone.start();
    while (!splash.isNull() && splash->isVisibleTo(window) && gone.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // All Samples' rows in, where a worker makes them.
    while (screenLoading(view) && gone.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    for (int i = 0; i < 20; ++i)
        timeStep(steps.repaint, [&] { view->table()->viewport()->repaint(); });
    const QUuid set = store.sets().front().id;
    if (!screensOnly) {
        // Wheel steps down the table and up again, each with its painting.
        QWidget *rows = view->table()->viewport();
        for (int i = 0; i < 60; ++i) {
            const QPointF at(rows->width() / 2.0, rows->height() / 2.0);
            timeStep(steps.scroll, [&] {
                QWheelEvent wheel(at, rows->mapToGlobal(at), QPoint(), QPoint(0, i < 30 ? -120 : 120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(rows, &wheel);
            });
        }

        // 4. Edits through the store, each followed by the window's reaction.
        for (int i = 0; i < 20; ++i) {
            const QUuid id = store.samples()[std::size_t(i * 37 % library.size)].id;
            timeStep(steps.rename, [&] { store.rename(id, QStringLiteral("Renamed %1").arg(i)); });
            store.waitForSaves();
            timeStep(steps.tag, [&] {
                if (i % 2 == 0)
                    store.addTag(QStringLiteral("bench tag"), {id});
                else
                    store.removeTag(QStringLiteral("bench tag"), {id});
            });
            store.waitForSaves();
            timeStep(steps.slot, [&] { store.assign(id, i % 100, set, true); });
            store.waitForSaves();
        }

        // Search keystrokes: typed and erased, each until the table shows its
        // rows (a search over many samples finds them on a worker).
        QLineEdit *search = view->searchField();
        auto *tableModel = qobject_cast<gui::samples::SampleTableModel *>(view->table()->model());
        const auto found = [&] {
            while (tableModel && tableModel->isSearching())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        };
        for (int round = 0; round < 2; ++round) {
            const QString typed = QStringLiteral("kick 12");
            for (const QChar c : typed)
                timeStep(steps.searchKey, [&] {
                    sendKey(search, c);
                    found();
                });
            for (qsizetype i = 0; i < typed.size(); ++i)
                timeStep(steps.searchKey, [&] {
                    sendBackspace(search);
                    found();
                });
        }

        // Name keystrokes in the inspector: a rename each.
        view->table()->selectRow(3);
        QApplication::processEvents();
        if (auto *single = view->findChild<gui::samples::SingleSampleInspector *>(); single && single->isVisible()) {
            QLineEdit *name = single->nameField();
            name->setFocus();
            name->end(false);
            for (int round = 0; round < 2; ++round) {
                for (const QChar c : QStringLiteral(" renamed"))
                    timeStep(steps.nameKey, [&] { sendKey(name, c); });
                for (int i = 0; i < 8; ++i)
                    timeStep(steps.nameKey, [&] { sendBackspace(name); });
            }
            store.waitForSaves();
        } else {
            std::fprintf(stderr, "the inspector shows no sample\n");
        }
    }

    // Opening the set editor and leaving it for the library again. The
    // screen left is deleted by the event loop's next turn, which is part of
    // the step (processEvents() alone leaves it).
    const auto select = [&](const gui::SidebarItem &item) {
        content->setSelection(item);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto detail = [&] { return content->detail(); };
    for (int i = 0; i < 5; ++i) {
        timeStep(steps.openSetEditor, [&] { select(gui::SidebarItem{gui::SidebarItem::Kind::set, set, {}}); });
        timeArrival(steps.arriveSetEditor, detail);
        if (i == 4 && !screensOnly) {
            // A sample dropped onto a tile, as the browser's drag does.
            if (auto *setView = window->findChild<gui::seteditor::SetView *>()) {
                auto *cell = setView->grid()->cells()[7];
                for (int d = 0; d < 5; ++d) {
                    const QUuid id = store.samples()[std::size_t((d * 7919 + 200) % library.size)].id;
                    auto *mime = new QMimeData;
                    mime->setText(id.toString(QUuid::WithoutBraces).toUpper());
                    const QPoint at = cell->rect().center();
                    timeStep(steps.drop, [&] {
                        QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
                        QApplication::sendEvent(cell, &enter);
                        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton,
                                        Qt::NoModifier);
                        QApplication::sendEvent(cell, &drop);
                    });
                    delete mime;
                    store.waitForSaves();
                }
            }
        }
        timeStep(steps.leaveSetEditor, [&] { select(gui::SidebarItem::allSamples()); });
    }
    // The other screens: a folder (a fortieth of the library), a tag and
    // Recordings, each left for All Samples again.
    const library::Sample first = store.samples()[1];
    const struct
    {
        gui::SidebarItem item;
        Times *open;
        Times *arrive;
        Times *leave;
    } screens[] = {
        {gui::SidebarItem::folder(first.folderID.value_or(QUuid())), &steps.openFolder, &steps.arriveFolder,
         &steps.leaveFolder},
        {gui::SidebarItem::tagged(first.tags.empty() ? QString() : first.tags.front()), &steps.openTag,
         &steps.arriveTag, &steps.leaveTag},
        {gui::SidebarItem::sources(), &steps.openRecordings, &steps.arriveRecordings, &steps.leaveRecordings},
    };
    for (const auto &screen : screens) {
        for (int i = 0; i < 5; ++i) {
            timeStep(*screen.open, [&] { select(screen.item); });
            timeArrival(*screen.arrive, detail);
            timeStep(*screen.leave, [&] { select(gui::SidebarItem::allSamples()); });
        }
    }
    store.waitForSaves();
    window->close();
    QApplication::processEvents();
    return steps;
}

// --- 8. Stalls: the GUI thread's worst slice -------------------------------------------

const char *verdict(bool met);

// While armed, every event the GUI thread takes from its event loop (a timer,
// a posted call, a worker's answer, a paint, a key) is one slice, timed by the
// clock and by the thread's own processor time. A slice in which the store
// made a folder is marked as such.
struct SliceWatch
{
    bool armed = false;
    int depth = 0;
    bool folderMade = false;
    int slices = 0;
    int folderSlices = 0;
    Times::Slice worst;
    Times::Slice worstWithFolder;

    void arm()
    {
        *this = {};
        armed = true;
    }
};

SliceWatch g_slices;
// Slices at least this long are logged with their clock times (--slice-log=MS).
double g_sliceLogMs = 0;

class SlicedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!g_slices.armed || g_slices.depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++g_slices.depth;
        g_slices.folderMade = false;
        // Read before the event is handled: it may delete both.
        const QEvent::Type type = event->type();
        const std::string className = receiver->metaObject()->className();
        const double cpu = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        Times::Slice slice{double(timer.nsecsElapsed()) / 1e6, threadCpuMs() - cpu, {}};
        if (g_sliceLogMs > 0 && slice.ms >= g_sliceLogMs) {
            // The slice's place on the monotonic clock, for cutting a
            // profile (perf record -k CLOCK_MONOTONIC) to it.
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
            std::fprintf(stderr, "slice of %.2f ms (processor %.2f ms), event %d to %s, from %.6f to %.6f\n", slice.ms,
                         slice.cpuMs, int(type), className.c_str(), end - slice.ms / 1e3, end);
        }
        if (slice.ms > g_slices.worst.ms || (g_slices.folderMade && slice.ms > g_slices.worstWithFolder.ms))
            slice.what = std::to_string(int(type)) + " to " + className;
        --g_slices.depth;
        ++g_slices.slices;
        g_slices.worst = Times::Slice::larger(g_slices.worst, slice);
        if (g_slices.folderMade) {
            ++g_slices.folderSlices;
            g_slices.worstWithFolder = Times::Slice::larger(g_slices.worstWithFolder, slice);
        }
        return handled;
    }
};

struct StallFigures
{
    int subfolders = 0;
    int foldersMade = 0;
    // Slices in which the import made a folder, and every slice of the import.
    Times::Slice folderSlice, importSlice;
    // All Samples' rows made afresh, with a folder made at once and every
    // 250 ms, and with none; negative when they hadn't arrived by the
    // deadline.
    double rowsWithFoldersMs = -1, rowsAloneMs = -1;
    int foldersDuringRows = 0;
    int keystrokes = 0;
    Times::Slice renameSlice, renameByNameSlice;
};

// A folder of `subfolders` subfolders holding two short WAV files each, as a
// folder import meets it.
QString makeImportFolder(int subfolders)
{
    const QString root = g_dir->filePath(QStringLiteral("import-%1").arg(subfolders));
    if (QDir(root).exists())
        return root;
    for (int f = 0; f < subfolders; ++f) {
        const QString folder = QDir(root).filePath(QStringLiteral("Kit %1").arg(f));
        QDir().mkpath(folder);
        for (int i = 0; i < 2; ++i)
            tarnwick::bench::writeTwoTones(QDir(folder).filePath(QStringLiteral("hit %1.wav").arg(i)), 2205 + f + i,
                                           44100);
    }
    return root;
}

// Turns of the event loop for `ms` milliseconds, as an idle app makes them.
void runFor(qint64 ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The window over the library, All Samples' rows in and the kept screens
// made, then: a folder import of many subfolders; All Samples' rows made
// afresh while folders are made and while none are; a name typed in the
// inspector at a typist's pace.
StallFigures stallSteps(const Library &library)
{
    StallFigures figures;
    const QString folder = copiedLibrary(library, QStringLiteral("stalls"));
    gui::mainwindow::QuenloApp app(std::make_unique<LibraryStore>(folder));
    gui::mainwindow::MainWindow *window = app.openWindow();
    window->show();
    LibraryStore &store = app.store();
    auto *content = window->findChild<gui::mainwindow::ContentView *>();
    auto *view = content ? qobject_cast<gui::samples::LibraryView *>(content->detail()) : nullptr;
    if (!content || !view) {
        std::fprintf(stderr, "the window shows no sample table\n");
        return figures;
    }
    QElapsedTimer settle;
    settle.start();
    while (screenLoading(view) && settle.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // The screens the window keeps are made while it is idle.
    runFor(2000);
    QObject::connect(&store, &LibraryStore::foldersChanged, &store, [] { g_slices.folderMade = true; });

    // A folder import, each subfolder made as a folder of the library.
    figures.subfolders = 40;
    const QString root = makeImportFolder(figures.subfolders);
    common::ProgressCounter progress;
    const archive::FolderScan scan = archive::FolderScanner::scan(root, progress);
    bool imported = false;
    g_slices.arm();
    // Started from the event loop, so that its first steps are a slice too.
    QTimer::singleShot(0, &store, [&] {
        QCoro::connect(store.importScannedFiles(scan.files, scan, archive::ImportDestination::newFolder(), true, false,
                                                archive::REXImportMode::both, {}, {}),
                       &store, [&](const archive::LibraryImportResult &) { imported = true; });
    });
    QElapsedTimer importing;
    importing.start();
    while (!imported && importing.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    runFor(300);
    g_slices.armed = false;
    figures.foldersMade = g_slices.folderSlices;
    figures.folderSlice = g_slices.worstWithFolder;
    figures.importSlice = g_slices.worst;
    store.waitForSaves();
    if (!imported)
        std::fprintf(stderr, "the folder import didn't end\n");

    // All Samples' rows made afresh, as at launch, with a folder made at once
    // and every 250 ms after, then with none.
    auto *rowsModel = qobject_cast<gui::samples::SampleTableModel *>(view->table()->model());
    const auto rowsArriving = [&](bool makeFolders) {
        QTimer maker;
        int made = 0;
        QObject::connect(&maker, &QTimer::timeout, &store, [&] {
            store.createFolder(QStringLiteral("Made meanwhile"), std::nullopt);
            ++made;
        });
        QElapsedTimer timer;
        timer.start();
        rowsModel->setScope(LibraryScope::all());
        // The first one while the first records are read.
        if (makeFolders) {
            QTimer::singleShot(0, &store, [&] {
                store.createFolder(QStringLiteral("Made meanwhile"), std::nullopt);
                ++made;
            });
            maker.start(250);
        }
        double arrived = -1;
        constexpr qint64 kDeadlineMs = 20000;
        while (timer.elapsed() < kDeadlineMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!rowsModel->isBuilding()) {
                arrived = double(timer.nsecsElapsed()) / 1e6;
                break;
            }
        }
        maker.stop();
        // The names measured after the rows show too, before the next step.
        while (rowsModel->isBuilding() || rowsModel->isMeasuring())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        store.waitForSaves();
        if (makeFolders)
            figures.foldersDuringRows = made;
        return arrived;
    };
    figures.rowsWithFoldersMs = rowsArriving(true);
    figures.rowsAloneMs = rowsArriving(false);

    // A name typed in the inspector, a key every 40 ms, and erased again:
    // with the table in its first order (newest first), then in name order.
    const auto typeName = [&](Times::Slice &worst) {
        view->table()->selectRow(3);
        runFor(300);
        auto *single = view->findChild<gui::samples::SingleSampleInspector *>();
        if (!single || !single->isVisible()) {
            std::fprintf(stderr, "the inspector shows no sample\n");
            return;
        }
        QLineEdit *name = single->nameField();
        name->setFocus();
        name->end(false);
        g_slices.arm();
        for (int round = 0; round < 2; ++round) {
            for (const QChar c : QStringLiteral(" renamed")) {
                sendKey(name, c);
                ++figures.keystrokes;
                runFor(40);
            }
            for (int i = 0; i < 8; ++i) {
                sendBackspace(name);
                ++figures.keystrokes;
                runFor(40);
            }
        }
        runFor(500);
        g_slices.armed = false;
        worst = g_slices.worst;
        store.waitForSaves();
    };
    typeName(figures.renameSlice);
    rowsModel->sort(gui::samples::SampleTableModel::nameColumn, Qt::AscendingOrder);
    runFor(500);
    typeName(figures.renameByNameSlice);
    window->close();
    QApplication::processEvents();
    return figures;
}

void printStalls(int size, const StallFigures &f)
{
    const auto slice = [](const Times::Slice &s) {
        char text[128];
        std::snprintf(text, sizeof text, "%.2f ms (its own processor time %.2f ms; %s)", s.ms, s.cpuMs,
                      verdict(s.ms <= kFrameMs));
        return std::string(text) + (s.what.empty() ? "" : ", event " + s.what);
    };
    std::printf("8. the GUI thread's worst slice at %d samples (goal under %.0f ms):\n", size, kFrameMs);
    std::printf("   a folder made during a folder import:  %s, over %d slices that made a folder\n",
                slice(f.folderSlice).c_str(), f.foldersMade);
    std::printf("   any slice of that import (%d subfolders): %s\n", f.subfolders, slice(f.importSlice).c_str());
    std::printf("   a rename typed in the inspector:        %s\n", slice(f.renameSlice).c_str());
    std::printf("   the same, the table in name order:      %s (%d keystrokes in all)\n",
                slice(f.renameByNameSlice).c_str(), f.keystrokes);
    const auto arrival = [](double ms) {
        char text[64];
        if (ms < 0)
            std::snprintf(text, sizeof text, "not within 20 s");
        else
            std::snprintf(text, sizeof text, "%.2f s", ms / 1e3);
        return std::string(text);
    };
    std::printf("   All Samples' rows arriving with a folder made at once and every 250 ms: %s (%d folders made); with none made: "
                "%s\n",
                arrival(f.rowsWithFoldersMs).c_str(), f.foldersDuringRows, arrival(f.rowsAloneMs).c_str());
}

// --- 1, 3 and 7. The real app -----------------------------------------------------------

// A figure in kB from a /proc/<pid> file of "Name:   value kB" lines
// ("status", "smaps_rollup"); -1 where it can't be read.
qint64 procKB(qint64 pid, const char *file, const char *field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + '/' + file);
    const std::string prefix = std::string(field) + ':';
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    return -1;
}

qint64 residentKB(qint64 pid)
{
    return procKB(pid, "status", "VmRSS");
}

QString xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The rows of the sample table the app shows, asked of its probe (the app
// answers on the socket TARNWICK_E2E_PROBE names, as it does for the
// end-to-end test); -1 while it doesn't answer. The app answers on its GUI
// thread, so a count is one the table has taken in.
class RowProbe
{
public:
    explicit RowProbe(QString path)
        : m_path(std::move(path))
    {
    }

    int rows()
    {
        if (m_socket.state() != QLocalSocket::ConnectedState) {
            m_socket.abort();
            m_socket.connectToServer(m_path);
            if (!m_socket.waitForConnected(200))
                return -1;
        }
        m_socket.write("selection sampleTable\n");
        m_socket.waitForBytesWritten(1000);
        while (!m_socket.canReadLine())
            if (!m_socket.waitForReadyRead(60000))
                return -1;
        const QJsonObject answer = QJsonDocument::fromJson(m_socket.readLine()).object();
        const QJsonValue rows = answer.value(QStringLiteral("rows"));
        return rows.isDouble() ? rows.toInt() : -1;
    }

private:
    QString m_path;
    QLocalSocket m_socket;
};

struct AppRun
{
    double shownMs = -1;
    // Until All Samples' table has every sample's row.
    double rowsMs = -1;
    qint64 restKB = -1;
    // The most it was resident before it came to rest.
    qint64 peakKB = -1;
    // At rest: anonymous memory (the heaps and the threads' arenas).
    qint64 anonymousKB = -1;
    double quitMs = -1;
};

// Starts an app binary on the library, times it until its window is mapped
// and until All Samples shows every row, waits until its memory stays put
// after that, then quits it with Ctrl+Q and times it until the process has
// ended. Each app binary keeps a home of its own (`home` names it), so that
// what one leaves in its settings doesn't steer another.
AppRun runApp(const Library &library, const QString &appPath, const QString &home)
{
    AppRun run;
    QDir().mkpath(home);
    const QString probePath = g_dir->filePath(QStringLiteral("probe-%1").arg(++g_appStarts));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), library.dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QDir(home).filePath(QStringLiteral(".cache")));
    env.insert(QStringLiteral("TARNWICK_E2E_PROBE"), probePath);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    app.start(appPath, {});
    if (!app.waitForStarted(10000)) {
        std::fprintf(stderr, "the app %s didn't start\n", qPrintable(appPath));
        return run;
    }
    const qint64 pidNumber = app.processId();
    const QString pid = QString::number(pidNumber);
    QString window;
    while (timer.elapsed() < 120000 && app.state() == QProcess::Running) {
        window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid,
                          QStringLiteral("--name"), QStringLiteral("^Tarnwick$")});
        if (!window.isEmpty())
            break;
        QThread::msleep(10);
    }
    if (window.isEmpty()) {
        std::fprintf(stderr, "the app's window was never shown\n");
        app.kill();
        app.waitForFinished();
        return run;
    }
    run.shownMs = double(timer.nsecsElapsed()) / 1e6;
    window = window.section(QLatin1Char('\n'), 0, 0);

    // All Samples' rows: every sample's row in the table (none for the
    // empty library, whose table is there once the window is).
    RowProbe probe(probePath);
    while (library.size > 0 && timer.elapsed() < 600000 && app.state() == QProcess::Running) {
        if (probe.rows() >= library.size) {
            run.rowsMs = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::msleep(10);
    }
    if (library.size > 0 && run.rowsMs < 0)
        std::fprintf(stderr, "All Samples' rows never showed\n");

    // At rest: resident memory within 1 % for three seconds after the rows
    // show (the screens the window keeps are made while it is idle).
    qint64 last = residentKB(pidNumber);
    QElapsedTimer steady;
    steady.start();
    while (timer.elapsed() < 600000) {
        QThread::msleep(200);
        const qint64 now = residentKB(pidNumber);
        if (std::abs(now - last) > last / 100) {
            last = now;
            steady.restart();
        } else if (steady.elapsed() > 3000) {
            break;
        }
    }
    run.restKB = residentKB(pidNumber);
    run.peakKB = procKB(pidNumber, "status", "VmHWM");
    run.anonymousKB = procKB(pidNumber, "smaps_rollup", "Anonymous");

    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    QElapsedTimer quit;
    quit.start();
    xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
    if (app.waitForFinished(60000))
        run.quitMs = double(quit.nsecsElapsed()) / 1e6;
    else {
        std::fprintf(stderr, "the app didn't quit within a minute\n");
        app.kill();
        app.waitForFinished();
    }
    return run;
}

QString appHome(int size, bool baseline)
{
    return g_dir->filePath(QStringLiteral("home-%1%2").arg(size).arg(baseline ? QStringLiteral("-baseline") : QString()));
}

// The middle of one figure over runs, leaving out runs that didn't give it.
template <typename Figure>
double medianOf(const std::vector<AppRun> &runs, Figure figure)
{
    std::vector<double> values;
    for (const AppRun &run : runs)
        if (const double value = double(figure(run)); value >= 0)
            values.push_back(value);
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// This build's app against the baseline app, run by turns: each figure of
// each pair, then the medians and their ratios (this build's over the
// baseline's).
void printSideBySide(int size, const std::vector<AppRun> &runs, const std::vector<AppRun> &baseline,
                     const AppRun &empty, const AppRun &baselineEmpty)
{
    std::printf("1, 3. this build's app against the baseline app, %zu pairs run by turns:\n", runs.size());
    for (std::size_t i = 0; i < runs.size() && i < baseline.size(); ++i) {
        const AppRun &a = runs[i];
        const AppRun &b = baseline[i];
        std::printf("   pair %zu (%s first): rows show %.2f s / baseline %.2f s; window %.0f / %.0f ms; at rest %.1f / "
                    "%.1f MB (anonymous %.1f / %.1f MB); peak %.1f / %.1f MB; quit %.0f / %.0f ms\n",
                    i + 1, i % 2 ? "this build" : "baseline", a.rowsMs / 1e3, b.rowsMs / 1e3, a.shownMs, b.shownMs,
                    double(a.restKB) / 1024, double(b.restKB) / 1024, double(a.anonymousKB) / 1024,
                    double(b.anonymousKB) / 1024, double(a.peakKB) / 1024, double(b.peakKB) / 1024, a.quitMs,
                    b.quitMs);
    }
    const auto line = [&](const char *what, const char *unit, double scale, auto figure) {
        const double a = medianOf(runs, figure);
        const double b = medianOf(baseline, figure);
        std::printf("   %-34s median %9.2f %s, baseline %9.2f %s: %.3fx\n", what, a / scale, unit, b / scale, unit,
                    b > 0 ? a / b : 0.0);
    };
    line("All Samples' rows show", "s", 1e3, [](const AppRun &r) { return r.rowsMs; });
    line("window shown", "ms", 1, [](const AppRun &r) { return r.shownMs; });
    line("resident at rest", "MB", 1024, [](const AppRun &r) { return double(r.restKB); });
    line("anonymous at rest", "MB", 1024, [](const AppRun &r) { return double(r.anonymousKB); });
    line("resident at its peak", "MB", 1024, [](const AppRun &r) { return double(r.peakKB); });
    line("quitting at rest", "ms", 1, [](const AppRun &r) { return r.quitMs; });
    std::printf("   empty library at rest: %.1f MB, baseline %.1f MB\n", double(empty.restKB) / 1024,
                double(baselineEmpty.restKB) / 1024);
    const double perSample =
        (medianOf(runs, [](const AppRun &r) { return double(r.restKB); }) - double(empty.restKB)) * 1024.0 / size;
    const double baselinePerSample =
        (medianOf(baseline, [](const AppRun &r) { return double(r.restKB); }) - double(baselineEmpty.restKB)) * 1024.0
        / size;
    std::printf("   memory at rest per sample above an empty library: %.0f bytes, baseline %.0f bytes (goal at most "
                "2048: %s)\n",
                perSample, baselinePerSample, verdict(perSample <= 2048));
}

struct Options
{
    bool appOnly = false;
    int appRuns = 1;
    // Another build's app, run by turns with this build's.
    QString baselineApp;
    bool keepLibraries = false;
};

std::vector<int> chosenSizes(int &argc, char **argv, Options &options)
{
    QString text = qEnvironmentVariable("TARNWICK_SCALE_SIZES", QStringLiteral("1000,50000,1000000"));
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0)
            text = QString::fromUtf8(argv[i] + 8);
        else if (std::strcmp(argv[i], "--app-only") == 0)
            options.appOnly = true;
        else if (std::strncmp(argv[i], "--app-runs=", 11) == 0)
            options.appRuns = std::max(1, std::atoi(argv[i] + 11));
        else if (std::strcmp(argv[i], "--keep-libraries") == 0)
            options.keepLibraries = true;
        else if (std::strncmp(argv[i], "--baseline-app=", 15) == 0)
            options.baselineApp = QString::fromLocal8Bit(argv[i] + 15);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    std::vector<int> sizes;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const int n = part.trimmed().toInt(); n >= 100)
            sizes.push_back(n);
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// Opening and leaving each screen: the step itself, and the longest turn
// after it until the screen has its rows; leaving returns to All Samples.
void printScreens(int size, const WindowSteps &s, bool heading = true)
{
    if (heading)
        std::printf("=== %d samples: opening and leaving screens (GUI-thread work, goal under %.0f ms) ===\n", size,
                    kFrameMs);
    const auto step = [&](const char *what, const Times &times) {
        if (times.ms.empty())
            return;
        std::printf("   %-34s median %7.2f ms, most %7.2f ms (%s); its own processor time median %6.2f, most %6.2f\n",
                    what, times.median(), times.most(), verdict(times.most() <= kFrameMs), times.cpuMedian(),
                    times.cpuMost());
    };
    const struct
    {
        const char *name;
        const Times &open, &arrive, &leave;
    } screens[] = {
        {"the set editor", s.openSetEditor, s.arriveSetEditor, s.leaveSetEditor},
        {"a folder", s.openFolder, s.arriveFolder, s.leaveFolder},
        {"a tag", s.openTag, s.arriveTag, s.leaveTag},
        {"Recordings", s.openRecordings, s.arriveRecordings, s.leaveRecordings},
    };
    for (const auto &screen : screens) {
        step(("opening " + std::string(screen.name)).c_str(), screen.open);
        step(("  its rows arriving (longest turn)"), screen.arrive);
        step(("leaving it for All Samples"), screen.leave);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!display)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Options options;
    const std::vector<int> sizes = chosenSizes(argc, argv, options);
    bool filtered = false;
    bool screensOnly = false;
    bool stallsOnly = false;
    {
        int kept = 1;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--screens") == 0) {
                screensOnly = true;
                continue;
            }
            if (std::strcmp(argv[i], "--stalls") == 0) {
                stallsOnly = true;
                continue;
            }
            if (std::strncmp(argv[i], "--slice-log=", 12) == 0) {
                g_sliceLogMs = std::atof(argv[i] + 12);
                continue;
            }
            filtered = filtered || std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
            argv[kept++] = argv[i];
        }
        argc = kept;
    }
    if (sizes.empty()) {
        std::fprintf(stderr, "no sizes of 100 samples or more given\n");
        return 2;
    }
    if (!options.baselineApp.isEmpty() && (!display || !QFileInfo(options.baselineApp).isExecutable())) {
        std::fprintf(stderr, "--baseline-app needs a display and an app binary that can be run\n");
        return 2;
    }
    if (options.appOnly && (!display || filtered)) {
        std::fprintf(stderr, "--app-only needs a display and no --benchmark_filter\n");
        return 2;
    }
    SlicedApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_dir = std::make_unique<QTemporaryDir>();
    if (options.keepLibraries) {
        g_dir->setAutoRemove(false);
        std::printf("the libraries stay in %s (each data-SIZE is an XDG_DATA_HOME)\n", qPrintable(g_dir->path()));
    }

    std::printf("simdjson kernels: the reader's %s, the anchor's %s; display: %s\n",
                std::string(documentReaderKernel()).c_str(), anchorKernel().c_str(),
                display ? qPrintable(qEnvironmentVariable("DISPLAY")) : "none (offscreen; launch, memory and quit skipped)");
    for (int size : sizes) {
        QElapsedTimer timer;
        timer.start();
        g_libraries.emplace(size, makeLibrary(size));
        std::printf("made a library of %d samples in %.1f s (%.1f MB of library.json)\n", size,
                    double(timer.elapsed()) / 1e3, double(QFileInfo(g_libraries[size].documentPath).size()) / 1e6);
        std::fflush(stdout);
    }

    for (int size : sizes) {
        const double minTime = size >= 1000000 ? 0.0 : 1.0;
        // `byClock`: the step waits on the disk, not the processor; timed by
        // the clock, each runs about as often as its anchor.
        const auto add = [&](const char *name, void (*fn)(benchmark::State &), bool byClock = false) {
            auto *b = benchmark::RegisterBenchmark(name, fn)->Arg(size)->Unit(benchmark::kMillisecond);
            if (byClock)
                b->UseRealTime();
            if (minTime > 0)
                b->MinTime(minTime);
            else
                b->Iterations(3);
        };
        add("SimdjsonWalk", SimdjsonWalk);
        add("Load", Load);
        add("AtomicWrite", AtomicWrite, true);
        add("Save", Save, true);
    }
    benchmark::RegisterBenchmark("DecodeSetOnce", DecodeSetOnce)->Unit(benchmark::kMillisecond)->Iterations(5);
    benchmark::RegisterBenchmark("PrepareSet", PrepareSet)->Unit(benchmark::kMillisecond)->Iterations(5);
    if (stallsOnly) {
        std::printf("\n");
        for (int size : sizes) {
            printStalls(size, stallSteps(g_libraries.at(size)));
            std::fflush(stdout);
        }
        benchmark::Shutdown();
        return 0;
    }
    RatioReporter reporter;
    if (!screensOnly && !options.appOnly)
        benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &t = reporter.times;

    std::map<int, WindowSteps> steps;
    std::map<int, StallFigures> stalls;
    // Each size's runs of the real app, the first the one its figures give.
    std::map<int, std::vector<AppRun>> appRuns;
    std::map<int, std::vector<AppRun>> baselineRuns;
    std::map<int, AppRun> runs;
    AppRun empty;
    AppRun baselineEmpty;
    for (int size : sizes) {
        if (filtered)
            break;
        if (!options.appOnly)
            steps[size] = windowSteps(g_libraries.at(size), screensOnly);
        if (!options.appOnly && !screensOnly)
            stalls[size] = stallSteps(g_libraries.at(size));
        if (display && !screensOnly) {
            // With a baseline app, the two by turns, each first in every
            // other pair.
            for (int i = 0; i < options.appRuns; ++i) {
                if (!options.baselineApp.isEmpty() && i % 2 == 0)
                    baselineRuns[size].push_back(runApp(g_libraries.at(size), options.baselineApp, appHome(size, true)));
                appRuns[size].push_back(runApp(g_libraries.at(size), QStringLiteral(TARNWICK_APP_PATH), appHome(size, false)));
                if (!options.baselineApp.isEmpty() && i % 2 == 1)
                    baselineRuns[size].push_back(runApp(g_libraries.at(size), options.baselineApp, appHome(size, true)));
                std::fflush(stdout);
            }
            runs[size] = appRuns[size].front();
        }
    }
    if (screensOnly) {
        std::printf("\n");
        for (int size : sizes)
            printScreens(size, steps[size]);
        benchmark::Shutdown();
        return 0;
    }
    if (display && !filtered) {
        // The empty library: the first launch's content and no samples.
        Library emptyLibrary;
        emptyLibrary.size = 0;
        emptyLibrary.dataHome = g_dir->filePath(QStringLiteral("data-empty"));
        QDir().mkpath(emptyLibrary.dataHome);
        empty = runApp(emptyLibrary, QStringLiteral(TARNWICK_APP_PATH), appHome(0, false));
        if (!options.baselineApp.isEmpty())
            baselineEmpty = runApp(emptyLibrary, options.baselineApp, appHome(0, true));
    }

    std::printf("\n");
    for (int size : sizes) {
        const std::string arg = '/' + std::to_string(size);
        std::printf("=== %d samples ===\n", size);
        if (display && !filtered) {
            const AppRun &run = runs[size];
            std::printf("1. launch until the window is shown: %.0f ms (goal at most 1000 ms: %s)\n", run.shownMs,
                        verdict(run.shownMs >= 0 && run.shownMs <= 1000));
            for (const AppRun &each : appRuns[size])
                std::printf("   launch until All Samples' rows show: %.2f s (window at %.0f ms)\n", each.rowsMs / 1e3,
                            each.shownMs);
            const double perSample = double(run.restKB - empty.restKB) * 1024.0 / size;
            std::printf("3. memory at rest: %.1f MB, empty library %.1f MB: %.0f bytes a sample (goal at most 2048: "
                        "%s)\n",
                        double(run.restKB) / 1024, double(empty.restKB) / 1024, perSample,
                        verdict(run.restKB > 0 && perSample <= 2048));
            for (const AppRun &each : appRuns[size])
                std::printf("   at rest %.1f MB (anonymous %.1f MB), at its peak %.1f MB\n", double(each.restKB) / 1024,
                            double(each.anonymousKB) / 1024, double(each.peakKB) / 1024);
            if (!options.baselineApp.isEmpty())
                printSideBySide(size, appRuns[size], baselineRuns[size], empty, baselineEmpty);
        }
        if (options.appOnly) {
            for (const AppRun &each : appRuns[size])
                std::printf("7. quitting at rest: %.0f ms from Ctrl+Q to the process's end (goal within 1000 ms: %s)\n",
                            each.quitMs, verdict(each.quitMs >= 0 && each.quitMs <= 1000));
            continue;
        }
        const double load = t["Load" + arg];
        const double walkMs = t["SimdjsonWalk" + arg];
        std::printf("2. loading library.json: %.1f ms, a simdjson on-demand walk %.1f ms: %.2fx (goal at most 1.3x: "
                    "%s)\n",
                    load, walkMs, load / walkMs, verdict(load <= 1.3 * walkMs));
        const WindowSteps &s = steps[size];
        const auto step = [&](const char *what, const Times &times) {
            if (times.ms.empty())
                return;
            std::printf("   %-34s median %7.2f ms, most %7.2f ms (%s)\n", what, times.median(), times.most(),
                        verdict(times.most() <= kFrameMs));
        };
        std::printf("4. GUI-thread steps, each with the window's reaction painted (goal under %.0f ms):\n", kFrameMs);
        step("rename", s.rename);
        step("tag added or removed", s.tag);
        step("slot edit", s.slot);
        step("name keystroke (a rename each)", s.nameKey);
        step("search keystroke", s.searchKey);
        step("a wheel step of the sample table", s.scroll);
        step("a sample dropped onto a tile", s.drop);
        printScreens(size, s, false);
        std::printf("5. full repaint of the sample table: median %.2f ms (goal at most 8 ms: %s)\n",
                    s.repaint.median(), verdict(s.repaint.median() <= 8.0));
        std::printf("7. a save after one edit: %.1f ms, an atomic write of the same bytes %.1f ms: %.2fx (goal at most "
                    "1.2x: %s)\n",
                    t["Save" + arg], t["AtomicWrite" + arg], t["Save" + arg] / t["AtomicWrite" + arg],
                    verdict(t["Save" + arg] <= 1.2 * t["AtomicWrite" + arg]));
        printStalls(size, stalls[size]);
        if (display && !filtered)
            for (const AppRun &each : appRuns[size])
                std::printf("   quitting at rest: %.0f ms from Ctrl+Q to the process's end (goal within 1000 ms: %s)\n",
                            each.quitMs, verdict(each.quitMs >= 0 && each.quitMs <= 1000));
    }
    if (options.appOnly) {
        benchmark::Shutdown();
        return 0;
    }
    if (sizes.size() > 1) {
        const WindowSteps &small = steps[sizes.front()];
        const WindowSteps &large = steps[sizes.back()];
        const auto growth = [&](const char *what, const Times &a, const Times &b) {
            if (!a.ms.empty() && !b.ms.empty())
                std::printf("   %-10s %.2f ms at %d, %.2f ms at %d: %.2fx (goal within 2x: %s)\n", what, a.median(),
                            sizes.front(), b.median(), sizes.back(), b.median() / a.median(),
                            verdict(b.median() <= 2 * a.median()));
        };
        std::printf("4. an edit's cost, smallest against largest library:\n");
        growth("rename", small.rename, large.rename);
        growth("scroll", small.scroll, large.scroll);
        growth("tag", small.tag, large.tag);
        growth("slot edit", small.slot, large.slot);
    }
    std::printf("6. preparing a full 100-slot set: %.0f ms, decoding its files once %.0f ms: %.2fx (goal at most 5x: "
                "%s)\n",
                t["PrepareSet"], t["DecodeSetOnce"], t["PrepareSet"] / t["DecodeSetOnce"],
                verdict(t["PrepareSet"] <= 5 * t["DecodeSetOnce"]));
    benchmark::Shutdown();
    return 0;
}
