// What a screen reader finds: every control in the accessibility tree, named
// by what it does, drop-downs by their label.
#include "apptest.h"

#include "gui/mainwindow/requestpresenters.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "gui/sources/regionlane.h"
#include "gui/sources/sourceeditorview.h"
#include "support/samplerecord.h"
#include "support/wavfactory.h"

#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

using AccessibilityTest = tarnwick::testing::AppTest;

// Every node below `root`, as a screen reader walks them.
void collect(QAccessibleInterface *node, std::vector<QAccessibleInterface *> &nodes, int depth = 0)
{
    // A null child ends its branch here, so callers get a list without null pointers. The depth
    // limit stops the walk below level 40, should a tree be that deep or lead back into itself.
    if (!node || depth > 40)
        return;
    // A node goes in before its children, so the root comes first in the list.
    nodes.push_back(node);
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), nodes, depth + 1);
}

// The list is empty when `root` has no interface. The interfaces belong to Qt's accessibility
// cache: callers must not delete them, nor keep them longer than the objects they describe.
std::vector<QAccessibleInterface *> tree(QWidget *root)
{
    std::vector<QAccessibleInterface *> nodes;
    collect(QAccessible::queryAccessibleInterface(root), nodes);
    return nodes;
}

// The focus stops among them (shown, focusable) that have no name.
QStringList unnamedFocusStops(QWidget *root)
{
    QStringList unnamed;
    for (QAccessibleInterface *node : tree(root)) {
        const QAccessible::State state = node->state();
        auto *widget = qobject_cast<QWidget *>(node->object());
        // Nodes without a widget of their own, such as table cells, are passed over. A widget's
        // `isVisible()` is false too when a parent is hidden, so controls on a page not shown
        // don't count.
        if (!widget || !state.focusable || state.invisible || !widget->isVisible())
            continue;
        // A name of nothing but spaces counts as none. The class and object name go into the
        // result so that a failed comparison tells which control it was.
        if (node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    }
    return unnamed;
}

} // namespace

