/*
 * Checks the library store's folder operations: naming, sorting, outlines, paths, scopes,
 * deleting, moving and change notices. Most tests build a plain vector of folders, hand it to a
 * TestStore on the fixture's root and compare what the store answers. Whether an operation wrote
 * to disk is tested in two ways: a second LibraryStore opened on the same root must read the same
 * data, or markDocument is called just before the operation and savedSinceMark after it. A mark
 * covers everything up to the question, so any setup that saves has to come before it.
 */
#include "libopsfixture.h"

#include <QLocale>
#include <QSignalSpy>

using namespace tarnwick;
using namespace tarnwick::library;
using namespace tarnwick::testing;

namespace {

class FoldersTest : public LibOpsTest
{
protected:
    // ChildrenSortLikeAFileManager changes the default locale of the whole process, so it is put
    // back after each test.
    void TearDown() override { QLocale::setDefault(m_locale); }

    // Appends a folder with a fresh id.
    static Folder add(std::vector<Folder> &folders, const QString &name, std::optional<QUuid> parent = std::nullopt)
    {
        // The new folder is returned as a copy, because a reference into the vector would dangle
        // once a later add makes it grow.
        folders.push_back(Folder{QUuid::createUuid(), name, parent});
        return folders.back();
    }

    static std::vector<QString> names(const std::vector<Folder> &folders)
    {
        std::vector<QString> result;
        for (const Folder &f : folders)
            result.push_back(f.name);
        return result;
    }

    // Reduces the list to names and depths, so an expected outline can be written down without the
    // random ids.
    static std::vector<std::pair<QString, int>> flat(const std::vector<FlatFolder> &list)
    {
        std::vector<std::pair<QString, int>> result;
        for (const FlatFolder &entry : list)
            result.emplace_back(entry.folder.name, entry.depth);
        return result;
    }

private:
    // A default-constructed QLocale is a copy of the current default, so this holds the locale
    // from before the test body ran.
    QLocale m_locale;
};

std::vector<QString> strings(std::initializer_list<const char *> list)
{
    std::vector<QString> result;
    // Read as UTF-8 so that names such as "Äpfel" compare equal to the store's.
    for (const char *s : list)
        result.push_back(QString::fromUtf8(s));
    return result;
}

} // namespace

TEST_F(FoldersTest, CreatingNamesAFolderUniquelyAmongItsSiblings)
{
    TestStore store(root());
    const QUuid first = store.createFolder(QStringLiteral("Drums"));
    store.createFolder(QStringLiteral("Drums"));
    // The second "Drums" has already become "Drums 2", so this one gets the next free number, 3.
    const QUuid third = store.createFolder(QStringLiteral("Drums"));
    // Names need to be unique only within one parent, so the same name stays as it is inside the
    // first folder.
    const QUuid inside = store.createFolder(QStringLiteral("Drums"), first);
    // The comparison respects case: "drums" doesn't clash with "Drums".
    const QUuid lower = store.createFolder(QStringLiteral("drums"));
    // Creating keeps the surrounding spaces, whereas renaming trims them, as the next test shows.
    const QUuid spaced = store.createFolder(QStringLiteral(" Pads "));
    EXPECT_EQ(store.folder(third)->name, QStringLiteral("Drums 3"));
    EXPECT_EQ(store.folder(inside)->name, QStringLiteral("Drums"));
    EXPECT_EQ(store.folder(inside)->parentID, first);
    EXPECT_EQ(store.folder(lower)->name, QStringLiteral("drums"));
    EXPECT_EQ(store.folder(spaced)->name, QStringLiteral(" Pads "));
    // A second store reads the folders from disk, which shows that creating saves them without a
    // call to save().
    EXPECT_EQ(LibraryStore(root()).folders(), store.folders());

    // Only taken names count: "Drums 2" alone leaves "Drums" free.
    std::vector<Folder> folders;
    add(folders, QStringLiteral("Drums 2"));
    store.setFolders(folders);
    EXPECT_EQ(store.uniqueFolderName(QStringLiteral("Drums"), std::nullopt), QStringLiteral("Drums"));
    add(folders, QStringLiteral("Drums"));
    add(folders, QStringLiteral("Drums 3"));
    store.setFolders(folders);
    // "Drums", "Drums 2" and "Drums 3" are now all taken, so the first free number is 4.
    EXPECT_EQ(store.uniqueFolderName(QStringLiteral("Drums"), std::nullopt), QStringLiteral("Drums 4"));
}

