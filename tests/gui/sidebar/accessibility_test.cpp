/*
 * Tests the accessibility tree of the sidebar after gui::installAccessibility() has run. The tree
 * is walked from the window down through QAccessible, so a button counts only if it can be reached
 * that way. One test finds the section buttons, follows their parents back up to the window and
 * presses one of them; the other deletes a sidebar and checks that its interface is gone as well.
 */
#include "gui/common/accessibility.h"

#include "sidebartest.h"

#include <QAccessible>
#include <QToolButton>

#include <vector>

namespace tarnwick::testing {
namespace {

using gui::sidebar::SidebarView;

class SidebarAccessibilityTest : public SidebarTest
{
protected:
    // Runs once before the suite's first test, so the support is in place before an interface is
    // asked for; Qt keeps the interface it has made for an object.
    static void SetUpTestSuite() { gui::installAccessibility(); }

    // Every node below the window, walking children as a screen reader does.
    std::vector<QAccessibleInterface *> nodes() const
    {
        // Uses a stack of its own instead of recursion; as nodes are taken from the back, the last
        // child is visited first and the result is not in screen order. The window itself is
        // included. Qt owns the interfaces, so the pointers must not be used after their widgets
        // are gone.
        std::vector<QAccessibleInterface *> found;
        std::vector<QAccessibleInterface *> todo{QAccessible::queryAccessibleInterface(m_window.get())};
        while (!todo.empty()) {
            QAccessibleInterface *node = todo.back();
            todo.pop_back();
            // The query and child() may both give null, so null entries are dropped here in one
            // place.
            if (!node)
                continue;
            found.push_back(node);
            for (int i = 0; i < node->childCount(); ++i)
                todo.push_back(node->child(i));
        }
        return found;
    }

    // Walks the tree anew on each call and returns the first button with exactly this name, or
    // nullptr if none can be reached from the window.
    QAccessibleInterface *buttonNamed(const QString &name) const
    {
        for (QAccessibleInterface *node : nodes())
            if (node->role() == QAccessible::Button && node->text(QAccessible::Name) == name)
                return node;
        return nullptr;
    }
};

TEST_F(SidebarAccessibilityTest, SectionButtonsAreInTheTreeAndPressable)
{
    struct Case
    {
        QString name;
        QToolButton *button;
    };
    const std::vector<Case> cases{
        {QStringLiteral("New folder"), view().foldersHeader()->plusButton()},
        {QStringLiteral("New empty set"), view().setsHeader()->plusButton()},
        {QStringLiteral("Import a set folder"), view().setsHeader()->secondaryButton()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QAccessibleInterface *button = buttonNamed(c.name);
        ASSERT_NE(button, nullptr);
        // The name alone could match some other button, so the node is also tied to the header's
        // own widget.
        EXPECT_EQ(button->object(), c.button);
        ASSERT_NE(button->actionInterface(), nullptr);
        EXPECT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

        // The way up leads back through the sidebar to the window.
        QAccessibleInterface *up = button;
        // Stops at the sidebar or runs off the top of the tree with null, which the assertion
        // below catches.
        while (up && up->object() != &view())
            up = up->parent();
        ASSERT_NE(up, nullptr);
        EXPECT_EQ(up, QAccessible::queryAccessibleInterface(&view()));
        EXPECT_EQ(up->parent(), QAccessible::queryAccessibleInterface(m_window.get()));
    }

    // The sidebar keeps its rows, with the widgets' host after them.
    QAccessibleInterface *sidebar = QAccessible::queryAccessibleInterface(&view());
    ASSERT_NE(sidebar->tableInterface(), nullptr);
    // The host for the widgets comes last, so the rows before it keep their child indexes.
    QAccessibleInterface *host = sidebar->child(sidebar->childCount() - 1);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->object(), view().viewport());
    EXPECT_EQ(sidebar->indexOfChild(host), sidebar->childCount() - 1);
    EXPECT_EQ(host->parent(), sidebar);
    EXPECT_EQ(sidebar->child(sidebar->childCount() - 2)->role(), QAccessible::TreeItem);

    // Pressing through the accessible action does what a click does.
    QAccessibleInterface *newSet = buttonNamed(QStringLiteral("New empty set"));
    ASSERT_NE(newSet, nullptr);
    newSet->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Polls while the event loop runs, since the press need not have taken effect by the time
    // doAction returns.
    QTRY_COMPARE(view().naming(), std::optional(SidebarView::NameTarget::newSet()));
}

TEST_F(SidebarAccessibilityTest, SidebarGoneTakesItsInterfacesAlong)
{
    ASSERT_NE(buttonNamed(QStringLiteral("New folder")), nullptr);
    std::optional<gui::SidebarItem> selection;
    // A second sidebar in the same window, so that it can be deleted while the fixture's own
    // stays.
    QPointer<SidebarView> other = makeSidebar(m_window.get(), selection);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(other.data());
    ASSERT_NE(iface, nullptr);
    EXPECT_GT(iface->childCount(), 1);
    // The id is taken while the sidebar exists. After the delete the interface pointer must not be
    // used, but the id can still be looked up, and null shows that Qt no longer holds an interface
    // for it.
    const QAccessible::Id id = QAccessible::uniqueId(iface);
    delete other.data();
    EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

} // namespace
} // namespace tarnwick::testing
