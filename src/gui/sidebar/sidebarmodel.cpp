/*
 * Turns the library store into a tree of keyed rows and patches the tree already on show until it
 * equals the newest one. Notices that affect the rows end in refresh(), at once or through a
 * queued call; it takes the folder counts, has rowsFor() build plain Row values and hands them to
 * apply(), which matches siblings by key and announces removals, insertions, moves and changes to
 * Qt. Nodes live on the heap and model indexes point straight at them, so a node that moves among
 * its siblings keeps its address. refreshed() closes a round, even one that changed nothing.
 */
#include "gui/sidebar/sidebarmodel.h"

#include "common/uuidtext.h"
#include "gui/common/displaytext.h"
#include "library/librarystore.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace tarnwick::gui::sidebar {

// A row in the live tree. Its children hang here and not in row.children, which makeNode() and
// apply() leave empty. `index` repeats the node's place in its parent's list so that indexOf()
// needs no search; renumber() must run after each change to that list.
struct SidebarModel::Node
{
    Row row;
    std::vector<std::unique_ptr<Node>> children;
    Node *parent = nullptr;
    int index = 0;
};

namespace {

using Row = SidebarModel::Row;
using Kind = SidebarModel::Kind;
using Section = SidebarModel::Section;

Row header(Section section, const QString &key, const QString &title)
{
    Row row;
    row.key = QStringLiteral("section:") + key;
    row.kind = Kind::header;
    row.section = section;
    row.title = title;
    return row;
}

// Gives keys that occur more than once among siblings (a damaged library may
// list a record twice) a running number, so every row keeps one identity.
void uniqueKeys(std::vector<Row> &rows)
{
    QHash<QString, int> seen;
    for (Row &row : rows) {
        // The first row keeps its key: three rows keyed "tag:kick" become "tag:kick", "tag:kick#1"
        // and "tag:kick#2". apply() tells siblings apart by key alone.
        const int n = seen[row.key]++;
        if (n > 0)
            row.key += QStringLiteral("#") + QString::number(n);
    }
}

// Works from the leaves up: a row's count is the folder's own samples, from `direct`, plus the
// total handed back for its subfolders, and `total` returns the sum of this level. A folder with 2
// samples of its own and one subfolder with 3 shows 5. A folder missing from `direct` has 0 of its
// own.
std::vector<Row> folderRows(const std::vector<library::FolderNode> &nodes, const QHash<QUuid, qint64> &direct,
                            qint64 &total)
{
    std::vector<Row> rows;
    rows.reserve(nodes.size());
    total = 0;
    for (const library::FolderNode &node : nodes) {
        Row row;
        row.key = QStringLiteral("folder:") + common::uuidString(node.folder.id);
        row.kind = Kind::folder;
        row.section = Section::folders;
        row.title = node.folder.name;
        row.id = node.folder.id;
        row.parentID = node.folder.parentID;
        qint64 below = 0;
        if (node.children)
            row.children = folderRows(*node.children, direct, below);
        row.count = direct.value(node.folder.id) + below;
        total += row.count;
        rows.push_back(std::move(row));
    }
    uniqueKeys(rows);
    return rows;
}

} // namespace

SidebarModel::SidebarModel(library::LibraryStore &store, QObject *parent)
    : QAbstractItemModel(parent)
    , m_store(store)
    , m_root(std::make_unique<Node>())
{
    using library::LibraryStore;
    connect(&store, &LibraryStore::samplesChanged, this, [this](const library::SampleChange &change) {
        // Saves a full count where it can: `all` drops the counts, so the next refresh takes them
        // anew, while appended samples are added one by one. That is done only onto counts that
        // are kept, since a fresh count will include the new samples anyway.
        if (change.all) {
            m_folderCountsKept = false;
        } else if (m_folderCountsKept && !change.appended.empty()) {
            // Added at the end of the list, in this order.
            const std::vector<library::Sample> &samples = m_store.samples();
            // With 100 samples of which 3 were appended this is 97, so 97 to 99 are counted.
            // std::min keeps the unsigned subtraction from wrapping should the notice name more
            // samples than the list holds.
            const std::size_t first = samples.size() - std::min(samples.size(), change.appended.size());
            for (std::size_t i = first; i < samples.size(); ++i)
                if (samples[i].folderID)
                    ++m_folderCounts[*samples[i].folderID];
        }
        // Counts go by folder and tag: a renamed sample changes none.
        if (change.all || !change.namesOnly)
            scheduleRefresh();
    });
    connect(&store, &LibraryStore::setsChanged, this, &SidebarModel::refresh);
    // The counts go by each sample's own folder, which only a notice of the
    // samples changes: a folder made, renamed, moved or deleted keeps them
    // (a deleted folder's samples move with a notice of their own).
    connect(&store, &LibraryStore::foldersChanged, this, &SidebarModel::refresh);
    for (auto signal : {&LibraryStore::importsChanged, &LibraryStore::sourcesChanged})
        connect(&store, signal, this, &SidebarModel::refresh);
    // Fills the tree before a view can connect, so a view has to walk these first rows itself
    // instead of waiting for rowsInserted.
    refresh();
}

