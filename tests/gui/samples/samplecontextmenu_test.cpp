/*
 * Checks which entries the context menu offers for a selection of samples, and what triggering
 * them does to the store, the player and the two callbacks. A test fills the store, builds a menu
 * for a set of ids through the fixture, then finds entries by exact title and triggers them
 * without showing the menu. Results are read back from the store and the player, or from two
 * counters that the callbacks raise. The tests build a new menu after changing the folders, tags
 * or sets it should list.
 */
#include "samplestest.h"

#include "gui/samples/samplecontextmenu.h"

#include <QAction>
#include <QMenu>

using namespace tarnwick;
using namespace tarnwick::gui::samples;

namespace {

class SampleContextMenuTest : public tarnwick::testing::SamplesTest
{
protected:
    // Both callbacks capture the fixture, so the counters add up over the menus made in one test,
    // and a menu must not outlive the fixture.
    std::unique_ptr<SampleContextMenu> menu(const QSet<QUuid> &ids)
    {
        return std::make_unique<SampleContextMenu>(
            ids, store(), m_player, [this] { ++m_newTags; }, [this] { ++m_deletes; });
    }

    // The menu's item titles, separators as "-", submenus by their title.
    static QStringList titles(const QMenu *menu)
    {
        QStringList result;
        for (const QAction *action : menu->actions())
            result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return result;
    }

    // Null when no entry has that title or the matching entry has no submenu. A plain action with
    // the same text is passed over.
    static QMenu *submenu(const QMenu *menu, const QString &title)
    {
        for (const QAction *action : menu->actions())
            if (action->menu() && action->text() == title)
                return action->menu();
        return nullptr;
    }

