// The window from the keyboard alone: each table and list is one Tab stop,
// and Return starts what a double-click starts.
#include "apptest.h"

#include "gui/samples/libraryview.h"
#include "gui/samples/sampletableview.h"
#include "gui/sources/cutsamplestable.h"
#include "gui/sources/sourceeditorview.h"
#include "gui/sources/sourcesview.h"
#include "gui/sources/sourcetablemodel.h"
#include "support/samplerecord.h"
#include "support/wavfactory.h"

#include <QSignalSpy>
#include <QTableView>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

using KeyboardTest = tarnwick::testing::AppTest;

// Fills in a record in memory only. No audio file is written, so it suits tests that list or
// select recordings but never load their sound.
library::SourceAudio recording(const QString &name)
{
    library::SourceAudio source;
    source.id = QUuid::createUuid();
    source.name = name;
    source.fileName = source.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".wav");
    source.duration = 10;
    source.sampleRate = 44100;
    source.channels = 1;
    // Must agree with the two figures above: 10 seconds at 44100 frames a second are 441000
    // frames.
    source.frameCount = 441000;
    return source;
}

// Without a region the sample has no link to a recording. The caller below relies on that default.
library::Sample sample(const QString &name, std::optional<library::SampleRegion> region = std::nullopt)
{
    library::Sample s = tarnwick::testing::sampleRecord(name);
    s.region = region;
    return s;
}

// True for the container itself as well as for its descendants, since isAncestorOf doesn't count a
// widget as its own ancestor. A null widget gives false, so focus that went nowhere counts as
// outside.
bool inside(QWidget *widget, QWidget *container)
{
    return widget && (widget == container || container->isAncestorOf(widget));
}

} // namespace

TEST_F(KeyboardTest, TabLeavesEachTableAtOnce)
{
    start();
    // Real files are imported because the source editor must reach its loaded state further down.
    // Jam has 44100 frames, so cuts that end at frame 3000 fit in it.
    const auto imported = tarnwick::testing::wait(store().importSources(
        {tarnwick::testing::writeAudio(path(QStringLiteral("Jam.wav")), 44100, {}, [](qint64, int) { return 0.25f; }),
         tarnwick::testing::writeAudio(path(QStringLiteral("Other.wav")), 4410, {}, [](qint64, int) { return 0.5f; })}));
    ASSERT_EQ(imported.size(), 2u);
    const library::SourceAudio take = *store().source(imported.front());
    // Two cuts give both the library's table and the recording's cut table a second row, which the
    // Down key needs at the end of each case.
    for (const auto &[start, end] : {std::pair<qint64, qint64>{0, 1000}, {2000, 3000}})
        ASSERT_TRUE(tarnwick::testing::wait(store().createSample(take.id, start, end, QStringLiteral("Cut"), std::nullopt, {})));
    MainWindow *window = openWindow();
    activate(window);
    ContentView *content = window->content();

    struct Case
    {
        const char *name;
        SidebarItem item;
        // A function rather than a pointer: the detail view is looked up when the case runs, after
        // its screen has been selected. While the list of cases is built, another screen is
        // showing.
        std::function<QTableView *()> table;
    };
    const std::vector<Case> cases = {
        {"samples", SidebarItem::allSamples(),
         [&] { return qobject_cast<samples::LibraryView *>(content->detail())->table(); }},
        {"source audio", SidebarItem::sources(),
         [&] { return qobject_cast<sources::SourcesView *>(content->detail())->table(); }},
        {"cut samples", SidebarItem::source(take.id),
         [&] { return qobject_cast<sources::SourceEditorView *>(content->detail())->cutSamples()->table(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        content->setSelection(c.item);
        // The cast gives null on the two other screens, so only the source editor is waited for.
        if (auto *editor = qobject_cast<sources::SourceEditorView *>(content->detail())) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return editor->state() == sources::SourceEditorView::State::loaded; }, 5000));
        }
        QTableView *table = c.table();
        ASSERT_NE(table, nullptr);
        // With a single row, Down from row 0 could not show that the arrows still work.
        ASSERT_GE(table->model()->rowCount(), 2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return table->isVisible(); }, 2000));
        QTest::qWait(20); // the screen's own first focus
        // Tab is tried forwards and then with Shift, each time from row 0 with the focus put back
        // in the table.
        for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            // Choosing a cut sample gives the waveform the focus: choose first.
            table->selectRow(0);
            table->setFocus(Qt::TabFocusReason);
            // Read after the row is chosen and before the key goes out. A Qt table may by default
            // use Tab to step from cell to cell, and a changed index would reveal that.
            const QModelIndex current = table->currentIndex();
            // Without the focus here, the check that Tab leaves the table would pass without
            // proving anything.
            ASSERT_TRUE(table->hasFocus());
            QTest::keyClick(table, Qt::Key_Tab, modifiers);
            EXPECT_FALSE(inside(QApplication::focusWidget(), table)) << "Tab stays in the table";
            EXPECT_EQ(table->currentIndex(), current) << "Tab moves the table's current cell";
        }
        // The arrows still move within it.
        table->selectRow(0);
        table->setFocus(Qt::TabFocusReason);
        QTest::keyClick(table, Qt::Key_Down);
        EXPECT_EQ(table->currentIndex().row(), 1);
    }
}

TEST_F(KeyboardTest, ReturnStartsWhatADoubleClickStarts)
{
    start();
    const library::SourceAudio jam = recording(QStringLiteral("Jam"));
    const library::SourceAudio take = recording(QStringLiteral("Take"));
    // Two recordings, so that opening the selected one can be told from opening whichever comes
    // first.
    store().setSources({jam, take});
    const library::Sample kick = sample(QStringLiteral("Kick"));
    store().setSamples({kick});
    MainWindow *window = openWindow();
    activate(window);
    ContentView *content = window->content();

    // The sample table previews the selected sample.
    samples::SampleTableView *samplesTable = qobject_cast<samples::LibraryView *>(content->detail())->table();
    // Listens before the row is selected. The count of exactly one below therefore also shows that
    // selecting alone asks for no preview.
    QSignalSpy previews(samplesTable, &samples::SampleTableView::previewRequested);
    samplesTable->setFocus();
    samplesTable->selectRow(0);
    QTest::keyClick(samplesTable, Qt::Key_Return);
    ASSERT_EQ(previews.size(), 1);
    // The signal's first argument carries the sample's id.
    EXPECT_EQ(previews.front().front().toUuid(), kick.id);

    // The recordings' list opens the selected recording, with either key.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(int(key));
        // The first pass ends on the recording's own screen, so each pass returns to the list and
        // fetches its view and table afresh.
        content->setSelection(SidebarItem::sources());
        auto *list = qobject_cast<sources::SourcesView *>(content->detail());
        ASSERT_NE(list, nullptr);
        QTableView *table = list->table();
        table->setFocus();
        // The list's sort order is not assumed. With two recordings, Take is in row 0 if its id is
        // found there, and otherwise in row 1.
        const int row = list->model()->sourceAt(0)->id == take.id ? 0 : 1;
        table->selectRow(row);
        // Qt reports Enter on the number pad with the keypad modifier, so the simulated key
        // carries it too.
        QTest::keyClick(table, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(content->selection(), SidebarItem::source(take.id));
    }

    // With nothing selected Return opens nothing.
    content->setSelection(SidebarItem::sources());
    QTableView *table = qobject_cast<sources::SourcesView *>(content->detail())->table();
    table->setFocus();
    // Clearing the selection leaves the table's current index as it is. Return must therefore go
    // by what is selected, not by the current cell.
    table->clearSelection();
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(content->selection(), SidebarItem::sources());
}
