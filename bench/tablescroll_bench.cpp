// A scroll step of the sample table over 200,000 samples, as the GUI thread
// spends it: a wheel step sent to the table and everything it sets off
// painted. The anchor, measured in the same run on the same table, is a
// repaint of the whole table at rest: the least a step that shows other rows
// can cost. Prints the median and the 95th percentile of each, their ratio,
// and whether a step left a column where it was (it must: scrolling lists no
// other rows).
//
// Run it under a display (Xvfb and a window manager) for the figures a user
// sees, or with QT_QPA_PLATFORM=offscreen.
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "library/librarystore.h"

#include "support/benchsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace tarnwick::library;
using tarnwick::gui::samples::SampleTableModel;
using tarnwick::gui::samples::SampleTableView;

namespace {

constexpr int kSamples = 200000;
constexpr int kSteps = 400;

class BenchStore : public LibraryStore
{
public:
    using LibraryStore::LibraryStore;
    using LibraryStore::setFolders;
    using LibraryStore::setSamples;
};

void makeLibrary(BenchStore &store)
{
    std::mt19937 random(11);
    std::vector<Folder> folders;
    for (int i = 0; i < 40; ++i)
        folders.push_back(Folder{QUuid::createUuid(), QStringLiteral("Pack %1 of the long weekend").arg(i),
                                 i < 10 ? std::nullopt : std::optional<QUuid>(folders[size_t(i % 10)].id)});
    store.setFolders(folders);
    std::vector<Sample> samples;
    samples.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        Sample s = tarnwick::bench::madeUpSample(random);
        s.name = tarnwick::bench::madeUpName(random, i);
        // Names of every length, so the rows in view differ in their widest.
        if (i % 97 == 0)
            s.name += QStringLiteral(" recorded through the spring reverb at the long weekend");
        if (i % 3)
            s.folderID = folders[size_t(i % 40)].id;
        s.tags = tarnwick::bench::madeUpTags(i);
        if (i % 89 == 0)
            s.tags.push_back(QStringLiteral("field recording from the coast"));
        samples.push_back(std::move(s));
    }
    store.setSamples(std::move(samples));
}

struct Figures
{
    std::vector<double> ms;
    double at(double share) const
    {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, std::size_t(share * double(sorted.size())))];
    }
    double median() const { return at(0.5); }
    double p95() const { return at(0.95); }
};

template <typename Step>
void timeStep(Figures &figures, Step step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    QApplication::processEvents();
    figures.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
}

QList<int> sections(const SampleTableView &table)
{
    QList<int> sizes;
    for (int column = 0; column < table.horizontalHeader()->count(); ++column)
        sizes.append(table.horizontalHeader()->sectionSize(column));
    return sizes;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    BenchStore store(dir.path());
    makeLibrary(store);

    SampleTableModel model(store, LibraryScope::all());
    SampleTableView table;
    table.setSampleModel(&model);
    table.resize(1100, 800);
    table.show();
    QElapsedTimer waited;
    waited.start();
    double rowsShown = -1;
    while ((model.isBuilding() || model.isMeasuring() || model.rowCount() == 0) && waited.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (rowsShown < 0 && !model.isBuilding() && model.rowCount() > 0)
            rowsShown = double(waited.nsecsElapsed()) / 1e9;
    }
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    if (model.rowCount() != kSamples) {
        std::fprintf(stderr, "the table lists %d rows of %d\n", model.rowCount(), kSamples);
        return 1;
    }
    std::printf("the rows made (on a worker) and shown in %.2f s, their names measured by %.2f s\n", rowsShown,
                double(waited.elapsed()) / 1e3);

    Figures repaint;
    Figures wheel;
    int moved = 0;
    const QList<int> before = sections(table);
    // Rounds of each, taken in turns, so a busy machine weighs on both alike.
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < kSteps / 4; ++i)
            timeStep(repaint, [&] { table.viewport()->repaint(); });
        for (int i = 0; i < kSteps / 4; ++i) {
            const QPointF at(table.viewport()->width() / 2.0, table.viewport()->height() / 2.0);
            // Down the first half of the rounds, up again the second.
            const int delta = round < 2 ? -120 : 120;
            timeStep(wheel, [&] {
                QWheelEvent event(at, table.viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(table.viewport(), &event);
            });
            if (sections(table) != before)
                ++moved;
        }
    }
    std::printf("sample table at %d samples, GUI thread per step:\n", kSamples);
    std::printf("  anchor, a repaint at rest: median %.2f ms, 95th percentile %.2f ms\n", repaint.median(),
                repaint.p95());
    std::printf("  a wheel step:              median %.2f ms, 95th percentile %.2f ms\n", wheel.median(), wheel.p95());
    std::printf("  ratio to the anchor:       median %.2fx, 95th percentile %.2fx\n",
                wheel.median() / std::max(repaint.median(), 1e-6), wheel.p95() / std::max(repaint.p95(), 1e-6));
    std::printf("  steps that moved a column: %d of %zu (goal: none)\n", moved, wheel.ms.size());
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                std::printf("  resident memory at the end: %s\n", line.mid(6).trimmed().constData());
    return 0;
}