    // The text must match exactly, including the indentation of nested folders and the doubled "&"
    // in escaped names.
    static QAction *item(const QMenu *menu, const QString &title)
    {
        for (QAction *action : menu->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }

    // Raised when the menu hands "New Tag…" back to its owner; the menu itself creates no tag.
    int m_newTags = 0;
    // Raised when the menu hands "Delete…" back to its owner.
    int m_deletes = 0;
};

} // namespace

TEST_F(SampleContextMenuTest, ItemsPerSelection)
{
    library::SourceAudio recording;
    recording.id = QUuid::createUuid();
    recording.name = QStringLiteral("Jam");
    recording.sampleRate = 44100;
    recording.frameCount = 44100 * 10;
    // The recording has to be in the store: the entry for a cut sample depends on whether its
    // recording can still be found there.
    store().setSources({recording});
    library::Sample plain = sample(QStringLiteral("Plain"), 1, {QStringLiteral("kick")});
    library::Sample cut = sample(QStringLiteral("Cut"));
    cut.region = library::SampleRegion{recording.id, 0, 100};
    library::Sample orphan = sample(QStringLiteral("Orphan"), 1, {QStringLiteral("kick"), QStringLiteral("loud")});
    // A fresh id that no stored source has, so this sample's recording counts as gone and the menu
    // treats it like an uncut sample.
    orphan.region = library::SampleRegion{QUuid::createUuid(), 0, 100};
    store().setSamples({plain, cut, orphan});
    // Without sets there is no "Add to Set" submenu, which keeps it out of the expected lists
    // below.
    store().setSets({});
    // Starts the cut sample before the menus are built, so its entry reads "Stop" while the other
    // samples get "Play".
    m_player.toggle(cut.id, *store().sampleFilePath(cut));

    struct Case
    {
        const char *what;
        QSet<QUuid> ids;
        // Top-level titles in menu order. "Remove Tag" is expected as soon as one selected sample
        // has a tag: plain and cut together get it through plain's "kick", while cut alone does
        // not. Play and the source entry need exactly one sample that exists.
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"one sample", {plain.id},
         {QStringLiteral("Play"), QStringLiteral("Edit as Source Audio…"), QStringLiteral("-"),
          QStringLiteral("Move to Folder"), QStringLiteral("Add Tag"), QStringLiteral("Remove Tag"), QStringLiteral("-"),
          QStringLiteral("Delete…")}},
        {"one playing sample cut from a recording", {cut.id},
         {QStringLiteral("Stop"), QStringLiteral("Adjust in Recording…"), QStringLiteral("-"),
          QStringLiteral("Move to Folder"), QStringLiteral("Add Tag"), QStringLiteral("-"), QStringLiteral("Delete…")}},
        {"a recording that's gone", {orphan.id},
         {QStringLiteral("Play"), QStringLiteral("Edit as Source Audio…"), QStringLiteral("-"),
          QStringLiteral("Move to Folder"), QStringLiteral("Add Tag"), QStringLiteral("Remove Tag"), QStringLiteral("-"),
          QStringLiteral("Delete…")}},
        {"several", {plain.id, cut.id},
         {QStringLiteral("Move to Folder"), QStringLiteral("Add Tag"), QStringLiteral("Remove Tag"), QStringLiteral("-"),
          QStringLiteral("Delete…")}},
        {"a sample that's gone", {QUuid::createUuid()},
         {QStringLiteral("Move to Folder"), QStringLiteral("Add Tag"), QStringLiteral("-"), QStringLiteral("Delete…")}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary menu lives until the end of this statement, and the titles are copied out
        // of it before then.
        EXPECT_EQ(titles(menu(c.ids).get()), c.expected);
    }

    // A tag two samples carry is offered once for removal.
    auto both = menu({plain.id, orphan.id});
    EXPECT_EQ(titles(submenu(both.get(), QStringLiteral("Remove Tag"))),
              (QStringList{QStringLiteral("kick"), QStringLiteral("loud")}));
    // Plain had just "kick" and ends up without tags, while the orphan keeps "loud".
    item(submenu(both.get(), QStringLiteral("Remove Tag")), QStringLiteral("kick"))->trigger();
    EXPECT_TRUE(store().sample(plain.id)->tags.empty());
    EXPECT_EQ(store().sample(orphan.id)->tags, std::vector<QString>{QStringLiteral("loud")});

    // Play stops the sample that plays; the two hand-backs reach the table.
    auto single = menu({cut.id});
    item(single.get(), QStringLiteral("Stop"))->trigger();
    EXPECT_EQ(m_player.playingID(), std::nullopt);
    item(single.get(), QStringLiteral("Delete…"))->trigger();
    item(submenu(single.get(), QStringLiteral("Add Tag")), QStringLiteral("New Tag…"))->trigger();
    EXPECT_EQ(m_deletes, 1);
    EXPECT_EQ(m_newTags, 1);
    // "Delete…" leaves the library alone and just calls back, so the three samples are still
    // there.
    EXPECT_EQ(store().samples().size(), 3u);

    // "Adjust in Recording…" focuses the source editor on the recording.
    item(single.get(), QStringLiteral("Adjust in Recording…"))->trigger();
    // Stops the test here if no focus was set, because the next lines dereference it.
    ASSERT_TRUE(store().sourceFocus().has_value());
    EXPECT_EQ(store().sourceFocus()->sourceID, recording.id);
    EXPECT_EQ(store().sourceFocus()->sampleID, cut.id);
}

TEST_F(SampleContextMenuTest, FoldersAndTags)
{
    const library::Sample s = sample(QStringLiteral("S"));
    const library::Sample t = sample(QStringLiteral("T"));
    store().setSamples({s, t});

    // No folders, no tags.
    auto bare = menu({s.id});
    EXPECT_EQ(titles(submenu(bare.get(), QStringLiteral("Move to Folder"))),
              QStringList{QStringLiteral("None (top level)")});
    EXPECT_EQ(titles(submenu(bare.get(), QStringLiteral("Add Tag"))),
              (QStringList{QStringLiteral("New Tag…"), QStringLiteral("Suggest Tags from Name")}));

    const library::Folder a = folder(QStringLiteral("A"));
    const library::Folder b = folder(QStringLiteral("B"), a.id);
    const library::Folder c = folder(QStringLiteral("C"), b.id);
    const library::Folder z = folder(QStringLiteral("Z & Co"));
    // Stored in reverse, to show that the menu puts parents before children by itself and doesn't
    // rely on storage order.
    store().setFolders({z, c, b, a});
    // Given to one of the two samples, so the tag exists in the library but isn't yet shared by
    // the whole selection.
    store().addTag(QStringLiteral("snare"), {t.id});
    auto full = menu({s.id, t.id});
    QMenu *move = submenu(full.get(), QStringLiteral("Move to Folder"));
    // Each level adds four spaces: B is one level down and gets four, C is two down and gets
    // eight. The "&" is doubled because Qt would take a single one as a keyboard mnemonic and not
    // draw it.
    EXPECT_EQ(titles(move), (QStringList{QStringLiteral("None (top level)"), QStringLiteral("-"), QStringLiteral("A"),
                                         QStringLiteral("    B"), QStringLiteral("        C"),
                                         QStringLiteral("Z && Co")}));
    item(move, QStringLiteral("        C"))->trigger();
    EXPECT_EQ(store().sample(s.id)->folderID, c.id);
    EXPECT_EQ(store().sample(t.id)->folderID, c.id);
    item(move, QStringLiteral("None (top level)"))->trigger();
    // The top level is stored as no folder id, not as a special folder.
    EXPECT_EQ(store().sample(s.id)->folderID, std::nullopt);

    QMenu *add = submenu(full.get(), QStringLiteral("Add Tag"));
    // The separator comes with the existing tags; the bare menu above has none.
    EXPECT_EQ(titles(add), (QStringList{QStringLiteral("snare"), QStringLiteral("-"), QStringLiteral("New Tag…"),
                                        QStringLiteral("Suggest Tags from Name")}));
    item(add, QStringLiteral("snare"))->trigger();
    EXPECT_EQ(store().sample(s.id)->tags, std::vector<QString>{QStringLiteral("snare")});
}

TEST_F(SampleContextMenuTest, AddToSetFillsFreeSlotsInLibraryOrder)
{
    const library::Sample a = sample(QStringLiteral("A"));
    const library::Sample b = sample(QStringLiteral("B"));
    const library::Sample c = sample(QStringLiteral("C"));
    const library::Sample filler = sample(QStringLiteral("Filler"));
    store().setSamples({a, b, c, filler});
    store().setSets({});
    auto none = menu({a.id});
    EXPECT_EQ(titles(none.get()).count(QStringLiteral("Add to Set")), 0);

    // Only slots 05 and 40 are empty and unprotected; 60 is empty but protected.
    library::SampleSet set = library::SampleSet::make(QStringLiteral("Live"));
    // Fills 97 of the 100 slots, leaving 5, 40 and 60 empty.
    for (int slot = 0; slot < 100; ++slot)
        if (slot != 5 && slot != 40 && slot != 60)
            set.slots[size_t(slot)] = filler.id;
    store().setSets({set, library::SampleSet::make(QStringLiteral("Other"))});
    // Protection is set on the store, not on the set, so it holds for slot 60 whichever set is
    // filled.
    store().setProtected(60, true);
    withFullSet();

    // The ids are written in reverse, but a set of ids has no order; the samples must go in as the
    // library lists them, a, b, c.
    auto three = menu({c.id, b.id, a.id});
    QMenu *sets = submenu(three.get(), QStringLiteral("Add to Set"));
    EXPECT_EQ(titles(sets), (QStringList{QStringLiteral("Live"), QStringLiteral("Other"), QStringLiteral("Full")}));
    item(sets, QStringLiteral("Live"))->trigger();
    const library::SampleSet after = *store().set(set.id);
    // Three samples meet two usable slots: a takes 5, b takes 40, and c is left over rather than
    // put into the protected slot 60.
    EXPECT_EQ(after.slots[5], a.id);
    EXPECT_EQ(after.slots[40], b.id);
    EXPECT_EQ(after.slots[60], std::nullopt);
}
