#include "seteditortest.h"

#include "gui/seteditor/samplebrowser.h"
#include "gui/seteditor/slotgrid.h"

#include <QClipboard>
#include <QLineEdit>
#include <QListView>

using namespace tarnwick;
using namespace tarnwick::testing;
using gui::seteditor::SetView;

TEST_F(SetEditorTest, KeysActOnTheSelectionWhereverTheFocusIs)
{
    const auto s = addSamples({record(QStringLiteral("A")), record(QStringLiteral("B"))});
    fill({{1, s[0].id}, {2, s[1].id}});
    SetView &editor = view();
    EXPECT_TRUE(editor.isKeyMonitorInstalled());

    // With nothing selected every key passes, Escape included.
    EXPECT_FALSE(editor.takesKey(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(editor.takesKey(Qt::Key_Delete, Qt::NoModifier));

    // The browser's list holds the focus; Delete still clears the slots.
    editor.browser()->list()->setFocus();
    editor.setSelectedSlots({1, 2});
    QTest::keyClick(editor.browser()->list(), Qt::Key_Delete);
    EXPECT_EQ(slots(), with({}));
    EXPECT_EQ(m_undo.undoText(), QStringLiteral("Clear Slots"));
    // Held down, the key repeats; only the first press changed anything.
    QTest::keyClick(editor.browser()->list(), Qt::Key_Backspace);
    QTest::keyClick(editor.browser()->list(), Qt::Key_Backspace);
    EXPECT_EQ(m_undo.count(), 1);
    m_undo.undo();

    // Ctrl+X cuts, Ctrl+V pastes into the selection.
    editor.setSelectedSlots({1, 3});
    QTest::keyClick(editor.browser()->list(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(slots(), with({{2, s[1].id}}));
    EXPECT_EQ(m_undo.undoText(), QStringLiteral("Cut"));
    editor.setSelectedSlots({10});
    QTest::keyClick(editor.browser()->list(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(slots(), with({{2, s[1].id}, {10, s[0].id}}));
    EXPECT_EQ(editor.selectedSlots(), (std::set<int>{10, 12}));

    // Other modifiers pass.
    EXPECT_FALSE(editor.takesKey(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(editor.takesKey(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier));
    EXPECT_FALSE(editor.takesKey(Qt::Key_Delete, Qt::ShiftModifier));
    EXPECT_FALSE(editor.takesKey(Qt::Key_A, Qt::ControlModifier));

    // Escape empties the selection; the anchor and the focus stay.
    editor.grid()->setFocus();
    editor.tap(10, Qt::NoModifier);
    QTest::keyClick(editor.grid(), Qt::Key_Escape);
    EXPECT_TRUE(editor.selectedSlots().empty());
    EXPECT_EQ(editor.anchorSlot(), 10);
    EXPECT_TRUE(editor.grid()->hasFocus());
}

TEST_F(SetEditorTest, KeysPassWhileTextIsEditedOrADialogIsUp)
{
    const auto s = addSamples({record(QStringLiteral("A"))});
    fill({{1, s[0].id}});
    SetView &editor = view();
    QLineEdit *filter = editor.browser()->filterField();
    filter->setFocus();
    filter->setText(QStringLiteral("kick"));
    filter->setCursorPosition(4);
    editor.setSelectedSlots({1});
    QTest::keyClick(filter, Qt::Key_Backspace);
    EXPECT_EQ(filter->text(), QStringLiteral("kic"));
    QTest::keyClick(filter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(filter, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kic")) << "the field copies its text";
    EXPECT_EQ(slots(), with({{1, s[0].id}}));
    EXPECT_EQ(editor.selectedSlots(), std::set<int>{1});

    // A dialog over the window takes the keys.
    editor.grid()->setFocus();
    editor.requestClearAll();
    QMessageBox *box = editor.clearAllConfirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
    QApplication::setActiveWindow(box);
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->window(), box);
    QTest::keyClick(focus, Qt::Key_Delete);
    QTest::keyClick(focus, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(slots(), with({{1, s[0].id}}));
    box->reject();
    QCoreApplication::processEvents();

    // Once the screen is hidden the monitor is gone.
    editor.hide();
    EXPECT_FALSE(editor.isKeyMonitorInstalled());
    editor.show();
    EXPECT_TRUE(editor.isKeyMonitorInstalled());
}
