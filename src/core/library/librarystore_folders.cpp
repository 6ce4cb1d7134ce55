/*
 * Answers questions about the folder tree and changes it. Folders live in one flat list, each
 * linking to its parent by id, so nested or ordered answers are worked out from those links when
 * asked. Walks down the tree remember the ids they have met and the walk up has a step limit, so a
 * loop of links ends. Edits change the list and announce it, and the public ones then save;
 * createFolderQuietly() and folderPath() leave saving to their caller.
 */
#include "library/librarystore.h"

#include "common/nameorder.h"

#include <QCollator>
#include <QHash>
#include <QLocale>

#include <algorithm>

namespace tarnwick::library {

namespace {

// A path names a folder and at most this many of its ancestors, so a cycle
// of parent links can't hold it.
constexpr int kPathAncestors = 64;

// The tree as parent links make it, each folder's children ordered by name,
// equal names in library order. Built for one question and thrown away, so
// every answer reflects the folders as they are.
class FolderTree
{
public:
    explicit FolderTree(const std::vector<Folder> &folders)
        : m_folders(folders)
    {
        // Each name's sort key is made once and kept at the folder's own index, so the sorts below
        // compare ready keys instead of collating two names at every comparison.
        const QCollator collator = common::nameCollator();
        std::vector<QCollatorSortKey> keys;
        keys.reserve(folders.size());
        for (int i = 0; i < int(folders.size()); ++i) {
            keys.push_back(collator.sortKey(folders[size_t(i)].name));
            // A folder whose parent id is not in the list is still filed under that id. A walk
            // from the top level therefore doesn't reach it, while children() does when asked for
            // that id.
            const Folder &folder = folders[size_t(i)];
            (folder.parentID ? m_children[*folder.parentID] : m_top).push_back(i);
        }
        const auto byName = [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; };
        // The indices were pushed in list order, and a stable sort keeps that order for equal
        // names; a plain sort could swap them from one question to the next.
        std::stable_sort(m_top.begin(), m_top.end(), byName);
        for (std::vector<int> &children : m_children)
            std::stable_sort(children.begin(), children.end(), byName);
    }

    const Folder &at(int index) const { return m_folders[size_t(index)]; }

    // Indices of the folders inside `parent` (none = the top level), in order.
    const std::vector<int> &children(const std::optional<QUuid> &parent) const
    {
        if (!parent)
            return m_top;
        const auto it = m_children.constFind(*parent);
        return it == m_children.cend() ? m_none : *it;
    }

