// What a screen reader finds: every control in the accessibility tree, named
// by what it does, drop-downs by their label.
#include "apptest.h"

#include "gui/mainwindow/requestpresenters.h"
#include "gui/sources/regionlane.h"
#include "gui/sources/sourceeditorview.h"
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
    if (!node || depth > 40)
        return;
    nodes.push_back(node);
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), nodes, depth + 1);
}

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
        if (!widget || !state.focusable || state.invisible || !widget->isVisible())
            continue;
        if (node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    }
    return unnamed;
}

} // namespace

TEST_F(AccessibilityTest, SheetsNameTheirDropDownsByLabelAndHaveNoUnnamedStops)
{
    start();
    openWindow();
    RequestPresenters &presenters = app().presenters();

    struct Case
    {
        const char *name;
        std::function<QDialog *()> open;
        std::vector<std::pair<const char *, QString>> dropDowns; // member name, label
    };
    const std::vector<Case> cases = {
        {"send",
         [&] {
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QStringList names;
        for (QComboBox *combo : sheet->findChildren<QComboBox *>()) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(combo);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->role(), QAccessible::ComboBox);
            EXPECT_EQ(node->text(QAccessible::Value), combo->currentText());
            names << node->text(QAccessible::Name);
        }
        for (const auto &[label, expected] : c.dropDowns)
            EXPECT_TRUE(names.contains(expected)) << label << " among " << names.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(unnamedFocusStops(sheet), QStringList());
        sheet->reject();
        QCoreApplication::processEvents();
    }
}

TEST_F(AccessibilityTest, TheSearchFieldsSymbolIsNamed)
{
    start();
    MainWindow *window = openWindow();
    auto *search = window->findChild<QLineEdit *>(QStringLiteral("search"));
    ASSERT_NE(search, nullptr);
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(search);
    ASSERT_GT(field->childCount(), 0);
    for (int i = 0; i < field->childCount(); ++i) {
        QAccessibleInterface *child = field->child(i);
        auto *widget = qobject_cast<QWidget *>(child->object());
        if (widget && widget->isVisible()) {
            EXPECT_FALSE(child->text(QAccessible::Name).isEmpty()) << i;
        }
    }
}

TEST_F(AccessibilityTest, EachRegionBarIsAButtonNamedBySample)
{
    start();
    const auto imported = tarnwick::testing::wait(store().importSources(
        {tarnwick::testing::writeAudio(path(QStringLiteral("Jam.wav")), 44100, {}, [](qint64, int) { return 0.25f; })}));
    ASSERT_EQ(imported.size(), 1u);
    const QUuid source = imported.front();
    for (const auto &[name, start, end] : {std::tuple{QStringLiteral("Kick"), 0, 8000}, {QStringLiteral("Snare"), 20000, 30000}})
        ASSERT_TRUE(tarnwick::testing::wait(store().createSample(source, start, end, name, std::nullopt, {})));
    MainWindow *window = openWindow();
    window->content()->setSelection(SidebarItem::source(source));
    auto *editor = qobject_cast<sources::SourceEditorView *>(window->content()->detail());
    ASSERT_NE(editor, nullptr);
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
        if (bar->text(QAccessible::Name) == QStringLiteral("Snare"))
            snare = bar;
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Kick"), QStringLiteral("Snare")}));

    // Pressed by the screen reader, a bar picks its sample, as a click does.
    ASSERT_NE(snare, nullptr);
    ASSERT_NE(snare->actionInterface(), nullptr);
    QSignalSpy picked(lane, &sources::RegionLane::pick);
    snare->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.size() == 1; }, 2000)); // an animated click
    QUuid snareID;
    for (const sources::RegionLane::Bar &bar : lane->bars())
        if (bar.name == QStringLiteral("Snare"))
            snareID = bar.id;
    EXPECT_EQ(picked.front().front().toUuid(), snareID);
}