TEST_F(FoldersTest, Renaming)
{
    TestStore store(root());
    const QUuid a = store.createFolder(QStringLiteral("A"));
    store.createFolder(QStringLiteral("B"));

    markDocument();
    // A name that is empty after trimming is ignored, and so is an id the store doesn't know.
    // Neither may write the document, which is why both calls stand between the mark and the
    // check.
    store.renameFolder(a, QStringLiteral(" \t "));
    store.renameFolder(QUuid::createUuid(), QStringLiteral("Nobody"));
    EXPECT_FALSE(savedSinceMark());
    EXPECT_EQ(store.folder(a)->name, QStringLiteral("A"));

    store.renameFolder(a, QStringLiteral("  Bass \n"));
    EXPECT_TRUE(savedSinceMark());
    EXPECT_EQ(store.folder(a)->name, QStringLiteral("Bass"));
    // Unlike creating, renaming adds no number, so two siblings may end up with the same name.
    store.renameFolder(a, QStringLiteral("B"));
    EXPECT_EQ(store.folder(a)->name, QStringLiteral("B")) << "a sibling's name is accepted";
}

TEST_F(FoldersTest, ChildrenSortLikeAFileManager)
{
    TestStore store(root());
    std::vector<Folder> folders;
    const Folder parent = add(folders, QStringLiteral("Kits"));
    // The names are chosen to tell sort rules apart: numbers compare by value (2 before 10), "Ä"
    // sorts with "A" and not after "Z", and case makes no difference.
    for (const char *name : {"Kit 10", "Loops", "Kit 2", "loops", "Kit 1", "Zebra", "Äpfel", "Loops"})
        add(folders, QString::fromUtf8(name), parent.id);
    store.setFolders(folders);

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::vector<Folder> children = store.childFolders(parent.id);
    EXPECT_EQ(names(children), strings({"Äpfel", "Kit 1", "Kit 2", "Kit 10", "Loops", "loops", "Loops", "Zebra"}));
    // Equal names keep their library order.
    EXPECT_EQ(children[4].id, folders[2].id);
    EXPECT_EQ(children[6].id, folders[8].id);

    // The C locale would order by code points if it were used directly, putting "Äpfel" last; the
    // store must give the same order as before.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(names(store.childFolders(parent.id)),
              strings({"Äpfel", "Kit 1", "Kit 2", "Kit 10", "Loops", "loops", "Loops", "Zebra"}));
    EXPECT_EQ(names(store.childFolders(std::nullopt)), strings({"Kits"}));
    EXPECT_TRUE(store.childFolders(QUuid::createUuid()).empty());
}

