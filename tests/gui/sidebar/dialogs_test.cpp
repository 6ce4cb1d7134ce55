/*
 * Drives the sidebar's dialogs as a user would and reads back what they leave in the library store
 * and in the window's selection. A naming target, a pending deletion or a folder request put into
 * the view or store opens a dialog; clicking its button clears that state, and confirming also
 * changes the store. m_selection stands for the window's selection and is checked after most
 * changes, since creating and deleting have to move it to a sensible row. Folder requests begin in
 * the store, are taken by the view, and are then handled according to the purpose the view
 * remembers.
 */
#include "sidebartest.h"

#include "archive/setmanifest.h"
#include "support/widgettesting.h"
#include "support/wavfactory.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::sidebar;
using NameTarget = SidebarView::NameTarget;
using library::FolderPickerPurpose;

namespace {

using tarnwick::testing::buttonNamed;

using SidebarDialogsTest = tarnwick::testing::SidebarTest;

} // namespace

// Walks the naming targets through one loop, comparing the view's title with the dialog's and
// cancelling each time. The second half enters a real name by keyboard and follows it into the
// store.
TEST_F(SidebarDialogsTest, NamingAlertTitlesAndButtons)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    store().setFolders({drums});
    const QUuid setID = store().sets().front().id;
    // An id that no folder in the store has. As a parent it must not leave empty quotes in the
    // title: the wording falls back to plain “New Folder”.
    const QUuid gone = QUuid::createUuid();

    struct Case
    {
        NameTarget target;
        QString title;
        QString confirm;
    };
    // Only a parent the store knows is named in the title. The confirm button depends on the kind
    // of target: things being created say “Save”, things that exist already say “Rename”.
    const std::vector<Case> cases = {
        {NameTarget::newFolder(std::nullopt), QStringLiteral("New Folder"), QStringLiteral("Save")},
        {NameTarget::newFolder(drums.id), QStringLiteral("New Folder in “Drums”"), QStringLiteral("Save")},
        {NameTarget::newFolder(gone), QStringLiteral("New Folder"), QStringLiteral("Save")},
        {NameTarget::newSet(), QStringLiteral("New Set"), QStringLiteral("Save")},
        {NameTarget::folder(drums.id), QStringLiteral("Rename Folder"), QStringLiteral("Rename")},
        {NameTarget::set(setID), QStringLiteral("Rename Set"), QStringLiteral("Rename")},
        {NameTarget::tagged(QStringLiteral("kick")), QStringLiteral("Rename Tag"), QStringLiteral("Rename")},
    };
    for (const Case &c : cases) {
        // The title is printed with any failure inside the loop body, which is what tells the
        // table's entries apart.
        SCOPED_TRACE(c.title.toStdString());
        view().beginNaming(c.target, QStringLiteral("x"));
        EXPECT_EQ(view().nameTitle(), c.title);
        // Fetched anew in each pass, because cancelling ends the dialog and namingDialog() then
        // answers null.
        NameDialog *dialog = view().namingDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->title(), c.title);
        EXPECT_EQ(dialog->confirmButton()->text(), c.confirm);
        EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(dialog->field()->placeholderText(), QStringLiteral("Name"));
        // Cancel closes it and names nothing.
        dialog->cancelButton()->click();
        EXPECT_EQ(view().naming(), std::nullopt);
        // Naming state and dialog have to go together. The next pass begins from a view without
        // either.
        EXPECT_EQ(view().namingDialog(), nullptr);
    }
    // With no target left there is no title either, so an empty string is expected rather than the
    // last one shown.
    EXPECT_EQ(view().nameTitle(), QString());

    // The confirm button waits for a name that isn't only spaces and tabs.
    view().newFolder(std::nullopt);
    NameDialog *dialog = view().namingDialog();
    ASSERT_NE(dialog, nullptr);
    // newFolder() starts with an empty name, so the button has to be disabled from the moment the
    // dialog opens, before any edit signal.
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    dialog->field()->setText(QStringLiteral(" \t "));
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    // Puts the cursor behind the blanks without selecting them. With a selection, the typed
    // letters would replace the blanks and the expected text “ \t Pads” would not come out.
    dialog->field()->end(false);
    QTest::keyClicks(dialog->field(), QStringLiteral("Pads"));
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    // The view keeps the text exactly as typed. Trimming belongs to the commit: “ \t Pads” here
    // becomes the folder name “Pads” below.
    EXPECT_EQ(view().nameText(), QStringLiteral(" \t Pads"));
    dialog->confirmButton()->click();
    EXPECT_EQ(view().naming(), std::nullopt);
    // Drums plus the new folder. The size is asserted because back() is used next and would
    // otherwise find Drums.
    ASSERT_EQ(store().folders().size(), 2u);
    EXPECT_EQ(store().folders().back().name, QStringLiteral("Pads"));
    EXPECT_EQ(m_selection, SidebarItem::folder(store().folders().back().id));
}