// Defaulted here, where Node is complete: std::unique_ptr<Node> can't delete a type that is only
// declared, as in the header.
SidebarModel::~SidebarModel() = default;

QHash<QUuid, qint64> SidebarModel::folderCounts(const library::LibraryStore &store)
{
    QHash<QUuid, qint64> direct;
    for (const library::Sample &sample : store.samples())
        if (sample.folderID)
            ++direct[*sample.folderID];
    return direct;
}

std::vector<Row> SidebarModel::rowsFor(const library::LibraryStore &store)
{
    return rowsFor(store, folderCounts(store));
}

std::vector<Row> SidebarModel::rowsFor(const library::LibraryStore &store, const QHash<QUuid, qint64> &direct)
{
    std::vector<Row> sections;

    Row library = header(Section::library, QStringLiteral("library"), QStringLiteral("Library"));
    Row all;
    all.key = QStringLiteral("allSamples");
    all.kind = Kind::allSamples;
    all.title = QStringLiteral("All Samples");
    all.count = qint64(store.samples().size());
    library.children.push_back(all);
    Row sources;
    sources.key = QStringLiteral("sources");
    sources.kind = Kind::sources;
    sources.title = QStringLiteral("Source Audio");
    sources.count = qint64(store.sources().size());
    sources.toolTip = QStringLiteral("Long recordings to cut samples from");
    library.children.push_back(sources);
    sections.push_back(std::move(library));

    Row folders = header(Section::folders, QStringLiteral("folders"), QStringLiteral("Folders"));
    qint64 total = 0;
    folders.children = folderRows(store.folderNodes(std::nullopt), direct, total);
    sections.push_back(std::move(folders));

    // Tags and Imports appear only when they hold something, while the other three sections are
    // there even when empty. The view hangs its header widgets on Folders and Sets and relies on
    // that.
    const std::vector<library::TagCount> tagCounts = store.tagCounts();
    if (!tagCounts.empty()) {
        Row tags = header(Section::tags, QStringLiteral("tags"), QStringLiteral("Tags"));
        tags.children.reserve(tagCounts.size());
        for (const library::TagCount &entry : tagCounts) {
            Row row;
            row.key = QStringLiteral("tag:") + entry.tag;
            row.kind = Kind::tag;
            row.section = Section::tags;
            row.title = entry.tag;
            row.tag = entry.tag;
            row.count = entry.count;
            tags.children.push_back(std::move(row));
        }
        uniqueKeys(tags.children);
        sections.push_back(std::move(tags));
    }

    Row sets = header(Section::sets, QStringLiteral("sets"), QStringLiteral("Sets"));
    for (const library::SampleSet &set : store.sets()) {
        Row row;
        row.key = QStringLiteral("set:") + common::uuidString(set.id);
        row.kind = Kind::set;
        row.section = Section::sets;
        row.title = set.name;
        row.id = set.id;
        row.count = set.assignedCount();
        sets.children.push_back(std::move(row));
    }
    uniqueKeys(sets.children);
    sections.push_back(std::move(sets));

    if (!store.imports().empty()) {
        Row imports = header(Section::imports, QStringLiteral("imports"), QStringLiteral("Imports"));
        for (const library::ImportRecord &record : store.imports()) {
            Row row;
            row.key = QStringLiteral("import:") + common::uuidString(record.id);
            row.kind = Kind::import;
            row.section = Section::imports;
            row.title = record.name;
            row.id = record.id;
            row.count = qint64(record.sampleIDs.size());
            row.toolTip = QStringLiteral("Imported ") + abbreviatedDateTimeText(record.date) + QStringLiteral(" from ")
                + record.sourcePath;
            row.setID = record.setID;
            row.rootFolderID = record.rootFolderID;
            imports.children.push_back(std::move(row));
        }
        uniqueKeys(imports.children);
        sections.push_back(std::move(imports));
    }
    return sections;
}

void SidebarModel::scheduleRefresh()
{
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, [this] {
        // A direct refresh() in the meantime has cleared the flag and done the work, so the queued
        // call then has nothing left to do.
        if (m_refreshPending)
            refresh();
    }, Qt::QueuedConnection);
}

void SidebarModel::refresh()
{
    m_refreshPending = false;
    if (!m_folderCountsKept) {
        m_folderCounts = folderCounts(m_store);
        m_folderCountsKept = true;
    }
    apply(*m_root, rowsFor(m_store, m_folderCounts));
    Q_EMIT refreshed();
}

// Builds a row with everything below it, so apply() announces only the top row as inserted and its
// subtree comes along with it.
std::unique_ptr<SidebarModel::Node> SidebarModel::makeNode(Row row, Node *parent)
{
    auto node = std::make_unique<Node>();
    node->parent = parent;
    std::vector<Row> children = std::move(row.children);
    row.children.clear();
    node->row = std::move(row);
    node->children.reserve(children.size());
    for (Row &child : children)
        node->children.push_back(makeNode(std::move(child), node.get()));
    renumber(*node);
    return node;
}

