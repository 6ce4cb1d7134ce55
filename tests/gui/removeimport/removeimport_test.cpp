// Removing an import from the application: the sheet's texts, the samples
// kept, and the window's selection moved away from what goes.
#include "gui/transfers/removeimportview.h"

#include "gui/app/apptest.h"
#include "gui/mainwindow/requestpresenters.h"
#include "library/librarystore.h"
#include "support/samplerecord.h"
#include "support/printers.h"
#include "support/storetesting.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;
using namespace tarnwick::gui::transfers;
using library::ImportRecord;

namespace {

library::Sample sampleNamed(const QString &name)
{
    return tarnwick::testing::sampleRecord(name);
}

// Fresh random ids that belong to nothing in a store. The texts are made from the record alone and
// show how many ids it holds, so any ids will do.
std::vector<QUuid> ids(std::size_t count)
{
    std::vector<QUuid> result;
    for (std::size_t i = 0; i < count; ++i)
        result.push_back(QUuid::createUuid());
    return result;
}

TEST(RemoveImportTexts, TitleAndExplanation)
{
    // The sentence that ends the explanation in each wording below, kept apart so that a change to
    // its text is made once.
    const QString tail = QStringLiteral(". Your own samples aren't touched.");
    // With no set and no source recordings in the record, the text has to leave out both clauses.
    // One id also asks for the singular, "the 1 sample".
    ImportRecord one{.id = QUuid::createUuid(), .name = QStringLiteral("Drums"), .sampleIDs = ids(1)};
    EXPECT_EQ(RemoveImportView::title(one), QStringLiteral("Remove the \u201CDrums\u201D import?"));
    EXPECT_EQ(RemoveImportView::explanation(one),
              QStringLiteral("Deletes the 1 sample it added (even if you've renamed, re-tagged or moved them), plus "
                             "any folders it created that are left empty") +
                  tail);

    // With a set id and two source ids, both further clauses appear, and five samples ask for the
    // plural.
    ImportRecord set{.id = QUuid::createUuid(),
                     .name = QStringLiteral("Live"),
                     .sampleIDs = ids(5),
                     .setID = QUuid::createUuid(),
                     .sourceIDs = ids(2)};
    EXPECT_EQ(RemoveImportView::explanation(set),
              QStringLiteral("Deletes the 5 samples it added (even if you've renamed, re-tagged or moved them) and the "
                             "set it created, plus any folders it created that are left empty, and the 2 source "
                             "recordings it added unless a sample you keep was cut from one") +
                  tail);
    // Only the recordings go from 2 to 1 here, so the ending alone is compared: "recordings" turns
    // into "recording" and "cut from one" into "cut from it".
    set.sourceIDs = ids(1);
    EXPECT_TRUE(RemoveImportView::explanation(set).endsWith(
        QStringLiteral("and the 1 source recording it added unless a sample you keep was cut from it") + tail));

    // A record removed meanwhile: an empty name and nothing counted.
    EXPECT_EQ(RemoveImportView::title(std::nullopt), QStringLiteral("Remove the \u201C\u201D import?"));
    // Zero takes the plural, as 5 does above.
    EXPECT_TRUE(RemoveImportView::explanation(std::nullopt).startsWith(QStringLiteral("Deletes the 0 samples it added")));
}

// Runs the application with a made-up import in its store. The tests call start() first, then
// makeImport() to fill the store and the members below, and requestRemoval() to bring up the
// sheet, which needs a window to be open.
class RemoveImportTest : public tarnwick::testing::AppTest
{
protected:
    // An import that made a set and a folder of two samples, one of them also
    // in a set of the user's.
    void makeImport()
    {
        kick = sampleNamed(QStringLiteral("Kick"));
        snare = sampleNamed(QStringLiteral("Snare"));
        mine = sampleNamed(QStringLiteral("Mine"));
        folder = library::Folder{QUuid::createUuid(), QStringLiteral("Imported Kit"), std::nullopt};
        // Set on the copies before they go to the store, which is how the store gets them as lying
        // in the import's folder. "Mine" stays outside it.
        kick.folderID = folder.id;
        snare.folderID = folder.id;
        store().setFolders({folder});
        store().setSamples({kick, snare, mine});
        importedSet = store().createSet(QStringLiteral("Imported Kit"));
        store().assign(kick.id, 0, importedSet);
        store().assign(snare.id, 1, importedSet);
        ownSet = store().createSet(QStringLiteral("Live"));
        // This second use is what makes the snare a sample the sheet offers to keep. The kick is
        // in the imported set only and gets no box.
        store().assign(snare.id, 5, ownSet);
        store().assign(mine.id, 6, ownSet);
        // The record lists by id what the import made. "Mine" and the set "Live" aren't in it, so
        // a removal has to leave them alone.
        record = ImportRecord{.id = QUuid::createUuid(),
                              .name = QStringLiteral("Imported Kit"),
                              .sampleIDs = {kick.id, snare.id},
                              .setID = importedSet,
                              .rootFolderID = folder.id,
                              .folderIDs = {folder.id}};
        store().setImports({record});
    }

