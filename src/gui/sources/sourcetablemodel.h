#pragma once

#include "gui/common/slicedwalk.h"
#include "library/changes.h"
#include "library/records.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QUuid>

#include <optional>
#include <vector>

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::sources {

// The library's source recordings as table rows: filtered by one tag and a
// search text, sorted by the chosen column. Rows are rebuilt from the store
// on every change of its recordings; a change of samples tells of the counts
// it changed, and of no other cell.
class SourceTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        waveformColumn,
        nameColumn,
        tagsColumn,
        samplesColumn,
        lengthColumn,
        formatColumn,
        sizeColumn,
        addedColumn,
        columnCount_,
    };
    enum Role {
        idRole = Qt::UserRole + 1,
    };

    explicit SourceTableModel(library::LibraryStore &store, QObject *parent = nullptr);

    // Libraries of more samples than this have the samples cut from each
    // recording counted a few milliseconds at a time; the rows show at once.
    static constexpr std::size_t kCountedAtOnce = 100000;
    // Another limit than kCountedAtOnce (for tests).
    static void setCountedAtOnceLimit(std::size_t samples);
    // The samples cut from each recording are still being counted.
    bool isCounting() const { return m_walk.isRunning(); }
    // While its screen is hidden the cut counts follow the store no
    // further; unpark() counts again where samples moved meanwhile.
    void park();
    void unpark();

    // Spaces and tabs around the text don't count; a recording stays when its
    // name or one of its tags contains the text, letter case aside.
    void setQuery(const QString &query);
    QString query() const { return m_query; }
    // Only recordings carrying exactly this tag; none shows all.
    void setTagFilter(const std::optional<QString> &tag);
    const std::optional<QString> &tagFilter() const { return m_tagFilter; }

    static bool isSortable(int column);
    // Columns that can't sort are ignored.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    QUuid idAt(int row) const;
    // The row's recording; null past the last row.
    const library::SourceAudio *sourceAt(int row) const;
    // -1 when the recording isn't shown.
    int rowOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // The rows were rebuilt; views put their selection back.
    void rowsRebuilt();
    // isCounting() changed.
    void countingChanged();

private:
    void rebuild();
    void countCuts();
    void samplesChanged(const library::SampleChange &change);
    // Tells of the rows whose count reads otherwise than with `before`.
    void showCounts(const QHash<QUuid, qint64> &before, bool knownBefore);

    library::LibraryStore &m_store;
    QString m_query;
    std::optional<QString> m_tagFilter;
    int m_sortColumn = addedColumn;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
    std::vector<library::SourceAudio> m_rows;
    QHash<QUuid, int> m_rowOfID;
    QHash<QUuid, qint64> m_cutCounts;
    // Whether m_cutCounts were counted once: until then the column is blank.
    bool m_countsKnown = false;
    bool m_parked = false;
    // Samples moved or were added while parked.
    bool m_stale = false;
    SlicedWalk m_walk;
    // The counts the walk makes, taking in samples appended meanwhile.
    QHash<QUuid, qint64> m_counting;
};

} // namespace tarnwick::gui::sources