// Opens each sheet by putting its request in the store, then checks its drop-downs and focus stops
// through the accessibility interfaces alone. One sheet is closed before the next opens.
TEST_F(AccessibilityTest, SheetsNameTheirDropDownsByLabelAndHaveNoUnnamedStops)
{
    start();
    openWindow();
    RequestPresenters &presenters = app().presenters();

    struct Case
    {
        const char *name;
        // Called in the loop rather than while the list is built, so that just one sheet is open
        // at a time.
        std::function<QDialog *()> open;
        std::vector<std::pair<const char *, QString>> dropDowns; // member name, label
    };
    const std::vector<Case> cases = {
        {"send",
         [&] {
             // The sheet is asked for right after the request is set, with no events handled
             // between, so the presenter has to make it within that call.
             store().setSendRequest(library::SendRequest{.setID = store().sets().front().id, .slots = std::nullopt});
             return presenters.sendSheet();
         },
         {{"Transfer quality", QStringLiteral("Transfer quality")}, {"Audio output", QStringLiteral("Audio output")}}},
        {"backup",
         [&] {
             library::BackupRequest request;
             request.slot = 3;
             store().setBackupRequest(request);
             return presenters.backupSheet();
         },
         {{"Audio input", QStringLiteral("Audio input")}, {"Trigger", QStringLiteral("Trigger")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDialog *sheet = c.open();
        ASSERT_NE(sheet, nullptr);
        // The walk for unnamed stops skips widgets that aren't visible, so a sheet not yet on
        // screen would pass without being checked.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QStringList names;
        // Role and value are checked for the sheet's other drop-downs too, not just for those the
        // case lists.
        for (QComboBox *combo : sheet->findChildren<QComboBox *>()) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(combo);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->role(), QAccessible::ComboBox);
            // The value is what is read out as the current choice, so it must follow the shown
            // text.
            EXPECT_EQ(node->text(QAccessible::Value), combo->currentText());
            names << node->text(QAccessible::Name);
        }
        // Other drop-downs may be present: a case fails only when an expected name is missing. The
        // names found are printed beside it.
        for (const auto &[label, expected] : c.dropDowns)
            EXPECT_TRUE(names.contains(expected)) << label << " among " << names.join(QStringLiteral(", ")).toStdString();
        // Compared with an empty list, not tested with `isEmpty()`, so that a failure prints the
        // controls without a name.
        EXPECT_EQ(unnamedFocusStops(sheet), QStringList());
        sheet->reject();
        QCoreApplication::processEvents();
    }
}

// Looks at the parts inside the search field, which are children of the field in the accessibility
// tree and need names of their own.
TEST_F(AccessibilityTest, TheSearchFieldsSymbolIsNamed)
{
    start();
    MainWindow *window = openWindow();
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
    ASSERT_NE(search, nullptr);
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(search);
    // Without a child the loop below would check nothing and the test would pass.
    ASSERT_GT(field->childCount(), 0);
    for (int i = 0; i < field->childCount(); ++i) {
        QAccessibleInterface *child = field->child(i);
        auto *widget = qobject_cast<QWidget *>(child->object());
        if (widget && widget->isVisible()) {
            EXPECT_FALSE(child->text(QAccessible::Name).isEmpty()) << i;
        }
    }
}

// Makes a recording with two samples, opens it in the editor, then reads and presses the region
// bars as a screen reader would.
TEST_F(AccessibilityTest, EachRegionBarIsAButtonNamedBySample)
{
    start();
    const auto imported = tarnwick::testing::wait(store().importSources(
        {tarnwick::testing::writeAudio(path(QStringLiteral("Jam.wav")), 44100, {}, [](qint64, int) { return 0.25f; })}));
    ASSERT_EQ(imported.size(), 1u);
    const QUuid source = imported.front();
    // The first entry spells out `std::tuple` to give the list its type; the second, in bare
    // braces, converts to it.
    for (const auto &[name, start, end] : {std::tuple{QStringLiteral("Kick"), 0, 8000}, {QStringLiteral("Snare"), 20000, 30000}})
        ASSERT_TRUE(tarnwick::testing::wait(store().createSample(source, start, end, name, std::nullopt, {})));
    MainWindow *window = openWindow();
    window->content()->setSelection(SidebarItem::source(source));
    auto *editor = qobject_cast<sources::SourceEditorView *>(window->content()->detail());
    ASSERT_NE(editor, nullptr);
    // The audio loads after the editor is shown, so the test waits for that first and then for the
    // lane to have its two bars.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->state() == sources::SourceEditorView::State::loaded; }, 5000));
    sources::RegionLane *lane = editor->regionLane();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lane->bars().size() == 2; }, 2000));

    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(lane);
    EXPECT_FALSE(node->text(QAccessible::Name).isEmpty());
    QStringList names;
    QAccessibleInterface *snare = nullptr;
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface *bar = node->child(i);
        EXPECT_EQ(bar->role(), QAccessible::Button);
        names << bar->text(QAccessible::Name);
        // Found by name, since the order of the bars as children is not part of what is tested.
        if (bar->text(QAccessible::Name) == QStringLiteral("Snare"))
            snare = bar;
    }
    // Sorted for the same reason: "Kick" then "Snare", whichever bar comes first.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Kick"), QStringLiteral("Snare")}));

    // Pressed by the screen reader, a bar picks its sample, as a click does.
    ASSERT_NE(snare, nullptr);
    ASSERT_NE(snare->actionInterface(), nullptr);
    // The spy has to be listening before the press, or the signal could be missed.
    QSignalSpy picked(lane, &sources::RegionLane::pick);
    snare->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.size() == 1; }, 2000)); // an animated click
    QUuid snareID;
    for (const sources::RegionLane::Bar &bar : lane->bars())
        if (bar.name == QStringLiteral("Snare"))
            snareID = bar.id;
    // The signal's first argument is the sample's id. Were no bar named "Snare", `snareID` would
    // stay null and the comparison would fail.
    EXPECT_EQ(picked.front().front().toUuid(), snareID);
}

namespace {

// The focus events screen readers are sent, as the platform's bridge is:
// the object and child each names.
std::vector<std::pair<QPointer<QObject>, int>> *s_focusEvents = nullptr;

// Qt takes a plain function as its update handler, so the list is reached through a static
// pointer; while that is null, events are ignored. The list holds a `QPointer` because an object
// may be gone by the time the list is read.
void recordFocus(QAccessibleEvent *event)
{
    if (s_focusEvents && event->type() == QAccessible::Focus)
        s_focusEvents->emplace_back(event->object(), event->child());
}

// Whether `node` is `widget`'s interface or lies below it.
bool within(QAccessibleInterface *node, QWidget *widget)
{
    // Walks up from the node: a cell has no widget, so the answer comes from the first parent that
    // has one inside `widget`. The limit of 60 steps ends a chain that doesn't.
    for (int depth = 0; node && depth < 60; ++depth, node = node->parent()) {
        auto *object = qobject_cast<QWidget *>(node->object());
        if (object && (object == widget || widget->isAncestorOf(object)))
            return true;
    }
    return false;
}

} // namespace