    // Walks the folders below `parent` depth first, each before its subtree,
    // entering every folder id once (a damaged list may hold an id twice or
    // link a folder below itself). visit(index, depth) is called on the way
    // down, leave(index) once its subtree is done.
    template <typename Visit, typename Leave>
    void walk(const std::optional<QUuid> &parent, Visit &&visit, Leave &&leave) const
    {
        // The starting folder counts as entered, so a link leading back to it doesn't report it as
        // its own descendant.
        QSet<QUuid> entered;
        if (parent)
            entered.insert(*parent);
        // One open folder on the way down: its index, its children and the next child to look at.
        // The starting level has index -1, which is why it gets no leave() call.
        struct Level
        {
            int folder;
            const std::vector<int> *children;
            size_t next = 0;
        };
        std::vector<Level> stack{{-1, &children(parent)}};
        while (!stack.empty()) {
            Level &level = stack.back();
            if (level.next == level.children->size()) {
                const int done = level.folder;
                stack.pop_back();
                if (done >= 0)
                    leave(done);
                continue;
            }
            // `next` moves on before the push below, which may relocate the stack and leave
            // `level` dangling. Nothing may use `level` after that push.
            const int index = (*level.children)[level.next++];
            const QUuid &id = at(index).id;
            if (entered.contains(id))
                continue;
            entered.insert(id);
            // The depth is taken before the folder's own level is pushed. A direct child of
            // `parent` sees a stack of 1 and gets depth 0; its child sees 2 and gets depth 1.
            visit(index, int(stack.size()) - 1);
            stack.push_back({index, &children(id)});
        }
    }

private:
    // A reference, not a copy: the list must outlive the tree and stay unchanged while the tree is
    // in use, since the stored indices point into it.
    const std::vector<Folder> &m_folders;
    std::vector<int> m_top;
    QHash<QUuid, std::vector<int>> m_children;
    // What children() refers to when a folder has none, so that it can return a reference in both
    // cases.
    const std::vector<int> m_none;
};

} // namespace

std::optional<Folder> LibraryStore::folder(const QUuid &id) const
{
    return recordWithID(m_content.folders, id);
}

// Direct children only, in the same order FolderTree gives. Comparing the optionals makes no
// parent select the top level, and an id that no folder links to gives an empty list.
std::vector<Folder> LibraryStore::childFolders(const std::optional<QUuid> &parent) const
{
    std::vector<Folder> children;
    for (const Folder &folder : m_content.folders)
        if (folder.parentID == parent)
            children.push_back(folder);
    const QCollator collator = common::nameCollator();
    // The key travels with its folder, so sorting moves both together and they can't get out of
    // step.
    std::vector<std::pair<QCollatorSortKey, Folder>> keyed;
    keyed.reserve(children.size());
    for (Folder &child : children)
        keyed.emplace_back(collator.sortKey(child.name), std::move(child));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    std::vector<Folder> result;
    result.reserve(keyed.size());
    for (auto &[key, folder] : keyed)
        result.push_back(std::move(folder));
    return result;
}

// Nests the folders by keeping one open list per level. Entering a folder opens an empty list;
// leaving it closes that list and adds the finished node to the list below. With A holding B, the
// lists grow from 1 to 3, B is put into A's list, then A into the first.
std::vector<FolderNode> LibraryStore::folderNodes(const std::optional<QUuid> &parent) const
{
    const FolderTree tree(m_content.folders);
    // The nodes being filled, one list per level of the walk.
    std::vector<std::vector<FolderNode>> levels(1);
    tree.walk(
        parent, [&](int, int) { levels.emplace_back(); },
        [&](int index) {
            std::vector<FolderNode> children = std::move(levels.back());
            levels.pop_back();
            FolderNode node{tree.at(index), std::nullopt};
            // A folder without subfolders keeps no list at all instead of an empty one, so callers
            // can tell a leaf by the missing value.
            if (!children.empty())
                node.children = std::move(children);
            levels.back().push_back(std::move(node));
        });
    // Each visit is matched by a leave, so only the first list is left here, holding the direct
    // children of `parent`.
    return std::move(levels.front());
}

// Lists each folder right before its subtree, top-level folders at depth 0. The result can be
// shorter than the library's list, because repeated ids and folders not linked to the top level
// are left out.
std::vector<FlatFolder> LibraryStore::flattenedFolders() const
{
    const FolderTree tree(m_content.folders);
    std::vector<FlatFolder> result;
    result.reserve(m_content.folders.size());
    tree.walk(
        std::nullopt, [&](int index, int depth) { result.push_back(FlatFolder{tree.at(index), depth}); },
        [](int) {});
    return result;
}

// Joins the names from the outermost ancestor down to the folder. No id or an unknown id gives an
// empty string, and a missing ancestor ends the climb with the names found so far.
QString LibraryStore::path(const std::optional<QUuid> &folderID) const
{
    if (!folderID)
        return {};
    std::optional<Folder> current = folder(*folderID);
    if (!current)
        return {};
    QStringList names{current->name};
    // The limit counts ancestors, not names, so a path has at most 65 names. A folder that is its
    // own parent shows its name 65 times.
    for (int ancestors = 0; ancestors < kPathAncestors && current->parentID; ++ancestors) {
        current = folder(*current->parentID);
        if (!current)
            break;
        names.prepend(current->name);
    }
    return names.join(QStringLiteral(" / "));
}

// The result includes `folderID` itself, even when no such folder exists. sampleCount() and
// samples() rely on this to take in the folder's own samples as well as those further down.
QSet<QUuid> LibraryStore::descendantIDs(const QUuid &folderID) const
{
    QHash<QUuid, std::vector<QUuid>> children;
    for (const Folder &folder : m_content.folders)
        if (folder.parentID)
            children[*folder.parentID].push_back(folder.id);
    QSet<QUuid> result{folderID};
    std::vector<QUuid> pending{folderID};
    while (!pending.empty()) {
        const QUuid current = pending.back();
        pending.pop_back();
        const auto it = children.constFind(current);
        if (it == children.cend())
            continue;
        for (const QUuid &child : *it) {
            // An id enters the result before it waits in `pending`, so it is expanded at most once
            // and a loop of links runs out of new ids.
            if (!result.contains(child)) {
                result.insert(child);
                pending.push_back(child);
            }
        }
    }
    return result;
}

qint64 LibraryStore::sampleCount(const QUuid &folderID) const
{
    const QSet<QUuid> folders = descendantIDs(folderID);
    return std::count_if(m_content.samples.begin(), m_content.samples.end(),
                         [&](const Sample &s) { return s.folderID && folders.contains(*s.folderID); });
}

std::vector<Sample> LibraryStore::samples(const LibraryScope &scope) const
{
    const auto &all = m_content.samples;
    std::vector<Sample> result;
    switch (scope.kind) {
    case LibraryScope::Kind::all:
        return all;
    case LibraryScope::Kind::tag:
        // A sample is taken once even if its tag list holds the tag twice. Like the folder case,
        // this keeps library order.
        std::copy_if(all.begin(), all.end(), std::back_inserter(result), [&](const Sample &s) {
            return std::find(s.tags.begin(), s.tags.end(), scope.tagName) != s.tags.end();
        });
        break;
    case LibraryScope::Kind::folder: {
        const QSet<QUuid> folders = descendantIDs(scope.folderID);
        std::copy_if(all.begin(), all.end(), std::back_inserter(result),
                     [&](const Sample &s) { return s.folderID && folders.contains(*s.folderID); });
        break;
    }
    }
    return result;
}

// The folder may get another name than the one asked for, when a sibling has it already; callers
// should go by the returned id.
QUuid LibraryStore::createFolder(const QString &name, const std::optional<QUuid> &parent)
{
    const QUuid id = createFolderQuietly(uniqueFolderName(name, parent), parent);
    save();
    return id;
}

// Compares with direct siblings only, exactly and with case. If "Drums" and "Drums 2" are taken,
// "Drums" becomes "Drums 3"; a taken "Drums 2" asked for by itself becomes "Drums 2 2", as a
// number already there isn't read.
QString LibraryStore::uniqueFolderName(const QString &name, const std::optional<QUuid> &parent) const
{
    QSet<QString> taken;
    for (const Folder &folder : m_content.folders)
        if (folder.parentID == parent)
            taken.insert(folder.name);
    if (!taken.contains(name))
        return name;
    for (qint64 n = 2;; ++n) {
        const QString candidate = name + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

// A blank name or unknown id changes nothing and saves nothing. Names aren't made unique here, so
// siblings may share one afterwards.
void LibraryStore::renameFolder(const QUuid &id, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    auto it = std::find_if(m_content.folders.begin(), m_content.folders.end(),
                           [&](const Folder &f) { return f.id == id; });
    if (it == m_content.folders.end())
        return;
    if (it->name != trimmed) {
        it->name = trimmed;
        Q_EMIT foldersChanged(FolderChange::everything());
    }
    save();
}

// Removes the folder but none of its contents: subfolders and samples move up to its parent.
// Folders, samples and import records are all updated before the one save at the end, so that save
// holds the whole change.
void LibraryStore::deleteFolder(const QUuid &id)
{
    const std::optional<Folder> deleted = folder(id);
    if (!deleted)
        return;
    // A folder that names itself as its parent (a damaged list) hands its
    // contents to the top level rather than to the id that goes away.
    std::optional<QUuid> parent = deleted->parentID;
    if (parent == id)
        parent.reset();

    std::vector<Folder> folders;
    folders.reserve(m_content.folders.size());
    for (const Folder &folder : m_content.folders) {
        // Every entry with this id is dropped, so a repeated entry doesn't survive the deletion.
        if (folder.id == id)
            continue;
        folders.push_back(folder);
        if (folder.parentID == id)
            folders.back().parentID = parent;
    }
    setFolders(std::move(folders));

    bool samplesMoved = false;
    for (Sample &sample : m_content.samples) {
        if (sample.folderID == id) {
            sample.folderID = parent;
            // Outside a whole save, takeListChange() hands the writer only marked samples, so
            // without this the new folder would stay in memory alone.
            markSampleChanged(sample.id);
            samplesMoved = true;
        }
    }
    if (samplesMoved)
        notifySamplesChanged(SampleChange::everything());

    std::vector<ImportRecord> imports = m_content.imports;
    for (ImportRecord &record : imports) {
        std::erase(record.folderIDs, id);
        if (record.rootFolderID == id)
            record.rootFolderID.reset();
    }
    setImports(std::move(imports));
    save();
}

// Returns false when the move is refused and nothing has changed. A folder already in `parent`
// counts as moved and gives true.
bool LibraryStore::moveFolder(const QUuid &id, const std::optional<QUuid> &parent)
{
    if (parent == id)
        return false;
    auto it = std::find_if(m_content.folders.begin(), m_content.folders.end(),
                           [&](const Folder &f) { return f.id == id; });
    if (it == m_content.folders.end())
        return false;
    // If A holds B, putting A into B would link the two to each other and cut both off from the
    // top level, where no walk from the top would find them.
    if (parent && descendantIDs(id).contains(*parent))
        return false;
    if (it->parentID != parent) {
        it->parentID = parent;
        Q_EMIT foldersChanged(FolderChange::everything());
    }
    save();
    return true;
}

// Looks at the top level only and takes the first exact match in name order. When there is none,
// createFolder() keeps the name unchanged, since no sibling has it.
QUuid LibraryStore::ensureFolder(const QString &name)
{
    for (const Folder &folder : childFolders(std::nullopt))
        if (folder.name == name)
            return folder.id;
    return createFolder(name, std::nullopt);
}

// Appends the folder and announces it, without checking the name or saving. This lets folderPath()
// make several folders before its caller saves once.
QUuid LibraryStore::createFolderQuietly(const QString &name, const std::optional<QUuid> &parent)
{
    const QUuid id = QUuid::createUuid();
    m_content.folders.push_back(Folder{id, name, parent});
    Q_EMIT foldersChanged(FolderChange::madeEmpty({id}));
    return id;
}

// Follows `names` down from `parent`, reusing the first folder with the exact name at each level
// and creating the rest. For "Drums", "Kicks" with only "Drums" present, `created` gains just the
// id of "Kicks". It is added to, not cleared, and an empty `names` returns `parent`.
std::optional<QUuid> LibraryStore::folderPath(const std::vector<QString> &names, const std::optional<QUuid> &parent,
                                              std::vector<QUuid> &created)
{
    std::optional<QUuid> current = parent;
    for (const QString &name : names) {
        const auto &list = m_content.folders;
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const Folder &f) { return f.parentID == current && f.name == name; });
        if (it != list.end()) {
            current = it->id;
        } else {
            // From here on every deeper name is created too, because a folder with a fresh id has
            // no children yet.
            current = createFolderQuietly(name, current);
            created.push_back(*current);
        }
    }
    return current;
}

} // namespace tarnwick::library
