// Reaching the slot grid by the keyboard: it stays where it is and shows that
// it holds the focus.
#include "seteditortest.h"

#include "gui/common/accent.h"
#include "gui/seteditor/samplebrowser.h"
#include "gui/seteditor/slotgrid.h"

#include <QListView>
#include <QScrollArea>
#include <QScrollBar>

using namespace tarnwick;
using namespace tarnwick::testing;
using gui::seteditor::SetView;

// At each scroll position, compares a picture of the viewport without focus to one after tabbing
// into the grid. The first must be taken after scrolling and before the focus moves, or the two
// would differ by more than the focus mark.
TEST_F(SetEditorTest, TabIntoTheGridKeepsItsScrollAndShowsTheFocus)
{
    SetView &editor = view();
    auto *scroll = editor.findChild<QScrollArea *>(QStringLiteral("slotScroll"));
    ASSERT_NE(scroll, nullptr);
    gui::seteditor::SlotGrid *grid = editor.grid();
    // Without room to scroll, the position would stay 0 and the scroll checks would prove nothing.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the grid is taller than its view";

    for (const int scrolled : {0, scroll->verticalScrollBar()->maximum() / 2}) {
        SCOPED_TRACE(scrolled);
        scroll->verticalScrollBar()->setValue(scrolled);
        const QImage unfocused = scroll->viewport()->grab().toImage();
        // Tab from the control before the grid, whatever it is.
        QWidget *before = grid->previousInFocusChain();
        // Widgets without the Tab bit in their focus policy are stepped over, as Tab wouldn't stop
        // at them on its way to the grid.
        while (before && (before->focusPolicy() & Qt::TabFocus) == 0)
            before = before->previousInFocusChain();
        ASSERT_NE(before, nullptr);
        before->setFocus(Qt::TabFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        ASSERT_TRUE(grid->hasFocus());
        EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
        QTest::qWait(10);
        // Something marks the focused grid in the accent colour.
        const QImage focused = scroll->viewport()->grab().toImage();
        ASSERT_EQ(focused.size(), unfocused.size());
        const QColor accent = gui::accentColor(editor.palette(), editor.palette().color(QPalette::Window));
        // Counts pixels that changed and now have exactly the accent colour, so accent that was
        // there before doesn't count. More than one viewport width is asked for: at 600 px wide,
        // at least 601 pixels.
        int marked = 0;
        for (int y = 0; y < focused.height(); ++y)
            for (int x = 0; x < focused.width(); ++x)
                if (focused.pixel(x, y) != unfocused.pixel(x, y) && QColor(focused.pixel(x, y)).rgb() == accent.rgb())
                    ++marked;
        EXPECT_GT(marked, focused.width()) << "no focus indicator";

        // Leaving it by Tab either way keeps the scroll too.
        for (const auto modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            // Each round starts from the grid, leaves by Tab or Shift+Tab, and returns with the
            // opposite chord from whichever widget got the focus.
            grid->setFocus(Qt::TabFocusReason);
            QTest::keyClick(grid, Qt::Key_Tab, modifiers);
            EXPECT_FALSE(grid->hasFocus());
            EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                            modifiers ? Qt::NoModifier : Qt::ShiftModifier);
            EXPECT_TRUE(grid->hasFocus());
            EXPECT_EQ(scroll->verticalScrollBar()->value(), scrolled);
        }
        // The next position's first picture needs the grid unfocused.
        grid->clearFocus();
    }
}