// The window keeps the All Samples screen when another is opened. This checks that the kept table
// reports itself, its cells and its focus as hidden by each way a reader can reach them, even
// after its rows change.
TEST_F(AccessibilityTest, AHiddenScreenReportsNoFocusAndNoShownCells)
{
    start();
    std::vector<library::Sample> samples;
    for (const QString &name : {QStringLiteral("Kick"), QStringLiteral("Snare"), QStringLiteral("Hat")})
        samples.push_back(tarnwick::testing::sampleRecord(name));
    store().setSamples(samples);
    MainWindow *window = openWindow();
    // A widget has the keyboard focus only in the active window, so the focused state would mean
    // nothing without this.
    activate(window);
    auto *library = qobject_cast<samples::LibraryView *>(window->content()->detail());
    ASSERT_NE(library, nullptr);
    samples::SampleTableView *table = library->table();
    const int column = samples::SampleTableModel::nameColumn;

    std::vector<std::pair<QPointer<QObject>, int>> focusEvents;
    s_focusEvents = &focusEvents;
    // The handler in place before is kept, to be put back at the end.
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(recordFocus);
    const bool wasActive = QAccessible::isActive();
    // Qt drops accessibility events while accessibility is inactive, as it may be with no screen
    // reader running; the handler would then record nothing.
    QAccessible::setActive(true);

    // The user has a row of All Samples current, the focus in the table.
    table->setFocus();
    table->setCurrentIndex(table->model()->index(1, column));
    QCoreApplication::processEvents();
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(table);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->tableInterface(), nullptr);
    QAccessibleInterface *currentCell = node->tableInterface()->cellAt(1, column);
    ASSERT_NE(currentCell, nullptr);
    EXPECT_FALSE(currentCell->state().invisible) << "a shown row's cell";
    // Kept from while the table is shown, as a reader may hold on to cells it has met. Header
    // cells are also children, so the role picks out the rows' cells: at least three, one for each
    // sample.
    std::vector<QAccessibleInterface *> cells;
    for (int i = 0; i < node->childCount(); ++i)
        if (QAccessibleInterface *cell = node->child(i); cell && cell->role() == QAccessible::Cell)
            cells.push_back(cell);
    ASSERT_GE(cells.size(), 3u);

    const std::vector<std::pair<const char *, SidebarItem>> screens = {
        {"Recordings", SidebarItem::sources()},
        {"a set", SidebarItem::set(store().sets().front().id)},
    };
    for (const auto &[name, item] : screens) {
        SCOPED_TRACE(name);
        // Each round starts from the same state, since the one before it left another screen open
        // and the focus elsewhere.
        window->content()->setSelection(SidebarItem::allSamples());
        table->setFocus();
        table->setCurrentIndex(table->model()->index(1, column));
        QCoreApplication::processEvents();

        window->content()->setSelection(item);
        QCoreApplication::processEvents();
        ASSERT_FALSE(table->isVisible()) << "All Samples is kept, hidden";
        // Events from the switch itself are dropped, so what is checked below comes from the edits
        // made while the table is hidden.
        focusEvents.clear();
        // Edits made elsewhere reach the hidden table's rows.
        store().rename(samples[1].id, QStringLiteral("Snare 2"));
        store().rename(samples[0].id, QStringLiteral("Kick 2"));
        QCoreApplication::processEvents();

        node = QAccessible::queryAccessibleInterface(table);
        EXPECT_TRUE(node->state().invisible);
        EXPECT_FALSE(node->state().focused);
        EXPECT_EQ(node->focusChild(), nullptr) << "no cell is the focus";
        for (QAccessibleInterface *cell : cells) {
            EXPECT_TRUE(cell->state().invisible) << cell->text(QAccessible::Name).toStdString();
            EXPECT_FALSE(cell->state().focused) << cell->text(QAccessible::Name).toStdString();
        }
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface *cell = node->child(i);
            // Table cells have no `QObject`; a child that has one is a widget and not checked
            // here.
            if (!cell || cell->object())
                continue;
            EXPECT_TRUE(cell->state().invisible) << "cell " << i;
            EXPECT_FALSE(cell->state().focused) << "cell " << i;
        }
        // A third way to a cell, by row and column, beside the kept cells and the table's
        // children.
        QAccessibleInterface *reached = node->tableInterface()->cellAt(1, column);
        ASSERT_NE(reached, nullptr);
        EXPECT_TRUE(reached->state().invisible) << "reached through the table";
        EXPECT_FALSE(reached->state().focused) << "reached through the table";
        // Nothing of the hidden screen is focused anywhere in the window's tree.
        for (QAccessibleInterface *each : tree(window))
            if (each->state().focused) {
                // Another part of the window may well have the focus; it just must not lie within
                // the hidden screen.
                EXPECT_FALSE(within(each, library)) << each->text(QAccessible::Name).toStdString();
            }
        for (const auto &[object, child] : focusEvents) {
            auto *widget = qobject_cast<QWidget *>(object.data());
            // An object deleted since its event leaves a null pointer and is passed over.
            EXPECT_FALSE(widget && (widget == library || library->isAncestorOf(widget)))
                << "a focus event from the hidden screen, child " << child;
        }
    }

    // Shown again, its rows are seen again.
    window->content()->setSelection(SidebarItem::allSamples());
    QCoreApplication::processEvents();
    ASSERT_TRUE(table->isVisible());
    node = QAccessible::queryAccessibleInterface(table);
    EXPECT_FALSE(node->state().invisible);
    // The first row, to show that cells are not left marked invisible once the table is back.
    QAccessibleInterface *first = node->tableInterface()->cellAt(0, column);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->state().invisible);

    QAccessible::setActive(wasActive);
    // The recorder is taken out before its list pointer is cleared and the list goes out of scope.
    QAccessible::installUpdateHandler(previous);
    s_focusEvents = nullptr;
}
