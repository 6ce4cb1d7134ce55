#pragma once

#include "gui/common/playingsample.h"
#include "gui/common/slicedwalk.h"
#include "common/nameorder.h"
#include "library/records.h"

#include <QAbstractListModel>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::seteditor {

// The browser pane's rows: the library's samples, or those of one folder and
// its subfolders, whose name or a tag holds the filter text, in name order
// (digit runs by value, equal names in library order). Each row drags as its
// sample's UUID text. A row is named by its sample; its painted play button
// has no accessible element of its own, so the row's description carries the
// button's label ("Play Kick", "Stop Kick").
class SampleBrowserModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
    };

    explicit SampleBrowserModel(library::LibraryStore &store, QObject *parent = nullptr);
    ~SampleBrowserModel() override;

    void setQuery(const QString &query);
    const QString &query() const { return m_query; }
    void setFolderFilter(std::optional<QUuid> folderID);
    const std::optional<QUuid> &folderFilter() const { return m_folderFilter; }
    // The sample whose preview plays: its row's play button reads "Stop".
    void setPlayingID(const std::optional<QUuid> &id);

    // The sample of a row; null outside the rows.
    const library::Sample *sampleAt(int row) const;
    int rowOf(const QUuid &id) const;
    // The shown samples' names, in order.
    QStringList names() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

Q_SIGNALS:
    void rowsRebuilt();

public:
    // A library at least this large is put in name order on a worker when
    // the browser opens; the rows follow once it is done.
    static constexpr std::size_t kRankedInBackground = 5000;
    // Whether the name order is still being made on a worker.
    bool isRanking() const { return m_order == Order::reading || m_order == Order::ranking; }
    // Whether the names for the worker are still being read, in slices.
    bool isReadingNames() const { return m_order == Order::reading; }

    // While the browser is hidden the model follows the store no further;
    // shown again, it lists the library as it is then (put in order on a
    // worker when it changed meanwhile, or when the names were still being
    // read as it was hidden).
    void park();
    void unpark();
    bool isParked() const { return m_parked; }

Q_SIGNALS:
    // isRanking() changed.
    void rankingChanged();

private:
    // How the order in m_ranking stands against the store's samples. Rows
    // are made from it only while it is `ordered`: any other order may name
    // positions the library no longer holds, or other samples there.
    enum class Order {
        // It places the store's samples as they are.
        ordered,
        // The names for a worker are being read, a slice a turn.
        reading,
        // A worker makes it from names read earlier.
        ranking,
        // The store changed while the browser was parked, or its names were
        // still being read as it was parked: made again once shown.
        stale,
    };
    void setOrder(Order order);
    void sortLibrary();
    void rankInBackground();
    void refilter();
    // No rows, as while no order can be trusted.
    void clearRows();

    library::LibraryStore &m_store;
    QString m_query;
    std::optional<QUuid> m_folderFilter;
    PlayingSample m_playing;
    // A sample's name as last sorted, and its place in name order.
    struct Entry
    {
        QString name;
        common::RankedName order;
        // The last sort that looked the sample up; 0 for none yet.
        quint64 seen = 0;
    };
    struct Position
    {
        QUuid id;
        QString name;
        Entry *entry = nullptr;
    };
    struct IDHash
    {
        size_t operator()(const QUuid &id) const noexcept { return qHash(id); }
    };
    // The library's names in order, and what the order was made from. Made
    // on a worker for a large library; the GUI thread keeps it up to date.
    struct Ranking
    {
        // Indexes into the store's samples, by name. Shared with the rows
        // while nothing filters them: a million rows are never copied.
        std::shared_ptr<std::vector<int>> byName = std::make_shared<std::vector<int>>();
        // What the order was made from, so that a change renaming nothing
        // keeps it and a rename places only the names that changed.
        std::unordered_map<QUuid, Entry, IDHash> entries;
        // Each of the store's samples' id, name and entry, library order:
        // while the library holds the same samples in the same order (a
        // rename, a tag) names are compared in one run of memory and nothing
        // is looked up.
        std::vector<Position> positions;
        common::NameRanking names;
        quint64 generation = 0;
    };
    // Brings `ranking` up to date with `samples` (anything with an id and a
    // name per element); touches nothing else, so it may run on a worker.
    template <typename Samples>
    static void rank(Ranking &ranking, const Samples &samples);

    std::unique_ptr<Ranking> m_ranking = std::make_unique<Ranking>();
    Order m_order = Order::ordered;
    // The store changed while a worker made the order: caught up with once
    // it is in.
    bool m_changedWhileRanking = false;
    bool m_parked = false;
    // The filter changed while parked: the rows are made again on showing.
    bool m_refilterPending = false;
    // Counts the orders started on a worker: only the newest is taken.
    quint64 m_rankRun = 0;
    // Reads the ids and names for the worker a few milliseconds at a time.
    SlicedWalk m_walk;
    // The rows shown: indexes into the store's samples.
    std::shared_ptr<const std::vector<int>> m_rows = std::make_shared<const std::vector<int>>();
};

// The left-hand pane of the set editor: a filter field, a folder menu, the
// filtered samples with their play buttons, lengths, tags and waveforms, and
// "Library Empty" when there is nothing to list. Samples are dragged from
// here onto slots; its selection feeds "Fill Empty Slots".
class SampleBrowser : public QWidget
{
    Q_OBJECT
public:
    // In points of a 13-point font; the pane's widths follow the font in use.
    static constexpr int kMinimumWidth = 230;
    static constexpr int kIdealWidth = 270;
    static constexpr int kMaximumWidth = 330;

    SampleBrowser(library::LibraryStore &store, audio::PreviewPlayer &player, QWidget *parent = nullptr);

    const QSet<QUuid> &selection() const { return m_selection; }
    void setSelection(const QSet<QUuid> &ids);

    SampleBrowserModel *model() const { return m_model; }
    QLineEdit *filterField() const { return m_filter; }
    QComboBox *folderMenu() const { return m_folders; }
    QListView *list() const { return m_list; }
    QWidget *emptyState() const { return m_empty; }
    bool isShowingEmptyState() const;
    // Chooses a folder in the menu; none for "All folders".
    void chooseFolder(const std::optional<QUuid> &folderID);
    // Kept for the next set editor: parked while hidden, then shown with no
    // filter, all folders and nothing selected, as a new browser would be.
    void park();
    void startOver();

    QSize sizeHint() const override;
    // A row's height in the font in use.
    static int rowHeight(const QFont &font);

Q_SIGNALS:
    void selectionEdited(const QSet<QUuid> &ids);

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyWidths();
    void rebuildFolderMenu();
    void updateBody();
    void applySelection();
    void listSelectionChanged();

    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_player;
    SampleBrowserModel *m_model = nullptr;
    QSet<QUuid> m_selection;
    bool m_applyingSelection = false;
    QLineEdit *m_filter = nullptr;
    QComboBox *m_folders = nullptr;
    QStackedWidget *m_body = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
};

} // namespace tarnwick::gui::seteditor
