#pragma once

#include "gui/common/playingsample.h"
#include "gui/samples/celltextmeasure.h"
#include "gui/common/slicedwalk.h"
#include "gui/samples/searchindex.h"
#include "common/nameorder.h"
#include "library/librarystore.h"
#include "library/records.h"
#include "library/requests.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::samples {

// The samples of one library scope as table rows: one sorted order of the
// scope, filtered by the search text. The store's records are read in place
// (no copy per row); what sorting and searching need is worked out once per
// store change and kept per sample while its name and tags stay the same, so
// typing only filters the sorted order and never sorts again.
//
// Over a large library a scope's rows are made on a worker: the model shows
// no rows and isBuilding() until they are in. The worker gets copies of the
// scope's samples' ids, names, tags and sort keys, read on the GUI thread a
// few milliseconds at a time; a store change while it works is taken in
// afterwards, or, where it may have moved samples, starts it over. A folder
// change that can't move samples into or out of the scope (any for All
// Samples and a tag; a folder made, renamed or moved elsewhere for a folder)
// leaves the rows and their build as they are.
class SampleTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column {
        playColumn,
        waveformColumn,
        nameColumn,
        tagsColumn,
        folderColumn,
        lengthColumn,
        formatColumn,
        onVolcaColumn,
        addedColumn,
        columnCount_,
    };
    enum Role {
        idRole = Qt::UserRole + 1,
        playingRole,
    };

    SampleTableModel(library::LibraryStore &store, library::LibraryScope scope, QObject *parent = nullptr);
    ~SampleTableModel() override;

    const library::LibraryScope &scope() const { return m_scope; }
    // Shows another scope: its rows are made anew, with the search and sort
    // kept.
    void setScope(library::LibraryScope scope);
    // Drops the rows and stops following the store until setScope(): a
    // screen kept while another shows costs nothing at a store change.
    void park();
    bool isParked() const { return m_parked; }
    // The scope's rows are still being made on a worker.
    bool isBuilding() const { return m_building; }
    // The rows show, and the widths of their names are still being measured
    // on threads of their own: listedWidest() leaves those names out until
    // they are in, and says so once with listedTextsChanged().
    bool isMeasuring() const { return m_measuringNames; }
    // Libraries of more samples than this have a scope's rows made on a
    // worker (for tests; the default suits a frame's time).
    static void setBuildAtOnceLimit(std::size_t samples);
    static std::size_t buildAtOnceLimit();
    // Scopes of more samples than this show their rows before their names
    // are measured (for tests; the default keeps a scope's rows from waiting
    // more than a few milliseconds for its names).
    static void setNamesWithRowsLimit(std::size_t samples);
    static std::size_t namesWithRowsLimit();
    // For tests: run on the measuring thread before each part of a large
    // scope's names is measured.
    static void setNameMeasureHook(std::function<void()> hook);

    // Passes over the scope's whole name order so far (for tests: a name
    // typed key by key makes none).
    std::size_t nameOrderPasses() const { return m_nameOrderPasses; }

    // The samples of the scope, before the search filters them.
    qint64 scopeCount() const { return qint64(m_sorted.size()); }

    // Leading and trailing spaces and tabs don't count; a sample stays when
    // its name or one of its tags contains the text, letter case aside.
    // A search over many samples runs on a worker: the rows stay as they are
    // until its rows are in, unless a newer search or a store change came
    // first.
    void setQuery(const QString &query);
    QString query() const { return m_query; }
    // These samples stay listed whatever the search, each in its place in
    // the sort, while they are in the scope: what the user edits in the
    // inspector stays in sight until the edit is over. A new search or scope
    // ends it, as an empty set does.
    void keepListed(QSet<QUuid> ids);
    const QSet<QUuid> &keptListed() const { return m_kept; }
    // A search's rows are still being found on a worker.
    bool isSearching() const { return m_searching; }
    // Searches through more samples than this go to a worker.
    void setSearchAtOnceLimit(std::size_t samples) { m_search.setAtOnceLimit(samples); }

    static bool isSortable(int column);
    // Columns that can't sort are ignored.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    // How the table measures its cells' texts. The names are measured again
    // with a new one: at once in a small scope, else by making the rows again
    // on a worker.
    void setCellMeasure(const CellTextMeasure &measure);
    const CellTextMeasure &cellMeasure() const { return m_measure; }
    // The width a cell of the name, tags or folder column needs to show its
    // widest text among the rows listed now (the scope, narrowed by the
    // search), as the cell measure gives it; 0 where no row has a text.
    // Kept up to date by every change of rows or texts, never by reading
    // every row: the names are measured once each (a large scope's on
    // threads of their own once its rows show, see isMeasuring()), the tags
    // and folders once per distinct text.
    int listedWidest(int column) const;

    // The preview that plays now: its row shows a stop symbol.
    void setPlayingID(const std::optional<QUuid> &id);

    // What a cell shows, as data() gives it for Qt::DisplayRole; the table's
    // painter reads it without going through a QVariant per role.
    QString cellText(int row, int column) const;
    static Qt::Alignment cellAlignment(int column);
    // Tags, folder, format and date are drawn in the secondary text colour.
    static bool isSecondary(int column);
    bool isPlaying(int row) const;

    QUuid idAt(int row) const;
    // The row's record in the store; valid until the store's samples change.
    const library::Sample *sampleAt(int row) const;
    // -1 when the sample isn't shown.
    int rowOf(const QUuid &id) const;
    // Whether the sample is in the scope, shown or hidden by the search;
    // false for every sample while the rows are being made.
    bool holds(const QUuid &id) const { return m_textCache.find(id) != m_textCache.end(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

Q_SIGNALS:
    // The rows were rebuilt (a store change, a new search or sort); views
    // put their selection back.
    void rowsRebuilt();
    // isBuilding() changed.
    void buildingChanged(bool building);
    // isMeasuring() changed.
    void measuringChanged(bool measuring);
    // listedWidest() may have changed for some column.
    void listedTextsChanged();

private:
    // A scope at least this large is freed on another thread.
    static constexpr std::size_t kDisposedInBackground = 5000;

    // What the text columns' widths are counted from, per entry: its name's
    // width in a cell by the cell measure (-1 until measured), and the keys of
    // its tags' text and of its folder (0 for none) in the tables of distinct
    // ones. Kept in m_cells alone: a million texts each holding a copy would
    // take a larger block apiece.
    struct Cells
    {
        int nameWidth = -1;
        int tagsKey = 0;
        int folderKey = 0;
    };

    // What searching and sorting need of one sample, kept while its name and
    // tags are unchanged.
    struct Text
    {
        QString name;
        std::vector<QString> tags;
        SearchFields folded;
        QString tagsText;
        // The name's place in m_names. Its collation key is made only once
        // the table is sorted by name.
        common::RankedName order;
        // The last rebuild that found the sample in the scope.
        quint64 seen = 0;
        // Its position in m_entries since the last rebuild.
        int entry = -1;
        // Set once name and tags were taken in.
        bool described = false;
    };
    // Distinct texts by key, key 0 standing for none. A large scope holds
    // thousands of tag lists (tags keep the order they were added in), each
    // measured once per font and kept while the scope shows.
    template <typename Value>
    struct Distinct
    {
        std::vector<Value> values{Value()};
        QHash<Value, int> keys;
        int keyOf(const Value &value);
    };
    // How many rows show each name width, tags text and folder: the widest
    // of each is known without reading the rows again, and a change counts
    // only the rows it touches. Tags and folders are counted by key too, so
    // that a folder renamed moves its rows to its new path's width.
    struct Tally
    {
        // By width in pixels.
        std::vector<int> nameWidths;
        std::vector<int> tagsWidths;
        std::vector<int> folderWidths;
        // By key.
        std::vector<int> tags;
        std::vector<int> folders;
        // `tagsWidth` and `folderWidth` are the widths of the cells' keys.
        void count(const Cells &cells, int by, int tagsWidth, int folderWidth);
        // The rows of folder key `key` now show a text `to` pixels wide
        // instead of `from`.
        void moveFolder(int key, int from, int to);
        void clear();
        static int widest(const std::vector<int> &byWidth);
    };
    // Widths beyond this count as this: no column is that wide.
    static constexpr int kWidestCounted = 8192;

    void rebuild();
    // The scope's rows made again: at once for a small library, else on a
    // worker.
    void startBuild();
    // What a worker makes the rows from, and what it makes.
    struct Gathered;
    struct Built;
    class TextMeasuring;
    // The names' widths are taken in once `names` has measured them.
    void awaitNames(std::shared_ptr<TextMeasuring> names);
    void stopAwaitingNames();
    void setMeasuringNames(bool measuring);
    void namesMeasured(quint64 run, quint64 epoch, const std::vector<int> &widths);
    void gatherDone();
    static std::shared_ptr<Built> build(std::shared_ptr<Gathered> gathered);
    void takeBuilt(quint64 run, std::shared_ptr<Built> built);
    void setBuilding(bool building);
    // No rows and no texts; the old ones are freed away from the GUI thread.
    void clearContent();
    void foldersChanged(const library::FolderChange &change);
    // The Folder column's texts are drawn again.
    void showNewPaths();
    // A store edit that changed samples' names or tags in place, or added
    // samples at the end: their texts, name order, place in the sort and rows
    // are worked out without going through the whole scope. False where that
    // can't be (a sample entered or left the scope): then rebuild().
    bool updateInPlace(const library::SampleChange &change);
    // The pieces of updateInPlace(); nullopt where a rebuild is needed.
    using EditedText = std::pair<Text *, const library::Sample *>;
    QSet<QUuid> scopeFolders() const;
    // The store positions of the appended samples that join the scope.
    std::optional<std::vector<int>> addedToScope(const library::SampleChange &change,
                                                 const QSet<QUuid> &folders) const;
    // The edited samples the table shows, each with its text.
    std::optional<std::vector<EditedText>> editedInScope(const library::SampleChange &change,
                                                         const QSet<QUuid> &folders);
    // Texts, name order and search index brought up to date; the entries
    // whose text changed or that were added.
    std::vector<int> takeInTexts(const std::vector<EditedText> &changed, const std::vector<int> &added);
    // Puts the entries of `moved` (the first `edited` of them edited in
    // place, the rest added) where the sort order wants them; whether any
    // went to a new place.
    bool placeInSort(std::vector<int> moved, std::size_t edited);
    // Whether the rows were published anew (and counted).
    bool showUpdatedRows(const std::vector<int> &moved, bool anyAdded, bool reordered);
    void samplesChanged(const library::SampleChange &change);
    // Whether the text was out of date; a changed name joins `renamed`.
    // `cells` are the entry's, brought up to date with the text.
    bool refreshText(Text &text, const library::Sample &sample, const QCollator &collator,
                     std::vector<common::RankedName *> &renamed, Cells &cells);
    void copyNameRanks();
    // Takes the names renamed or added since into the name order.
    void rankRenamed();
    bool sortsBefore(int a, int b) const;
    void rankNames();
    void resort();
    void refilter();
    void filterTo(const QString &folded);
    // The rows of the typed search, now or once a worker found them.
    void searchTyped();
    void searchEnded(const QString &folded, std::uint64_t generation, std::vector<int> rows);
    bool inScope(const library::Sample &sample, const QSet<QUuid> &folders) const;
    QString folderPath(const std::optional<QUuid> &folderID) const;
    // The kept samples the search leaves out go into the rows.
    void addKept(std::vector<int> &rows) const;
    void publish(std::vector<int> rows);
    // Takes the sample's folder into its entry's folder key.
    void placeFolder(Cells &cells, const library::Sample &sample);
    // Counts the scope's rows again, measuring only names not measured yet.
    void tallyScope();
    // The width of the tags text or folder path of a key, measured the
    // first time it is asked for (0 for key 0).
    int tagsWidth(int key);
    int folderWidth(int key);
    void countCells(Tally &tally, const Cells &cells, int by);
    // Measures the folder keys whose paths changed, and moves their rows in
    // the counts to the new widths.
    void measureNewPaths();
    // The listed rows' counts brought up to the rows shown, and views told.
    void tallyListed();

    library::LibraryStore &m_store;
    library::LibraryScope m_scope;
    PlayingSample m_playing;
    bool m_parked = false;
    bool m_building = false;
    // Counts the builds started: a worker's rows are taken only from the
    // newest.
    quint64 m_buildRun = 0;
    SlicedWalk m_walk;
    // The scope's folders as the store has them now (a folder scope's
    // subfolders; empty for the other scopes).
    QSet<QUuid> m_folders;
    // The records the walk has read so far for the next build.
    std::shared_ptr<Gathered> m_gathering;
    // The store's edits in place and appends since the build's records were
    // read, taken in once its rows are.
    std::optional<library::SampleChange> m_missed;
    QString m_query;
    QString m_foldedQuery;
    QSet<QUuid> m_kept;
    bool m_searching = false;
    int m_sortColumn = addedColumn;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;

    // Indices into the store's samples of the scope's samples, library order.
    std::vector<int> m_entries;
    // Per entry (same positions as m_entries).
    std::vector<const Text *> m_texts;
    // Per entry, its cells side by side: a search's rows are counted without
    // a visit to each text.
    std::vector<Cells> m_cells;
    // Searches the entries' texts; its kept rows are gone at every change of
    // the sorted entries.
    SearchIndex m_search;
    // Per entry, its place in name order (equal names share one). Worked out
    // at the first sort by name; after that kept up at each store change by
    // placing only the names that changed.
    std::vector<int> m_nameRanks;
    // The texts' names in order, once names were sorted.
    common::NameRanking m_names;
    // Names renamed or added since the name order was last brought up to
    // date (a name may be here twice). A rename costs the GUI thread no pass
    // over the whole order: until the next sort, rebuild or a pile of
    // renames, the rows place these by their collation keys.
    std::vector<common::RankedName *> m_renamed;
    std::size_t m_nameOrderPasses = 0;
    quint64 m_generation = 0;
    // The next rows replace the model's whole content (after a store change).
    bool m_resetRows = true;
    // Positions in m_entries, in sort order.
    std::vector<int> m_sorted;
    // Positions in m_entries shown as rows: m_sorted filtered.
    std::vector<int> m_rows;
    QHash<QUuid, int> m_rowOfID;
    // Lookups answered by a pass over the rows since they last changed.
    mutable int m_rowScans = 0;
    struct IDHash
    {
        size_t operator()(const QUuid &id) const noexcept { return qHash(id); }
    };
    std::unordered_map<QUuid, Text, IDHash> m_textCache;
    mutable QHash<QUuid, QString> m_pathCache;
    // Texts made of one value each, by that value: a repaint formats a length,
    // size, format or date once, not at every paint of its cell.
    template <typename Key>
    using TextMemo = QHash<Key, QString>;
    mutable TextMemo<double> m_durationTexts;
    mutable TextMemo<qint64> m_byteTexts;
    mutable TextMemo<std::pair<double, qint64>> m_formatTexts;
    mutable TextMemo<double> m_dateTexts;

    CellTextMeasure m_measure;
    Distinct<QString> m_tagTexts;
    Distinct<QUuid> m_folderKeys;
    // Over the scope's entries, kept up to date by every change.
    Tally m_scopeTally;
    // Over the rows shown, where a search narrows them.
    Tally m_listedTally;
    bool m_listedIsScope = true;
    // By key, the width of each tags text and folder path (-1 until
    // measured), and the path each folder's width was measured from.
    std::vector<int> m_tagsWidths;
    std::vector<int> m_folderWidths;
    std::vector<QString> m_folderTexts;
    // A folder was renamed or moved while a worker made the rows: the paths
    // it measured may be out of date.
    bool m_pathsMovedWhileBuilding = false;
    // Counts the times the entries were made anew: widths measured for the
    // entries of one time fit no other.
    quint64 m_cellsEpoch = 0;
    // The names measured after the rows show, and the newest such measure.
    std::shared_ptr<TextMeasuring> m_nameMeasuring;
    quint64 m_namesRun = 0;
    bool m_measuringNames = false;
};

} // namespace tarnwick::gui::samples
