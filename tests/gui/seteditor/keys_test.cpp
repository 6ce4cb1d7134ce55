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

// Ctrl+X, Ctrl+C and Ctrl+V made with Caps Lock on pass to the focused
// widget; Delete takes the slots either way. The lock comes as the platform
// reports it, in the key's native modifier state (XKB: Shift 0x1, Lock 0x2,
// Control 0x4).
TEST_F(SetEditorTest, ChordsWithCapsLockPass)
{
    const auto s = addSamples({record(QStringLiteral("A")), record(QStringLiteral("B"))});
    SetView &editor = view();
    QWidget *list = editor.browser()->list();
    list->setFocus();
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, quint32 native) {
        const QString text = modifiers & Qt::ControlModifier
                                 ? QString(QChar(ushort(key - Qt::Key_A + 1)))
                                 : QString();
        for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, modifiers, 0, 0, native, text);
            QCoreApplication::sendEvent(list, &event);
        }
    };

    struct Case
    {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool capsLock;
        SlotList after;
    };
    const SlotList filled = with({{1, s[0].id}, {2, s[1].id}});
    for (const Case &c : std::vector<Case>{
             {"Ctrl+X", Qt::Key_X, Qt::ControlModifier, false, with({{2, s[1].id}})},
             {"Ctrl+X with Caps Lock", Qt::Key_X, Qt::ControlModifier, true, filled},
             {"Ctrl+V with Caps Lock", Qt::Key_V, Qt::ControlModifier, true, filled},
             {"Delete with Caps Lock", Qt::Key_Delete, Qt::NoModifier, true, with({{2, s[1].id}})},
         }) {
        SCOPED_TRACE(c.name);
        fill({{1, s[0].id}, {2, s[1].id}});
        // A slot copied first, so that a paste would have something to put down.
        editor.setSelectedSlots({2});
        editor.handleKey(Qt::Key_C, Qt::ControlModifier);
        editor.setSelectedSlots({1});
        const quint32 native = (c.modifiers & Qt::ControlModifier ? 0x4 : 0x0) | (c.capsLock ? 0x2 : 0x0);
        press(c.key, c.modifiers, native);
        EXPECT_EQ(slots(), c.after);
    }

    // Ctrl+C with Caps Lock copies nothing onto the slot clipboard.
    QApplication::clipboard()->clear();
    ASSERT_FALSE(SetView::canPaste());
    editor.setSelectedSlots({1});
    press(Qt::Key_C, Qt::ControlModifier, 0x6);
    EXPECT_FALSE(SetView::canPaste());
    press(Qt::Key_C, Qt::ControlModifier, 0x4);
    EXPECT_TRUE(SetView::canPaste());
}