void SidebarModel::renumber(Node &parent)
{
    for (int i = 0; i < int(parent.children.size()); ++i)
        parent.children[size_t(i)]->index = i;
}

// Makes the children of `parent` match `rows` in keys, order and content, then does the same one
// level down. After step i the first i + 1 children are in their final places. Children A, B, C
// with rows C, A, D: B is removed, C moves from 1 to 0, A is in place and D is inserted at 2. The
// search stays within one parent, so a folder that changes its parent is removed in one place and
// inserted as a new node in the other.
void SidebarModel::apply(Node &parent, std::vector<Row> rows)
{
    const QModelIndex parentIndex = indexOf(parent);
    auto &children = parent.children;

    QSet<QString> keys;
    keys.reserve(qsizetype(rows.size()));
    for (const Row &row : rows)
        keys.insert(row.key);

    // Rows that went, from the back so the numbers ahead stay valid.
    for (int i = int(children.size()) - 1; i >= 0; --i) {
        if (keys.contains(children[size_t(i)]->row.key))
            continue;
        beginRemoveRows(parentIndex, i, i);
        children.erase(children.begin() + i);
        // The numbers must be right before endRemoveRows(), as views ask for indexes from inside
        // its signal.
        renumber(parent);
        endRemoveRows();
    }

    for (int i = 0; i < int(rows.size()); ++i) {
        Row &wanted = rows[size_t(i)];
        const bool inPlace = i < int(children.size()) && children[size_t(i)]->row.key == wanted.key;
        if (!inPlace) {
            // Searching from i on is enough: the places ahead already hold their final rows.
            const auto found = std::find_if(children.begin() + std::min<qsizetype>(i, children.size()), children.end(),
                                            [&](const auto &node) { return node->row.key == wanted.key; });
            if (found == children.end()) {
                beginInsertRows(parentIndex, i, i);
                children.insert(children.begin() + i, makeNode(std::move(wanted), &parent));
                renumber(parent);
                endInsertRows();
                continue;
            }
            const int from = int(found - children.begin());
            // `from` is greater than i here, so i names the row in front of which this one lands,
            // the form beginMoveRows() expects.
            beginMoveRows(parentIndex, from, from, parentIndex, i);
            std::unique_ptr<Node> moving = std::move(children[size_t(from)]);
            children.erase(children.begin() + from);
            children.insert(children.begin() + i, std::move(moving));
            renumber(parent);
            endMoveRows();
        }
        Node &node = *children[size_t(i)];
        // Split off before the comparison: sameContent() ignores children, and the recursive call
        // below reports their changes itself.
        std::vector<Row> grandchildren = std::move(wanted.children);
        wanted.children.clear();
        if (!node.row.sameContent(wanted)) {
            node.row = std::move(wanted);
            const QModelIndex changed = indexOf(node);
            Q_EMIT dataChanged(changed, changed);
        }
        apply(node, std::move(grandchildren));
    }
}

// The root has no index of its own; Qt reads the invalid index as the top level.
QModelIndex SidebarModel::indexOf(const Node &node) const
{
    if (&node == m_root.get() || !node.parent)
        return {};
    return createIndex(node.index, 0, const_cast<Node *>(&node));
}

const SidebarModel::Row *SidebarModel::row(const QModelIndex &index) const
{
    // Another model's index carries a pointer that is no Node, so the cast below needs this check.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return &static_cast<const Node *>(index.internalPointer())->row;
}

// Looks at the top level only. Tags and Imports give an invalid index while they are empty.
QModelIndex SidebarModel::sectionIndex(Section section) const
{
    for (const auto &node : m_root->children)
        if (node->row.section == section)
            return indexOf(*node);
    return {};
}

QModelIndex SidebarModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const Node *owner = parent.isValid() ? static_cast<const Node *>(parent.internalPointer()) : m_root.get();
    if (row >= int(owner->children.size()))
        return {};
    return createIndex(row, 0, owner->children[size_t(row)].get());
}

QModelIndex SidebarModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const Node *node = static_cast<const Node *>(child.internalPointer());
    return node->parent ? indexOf(*node->parent) : QModelIndex();
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const Node *owner = parent.isValid() ? static_cast<const Node *>(parent.internalPointer()) : m_root.get();
    return int(owner->children.size());
}

int SidebarModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    const Row *r = row(index);
    if (!r)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return r->title;
    case Qt::ToolTipRole:
        return r->toolTip.isEmpty() ? QVariant() : QVariant(r->toolTip);
    case KindRole:
        return int(r->kind);
    case CountRole:
        return r->count;
    case KeyRole:
        return r->key;
    default:
        return {};
    }
}

// Only folders can be dragged, and headers and imports take no drops; whether the dragged data
// suits a row is decided in the view.
Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    const Row *r = row(index);
    if (!r)
        return Qt::NoItemFlags;
    switch (r->kind) {
    case Kind::header:
        // Section titles are neither chosen nor reached with the keys.
        return Qt::NoItemFlags;
    case Kind::import:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case Kind::folder:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    default:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    }
}

} // namespace tarnwick::gui::sidebar
