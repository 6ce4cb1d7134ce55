/*
 * Checks the sidebar's rows: which sections and entries show for a given library, their counts,
 * their menus and header buttons, and how highlight and selection relate. Tests change the store
 * and read the result through the view's indexes, waiting where a refresh comes later. The
 * window's selection and the highlighted row are checked apart, because they may rightly differ,
 * for instance when a selected item is gone. The last test covers the drag text format on its own,
 * without a window.
 */
#include "sidebartest.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::sidebar;
using Section = SidebarModel::Section;

namespace {

using SidebarRowsTest = tarnwick::testing::SidebarTest;

// Entries of a menu in order, a separator as "-".
QStringList entries(QMenu *menu)
{
    // Reduces a menu to plain strings, so that order, wording and separators are compared in one
    // go.
    QStringList result;
    for (QAction *action : menu->actions())
        result << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

// The first entry with exactly this text, or null if the menu has none; callers have to check
// before triggering it.
QAction *entry(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

} // namespace

// Takes one library from fresh to filled and back, checking at each stage which sections exist and
// what their rows count.
TEST_F(SidebarRowsTest, SectionsComeAndGoWithTheLibrary)
{
    // A fresh library: no tags and no imports.
    EXPECT_EQ(titles(), (QStringList{"Library", "Folders", "Sets"}));
    const QModelIndex library = view().sectionIndex(Section::library);
    // These two rows are there without any samples, and All Samples starts with a count of 0.
    EXPECT_EQ(titles(library), (QStringList{"All Samples", "Source Audio"}));
    EXPECT_EQ(count(model().index(0, 0, library)), 0);
    EXPECT_EQ(model().index(1, 0, library).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Long recordings to cut samples from"));
    EXPECT_EQ(titles(view().sectionIndex(Section::sets)), (QStringList{store().sets().front().name}));

    // Folder outline with counts of the whole subtree, siblings by name.
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    const library::Folder bass = folder(QStringLiteral("bass"));
    // The order given here differs from the order expected below, so the sorting is really put to
    // the test.
    store().setFolders({drums, kicks, bass});
    store().setSamples({sample(QStringLiteral("a"), kicks.id, {QStringLiteral("kick")}),
                        sample(QStringLiteral("b"), drums.id, {QStringLiteral("kick"), QStringLiteral("loud")}),
                        sample(QStringLiteral("c"))});
    // The Tags section follows the samples with a delay. Once it is there, the counts from the
    // same change can be read too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return titles().contains(QStringLiteral("Tags")); }));
    EXPECT_EQ(titles(), (QStringList{"Library", "Folders", "Tags", "Sets"}));
    const QModelIndex folders = view().sectionIndex(Section::folders);
    // Sorted without regard to case: by character code alone, “Drums” would come before “bass”.
    EXPECT_EQ(titles(folders), (QStringList{"bass", "Drums"}));
    const QModelIndex drumsRow = view().indexFor(SidebarItem::folder(drums.id));
    // One sample directly in Drums and one in Kicks below it make 2, while Kicks by itself counts
    // 1.
    EXPECT_EQ(count(drumsRow), 2);
    EXPECT_EQ(titles(drumsRow), (QStringList{"Kicks"}));
    EXPECT_EQ(count(view().indexFor(SidebarItem::folder(kicks.id))), 1);
    // No subfolders: no disclosure.
    EXPECT_FALSE(model().hasChildren(view().indexFor(SidebarItem::folder(bass.id))));
    EXPECT_EQ(count(view().indexFor(SidebarItem::folder(bass.id))), 0);
    // Includes the sample that lies in no folder, which no folder row counts.
    EXPECT_EQ(count(view().indexFor(SidebarItem::allSamples())), 3);
    EXPECT_EQ(titles(view().sectionIndex(Section::tags)), (QStringList{"kick", "loud"}));
    EXPECT_EQ(count(view().indexFor(SidebarItem::tagged(QStringLiteral("kick")))), 2);

    // A set counts its filled slots.
    library::SampleSet set = store().sets().front();
    // Two slots with a gap between them: the count is of filled slots, not the position of the
    // last one.
    set.slots[0] = store().samples()[0].id;
    set.slots[5] = store().samples()[1].id;
    store().setSets({set});
    EXPECT_EQ(count(view().indexFor(SidebarItem::set(set.id))), 2);

    // Imports appear with a record; its row selects its folder.
    library::ImportRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Kit Import");
    record.date = 700000000;
    record.sourcePath = QStringLiteral("/home/me/Kit");
    // One sample id gives the import row its count of 1. The folder it points to holds two
    // samples, so the two numbers can't be mixed up.
    record.sampleIDs = {store().samples()[0].id};
    record.rootFolderID = drums.id;
    store().setImports({record});
    EXPECT_EQ(titles().last(), QStringLiteral("Imports"));
    const QModelIndex importRow = model().index(0, 0, view().sectionIndex(Section::imports));
    EXPECT_EQ(importRow.data().toString(), QStringLiteral("Kit Import"));
    EXPECT_EQ(count(importRow), 1);
    const QString help = importRow.data(Qt::ToolTipRole).toString();
    // The date between the two checked ends is left out of the comparison, since its wording can
    // depend on locale and time zone.
    EXPECT_TRUE(help.startsWith(QStringLiteral("Imported "))) << help.toStdString();
    EXPECT_TRUE(help.endsWith(QStringLiteral(" from /home/me/Kit"))) << help.toStdString();
    // An import isn't a selection of its own; choosing its row means the folder it was imported
    // into.
    EXPECT_EQ(view().selectionValue(importRow), SidebarItem::folder(drums.id));

    // Tags and imports go again.
    store().setSamples({});
    store().setImports({});
    // Tags go with the last sample that carries them, again with a delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !titles().contains(QStringLiteral("Tags")); }));
    EXPECT_EQ(titles(), (QStringList{"Library", "Folders", "Sets"}));
}

// Folder counts are kept between refreshes: after every kind of change they
// must be what counting the library afresh gives.
TEST_F(SidebarRowsTest, FolderCountsFollowEveryChangeOfTheSamples)
{
    // At the start Kicks counts 1, Drums 2 and Bass 0, with three samples in all. The sample
    // outside any folder must not show up in a folder count.
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    const library::Folder bass = folder(QStringLiteral("Bass"));
    store().setFolders({drums, kicks, bass});
    store().setSamples({sample(QStringLiteral("a"), kicks.id), sample(QStringLiteral("b"), drums.id),
                        sample(QStringLiteral("c"))});
    const QUuid set = store().sets().front().id;
    // The steps run in order on one store, each starting from what the last one left. For example,
    // d is added to Bass and later moved to Kicks, which takes Bass from 1 back to 0 and Drums
    // from 2 to 3. Samples are picked by position when a step runs, not when the table is built.
    struct Step
    {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"a sample added to a folder", [&] { store().appendSample(sample(QStringLiteral("d"), bass.id)); }},
        {"a sample added to none", [&] { store().appendSample(sample(QStringLiteral("e"))); }},
        {"a slot filled", [&] { store().assign(store().samples()[0].id, 3, set, true); }},
        {"a tag added", [&] { store().addTag(QStringLiteral("loud"), {store().samples()[1].id}); }},
        {"a rename", [&] { store().rename(store().samples()[2].id, QStringLiteral("z")); }},
        {"samples moved", [&] { store().moveSamples({store().samples()[3].id}, kicks.id); }},
        {"a sample removed", [&] { store().remove({store().samples()[0].id}); }},
        {"a folder deleted", [&] { store().deleteFolder(kicks.id); }},
        {"a slot cleared", [&] { store().clearSlot(3, set); }},
        {"another added", [&] { store().appendSample(sample(QStringLiteral("f"), drums.id)); }},
    };
    // Compares the rows in the view with rows computed from the store on the spot. The step's name
    // goes into the messages, as the same checks run after every step.
    const auto expectFresh = [&](const char *what) {
        // Lets a queued refresh reach the view first; otherwise old counts would be compared with
        // new ones.
        QCoreApplication::processEvents();
        // rowsFor() builds the rows from the store alone and so gives counts that can't have gone
        // stale in the view.
        std::vector<SidebarModel::Row> fresh = SidebarModel::rowsFor(store());
        const auto folders = std::find_if(fresh.begin(), fresh.end(),
                                          [](const SidebarModel::Row &row) { return row.section == Section::folders; });
        ASSERT_NE(folders, fresh.end()) << what;
        // Held in a std::function so that it can call itself for the children and reach folders at
        // any depth.
        std::function<void(const std::vector<SidebarModel::Row> &)> compare = [&](const auto &rows) {
            for (const SidebarModel::Row &row : rows) {
                EXPECT_EQ(count(view().indexFor(SidebarItem::folder(row.id))), row.count) << what << ": " << row.title.toStdString();
                compare(row.children);
            }
        };
        compare(folders->children);
        // All Samples is compared with the store's own number, separately from the folder tree.
        EXPECT_EQ(count(view().indexFor(SidebarItem::allSamples())), qint64(store().samples().size())) << what;
    };
    // Checks the starting library as well, so that a wrong count there isn't blamed on the first
    // step.
    expectFresh("the library set");
    for (const Step &step : steps) {
        step.change();
        expectFresh(step.what);
    }
}

// Refreshing the rows must not fold up the tree or lose the highlight. The store is changed in
// several ways while a folder is open and its child is selected.
TEST_F(SidebarRowsTest, ExpansionAndSelectionOutliveStoreChanges)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    store().setFolders({drums, kicks});
    const QModelIndex drumsRow = view().indexFor(SidebarItem::folder(drums.id));
    EXPECT_FALSE(view().isExpanded(drumsRow));
    view().expand(drumsRow);
    // Needs Drums open, since Kicks is the row below it. Making the row current is also what sets
    // the window's selection.
    view().setCurrentIndex(view().indexFor(SidebarItem::folder(kicks.id)));
    EXPECT_EQ(m_selection, SidebarItem::folder(kicks.id));

    // Alpha sorts before Drums and pushes it down a row. State kept by row number would then end
    // up on the wrong folder.
    store().createFolder(QStringLiteral("Alpha"));
    store().renameFolder(drums.id, QStringLiteral("Beats"));
    store().setSamples({sample(QStringLiteral("x"), kicks.id, {QStringLiteral("t")})});
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(view().indexFor(SidebarItem::folder(kicks.id))) == 1; }));
    // Looked up again by id, as neither the old row number nor the old title fits any more.
    const QModelIndex beats = view().indexFor(SidebarItem::folder(drums.id));
    EXPECT_EQ(beats.data().toString(), QStringLiteral("Beats"));
    EXPECT_TRUE(view().isExpanded(beats));
    EXPECT_EQ(view().currentIndex(), view().indexFor(SidebarItem::folder(kicks.id)));
    // Current and selected are separate states in Qt's selection model; the row is drawn as chosen
    // only with the second.
    EXPECT_TRUE(view().selectionModel()->isSelected(view().currentIndex()));
    EXPECT_EQ(m_selection, SidebarItem::folder(kicks.id));

    // A folder moved elsewhere and back opens as it was.
    ASSERT_TRUE(store().moveFolder(drums.id, store().folders().back().id));
    // Drums goes into Alpha, the newest folder, and comes back to the top level. Its open state
    // has to survive its row being taken out twice.
    ASSERT_TRUE(store().moveFolder(drums.id, std::nullopt));
    EXPECT_TRUE(view().isExpanded(view().indexFor(SidebarItem::folder(drums.id))));

    // The selected folder gone: nothing is highlighted until the window repairs.
    store().setFolders({drums});
    EXPECT_FALSE(view().selectionModel()->hasSelection());
    // The sidebar drops the highlight but leaves the selection itself alone: changing it to
    // something valid is the window's part.
    EXPECT_EQ(m_selection, SidebarItem::folder(kicks.id));
}