    // Asks for the removal through the store, as the sheet is shown in answer to the id set there,
    // and waits for it. Returns null, with a failure already recorded, if no sheet of this type
    // comes up in time, so callers assert on the result before they use it.
    RemoveImportView *requestRemoval()
    {
        store().setRemoveImportID(record.id);
        RemoveImportView *view = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            view = qobject_cast<RemoveImportView *>(app().presenters().removeImportSheet());
            return view != nullptr;
        }));
        return view;
    }

public:
    // Public since the lambdas in the case table below reach them through a RemoveImportTest
    // reference. A test's body belongs to a derived class, which can't use protected members
    // through a reference to the base.
    library::Sample kick, snare, mine;
    library::Folder folder;
    QUuid importedSet, ownSet;
    ImportRecord record;
};

TEST_F(RemoveImportTest, KeptSamplesStayAndTheSelectionLeavesTheSet)
{
    start();
    makeImport();
    ContentView *content = openWindow()->content();
    // The selection starts on the very set that is about to go, so staying there would leave the
    // window on something deleted.
    content->setSelection(SidebarItem::set(importedSet));

    RemoveImportView *view = requestRemoval();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("title"))->text(),
              QStringLiteral("Remove the \u201CImported Kit\u201D import?"));
    // Only the sample another set uses is offered, unticked.
    EXPECT_EQ(view->keepBox(kick.id), nullptr);
    QCheckBox *keepSnare = view->keepBox(snare.id);
    ASSERT_NE(keepSnare, nullptr);
    EXPECT_EQ(keepSnare->text(), QStringLiteral("Keep \u201CSnare\u201D"));
    EXPECT_FALSE(keepSnare->isChecked());
    keepSnare->click();
    EXPECT_EQ(view->kept(), QSet<QUuid>{snare.id});

    // The removal is over when the click returns: the checks below read the store and the
    // selection without waiting.
    view->findChild<QPushButton *>(QStringLiteral("removeImport"))->click();
    EXPECT_EQ(content->selection(), SidebarItem::allSamples());
    EXPECT_FALSE(store().removeImportID());
    EXPECT_TRUE(store().imports().empty());
    EXPECT_FALSE(store().sample(kick.id));
    EXPECT_TRUE(store().sample(snare.id));
    EXPECT_TRUE(store().sample(mine.id));
    EXPECT_FALSE(store().set(importedSet));
    // The kept snare still holds slot 5 of the user's set. It was found in the store just above,
    // so this can't pass by comparing two empty results.
    EXPECT_EQ(store().sample(5, ownSet), store().sample(snare.id));
    // The kept sample still lies in the import's folder, so it stays.
    EXPECT_TRUE(store().folder(folder.id));
}

TEST_F(RemoveImportTest, SelectionMovesOnlyAwayFromWhatGoes)
{
    start();
    ContentView *content = openWindow()->content();
    struct Case
    {
        // A function and not a ready item, since the ids it reads exist only once makeImport() has
        // run, and each case gets new ones.
        std::function<SidebarItem(RemoveImportTest &)> selection;
        bool movesToAllSamples;
    };
    const std::vector<Case> cases = {
        {[](RemoveImportTest &t) { return SidebarItem::folder(t.folder.id); }, true},
        {[](RemoveImportTest &t) { return SidebarItem::set(t.importedSet); }, true},
        {[](RemoveImportTest &t) { return SidebarItem::set(t.ownSet); }, false},
        {[](RemoveImportTest &) { return SidebarItem::tagged(QStringLiteral("kick")); }, false},
    };
    for (const Case &c : cases) {
        makeImport();
        const SidebarItem before = c.selection(*this);
        content->setSelection(before);
        RemoveImportView *view = requestRemoval();
        ASSERT_NE(view, nullptr);
        // No box is ticked, so the snare goes from "Live" too. The set itself isn't part of the
        // import, and a selection on it stays.
        view->remove();
        EXPECT_EQ(content->selection(), c.movesToAllSamples ? SidebarItem::allSamples() : before);
    }
}

TEST_F(RemoveImportTest, CancelRemovesNothingAndAGoneRecordStillCloses)
{
    start();
    makeImport();
    openWindow();
    RemoveImportView *view = requestRemoval();
    ASSERT_NE(view, nullptr);
    view->reject();
    EXPECT_FALSE(store().removeImportID());
    // Cancelling ends the request but keeps the record, so the same import can be asked for again
    // below.
    EXPECT_EQ(store().imports().size(), 1u);
    EXPECT_TRUE(store().sample(kick.id));

    // The record removed meanwhile: the sheet shows no name and still closes.
    view = requestRemoval();
    ASSERT_NE(view, nullptr);
    // Taken away while the sheet is open. The title is read right after, so the sheet has to
    // follow the store at once.
    store().setImports({});
    EXPECT_EQ(view->findChild<QLabel *>(QStringLiteral("title"))->text(), RemoveImportView::title(std::nullopt));
    view->remove();
    EXPECT_FALSE(store().removeImportID());
    // Without its record, nothing says which samples the import added, so confirming deletes none.
    EXPECT_TRUE(store().sample(kick.id));
}

} // namespace
