/*
 * Tests the toolbar and header of the set editor and how the open editor follows its store. Back
 * up, send and export leave a request in the store, which the tests read back; fill changes the
 * slots as an undo step, and duplicate passes the new set's id to the open callback. Other tests
 * change the store while the editor is open and check that tiles, labels, buttons and the
 * placeholder keep up. Store changes reach the editor at once, so the checks follow them without a
 * wait.
 */
#include "seteditortest.h"

#include "gui/common/elidedlabel.h"
#include "gui/seteditor/memorygauge.h"
#include "gui/seteditor/samplebrowser.h"
#include "gui/seteditor/slotgrid.h"

#include <QLabel>
#include <QListView>

using namespace tarnwick;
using namespace tarnwick::testing;
using gui::seteditor::SetView;

TEST_F(SetEditorTest, MissingSet)
{
    // A fresh id matches no set in the store; it has to be in place before view() builds the
    // editor.
    m_setID = QUuid::createUuid();
    SetView &editor = view();
    EXPECT_TRUE(editor.isSetMissing());
    EXPECT_TRUE(editor.missingPlaceholder()->isVisible());
    // Opened on an unknown set, the editor has neither toolbar nor grid, so these accessors give
    // null and code that uses them has to allow for it.
    EXPECT_EQ(editor.backupButton(), nullptr) << "no toolbar";
    EXPECT_EQ(editor.grid(), nullptr);
    EXPECT_FALSE(editor.isKeyMonitorInstalled());
    auto *title = editor.missingPlaceholder()->findChild<QLabel *>(QStringLiteral("missingTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Set Not Found"));
}

TEST_F(SetEditorTest, SetDeletedWhileShown)
{
    SetView &editor = view();
    // In contrast to MissingSet, the editor was built on a valid set here, so it has to switch to
    // the placeholder and take its key monitor down in answer to the store's change.
    m_store->deleteSet(m_setID);
    EXPECT_TRUE(editor.missingPlaceholder()->isVisible());
    EXPECT_FALSE(editor.isKeyMonitorInstalled());
}

TEST_F(SetEditorTest, ToolbarRequests)
{
    const auto s = addSamples({record(QStringLiteral("A")), record(QStringLiteral("B"))});
    SetView &editor = view();
    EXPECT_EQ(editor.title(), QStringLiteral("Live"));
    EXPECT_EQ(editor.subtitleLabel()->text(), QStringLiteral("Sample set · 0 of 100 slots"));
    // An empty set and no selection in the browser leave nothing to send, export, fill in or
    // clear, while backing up and duplicating are possible for an empty set too.
    EXPECT_FALSE(editor.sendButton()->isEnabled());
    EXPECT_FALSE(editor.exportButton()->isEnabled());
    EXPECT_FALSE(editor.fillButton()->isEnabled());
    EXPECT_FALSE(editor.clearAllButton()->isEnabled());
    EXPECT_TRUE(editor.backupButton()->isEnabled());
    EXPECT_TRUE(editor.duplicateButton()->isEnabled());

    // Back up: the lowest selected slot, or 0.
    editor.backupButton()->click();
    ASSERT_TRUE(m_store->backupRequest());
    EXPECT_EQ(m_store->backupRequest()->slot, 0);
    EXPECT_EQ(m_store->backupRequest()->setID, m_setID);
    // The order given does not matter, as the selection is kept as a set: of 7 and 3, the request
    // names 3.
    editor.setSelectedSlots({7, 3});
    editor.backupButton()->click();
    EXPECT_EQ(m_store->backupRequest()->slot, 3);

    fill({{12, s[0].id}, {20, s[1].id}});
    EXPECT_EQ(editor.subtitleLabel()->text(), QStringLiteral("Sample set · 2 of 100 slots"));
    EXPECT_TRUE(editor.sendButton()->isEnabled());
    EXPECT_TRUE(editor.exportButton()->isEnabled());
    editor.sendButton()->click();
    ASSERT_TRUE(m_store->sendRequest());
    EXPECT_EQ(m_store->sendRequest()->setID, m_setID);
    // The toolbar's send names only the set and leaves the slots unset, unlike the send from a
    // tile below.
    EXPECT_EQ(m_store->sendRequest()->slots, std::nullopt);

    // A tile's send carries its own slot, whatever the selection.
    std::unique_ptr<QMenu> menu(editor.cell(12)->makeContextMenu());
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Send This Slot to Volca…"))
            action->trigger();
    EXPECT_EQ(m_store->sendRequest()->slots, (std::set<int>{12}));

    editor.exportButton()->click();
    EXPECT_EQ(m_store->exportSetID(), m_setID);

    // Protection leaves nothing to send or clear.
    m_store->setProtected(12, true);
    // Slots 12 and 20 are the only filled ones, so with both protected Send and Clear All are
    // disabled. Export stays enabled, as protection has no bearing on it.
    m_store->setProtected(20, true);
    EXPECT_FALSE(editor.sendButton()->isEnabled());
    EXPECT_FALSE(editor.clearAllButton()->isEnabled());
    EXPECT_TRUE(editor.exportButton()->isEnabled());
    m_store->setProtected(12, false);
    m_store->setProtected(20, false);

    // Duplicate opens the copy and adds no undo step.
    m_undo.clear();
    // The undo stack was cleared just before, so the count of 0 below speaks for this click alone.
    editor.duplicateButton()->click();
    ASSERT_TRUE(m_opened);
    EXPECT_EQ(m_store->set(*m_opened)->name, QStringLiteral("Live copy"));
    EXPECT_EQ(m_store->set(*m_opened)->slots, slots());
    EXPECT_EQ(m_undo.count(), 0);

    // Sent sets say when.
    m_store->markSent(m_setID);
    // Only the beginning is compared, since what follows depends on when the test runs.
    EXPECT_TRUE(editor.subtitleLabel()->text().startsWith(QStringLiteral("Sample set · 2 of 100 slots · last sent ")));
}