// Commits names through the view without clicking the dialog, and checks the cleaning each kind of
// name gets. The steps share one store: the set created here is renamed further down, and the
// renamed tag is the one tried again at the end.
TEST_F(SidebarDialogsTest, SavingAndRenaming)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    store().setFolders({drums, kicks});
    // A tag exists through the samples that carry it, so one tagged sample is enough to have
    // something to rename.
    store().setSamples({sample(QStringLiteral("a"), std::nullopt, {QStringLiteral("kick")})});
    // Runs queued events so that view updates still waiting after the changes above don't fall
    // between the steps below.
    QCoreApplication::processEvents();

    // A new subfolder lands inside and is selected, under a name its siblings don't have.
    view().newFolder(drums.id);
    // Trimmed, this is “Kicks”, which Drums already contains. The number is added after trimming,
    // hence “Kicks 2”; comparing the untrimmed text would miss the clash.
    view().setNameText(QStringLiteral("  Kicks \n"));
    view().commitName();
    EXPECT_EQ(view().naming(), std::nullopt);
    // A copy, not a reference, so it stays valid while the store's folder list changes in later
    // steps. New folders are appended, which is why back() finds it.
    const library::Folder made = store().folders().back();
    EXPECT_EQ(made.name, QStringLiteral("Kicks 2"));
    EXPECT_EQ(made.parentID, drums.id);
    EXPECT_EQ(m_selection, SidebarItem::folder(made.id));
    // The window's selection and the highlighted row are separate things. Both must reach the new
    // folder, which needs its row to exist by the time it is selected.
    EXPECT_EQ(view().currentIndex(), view().indexFor(SidebarItem::folder(made.id)));

    // A new set is selected.
    view().beginNaming(NameTarget::newSet(), QString());
    view().setNameText(QStringLiteral("Live"));
    view().commitName();
    EXPECT_EQ(store().sets().back().name, QStringLiteral("Live"));
    // The id comes from the store because commitName() doesn't hand it back; the new set is the
    // last one.
    EXPECT_EQ(m_selection, SidebarItem::set(store().sets().back().id));

    // Renames keep the selection.
    view().beginNaming(NameTarget::folder(drums.id), QStringLiteral("Drums"));
    view().setNameText(QStringLiteral(" Beats "));
    view().commitName();
    // The blanks around “ Beats ” are gone. The folder is looked up by id, which a rename must
    // leave as it was.
    EXPECT_EQ(store().folder(drums.id)->name, QStringLiteral("Beats"));
    const QUuid live = store().sets().back().id;
    view().beginNaming(NameTarget::set(live), QStringLiteral("Live"));
    view().setNameText(QStringLiteral("Gig"));
    view().commitName();
    EXPECT_EQ(store().set(live)->name, QStringLiteral("Gig"));

    // Only newlines and blanks: nothing changes.
    view().beginNaming(NameTarget::set(live), QStringLiteral("\n \n"));
    // Commits the text given to beginNaming() as it stands. It trims to nothing, so the set has to
    // keep “Gig” instead of ending up nameless.
    view().commitName();
    EXPECT_EQ(store().set(live)->name, QStringLiteral("Gig"));

    // The selected tag follows its new, normalized name.
    view().setSelection(SidebarItem::tagged(QStringLiteral("kick")));
    // The tag was selected just before, which matters: a tag is identified by its name, so
    // renaming it would otherwise leave the selection pointing at a tag that no longer exists.
    view().beginNaming(NameTarget::tagged(QStringLiteral("kick")), QStringLiteral("kick"));
    // Tag names are cleaned more than folder names: the leading #, the outer blanks and the
    // capitals go, while the inner space stays. “#Kick Drum  ” becomes “kick drum”.
    view().setNameText(QStringLiteral("#Kick Drum  "));
    view().commitName();
    EXPECT_EQ(store().samples()[0].tags, std::vector<QString>{QStringLiteral("kick drum")});
    EXPECT_EQ(m_selection, SidebarItem::tagged(QStringLiteral("kick drum")));
    // The row for the new tag may come later than the change of the selection, so this waits for
    // the highlight. indexFor() is asked again on each try because the rows can change in between.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view().currentIndex() == view().indexFor(SidebarItem::tagged(QStringLiteral("kick drum"))); }));

    // A name that normalizes to nothing changes nothing and keeps the selection.
    view().beginNaming(NameTarget::tagged(QStringLiteral("kick drum")), QStringLiteral("kick drum"));
    // Not blank, so trimming alone wouldn't catch it: the text becomes empty only once the # signs
    // are stripped too.
    view().setNameText(QStringLiteral("## "));
    view().commitName();
    EXPECT_EQ(store().samples()[0].tags, std::vector<QString>{QStringLiteral("kick drum")});
    EXPECT_EQ(m_selection, SidebarItem::tagged(QStringLiteral("kick drum")));
}

