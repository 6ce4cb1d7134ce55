#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::sidebar {

// The sidebar's rows over the library store: five sections (Library,
// Folders, Tags, Sets, Imports) as top-level rows, their rows below them and
// the folder outline below the folder rows. A store change is applied as the
// rows that came, went, moved or changed, never as a reset, so the view keeps
// its expanded folders and its current row. Sample changes, which come in
// bursts during imports, are applied once per turn of the event loop; every
// other change at once.
class SidebarModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum class Section {
        library,
        folders,
        tags,
        sets,
        imports,
    };

    enum class Kind {
        header,
        allSamples,
        sources,
        folder,
        tag,
        set,
        import,
    };

    enum Role {
        KindRole = Qt::UserRole + 1,
        CountRole,
        KeyRole,
    };

    struct Row
    {
        // Unique among its siblings; keeps a row's identity across changes.
        QString key;
        Kind kind = Kind::header;
        Section section = Section::library;
        QString title;
        // 0 shows no badge.
        qint64 count = 0;
        QString toolTip;
        // The folder, set or import record.
        QUuid id;
        // tag only.
        QString tag;
        // folder: its parent; import: the set it made.
        std::optional<QUuid> parentID;
        std::optional<QUuid> setID;
        // import only.
        std::optional<QUuid> rootFolderID;
        std::vector<Row> children;

        bool sameContent(const Row &other) const
        {
            return kind == other.kind && section == other.section && title == other.title && count == other.count
                && toolTip == other.toolTip && id == other.id && tag == other.tag && parentID == other.parentID
                && setID == other.setID && rootFolderID == other.rootFolderID;
        }
    };

    explicit SidebarModel(library::LibraryStore &store, QObject *parent = nullptr);
    ~SidebarModel() override;

    // The rows the store gives now.
    static std::vector<Row> rowsFor(const library::LibraryStore &store);
    // The same, with each folder's own count of samples given.
    static std::vector<Row> rowsFor(const library::LibraryStore &store, const QHash<QUuid, qint64> &folderCounts);
    // Each folder's own count of samples (not its subfolders').
    static QHash<QUuid, qint64> folderCounts(const library::LibraryStore &store);

    // Brings the rows in line with the store now, also when an update is pending.
    void refresh();

    // The row an index shows; null for an invalid index.
    const Row *row(const QModelIndex &index) const;
    QModelIndex sectionIndex(Section section) const;
    // The first row, depth first, for which `match` holds.
    template <typename Match>
    QModelIndex find(Match &&match, const QModelIndex &parent = {}) const
    {
        for (int r = 0; r < rowCount(parent); ++r) {
            const QModelIndex child = index(r, 0, parent);
            if (match(*row(child)))
                return child;
            if (const QModelIndex inner = find(match, child); inner.isValid())
                return inner;
        }
        return {};
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // After the rows were brought in line with the store.
    void refreshed();

private:
    struct Node;

    void scheduleRefresh();
    void apply(Node &parent, std::vector<Row> rows);
    QModelIndex indexOf(const Node &node) const;
    static std::unique_ptr<Node> makeNode(Row row, Node *parent);
    static void renumber(Node &parent);

    library::LibraryStore &m_store;
    std::unique_ptr<Node> m_root;
    bool m_refreshPending = false;
    // folderCounts() kept between refreshes: only a change of samples other
    // than names and tags in place moves samples between folders.
    QHash<QUuid, qint64> m_folderCounts;
    bool m_folderCountsKept = false;
};

} // namespace tarnwick::gui::sidebar