// Tests both directions between rows and selection, mainly where they don't match one to one.
TEST_F(SidebarRowsTest, RowsSelectAndShowTheWindowsSelection)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    store().setFolders({drums});
    library::SourceAudio take;
    take.id = QUuid::createUuid();
    take.name = QStringLiteral("Jam");
    store().setSources({take});
    // This record has no root folder, which is what makes its row fall back to All Samples.
    library::ImportRecord bare;
    bare.id = QUuid::createUuid();
    bare.name = QStringLiteral("Loose");
    store().setImports({bare});
    const QModelIndex importRow = model().index(0, 0, view().sectionIndex(Section::imports));

    view().setCurrentIndex(view().indexFor(SidebarItem::folder(drums.id)));
    EXPECT_EQ(m_selection, SidebarItem::folder(drums.id));
    // An import without a folder selects All Samples, and keeps its own highlight.
    view().setCurrentIndex(importRow);
    EXPECT_EQ(m_selection, SidebarItem::allSamples());
    // Two rows now stand for All Samples. The highlight must stay on the one that was chosen
    // instead of jumping to the other.
    EXPECT_EQ(view().currentIndex(), importRow);

    // While a recording is open, Source Audio is the highlighted row.
    view().setSelection(SidebarItem::source(take.id));
    const QModelIndex sources = view().indexFor(SidebarItem::sources());
    EXPECT_EQ(view().currentIndex(), sources);
    // While the recording is open, its row gives the recording and not the list of sources, so
    // choosing the highlighted row again doesn't close the editor.
    EXPECT_EQ(view().selectionValue(sources), SidebarItem::source(take.id));

    // Section titles are not chosen.
    QTest::mouseClick(view().viewport(), Qt::LeftButton, {},
                      view().visualRect(view().sectionIndex(Section::library)).center());
    // The click lands on a section title in the middle of its row and has to leave the open
    // recording selected.
    EXPECT_EQ(m_selection, SidebarItem::source(take.id));

    // A tag that is gone leaves no row highlighted.
    view().setSelection(SidebarItem::tagged(QStringLiteral("gone")));
    EXPECT_FALSE(view().selectionModel()->hasSelection());
}

