/*
 * Checks what the sidebar accepts by drag and drop and what it offers to drag. Folders and samples
 * travel as lines of text, audio files as URLs, and the row under the drop decides what they mean:
 * a new parent, a tag, a slot in a set or a new recording. The fixture's drop() performs the
 * gesture and returns whether it was accepted; the store then shows the effect. Most tests look
 * rows up just before using them, because changes to the store rebuild or move rows.
 */
#include "sidebartest.h"

#include "support/wavfactory.h"

#include <QAction>
#include <QMenu>
#include <QUrl>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::sidebar;
using Section = SidebarModel::Section;

namespace {

using SidebarDropTest = tarnwick::testing::SidebarTest;

// The text a dragged sample is carried as. A short name keeps the table of cases below readable.
QString id(const QUuid &uuid)
{
    return DragPayload::sample(uuid);
}

} // namespace

// Runs a table of drops against the same starting library, restored before each case. Mixed drags
// matter most: one usable item is enough for the drop to be accepted, and the items that don't fit
// are passed over.
TEST_F(SidebarDropTest, DropTable)
{
    // Drums holds Kicks, which holds Deep, while Keys and Pads stand apart. The three levels are
    // needed to try a folder on a descendant that isn't its direct child.
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    const library::Folder deep = folder(QStringLiteral("Deep"), kicks.id);
    const library::Folder keys = folder(QStringLiteral("Keys"));
    const library::Folder pads = folder(QStringLiteral("Pads"));
    const library::Sample a = sample(QStringLiteral("a"), drums.id, {QStringLiteral("old")});
    const library::Sample b = sample(QStringLiteral("b"), keys.id);
    const library::Sample c = sample(QStringLiteral("c"));
    library::SampleSet open = library::SampleSet::make(QStringLiteral("Open"));
    // The first slot is taken, so dropped samples have to start at the second one and leave this
    // one alone.
    open.slots[0] = c.id;
    library::SampleSet full = library::SampleSet::make(QStringLiteral("Full"));
    for (auto &slot : full.slots)
        slot = c.id;
    // The empty slot makes the set look as if it had room. As slot 4 is protected, the drop must
    // be refused and the count stay at 99.
    full.slots[4].reset(); // Empty, but protected below.

    struct Case
    {
        const char *name;
        // A function, not an index: the table is built before the store is filled, and each case
        // replaces the rows again.
        std::function<QModelIndex()> target;
        QStringList items;
        bool accepted;
        std::function<bool()> after;
    };
    const auto folderOf = [&](const library::Sample &s) { return store().sample(s.id)->folderID; };
    const auto parentOf = [&](const library::Folder &f) { return store().folder(f.id)->parentID; };
    // Takes the item by value, since the returned lambda runs long after this call has ended.
    const auto row = [&](SidebarItem item) { return [this, item] { return view().indexFor(item); }; };
    const QString garbage = QStringLiteral("not an id");

    const std::vector<Case> cases = {
        {"folder onto itself", row(SidebarItem::folder(drums.id)), {DragPayload::folder(drums.id)}, false,
         [&] { return !parentOf(drums); }},
        {"folder onto its own subfolder", row(SidebarItem::folder(deep.id)), {DragPayload::folder(drums.id)}, false,
         [&] { return !parentOf(drums); }},
        {"refused folder with samples", row(SidebarItem::folder(kicks.id)), {DragPayload::folder(drums.id), id(c.id)},
         true, [&] { return !parentOf(drums) && folderOf(c) == kicks.id; }},
        {"two folders and three samples", row(SidebarItem::folder(pads.id)),
         {DragPayload::folder(keys.id), DragPayload::folder(kicks.id), id(a.id), id(b.id), id(c.id)}, true,
         [&] {
             // Kicks and Keys come from different levels and the samples from two folders and from
             // none, yet they end up side by side in Pads. Deep isn't named here; it stays inside
             // Kicks.
             return parentOf(keys) == pads.id && parentOf(kicks) == pads.id && folderOf(a) == pads.id
                 && folderOf(b) == pads.id && folderOf(c) == pads.id;
         }},
        {"samples and a folder onto All Samples", row(SidebarItem::allSamples()),
         {id(a.id), DragPayload::folder(kicks.id)}, true, [&] { return !folderOf(a) && !parentOf(kicks); }},
        {"only unusable text", row(SidebarItem::folder(drums.id)), {garbage, QStringLiteral("folder:nope")}, false,
         [] { return true; }},
        {"samples onto a tag", row(SidebarItem::tagged(QStringLiteral("old"))), {id(b.id), id(c.id), garbage}, true,
         [&] {
             // The unusable third item doesn't spoil the drop: both samples get the tag.
             return store().sample(b.id)->tags == std::vector<QString>{QStringLiteral("old")}
                 && store().sample(c.id)->tags == std::vector<QString>{QStringLiteral("old")};
         }},
        {"a folder onto a tag", row(SidebarItem::tagged(QStringLiteral("old"))), {DragPayload::folder(pads.id)}, false,
         [] { return true; }},
        {"a sample twice onto a set", row(SidebarItem::set(open.id)), {id(a.id), id(a.id), id(b.id)}, true,
         [&] {
             // A sample listed twice fills two slots. The drop keeps the order of the items and
             // takes the next free slots: c stays in 0, then a, a and b go to 1, 2 and 3.
             const auto set = store().set(open.id);
             return set->slots[0] == c.id && set->slots[1] == a.id && set->slots[2] == a.id && set->slots[3] == b.id
                 && !set->slots[4];
         }},
        {"a folder onto a set", row(SidebarItem::set(open.id)), {DragPayload::folder(pads.id)}, false,
         [&] { return store().set(open.id)->assignedCount() == 1; }},
        {"samples onto a full set", row(SidebarItem::set(full.id)), {id(a.id)}, false,
         [&] { return store().set(full.id)->assignedCount() == 99 && !store().set(full.id)->slots[4]; }},
        {"anything onto an import", [&] { return model().index(0, 0, view().sectionIndex(Section::imports)); },
         {id(a.id), DragPayload::folder(pads.id)}, false, [&] { return folderOf(a) == drums.id; }},
        {"text onto Source Audio", row(SidebarItem::sources()), {id(a.id)}, false,
         [&] { return folderOf(a) == drums.id && store().sources().empty(); }},
    };

    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Puts back the full starting library, so no case depends on what an earlier one moved.
        store().setFolders({drums, kicks, deep, keys, pads});
        store().setSamples({a, b, c});
        store().setSets({open, full});
        store().setProtectedSlots({4});
        library::ImportRecord record;
        record.id = QUuid::createUuid();
        record.name = QStringLiteral("Import");
        // The import leads to Pads, a folder that would take these items. The import row itself
        // must still refuse them.
        record.rootFolderID = pads.id;
        store().setImports({record});
        // The tag rows can arrive later than the store's change, and the targets are looked up
        // right after this.
        QCoreApplication::processEvents();
        const library::LibraryContent before = store().content();
        const bool accepted = drop(test.target(), test.items);
        EXPECT_EQ(accepted, test.accepted);
        // The answer while hovering has to match the answer on release, or the cursor would
        // promise something the drop doesn't do.
        EXPECT_EQ(m_lastMoveAccepted, test.accepted);
        if (!test.accepted) {
            // A refused drop changes nothing.
            EXPECT_EQ(store().content().folders, before.folders);
            EXPECT_EQ(store().content().samples, before.samples);
            // Sets are compared by their slots, looked up by id, as the slots are what a drop
            // could fill.
            for (const library::SampleSet &set : before.sets)
                EXPECT_EQ(store().set(set.id)->slots, set.slots);
        }
        EXPECT_TRUE(test.after());
    }
}