TEST_F(FoldersTest, OutlineFlatListAndPaths)
{
    TestStore store(root());
    std::vector<Folder> folders;
    const Folder e = add(folders, QStringLiteral("E"));
    const Folder a = add(folders, QStringLiteral("A"));
    const Folder c = add(folders, QStringLiteral("C"), a.id);
    const Folder b = add(folders, QStringLiteral("B"), a.id);
    const Folder d = add(folders, QStringLiteral("D"), c.id);
    // Its parent is no folder of the library. It is missing from both outlines, which start at the
    // top level, but it can still be asked for its path.
    const Folder orphan = add(folders, QStringLiteral("Orphan"), QUuid::createUuid());
    store.setFolders(folders);

    EXPECT_EQ(flat(store.flattenedFolders()),
              (std::vector<std::pair<QString, int>>{{"A", 0}, {"B", 1}, {"C", 1}, {"D", 2}, {"E", 0}}));
    // A folder without subfolders has no child list at all, rather than an empty one, and the
    // comparison below depends on that difference.
    const FolderNode dNode{d, std::nullopt};
    const std::vector<FolderNode> expected = {
        FolderNode{a, std::vector<FolderNode>{FolderNode{b, std::nullopt}, FolderNode{c, std::vector{dNode}}}},
        FolderNode{e, std::nullopt},
    };
    EXPECT_EQ(store.folderNodes(), expected);
    // The outline of a folder starts with its children and doesn't include the folder itself.
    EXPECT_EQ(store.folderNodes(c.id), std::vector{dNode});
    EXPECT_TRUE(store.folderNodes(d.id).empty());

    EXPECT_EQ(store.path(d.id), QStringLiteral("A / C / D"));
    EXPECT_EQ(store.path(std::nullopt), QString());
    EXPECT_EQ(store.path(QUuid::createUuid()), QString());
    EXPECT_EQ(store.path(orphan.id), QStringLiteral("Orphan"));

    // 70 levels: the folder and its 64 nearest ancestors.
    std::vector<Folder> deep;
    std::optional<QUuid> parent;
    // Each new folder becomes the parent of the next, so parent ends up as the id of level 69, the
    // deepest.
    for (int level = 0; level < 70; ++level)
        parent = add(deep, QString::number(level), parent).id;
    store.setFolders(deep);
    const QStringList parts = store.path(parent).split(QStringLiteral(" / "));
    // The path stops after 64 ancestors: 69 − 64 = 5, so it runs from "5" to "69" and has 65
    // parts.
    ASSERT_EQ(parts.size(), 65);
    EXPECT_EQ(parts.front(), QStringLiteral("5"));
    EXPECT_EQ(parts.back(), QStringLiteral("69"));
}

TEST_F(FoldersTest, SamplesOfAScope)
{
    TestStore store(root());
    std::vector<Folder> folders;
    const Folder a = add(folders, QStringLiteral("A"));
    const Folder b = add(folders, QStringLiteral("B"), a.id);
    const Folder other = add(folders, QStringLiteral("Other"));
    // An id that no folder has, as if a sample had outlived its folder.
    const QUuid gone = QUuid::createUuid();
    const Sample inB = sampleRecord(QStringLiteral("in B"), 1, {QStringLiteral("kick")}, b.id);
    const Sample top = sampleRecord(QStringLiteral("top"), 1, {QStringLiteral("Kick")});
    const Sample inA = sampleRecord(QStringLiteral("in A"), 1, {QStringLiteral("kick")}, a.id);
    const Sample inOther = sampleRecord(QStringLiteral("in Other"), 1, {}, other.id);
    const Sample inGone = sampleRecord(QStringLiteral("in a missing folder"), 1, {}, gone);
    store.setContent({.samples = {inB, top, inA, inOther, inGone}, .folders = folders});

    // The scope takes in subfolders and keeps the library's order, so the sample in B comes first
    // although B lies deeper.
    EXPECT_EQ(store.samples(LibraryScope::folder(a.id)), (std::vector<Sample>{inB, inA}));
    EXPECT_EQ(store.sampleCount(a.id), 2);
    EXPECT_EQ(store.sampleCount(b.id), 1);
    // A missing folder's id still finds the samples that carry it, so they stay reachable.
    EXPECT_EQ(store.samples(LibraryScope::folder(gone)), std::vector<Sample>{inGone});
    EXPECT_EQ(store.sampleCount(gone), 1);
    // Tags match by exact case, which leaves out the sample tagged "Kick".
    EXPECT_EQ(store.samples(LibraryScope::tag(QStringLiteral("kick"))), (std::vector<Sample>{inB, inA}));
    EXPECT_EQ(store.samples(LibraryScope::all()), store.samples());
    // The folder itself belongs to the set, and the next line shows that this holds even for an id
    // without a folder.
    EXPECT_EQ(store.descendantIDs(a.id), (QSet<QUuid>{a.id, b.id}));
    EXPECT_EQ(store.descendantIDs(gone), QSet<QUuid>{gone});
}