// Checks the wording first, cancelling each question, then confirms deletions one after another.
// The later steps build on the earlier ones, so their order matters: Kicks goes first, then a
// subfolder made for the test, then Drums itself.
TEST_F(SidebarDialogsTest, DeleteConfirmation)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    const library::Folder keys = folder(QStringLiteral("Keys"));
    // The sample sits in Kicks, two levels down, so that deleting Kicks has a sample to move up to
    // Drums.
    const library::Sample a = sample(QStringLiteral("a"), kicks.id, {QStringLiteral("kick")});
    store().setFolders({drums, kicks, keys});
    store().setSamples({a});
    const library::SampleSet one = library::SampleSet::make(QStringLiteral("One"));
    const library::SampleSet two = library::SampleSet::make(QStringLiteral("Two"));
    // Replaces the sets the store starts with, so the counts below concern just these two.
    store().setSets({one, two});
    QCoreApplication::processEvents();

    struct Texts
    {
        SidebarItem item;
        QString title;
        QString message;
    };
    // For an id the store doesn't know, the plain word “folder” or “set” stands in for the name.
    // Source Audio can't be deleted and has no wording at all, yet the dialog still opens and has
    // to cancel cleanly.
    const std::vector<Texts> texts = {
        {SidebarItem::folder(drums.id), QStringLiteral("Delete “Drums”?"),
         QStringLiteral("Its samples and subfolders move up one level. No samples are deleted.")},
        {SidebarItem::folder(QUuid::createUuid()), QStringLiteral("Delete “folder”?"),
         QStringLiteral("Its samples and subfolders move up one level. No samples are deleted.")},
        {SidebarItem::tagged(QStringLiteral("kick")), QStringLiteral("Remove the tag “kick”?"),
         QStringLiteral("The tag is removed from every sample. No samples are deleted.")},
        {SidebarItem::set(one.id), QStringLiteral("Delete the set “One”?"),
         QStringLiteral("Only the set is deleted. Its samples stay in your library.")},
        {SidebarItem::set(QUuid::createUuid()), QStringLiteral("Delete the set “set”?"),
         QStringLiteral("Only the set is deleted. Its samples stay in your library.")},
        {SidebarItem::sources(), QString(), QString()},
    };
    for (const Texts &t : texts) {
        SCOPED_TRACE(t.title.toStdString());
        // Setting the pending item is what opens the dialog; deleteTitle() and deleteMessage() are
        // worked out from the same item.
        view().setPendingDelete(t.item);
        EXPECT_EQ(view().deleteTitle(), t.title);
        EXPECT_EQ(view().deleteMessage(), t.message);
        QMessageBox *dialog = view().deleteDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->text(), t.title);
        EXPECT_EQ(dialog->informativeText(), t.message);
        // Found by its text, as it is a custom button and not one of QMessageBox's standard ones.
        // The role tells the platform how to place and style it.
        QAbstractButton *remove = buttonNamed(dialog, QStringLiteral("Delete"));
        ASSERT_NE(remove, nullptr);
        EXPECT_EQ(dialog->buttonRole(remove), QMessageBox::DestructiveRole);
        // The platform's cancel leaves everything.
        dialog->button(QMessageBox::Cancel)->click();
        EXPECT_EQ(view().pendingDelete(), std::nullopt);
        EXPECT_EQ(view().deleteDialog(), nullptr);
    }
    // Counted after the whole loop: several of the cancelled questions were about existing items,
    // so a cancel that deleted would show here.
    EXPECT_EQ(store().folders().size(), 3u);
    EXPECT_EQ(store().sets().size(), 2u);

    const auto confirm = [&](SidebarItem item) {
        view().setPendingDelete(item);
        QMessageBox *dialog = view().deleteDialog();
        // An ASSERT leaves only the lambda, not the test. It still keeps the null dialog from
        // being used on the next line.
        ASSERT_NE(dialog, nullptr);
        buttonNamed(dialog, QStringLiteral("Delete"))->click();
        EXPECT_EQ(view().pendingDelete(), std::nullopt);
    };

    // A folder not selected: the selection stays.
    view().setSelection(SidebarItem::folder(keys.id));
    confirm(SidebarItem::folder(kicks.id));
    EXPECT_FALSE(store().folder(kicks.id));
    // The sample moved up from Kicks to Drums, one level, as the message promised. It did not go
    // straight to the top.
    EXPECT_EQ(store().sample(a.id)->folderID, drums.id);
    EXPECT_EQ(m_selection, SidebarItem::folder(keys.id));

    // The selected subfolder: its parent is selected.
    const QUuid inner = store().createFolder(QStringLiteral("Inner"), drums.id);
    // Inner is made and selected for this step, since the earlier one deleted a folder that wasn't
    // selected.
    view().setSelection(SidebarItem::folder(inner));
    confirm(SidebarItem::folder(inner));
    // The parent has to be remembered before the deletion, because afterwards the store can no
    // longer say where Inner was.
    EXPECT_EQ(m_selection, SidebarItem::folder(drums.id));

    // The selected top-level folder, set and tag: All Samples.
    confirm(SidebarItem::folder(drums.id));
    // Drums was still selected from the previous step and has no parent, so the selection falls
    // back to All Samples.
    EXPECT_EQ(m_selection, SidebarItem::allSamples());
    view().setSelection(SidebarItem::set(two.id));
    confirm(SidebarItem::set(two.id));
    EXPECT_FALSE(store().set(two.id));
    EXPECT_EQ(m_selection, SidebarItem::allSamples());
    view().setSelection(SidebarItem::tagged(QStringLiteral("kick")));
    confirm(SidebarItem::tagged(QStringLiteral("kick")));
    // The sample is still found by its id: removing a tag takes the label off and leaves the
    // sample in the library.
    EXPECT_TRUE(store().sample(a.id)->tags.empty());
    EXPECT_EQ(m_selection, SidebarItem::allSamples());
}