// Checks the payload of a folder row, then drops that same payload to see that both ends agree on
// the format.
TEST_F(SidebarDropTest, FolderRowsDragTheirFolder)
{
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder keys = folder(QStringLiteral("Keys"));
    store().setFolders({drums, keys});
    // Owned here until release() passes it to drop() at the end, so that it isn't deleted twice.
    std::unique_ptr<QMimeData> data(view().dragData(view().indexFor(SidebarItem::folder(drums.id))));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QStringLiteral("folder:") + drums.id.toString(QUuid::WithoutBraces).toUpper());
    // Neither All Samples nor a set can be dragged: null means there is nothing to start a drag
    // with.
    EXPECT_EQ(view().dragData(view().indexFor(SidebarItem::allSamples())), nullptr);
    EXPECT_EQ(view().dragData(view().indexFor(SidebarItem::set(store().sets().front().id))), nullptr);

    // Dropped on another folder, it moves there.
    EXPECT_TRUE(drop(view().indexFor(SidebarItem::folder(keys.id)), data.release()));
    EXPECT_EQ(store().folder(drums.id)->parentID, keys.id);
}

// Moving a folder takes its row out of one place and puts it into another, which could easily lose
// the highlight or pass it to a neighbour. Each case moves the selected folder by menu or by drop
// and checks that the selection went along.
TEST_F(SidebarDropTest, AMovedFolderStaysSelected)
{
    // Drums holds Kicks, which holds Deep; Keys is a second top-level folder.
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Folder kicks = folder(QStringLiteral("Kicks"), drums.id);
    const library::Folder deep = folder(QStringLiteral("Deep"), kicks.id);
    const library::Folder keys = folder(QStringLiteral("Keys"));

    struct Case
    {
        const char *name;
        library::Folder moved;
        // Moves it, as the user would.
        std::function<void()> move;
        // No value stands for the top level, where the row's parent is the Folders section itself.
        std::optional<QUuid> newParent;
    };
    // Builds the row's real menu and triggers the entry with this text. If there were no such
    // entry nothing would move, and the check of the parent in the loop would fail.
    const auto menuEntry = [this](const library::Folder &f, const QString &text) {
        std::unique_ptr<QMenu> menu(view().contextMenu(view().indexFor(SidebarItem::folder(f.id)), &view()));
        for (QAction *action : menu->actions())
            if (action->text() == text)
                action->trigger();
    };
    // Returns the drop as a function to be run later, with its own copies of the folder and the
    // target, so the row is looked up after the tree has been reset.
    const auto dropOn = [this](const library::Folder &f, SidebarItem target) {
        return [this, f, target] { EXPECT_TRUE(drop(view().indexFor(target), {DragPayload::folder(f.id)})); };
    };
    const std::vector<Case> cases = {
        {"menu: a subfolder to the top level", kicks,
         [&] { menuEntry(kicks, QStringLiteral("Move to Top Level")); }, std::nullopt},
        {"menu: the only child of its parent", deep, [&] { menuEntry(deep, QStringLiteral("Move to Top Level")); },
         std::nullopt},
        {"dropped on another folder", kicks, dropOn(kicks, SidebarItem::folder(keys.id)), keys.id},
        {"a top-level folder dropped into another", keys, dropOn(keys, SidebarItem::folder(deep.id)), deep.id},
        {"dropped on All Samples", deep, dropOn(deep, SidebarItem::allSamples()), std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        store().setFolders({drums, kicks, deep, keys});
        // Opens the whole tree so that rows at every depth are in view and can be made current.
        view().expandAll();
        view().setCurrentIndex(view().indexFor(SidebarItem::folder(test.moved.id)));
        // Confirms the starting point, without which the checks after the move would prove
        // nothing.
        ASSERT_EQ(m_selection, SidebarItem::folder(test.moved.id));

        test.move();
        QCoreApplication::processEvents();
        ASSERT_EQ(store().folder(test.moved.id)->parentID, test.newParent);
        EXPECT_EQ(m_selection, SidebarItem::folder(test.moved.id));
        const QModelIndex row = view().indexFor(SidebarItem::folder(test.moved.id));
        EXPECT_EQ(view().currentIndex(), row);
        // Exactly one highlighted row: this catches a second highlight left at the old place,
        // which the current index alone wouldn't show.
        EXPECT_EQ(view().selectionModel()->selectedIndexes(), QModelIndexList{row});
        EXPECT_EQ(row.parent(), test.newParent ? view().indexFor(SidebarItem::folder(*test.newParent))
                                               : view().sectionIndex(Section::folders));
    }
}

// Covers the text format of the sample table, where several ids come in a single string.
TEST_F(SidebarDropTest, SamplesDropTheirIdsAsTheTableDragsThem)
{
    // Ids dropped as the sample table writes them, upper-case, one per line.
    const library::Folder drums = folder(QStringLiteral("Drums"));
    const library::Sample a = sample(QStringLiteral("a"));
    const library::Sample b = sample(QStringLiteral("b"));
    store().setFolders({drums});
    store().setSamples({a, b});
    auto *mime = new QMimeData;
    // Mixes both line endings and ends with a line break. The \r must not stick to the first id,
    // and the empty rest after the last break must not count as an item.
    mime->setText(DragPayload::sample(a.id) + QStringLiteral("\r\n") + DragPayload::sample(b.id) + QStringLiteral("\n"));
    EXPECT_TRUE(drop(view().indexFor(SidebarItem::folder(drums.id)), mime));
    EXPECT_EQ(store().sample(a.id)->folderID, drums.id);
    EXPECT_EQ(store().sample(b.id)->folderID, drums.id);
}

// Follows audio files from the drop to the finished import. Accepting the drop only starts the
// work, so results are waited for and failures arrive as store errors.
TEST_F(SidebarDropTest, AudioFilesOnSourceAudioBecomeRecordings)
{
    const auto wav = [&](const QString &name) {
        // Writes 400 frames of a simple ramp that climbs from 0 to 0.49 and starts again every 50
        // frames. It is real audio, so the import has something to decode.
        return tarnwick::testing::writeAudio(at(name), 400, {}, [](qint64 frame, int) { return float(frame % 50) / 100.0f; });
    };
    // Carries the files as local URLs, the form a file manager uses, with no text beside them.
    const auto filesMime = [](const QStringList &paths) {
        auto *mime = new QMimeData;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        mime->setUrls(urls);
        return mime;
    };
    const QModelIndex sources = view().indexFor(SidebarItem::sources());

    // One file: its editor opens.
    EXPECT_TRUE(drop(sources, filesMime(QStringList{wav(QStringLiteral("one.wav"))})));
    // Both conditions are needed: the recording may be listed while the import is still busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().sources().size() == 1 && !store().isImporting(); }));
    // A separate wait, as the selection can follow a little after the import is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_selection == SidebarItem::source(store().sources()[0].id); }));
    EXPECT_EQ(count(view().indexFor(SidebarItem::sources())), 1);

    // Two files: the selection stays.
    m_selection = SidebarItem::allSamples();
    EXPECT_TRUE(drop(view().indexFor(SidebarItem::sources()),
                     filesMime(QStringList{wav(QStringLiteral("two.wav")), wav(QStringLiteral("three.wav"))})));
    // Three in total: the one from the first drop and the two new ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store().sources().size() == 3 && !store().isImporting(); }));
    // Gives a late change of the selection the chance to happen before checking that there was
    // none.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_selection, SidebarItem::allSamples());

    // A file that fails is the store's to report.
    QFile broken(at(QStringLiteral("broken.wav")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not audio");
    broken.close();
    // The drop itself is accepted, as the file's content isn't judged until the import reads it.
    EXPECT_TRUE(drop(view().indexFor(SidebarItem::sources()), filesMime(QStringList{broken.fileName()})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store().importErrors().empty(); }));
    EXPECT_TRUE(store().importErrors().front().startsWith(QStringLiteral("broken.wav: ")));
    EXPECT_EQ(m_selection, SidebarItem::allSamples());

    // Files dropped elsewhere are refused.
    EXPECT_FALSE(drop(view().indexFor(SidebarItem::allSamples()), filesMime(QStringList{wav(QStringLiteral("four.wav"))})));
}