TEST_F(FoldersTest, DeletingMovesTheContentsUpOneLevel)
{
    TestStore store(root());
    std::vector<Folder> folders;
    const Folder r = add(folders, QStringLiteral("R"));
    const Folder a = add(folders, QStringLiteral("A"), r.id);
    const Folder b = add(folders, QStringLiteral("B"), a.id);
    const Folder top = add(folders, QStringLiteral("Top"));
    const Folder underTop = add(folders, QStringLiteral("Under top"), top.id);
    const Sample one = sampleRecord(QStringLiteral("1"), 1, {}, a.id);
    const Sample two = sampleRecord(QStringLiteral("2"), 1, {}, a.id);
    const Sample inB = sampleRecord(QStringLiteral("in B"), 1, {}, b.id);
    const Sample inTop = sampleRecord(QStringLiteral("in top"), 1, {}, top.id);
    // The record names A both as its root and in its list, so deleting A has to update two places.
    const ImportRecord record{.id = QUuid::createUuid(), .name = QStringLiteral("Kit"), .rootFolderID = a.id,
                              .folderIDs = {r.id, a.id, b.id}};
    const SampleSet set = SampleSet::make(QStringLiteral("Live"));
    store.setContent({.samples = {one, two, inB, inTop}, .folders = folders, .sets = {set}, .imports = {record}});

    store.deleteFolder(a.id);
    EXPECT_FALSE(store.folder(a.id));
    EXPECT_EQ(store.folder(b.id)->parentID, r.id);
    EXPECT_EQ(store.sample(one.id)->folderID, r.id);
    EXPECT_EQ(store.sample(two.id)->folderID, r.id);
    // Only direct contents move: this sample stays in B, which itself moved up to R.
    EXPECT_EQ(store.sample(inB.id)->folderID, b.id);
    EXPECT_EQ(store.imports()[0].folderIDs, (std::vector<QUuid>{r.id, b.id}));
    // The root is cleared and not passed on to R, unlike the parent of B and the folder of the
    // samples.
    EXPECT_EQ(store.imports()[0].rootFolderID, std::nullopt);
    EXPECT_EQ(store.sets(), std::vector<SampleSet>{set});
    EXPECT_EQ(LibraryStore(root()).content(), store.content());

    store.deleteFolder(top.id);
    // The deleted folder had no parent, so its contents move to the top level, which is stored as
    // no parent and no folder.
    EXPECT_EQ(store.folder(underTop.id)->parentID, std::nullopt);
    EXPECT_EQ(store.sample(inTop.id)->folderID, std::nullopt);

    markDocument();
    store.deleteFolder(QUuid::createUuid());
    EXPECT_FALSE(savedSinceMark());
}

TEST_F(FoldersTest, MovingNeverPutsAFolderBelowItself)
{
    TestStore store(root());
    std::vector<Folder> folders;
    const Folder p = add(folders, QStringLiteral("P"));
    const Folder a = add(folders, QStringLiteral("A"), p.id);
    const Folder b = add(folders, QStringLiteral("B"), a.id);
    const Folder c = add(folders, QStringLiteral("C"), b.id);
    store.setFolders(folders);
    // Saved before the mark, so that the refused moves are measured against a document that
    // already holds this tree.
    store.save();

    markDocument();
    EXPECT_FALSE(store.moveFolder(a.id, a.id));
    // C lies two levels below A, so the check has to cover the whole subtree and not just direct
    // children.
    EXPECT_FALSE(store.moveFolder(a.id, c.id));
    EXPECT_FALSE(store.moveFolder(QUuid::createUuid(), std::nullopt));
    EXPECT_FALSE(savedSinceMark());
    EXPECT_EQ(store.folders(), folders);

    EXPECT_TRUE(store.moveFolder(a.id, p.id));
    EXPECT_TRUE(savedSinceMark()) << "the present parent also saves";
    // Moving up within the same branch is allowed, since P is above C and not below it.
    EXPECT_TRUE(store.moveFolder(c.id, p.id));
    EXPECT_EQ(store.folder(c.id)->parentID, p.id);
    EXPECT_TRUE(store.moveFolder(a.id, std::nullopt));
    EXPECT_EQ(store.folder(a.id)->parentID, std::nullopt);
}