// Compares the whole menu for each kind of row, then triggers entries and follows them to the
// store, the selection or the folder chooser.
TEST_F(SidebarRowsTest, ContextMenusPerRow)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    store().setFolders({drums, kicks});
    store().setSamples({sample(QStringLiteral("a"), std::nullopt, {QStringLiteral("kick")})});
    QCoreApplication::processEvents();
    const QUuid setID = store().sets().front().id;
    // One import with a set and a folder and one with neither, because the menu's “Show” entries
    // depend on those links.
    library::ImportRecord full;
    full.id = QUuid::createUuid();
    full.name = QStringLiteral("Full");
    full.setID = setID;
    full.rootFolderID = drums.id;
    library::ImportRecord bare;
    bare.id = QUuid::createUuid();
    bare.name = QStringLiteral("Bare");
    store().setImports({full, bare});
    const QModelIndex imports = view().sectionIndex(Section::imports);

    struct Case
    {
        const char *name;
        QModelIndex row;
        QStringList entries;
    };
    // “Move to Top Level” is offered for the subfolder and left out for the folder already there.
    // The bare import has nothing to show, so its menu starts with the separator.
    const std::vector<Case> cases = {
        {"all samples", view().indexFor(SidebarItem::allSamples()), {"Import Samples from Folder…", "Export Library…"}},
        {"source audio", view().indexFor(SidebarItem::sources()), {"Import Source Audio…"}},
        {"top folder", view().indexFor(SidebarItem::folder(drums.id)),
         {"New Subfolder", "Export Folder…", "Rename…", "-", "Delete Folder…"}},
        {"subfolder", view().indexFor(SidebarItem::folder(kicks.id)),
         {"New Subfolder", "Export Folder…", "Rename…", "Move to Top Level", "-", "Delete Folder…"}},
        {"tag", view().indexFor(SidebarItem::tagged(QStringLiteral("kick"))),
         {"Rename Tag…", "-", "Remove Tag from All Samples…"}},
        {"set", view().indexFor(SidebarItem::set(setID)), {"Rename…", "Duplicate", "Export as Folder…", "-", "Delete Set…"}},
        {"full import", model().index(0, 0, imports), {"Show Set", "Show Imported Samples", "-", "Remove Import…"}},
        {"bare import", model().index(1, 0, imports), {"-", "Remove Import…"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Created without a parent, so nobody else deletes the menu; the smart pointer does.
        std::unique_ptr<QMenu> menu(view().contextMenu(c.row, nullptr));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(entries(menu.get()), c.entries);
    }
    // A section's title row has no menu, which is reported as null and not as an empty menu.
    EXPECT_EQ(view().contextMenu(imports, nullptr), nullptr);

    // Asks for a new menu each time, since entries depend on the state of the store at that
    // moment. The ASSERT leaves just this lambda, but in time to avoid triggering a null action.
    const auto choose = [&](const QModelIndex &row, const QString &text) {
        std::unique_ptr<QMenu> menu(view().contextMenu(row, nullptr));
        QAction *action = entry(menu.get(), text);
        ASSERT_NE(action, nullptr) << text.toStdString();
        action->trigger();
    };

    choose(view().indexFor(SidebarItem::folder(kicks.id)), QStringLiteral("Move to Top Level"));
    EXPECT_EQ(store().folder(kicks.id)->parentID, std::nullopt);

    choose(view().indexFor(SidebarItem::set(setID)), QStringLiteral("Duplicate"));
    ASSERT_EQ(store().sets().size(), 2u);
    // The copy comes after its original and is selected at once, with its row highlighted.
    EXPECT_EQ(m_selection, SidebarItem::set(store().sets()[1].id));
    EXPECT_EQ(view().currentIndex(), view().indexFor(SidebarItem::set(store().sets()[1].id)));

    choose(view().indexFor(SidebarItem::set(setID)), QStringLiteral("Export as Folder…"));
    // The entry only notes in the store which set is to be exported.
    EXPECT_EQ(store().exportSetID(), setID);

    choose(model().index(0, 0, imports), QStringLiteral("Show Set"));
    EXPECT_EQ(m_selection, SidebarItem::set(setID));
    choose(model().index(0, 0, imports), QStringLiteral("Show Imported Samples"));
    EXPECT_EQ(m_selection, SidebarItem::folder(drums.id));
    choose(model().index(1, 0, imports), QStringLiteral("Remove Import…"));
    // Removal is requested by id in the same way, and the id shows that the second row's record
    // was meant.
    EXPECT_EQ(store().removeImportID(), bare.id);

    choose(view().indexFor(SidebarItem::sources()), QStringLiteral("Import Source Audio…"));
    EXPECT_TRUE(store().isImporterPresented());
    // The importer is shared with other targets, so the store has to say that these files become
    // recordings.
    EXPECT_EQ(store().audioImportTarget(), library::AudioImportTarget::sources);

    // A menu request goes to the folder chooser, which clears it.
    choose(view().indexFor(SidebarItem::folder(drums.id)), QStringLiteral("Export Folder…"));
    // Empty again already: the view took the request while the entry was being triggered. The
    // purpose it kept shows which folder was meant.
    EXPECT_EQ(store().folderPicker(), std::nullopt);
    EXPECT_EQ(view().pickerPurpose(), library::FolderPickerPurpose::exportLibrary(drums.id));
}

// Clicks the buttons in the section titles and checks which naming target or folder purpose they
// start.
TEST_F(SidebarRowsTest, SectionHeaderButtons)
{
    SectionHeader *folders = view().foldersHeader();
    SectionHeader *sets = view().setsHeader();
    EXPECT_EQ(folders->title(), QStringLiteral("Folders"));
    EXPECT_EQ(folders->plusButton()->toolTip(), QStringLiteral("New folder"));
    EXPECT_EQ(folders->plusButton()->accessibleName(), QStringLiteral("New folder"));
    // Folders have nothing to import from their header, so there is no second button, whereas Sets
    // has one.
    EXPECT_EQ(folders->secondaryButton(), nullptr);
    EXPECT_EQ(sets->plusButton()->toolTip(), QStringLiteral("New empty set"));
    ASSERT_NE(sets->secondaryButton(), nullptr);
    EXPECT_EQ(sets->secondaryButton()->toolTip(), QStringLiteral("Import a set folder"));
    EXPECT_TRUE(folders->isVisible());

    folders->plusButton()->click();
    EXPECT_EQ(view().naming(), SidebarView::NameTarget::newFolder(std::nullopt));
    // Ends the naming so that the next click starts from a clean state.
    view().setNaming(std::nullopt);

    // Text left from earlier must not show up as the name of the new set: the button has to start
    // with an empty field.
    view().setNameText(QStringLiteral("left over"));
    sets->plusButton()->click();
    EXPECT_EQ(view().naming(), SidebarView::NameTarget::newSet());
    EXPECT_EQ(view().nameText(), QString());
    view().setNaming(std::nullopt);

    sets->secondaryButton()->click();
    EXPECT_EQ(view().pickerPurpose(), library::FolderPickerPurpose::importSet());
    EXPECT_TRUE(view().isPickingFolder());
}

// Plain functions on text and ids, so no fixture with a store and a view is needed.
TEST(DragPayloadTest, ItemsAndIds)
{
    const QUuid id = QUuid::createUuid();
    const QString text = id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(DragPayload::sample(id), text);
    EXPECT_EQ(DragPayload::folder(id), QStringLiteral("folder:") + text);
    // Packs the items and reads them back: both come out complete, in the same order, with the
    // folder still marked by its prefix.
    std::unique_ptr<QMimeData> data(DragPayload::make({text, DragPayload::folder(id)}));
    EXPECT_EQ(DragPayload::items(data.get()), (QStringList{text, QStringLiteral("folder:") + text}));

    // An id is 36 characters without braces, in either case. Cutting it to 35 or replacing the
    // hyphen at position 8 makes it invalid, and braces are refused though QUuid itself can read
    // them. A folder item doesn't parse either, so its prefix can't be overlooked and the folder
    // taken for a sample.
    struct Case
    {
        QString text;
        bool parses;
    } cases[] = {
        {text, true},
        {text.toLower(), true},
        {QStringLiteral("{") + text + QStringLiteral("}"), false},
        {text.left(35), false},
        {QString(text).replace(8, 1, QStringLiteral("x")), false},
        {QStringLiteral("folder:") + text, false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DragPayload::parseUuid(c.text).has_value(), c.parses) << c.text.toStdString();
    // Beyond being accepted, the lower-case form has to give the same id.
    EXPECT_EQ(DragPayload::parseUuid(text.toLower()), id);
}