TEST_F(SetEditorTest, FillEmptySlotsInLibraryOrder)
{
    const auto s = addSamples({record(QStringLiteral("Zed")), record(QStringLiteral("Alpha")),
                               record(QStringLiteral("Other"))});
    fill({{0, s[2].id}});
    m_store->setProtected(1, true);
    SetView &editor = view();
    // The browser lists Alpha before Zed; the fill takes the library's order.
    QListView *list = editor.browser()->list();
    const auto *model = editor.browser()->model();
    // The result can tell the two orders apart only if they differ, so this is made certain first.
    ASSERT_LT(model->rowOf(s[1].id), model->rowOf(s[0].id));
    list->selectionModel()->select(model->index(model->rowOf(s[1].id)), QItemSelectionModel::Select);
    list->selectionModel()->select(model->index(model->rowOf(s[0].id)), QItemSelectionModel::Select);
    EXPECT_EQ(editor.browserSelection(), (QSet<QUuid>{s[0].id, s[1].id}));
    ASSERT_TRUE(editor.fillButton()->isEnabled());
    editor.fillButton()->click();
    // Slot 0 is taken and slot 1 protected, so the samples go to 2 and 3. Zed comes first because
    // it is first in the library, although Alpha was selected before it.
    EXPECT_EQ(slots(), with({{0, s[2].id}, {2, s[0].id}, {3, s[1].id}}));
    EXPECT_EQ(m_undo.undoText(), QStringLiteral("Fill Empty Slots"));
    EXPECT_EQ(editor.browserSelection().size(), 2) << "the browser keeps its selection";
    // The whole fill is one undo step: a single undo empties slots 2 and 3 together.
    m_undo.undo();
    EXPECT_EQ(slots(), with({{0, s[2].id}}));
}

TEST_F(SetEditorTest, TilesFollowTheStore)
{
    const auto s = addSamples({record(QStringLiteral("Kick"), 1.5)});
    SetView &editor = view();
    // This pointer is used through all the changes below, which shows that the same widget is
    // updated in place and never replaced.
    gui::seteditor::SlotCell *tile = editor.cell(7);
    ASSERT_NE(tile, nullptr);
    fill({{7, s[0].id}});
    EXPECT_EQ(editor.cell(7), tile) << "tiles are never rebuilt";
    ASSERT_TRUE(tile->state().sample);
    EXPECT_EQ(tile->state().sample->name, QStringLiteral("Kick"));
    m_store->rename(s[0].id, QStringLiteral("Kick Hard"));
    EXPECT_EQ(tile->state().sample->name, QStringLiteral("Kick Hard"));
    m_store->setProtected(7, true);
    EXPECT_TRUE(tile->state().isProtected);
    // Removing the sample from the library empties the tile even though slot 7 is protected at
    // this point.
    m_store->remove({s[0].id});
    EXPECT_FALSE(tile->state().sample);
    EXPECT_EQ(editor.grid()->cells().size(), 100u);
}

TEST_F(SetEditorTest, HeaderTextGivesWayToTheButtons)
{
    m_store->renameSet(m_setID, QStringLiteral("Live set for the Saturday night show at the old mill"));
    fill({{0, addSamples({record(QStringLiteral("Kick"))}).front().id}});
    // Being marked as sent adds the last sent time to the subtitle, which makes it long enough to
    // be cut at the narrow width.
    m_store->markSent(m_setID);
    SetView &editor = view();
    gui::ElidedLabel *title = editor.titleLabel();
    gui::ElidedLabel *subtitle = editor.subtitleLabel();
    // Kept for comparison after the resizes: eliding may change text() but has to leave fullText()
    // as it was.
    const QString full = subtitle->fullText();
    ASSERT_TRUE(full.startsWith(QStringLiteral("Sample set · 1 of 100 slots · last sent ")));

    // The detail column of the smallest window, then a roomy one.
    struct Case
    {
        int width;
        bool elided;
    };
    // Both labels have to be cut at 680 and neither at 2400. The wide case must come last, because
    // the checks after the loop expect the full texts on display.
    for (const Case c : {Case{680, true}, Case{2400, false}}) {
        SCOPED_TRACE(c.width);
        editor.resize(c.width, 600);
        // Lets the layout take effect before any positions are read.
        QCoreApplication::processEvents();
        const int buttons = editor.backupButton()->mapTo(&editor, QPoint(0, 0)).x();
        for (gui::ElidedLabel *label : {title, subtitle}) {
            // The label's right edge may touch the left edge of the Back Up button but not pass
            // it, and the text shown has to fit inside the label.
            EXPECT_LE(label->mapTo(&editor, QPoint(label->width(), 0)).x(), buttons);
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
            EXPECT_EQ(label->isElided(), c.elided);
            // The tooltip holds the full text only while the label is cut; the accessible name
            // holds it in both cases.
            EXPECT_EQ(label->toolTip(), c.elided ? label->fullText() : QString());
            EXPECT_EQ(label->accessibleName(), label->fullText());
        }
        EXPECT_EQ(subtitle->fullText(), full);
    }
    EXPECT_EQ(subtitle->text(), full);
    EXPECT_EQ(title->text(), QStringLiteral("Live set for the Saturday night show at the old mill"));
}