TEST_F(FoldersTest, EnsureFolderAndFolderPaths)
{
    TestStore store(root());
    const QUuid backups = store.ensureFolder(QStringLiteral("Volca Backups"));
    markDocument();
    // The existing top-level folder is found by name, so nothing is made and nothing is written.
    // createFolder would have made "Volca Backups 2".
    EXPECT_EQ(store.ensureFolder(QStringLiteral("Volca Backups")), backups);
    EXPECT_FALSE(savedSinceMark());
    EXPECT_EQ(store.folders().size(), 1u);

    const QUuid drums = store.createFolder(QStringLiteral("Drums"));
    // Set after createFolder, which saves. The check at the end of the test then covers all the
    // folderPath calls and createFolderQuietly, none of which may write the document; saving is
    // left to the caller.
    markDocument();
    std::vector<QUuid> created;
    const auto kicks = store.folderPath(strings({"Drums", "Kicks"}), std::nullopt, created);
    ASSERT_TRUE(kicks);
    // "Drums" was there already, so only the id of "Kicks" is reported as created.
    EXPECT_EQ(created, std::vector<QUuid>{*kicks});
    EXPECT_EQ(store.folder(*kicks)->parentID, drums);
    EXPECT_EQ(store.folderPath(strings({"Drums", "Kicks"}), std::nullopt, created), kicks);
    // New ids are appended to the caller's list, and nothing was made this time, so it keeps its
    // one entry.
    EXPECT_EQ(created.size(), 1u);
    // An empty path leads to the starting folder itself, or to none when it starts at the top
    // level.
    EXPECT_EQ(store.folderPath({}, drums, created), drums);
    EXPECT_EQ(store.folderPath({}, std::nullopt, created), std::nullopt);
    const QUuid quiet = store.createFolderQuietly(QStringLiteral("Drums"), std::nullopt);
    // The quiet version takes the name as given, even though a top-level "Drums" exists.
    EXPECT_EQ(store.folder(quiet)->name, QStringLiteral("Drums"));
    EXPECT_FALSE(savedSinceMark());
}