// Sends each purpose through the store and checks the chooser it opens, then covers a repeated
// request, a request made while the chooser is open, and a real accept.
TEST_F(SidebarDialogsTest, FolderChooserPurposes)
{
    const QUuid drums = store().createFolder(QStringLiteral("Drums"));
    struct Case
    {
        FolderPickerPurpose purpose;
        QString message;
        QString confirm;
    };
    // Exporting has two wordings, chosen by whether a folder id is given. The other purposes have
    // one each.
    const std::vector<Case> cases = {
        {FolderPickerPurpose::exportLibrary(std::nullopt), QStringLiteral("Choose where to export your library."),
         QStringLiteral("Export Here")},
        {FolderPickerPurpose::exportLibrary(drums), QStringLiteral("Choose where to export this folder."),
         QStringLiteral("Export Here")},
        {FolderPickerPurpose::importSet(), QStringLiteral("Choose an exported set folder (it contains volca-set.json)."),
         QStringLiteral("Import Set")},
        {FolderPickerPurpose::importSamples(),
         QStringLiteral("Choose a folder to scan for samples. Subfolders are included."), QStringLiteral("Scan Folder")},
        {FolderPickerPurpose::importPreviousLibrary(),
         QStringLiteral("Choose the “Quenlo” folder of your earlier library (it holds library.json). It's copied; "
                        "the original isn't changed."),
         QStringLiteral("Copy Library")},
    };
    // Before the first request there is no purpose, so the message is empty and the button has a
    // neutral label.
    EXPECT_EQ(view().pickerMessage(), QString());
    EXPECT_EQ(view().pickerConfirmLabel(), QStringLiteral("Open"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.confirm.toStdString());
        // The store only holds the request for a moment: the view takes it during this call, with
        // no event loop run in between.
        store().setFolderPicker(c.purpose);
        // Taken and cleared at once.
        EXPECT_EQ(store().folderPicker(), std::nullopt);
        EXPECT_EQ(view().pickerPurpose(), c.purpose);
        EXPECT_EQ(view().pickerMessage(), c.message);
        EXPECT_EQ(view().pickerConfirmLabel(), c.confirm);
        QFileDialog *chooser = view().folderChooser();
        ASSERT_NE(chooser, nullptr);
        EXPECT_TRUE(chooser->isVisible());
        EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
        // The message doubles as the window title, so the instructions are there even though a
        // file dialog has no text area for them.
        EXPECT_EQ(chooser->windowTitle(), c.message);
        EXPECT_EQ(chooser->labelText(QFileDialog::Accept), c.confirm);
        // Cancelling does nothing; the purpose stays until the next request.
        chooser->reject();
        EXPECT_FALSE(view().isPickingFolder());
        EXPECT_EQ(view().pickerPurpose(), c.purpose);
    }
    // The last case was the earlier library, whose purpose outlasts the cancel, so the start
    // folder is the one where that library is expected.
    EXPECT_EQ(view().pickerStartFolder(), library::LibraryStore::previousLibraryFolder());
    // Five choosers were opened and cancelled by now. A cancel that counted as a choice would have
    // left a request or an error behind.
    EXPECT_EQ(store().libraryExportRequest(), std::nullopt);
    EXPECT_EQ(store().folderImportRequest(), std::nullopt);
    EXPECT_TRUE(store().importErrors().empty());

    // The same purpose again opens the chooser again.
    store().setFolderPicker(FolderPickerPurpose::importSet());
    ASSERT_NE(view().folderChooser(), nullptr);
    // A newer request takes over the open chooser.
    store().setFolderPicker(FolderPickerPurpose::importSamples());
    // Nothing was cancelled between the two requests. The label proves the chooser now follows the
    // newer purpose instead of staying on the set import.
    QFileDialog *chooser = view().folderChooser();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), QStringLiteral("Scan Folder"));
    const QString scanned = at(QStringLiteral("scan me"));
    ASSERT_TRUE(QDir().mkpath(scanned));
    // The folder must exist, or the dialog would refuse to accept it. Directory and selection are
    // both set so that the chosen path is this folder.
    chooser->setDirectory(scanned);
    chooser->selectFile(scanned);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object
    // system, the way a signal would reach it.
    QMetaObject::invokeMethod(chooser, "accept");
    ASSERT_TRUE(store().folderImportRequest().has_value());
    // Canonical paths are compared, as the dialog may spell the same folder differently, for
    // example when the temporary directory is reached through a symbolic link.
    EXPECT_EQ(QDir(store().folderImportRequest()->url).canonicalPath(), QDir(scanned).canonicalPath());
}