TEST_F(FoldersTest, ADamagedTreeNeverMakesAWalkEndless)
{
    TestStore store(root());
    std::vector<Folder> folders;
    const Folder top = add(folders, QStringLiteral("Top"));
    // A and B are each other's parent; C is its own; D reuses Top's id below Top.
    const QUuid aID = QUuid::createUuid();
    const QUuid bID = QUuid::createUuid();
    folders.push_back(Folder{aID, QStringLiteral("A"), bID});
    folders.push_back(Folder{bID, QStringLiteral("B"), aID});
    const QUuid cID = QUuid::createUuid();
    folders.push_back(Folder{cID, QStringLiteral("C"), cID});
    const Folder underC = add(folders, QStringLiteral("Under C"), cID);
    folders.push_back(Folder{top.id, QStringLiteral("D"), top.id});
    const Sample inA = sampleRecord(QStringLiteral("in A"), 1, {}, aID);
    store.setContent({.samples = {inA}, .folders = folders});

    // Walks start from folders without a parent. A, B and C can't be reached that way, and D is
    // dropped because its id was already seen as Top's.
    EXPECT_EQ(flat(store.flattenedFolders()), (std::vector<std::pair<QString, int>>{{"Top", 0}}));
    ASSERT_EQ(store.folderNodes().size(), 1u);
    EXPECT_EQ(store.folderNodes()[0].children, std::nullopt);
    // A single level needs no protection from cycles, so B is listed as A's child.
    EXPECT_EQ(names(store.childFolders(aID)), strings({"B"}));
    ASSERT_EQ(store.folderNodes(aID).size(), 1u);
    // B's only child is A, where the walk began, so it ends there and B appears without children.
    EXPECT_EQ(store.folderNodes(aID)[0].children, std::nullopt);
    EXPECT_EQ(store.descendantIDs(aID), (QSet<QUuid>{aID, bID}));
    // The sample lies in A, which counts as part of B's subtree as long as the cycle lasts.
    EXPECT_EQ(store.sampleCount(bID), 1);
    // The cycle has no top, so the limit of 64 ancestors is what ends the path.
    EXPECT_EQ(store.path(aID).split(QStringLiteral(" / ")).size(), 65);
    EXPECT_FALSE(store.moveFolder(aID, bID));

    // Moving A to the top level breaks the cycle; B now lies inside it.
    EXPECT_TRUE(store.moveFolder(aID, std::nullopt));
    EXPECT_EQ(flat(store.flattenedFolders()),
              (std::vector<std::pair<QString, int>>{{"A", 0}, {"B", 1}, {"Top", 0}}));

    // A folder that is its own parent hands its contents to the top level.
    store.deleteFolder(cID);
    // Passing on the deleted folder's parent would have left this one pointing at C, which no
    // longer exists.
    EXPECT_EQ(store.folder(underC.id)->parentID, std::nullopt);
}

// A folder made is announced as made and empty, so that listeners whose rows
// go by samples' folders keep them; a change that may move samples into or
// out of a subtree is announced as a change of anything.
TEST_F(FoldersTest, FolderNoticesSayWhetherOnlyEmptyFoldersWereMade)
{
    TestStore store(root());
    const QUuid drums = store.createFolder(QStringLiteral("Drums"));
    const QUuid keys = store.createFolder(QStringLiteral("Keys"));
    // Connected after the first two folders are made, so their notices don't count in the numbers
    // below.
    QSignalSpy notices(&store, &LibraryStore::foldersChanged);
    // Reads the first argument of the latest notice. At least one must have arrived, which is why
    // the count is asserted before each use.
    const auto last = [&] { return notices.back().front().value<FolderChange>(); };

    const QUuid kicks = store.createFolder(QStringLiteral("Kicks"), drums);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(last(), FolderChange::madeEmpty({kicks}));

    std::vector<QUuid> created;
    const std::optional<QUuid> deepest =
        store.folderPath({QStringLiteral("Drums"), QStringLiteral("Snares"), QStringLiteral("Rim")}, std::nullopt,
                         created);
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(deepest, created.back());
    // "Drums" exists, so only "Snares" and "Rim" are made, each with a notice of its own: 1 + 2 =
    // 3.
    ASSERT_EQ(notices.count(), 3);
    EXPECT_EQ(notices[1].front().value<FolderChange>(), FolderChange::madeEmpty({created[0]}));
    EXPECT_EQ(last(), FolderChange::madeEmpty({created[1]}));

    // The order matters, as all four work on the same store: kicks is moved into keys before keys
    // is deleted, and replacing the folders comes last because it removes them all.
    const std::vector<std::pair<const char *, std::function<void()>>> others = {
        {"a rename", [&] { store.renameFolder(kicks, QStringLiteral("Bass Drums")); }},
        {"a move", [&] { store.moveFolder(kicks, keys); }},
        {"a deletion", [&] { store.deleteFolder(keys); }},
        {"the folders replaced", [&] { store.setFolders({}); }},
    };
    for (const auto &[what, change] : others) {
        SCOPED_TRACE(what);
        notices.clear();
        change();
        // A change may send more than one notice; only the last one is compared.
        ASSERT_GE(notices.count(), 1);
        EXPECT_EQ(last(), FolderChange::everything());
    }
}