// Skips the file dialog and passes paths straight to handlePickedFolder(), to follow each purpose
// to its result: an export request, a scan request, or a set import that runs on its own.
TEST_F(SidebarDialogsTest, ChosenFoldersGoWhereThePurposeSays)
{
    const QUuid drums = store().createFolder(QStringLiteral("Drums"));
    const QString place = at(QStringLiteral("out"));
    // Raises the request, closes the chooser and then delivers the path by hand. This works
    // because the view keeps its purpose after a cancel; handlePickedFolder() relies on it to know
    // what the path is for.
    const auto pick = [&](FolderPickerPurpose purpose, const QString &folderPath) {
        store().setFolderPicker(purpose);
        if (QFileDialog *chooser = view().folderChooser())
            chooser->reject();
        view().handlePickedFolder(folderPath);
    };

    pick(FolderPickerPurpose::exportLibrary(drums), place);
    ASSERT_TRUE(store().libraryExportRequest().has_value());
    EXPECT_EQ(store().libraryExportRequest()->destination, place);
    EXPECT_EQ(store().libraryExportRequest()->folderID, drums);
    // Kept for comparison: the next export goes to the same place, and a fresh id is what marks it
    // as a new request.
    const QUuid first = store().libraryExportRequest()->id;
    pick(FolderPickerPurpose::exportLibrary(std::nullopt), place);
    EXPECT_EQ(store().libraryExportRequest()->folderID, std::nullopt);
    EXPECT_NE(store().libraryExportRequest()->id, first);

    pick(FolderPickerPurpose::importSamples(), place);
    ASSERT_TRUE(store().folderImportRequest().has_value());
    EXPECT_EQ(store().folderImportRequest()->url, place);

    // A failed choice is ignored.
    store().setFolderImportRequest(std::nullopt);
    // The purpose is still the sample scan from the last pick, so an empty path that wasn't
    // filtered out would raise a new request here.
    view().handlePickedFolder(QString());
    EXPECT_EQ(store().folderImportRequest(), std::nullopt);

    // A set import that fails: one line naming the folder, no summary.
    const QString notASet = at(QStringLiteral("Not A Set"));
    ASSERT_TRUE(QDir().mkpath(notASet));
    m_selection = SidebarItem::folder(drums);
    pick(FolderPickerPurpose::importSet(), notASet);
    // The set import reports its result later, so the error has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().importErrors().empty(); }));
    EXPECT_EQ(store().importErrors(),
              std::vector<QString>{QStringLiteral("Not A Set: This folder has no volca-set.json, so it isn't an exported set.")});
    EXPECT_EQ(store().importSummary(), std::nullopt);
    EXPECT_EQ(m_selection, SidebarItem::folder(drums));
    // Cleared so that the empty list expected after the successful import says something about
    // that import.
    store().setImportErrors({});

    // A set import that works selects the new set, then hands on the summary.
    const QString kit = at(QStringLiteral("Kit"));
    ASSERT_TRUE(QDir().mkpath(kit));
    // A manifest with a name and a date and nothing in its slots is enough for an import to
    // succeed.
    archive::SetManifest manifest;
    manifest.name = QStringLiteral("Kit");
    manifest.exported = QDateTime::currentDateTimeUtc();
    QFile file(QDir(kit).filePath(QStringLiteral("volca-set.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*manifest.encoded());
    // Closing writes out what QFile still buffers; the import opens the file by itself and must
    // find it complete.
    file.close();
    // Records the selection at the moment the summary appears. Checking m_selection at the end
    // would pass even if the summary came first, and the order is what is being tested.
    std::optional<SidebarItem> selectedWhenSummarized;
    QObject::connect(&store(), &library::LibraryStore::importSummaryChanged, &view(),
            [&] { selectedWhenSummarized = m_selection; });
    pick(FolderPickerPurpose::importSet(), kit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().importSummary().has_value(); }));
    EXPECT_TRUE(store().importErrors().empty());
    EXPECT_EQ(store().sets().back().name, QStringLiteral("Kit"));
    EXPECT_EQ(selectedWhenSummarized, SidebarItem::set(store().sets().back().id));
}

// Picks a folder that isn't a library and then one that is, under a single request. Both results
// are checked without waiting, so this import finishes inside handlePickedFolder().
TEST_F(SidebarDialogsTest, EarlierLibrary)
{
    // An earlier library with one folder, saved where the user points.
    const QString earlier = at(QStringLiteral("Earlier/Quenlo"));
    {
        // A second store, used only to write a library to disk. The block ends its life before the
        // import, so nothing still holds that folder when it is read.
        tarnwick::testing::SidebarStore old(earlier);
        old.setFolders({folder(QStringLiteral("Old Kits"))});
        ASSERT_TRUE(old.save());
    }
    const QString empty = at(QStringLiteral("Nothing"));
    ASSERT_TRUE(QDir().mkpath(empty));

    // Not a library: the message alone, the selection stays.
    m_selection = SidebarItem::sources();
    store().setFolderPicker(FolderPickerPurpose::importPreviousLibrary());
    // Closes the chooser but leaves the purpose in place, which serves both calls of
    // handlePickedFolder() below.
    view().folderChooser()->reject();
    view().handlePickedFolder(empty);
    ASSERT_EQ(store().importErrors().size(), 1u);
    // Unlike a failed set import, the message doesn't begin with the folder's name.
    EXPECT_FALSE(store().importErrors().front().startsWith(QStringLiteral("Nothing")));
    EXPECT_EQ(m_selection, SidebarItem::sources());
    store().setImportErrors({});

    view().handlePickedFolder(earlier);
    EXPECT_TRUE(store().importErrors().empty());
    // The store under test had no folders of its own, so the one found must come from the earlier
    // library.
    ASSERT_EQ(store().folders().size(), 1u);
    EXPECT_EQ(store().folders().front().name, QStringLiteral("Old Kits"));
    EXPECT_EQ(m_selection, SidebarItem::allSamples());
}

// Two sidebars share one store, as with two open windows. A request in the store is seen by both,
// and the serving check decides which of them may take it.
TEST_F(SidebarDialogsTest, OnlyTheServingWindowTakesARequest)
{
    std::optional<SidebarItem> otherSelection = SidebarItem::allSamples();
    QWidget otherWindow;
    SidebarView *other = makeSidebar(&otherWindow, otherSelection);
    // One flag answers both checks, once directly and once negated, so exactly one sidebar serves
    // at a time. The lambdas read it by reference, so flipping it later is enough to swap the
    // roles.
    bool otherServes = true;
    other->setServingCheck([&] { return otherServes; });
    view().setServingCheck([&] { return !otherServes; });

    store().setFolderPicker(FolderPickerPurpose::importSet());
    EXPECT_EQ(store().folderPicker(), std::nullopt);
    EXPECT_NE(other->folderChooser(), nullptr);
    EXPECT_EQ(view().folderChooser(), nullptr);
    // Closed here so that the null chooser expected after the swap can't be confused with one left
    // open by this request.
    other->folderChooser()->reject();

    otherServes = false;
    store().setFolderPicker(FolderPickerPurpose::importSamples());
    EXPECT_EQ(other->folderChooser(), nullptr);
    ASSERT_NE(view().folderChooser(), nullptr);
    EXPECT_EQ(view().pickerPurpose(), FolderPickerPurpose::importSamples());
    // The other sidebar still remembers its own, earlier purpose: the second request passed it by
    // entirely.
    EXPECT_EQ(other->pickerPurpose(), FolderPickerPurpose::importSet());
}
