/*
 * Lists the samples cut from one recording and keeps the list in step with the library. The model
 * turns store notices into the smallest row and cell changes it can, bracketing changes of rows
 * with rowsChanging and rowsRebuilt. Between those two signals the table ignores selection
 * notices; afterwards it picks the page to show, selects the remembered sample again and lays the
 * columns out. Previews go from a click on a drawn symbol to the player, whose playing id comes
 * back to the model. Renaming and deleting leave as signals.
 */
#include "gui/sources/cutsamplestable.h"

#include "audio/previewplayer.h"
#include "gui/common/columntextwidths.h"
#include "gui/common/fontpoints.h"
#include "gui/common/icons.h"
#include "gui/common/sortheaderview.h"
#include "gui/sources/sourcewidgets.h"
#include "library/format.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QHeaderView>
#include <QMenu>
#include <QStackedWidget>
#include <QPalette>
#include <QStringList>
#include <QTableView>
#include <QScopedValueRollback>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace tarnwick::gui::sources {

namespace {

constexpr int kPlaySymbol = 12;

// Paints the play column's symbol, so no row needs a widget of its own; a
// click on it asks for the row's preview.
class PlayCellDelegate : public DrawnColumnDelegate
{
public:
    // Gets the row of a left click released inside a play cell; while unset, the click goes on to
    // the base class.
    std::function<void(int row)> onPlay;
    explicit PlayCellDelegate(QObject *parent)
        : DrawnColumnDelegate(CutSamplesModel::playColumn, parent)
    {
    }

protected:
    void paintColumn(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const bool playing = index.data(CutSamplesModel::playingRole).toBool();
        const QColor color = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QString symbol = playing ? QStringLiteral(":/common/assets/stop.svg")
                                       : QStringLiteral(":/common/assets/play.svg");
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The centre of an even-sized rectangle rounds down, hence the added 1: in a cell 24
        // pixels wide starting at 0 the centre is 11, so the symbol starts at 6 and leaves 6
        // pixels on either side.
        const QRect at(option.rect.center().x() - kPlaySymbol / 2 + 1, option.rect.center().y() - kPlaySymbol / 2 + 1,
                       kPlaySymbol, kPlaySymbol);
        painter->drawPixmap(at, tintedSymbol(symbol, QSize(kPlaySymbol, kPlaySymbol), color, ratio));
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (index.column() == CutSamplesModel::playColumn && event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint()) && onPlay) {
                onPlay(index.row());
                // Returning true marks the release as handled, so the base class does not see it.
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
};

// Hands protected events of the view to callbacks, so the owning widget can react without being a
// table itself. The callbacks are tested before use because events can arrive before they are set.
class CutTableView : public QTableView
{
public:
    std::function<void(int row, const QPoint &globalPos)> onMenu;
    // The room or the font changed: the columns are laid out again, their
    // texts measured anew where the font changed.
    std::function<void(bool fontChanged)> onLayoutChange;
    using QTableView::QTableView;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The base class goes first, so the viewport already has its new width when the columns
        // are laid out.
        QTableView::resizeEvent(event);
        if (onLayoutChange)
            onLayoutChange(false);
    }

    void changeEvent(QEvent *event) override
    {
        QTableView::changeEvent(event);
        if ((event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) && onLayoutChange)
            onLayoutChange(true);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid() && onMenu)
            onMenu(index.row(), event->globalPos());
        // Accepted even off the rows, so the event does not travel on to a parent widget and open
        // a menu there.
        event->accept();
    }
};

} // namespace

// Samples have a finer handler of their own, while changes of sources and sets go through a full
// rebuild, since they can alter the rate or the set names shown. The closing rebuild fills the
// rows before anyone is connected to the model's signals.
CutSamplesModel::CutSamplesModel(library::LibraryStore &store, const QUuid &sourceID, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_sourceID(sourceID)
{
    using library::LibraryStore;
    connect(&m_store, &LibraryStore::samplesChanged, this, &CutSamplesModel::samplesChanged);
    connect(&m_store, &LibraryStore::sourcesChanged, this, &CutSamplesModel::rebuild);
    // Folders just made hold no sample yet.
    connect(&m_store, &LibraryStore::foldersChanged, this, [this](const library::FolderChange &change) {
        if (change.all)
            rebuild();
    });
    connect(&m_store, &LibraryStore::setsChanged, this, &CutSamplesModel::rebuild);
    rebuild();
}

// Takes the cheapest path that is still right: a full rebuild when everything changed or a shown
// row was edited, otherwise an insertion of the new cuts alone. Edits to samples that are not
// among the rows cost no rebuild.
void CutSamplesModel::samplesChanged(const library::SampleChange &change)
{
    if (change.all) {
        rebuild();
        return;
    }
    for (std::size_t row = 0; !change.edited.isEmpty() && row < m_rows.size(); ++row)
        if (change.edited.contains(m_rows[row].id)) {
            rebuild();
            return;
        }
    // Samples appended elsewhere change no row; those cut from this
    // recording come as rows of their own, the others left as they are.
    const std::vector<library::Sample> &samples = m_store.samples();
    std::vector<library::Sample> arriving;
    QSet<QUuid> ids;
    // Reads the appended samples as the tail of the store's list: with 10 samples and 2 appended
    // it starts at index 8. The min keeps the unsigned subtraction from wrapping if the notice
    // names more samples than the list holds.
    for (std::size_t i = samples.size() - std::min(samples.size(), change.appended.size()); i < samples.size(); ++i) {
        if (!samples[i].region || samples[i].region->sourceID != m_sourceID)
            continue;
        if (ids.contains(samples[i].id) || rowOf(samples[i].id) >= 0) {
            // A sample appended again under its id: the library's reading
            // decides which of the two is the row.
            rebuild();
            return;
        }
        ids.insert(samples[i].id);
        arriving.push_back(samples[i]);
    }
    if (!arriving.empty())
        insertArriving(std::move(arriving));
}

// Puts samples among the rows by start frame, one insertion notice per sample, inside a single
// rowsChanging and rowsRebuilt pair. Each sample must have a region, which samplesChanged checks
// before queueing it.
void CutSamplesModel::insertArriving(std::vector<library::Sample> arriving)
{
    Q_EMIT rowsChanging();
    for (library::Sample &sample : arriving) {
        // After every row starting no later: among equal starts the rows
        // keep the library's order, where the new sample is the last.
        const auto at = std::upper_bound(m_rows.begin(), m_rows.end(), sample.region->startFrame,
                                         [](qint64 frame, const library::Sample &row) {
                                             return frame < row.region->startFrame;
                                         });
        const int row = int(at - m_rows.begin());
        // The set names and the folder path are read before the sample is moved into the rows
        // below, as its fields may not be relied on after that.
        QStringList setNames;
        for (const library::SetUsage &usage : m_store.setUsage(sample.id))
            setNames.append(usage.set.name);
        QString folder = m_store.path(sample.folderID);
        beginInsertRows({}, row, row);
        m_rows.insert(m_rows.begin() + row, std::move(sample));
        m_folders.insert(m_folders.begin() + row, std::move(folder));
        m_sets.insert(m_sets.begin() + row, setNames.join(QStringLiteral(", ")));
        endInsertRows();
    }
    Q_EMIT rowsRebuilt();
}

// Collects the rows and their derived texts afresh from the store and leaves it to takeRows to
// find what differs. Folder paths and set names are kept beside the samples because a sample
// itself holds ids and no such texts.
void CutSamplesModel::rebuild()
{
    std::vector<library::Sample> rows = m_store.samples(m_sourceID);
    const auto source = m_store.source(m_sourceID);
    // Start and end times are frames divided by this rate, so a missing source or a rate of zero
    // falls back to 44100 rather than dividing by zero.
    const double rate = source && source->sampleRate > 0 ? source->sampleRate : 44100.0;
    // One name per set holding the sample, in the library's order of sets.
    QHash<QUuid, QStringList> setNames;
    // Seeding an entry per row lets the loop over the sets skip samples of other recordings: their
    // ids are not found.
    for (const library::Sample &sample : rows)
        setNames.insert(sample.id, {});
    for (const library::SampleSet &set : m_store.sets()) {
        // A set may hold the same sample in several slots; this keeps its name from being listed
        // twice for that sample.
        QSet<QUuid> named;
        for (const std::optional<QUuid> &slot : set.slots)
            if (slot && !named.contains(*slot))
                if (const auto found = setNames.find(*slot); found != setNames.end()) {
                    named.insert(*slot);
                    found->append(set.name);
                }
    }
    QHash<QUuid, QString> paths;
    std::vector<QString> folders;
    std::vector<QString> sets;
    for (const library::Sample &sample : rows) {
        if (!sample.folderID)
            folders.emplace_back();
        else {
            // Samples often share a folder, so its path is asked of the store once per rebuild and
            // reused.
            auto path = paths.find(*sample.folderID);
            if (path == paths.end())
                path = paths.insert(*sample.folderID, m_store.path(sample.folderID));
            folders.push_back(*path);
        }
        sets.push_back(setNames.value(sample.id).join(QStringLiteral(", ")));
    }
    takeRows(std::move(rows), std::move(folders), std::move(sets), rate);
}

// Moves the model from the old rows to the new ones with the fewest notices, so that views keep
// their selection and scroll position where they can. Rows are matched by id: the gone are
// removed, the new inserted, and the rest compared cell by cell. The three vectors run in
// parallel, so every insertion and removal is made in all of them.
void CutSamplesModel::takeRows(std::vector<library::Sample> rows, std::vector<QString> folders,
                               std::vector<QString> sets, double rate)
{
    QSet<QUuid> before;
    for (const library::Sample &sample : m_rows)
        before.insert(sample.id);
    QSet<QUuid> after;
    for (const library::Sample &sample : rows)
        after.insert(sample.id);
    // The ids present on both sides, in the old order here and in the new order below. From A B C
    // to A C D both read A C, and rows can be removed and inserted in place; from A B to B A they
    // differ, and the model resets.
    std::vector<QUuid> staying;
    for (const library::Sample &sample : m_rows)
        if (after.contains(sample.id))
            staying.push_back(sample.id);
    std::vector<QUuid> stayingAfter;
    for (const library::Sample &sample : rows)
        if (before.contains(sample.id))
            stayingAfter.push_back(sample.id);

    if (staying != stayingAfter) {
        // Rows that moved past each other (a re-cut) come anew.
        Q_EMIT rowsChanging();
        beginResetModel();
        m_rows = std::move(rows);
        m_folders = std::move(folders);
        m_sets = std::move(sets);
        m_rate = rate;
        endResetModel();
        Q_EMIT rowsRebuilt();
        return;
    }

    bool moved = false;
    // Announces the change before the first row moves and not again: exchange returns the old flag
    // while setting it. Where no row comes or goes, neither signal is sent and the table's
    // selection is left alone.
    const auto changing = [&] {
        if (!std::exchange(moved, true))
            Q_EMIT rowsChanging();
    };
    // Rows that went, a run at a time from the last.
    for (int row = int(m_rows.size()) - 1; row >= 0;) {
        if (after.contains(m_rows[size_t(row)].id)) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !after.contains(m_rows[size_t(first - 1)].id))
            --first;
        changing();
        beginRemoveRows({}, first, row);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + row + 1);
        m_folders.erase(m_folders.begin() + first, m_folders.begin() + row + 1);
        m_sets.erase(m_sets.begin() + first, m_sets.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
    // Rows that came, a run at a time; the rows that stay are in order.
    for (int row = 0; row < int(rows.size());) {
        if (before.contains(rows[size_t(row)].id)) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < int(rows.size()) && !before.contains(rows[size_t(last + 1)].id))
            ++last;
        changing();
        beginInsertRows({}, row, last);
        // Copied rather than moved, because the comparison below still reads the new rows.
        m_rows.insert(m_rows.begin() + row, rows.begin() + row, rows.begin() + last + 1);
        m_folders.insert(m_folders.begin() + row, folders.begin() + row, folders.begin() + last + 1);
        m_sets.insert(m_sets.begin() + row, sets.begin() + row, sets.begin() + last + 1);
        endInsertRows();
        row = last + 1;
    }

    // The cells whose texts changed, a notice per row.
    const bool rateChanged = rate != m_rate;
    m_rate = rate;
    for (int row = 0; row < int(rows.size()); ++row) {
        library::Sample &was = m_rows[size_t(row)];
        const library::Sample &now = rows[size_t(row)];
        const auto start = [](const library::Sample &s) { return s.region ? s.region->startFrame : 0; };
        const auto end = [](const library::Sample &s) { return s.region ? s.region->endFrame : 0; };
        // One entry per column, in the order of the model's columns. The play column is false
        // because its state arrives through setPlayingID and not with the rows.
        const std::array<bool, columnCount_> differs{
            false,
            was.name != now.name,
            rateChanged || start(was) != start(now),
            rateChanged || end(was) != end(now),
            was.duration != now.duration,
            was.tags != now.tags,
            m_folders[size_t(row)] != folders[size_t(row)],
            m_sets[size_t(row)] != sets[size_t(row)],
        };
        // The new values are stored before dataChanged goes out, since views read the cells in
        // answer to it.
        was = now;
        m_folders[size_t(row)] = folders[size_t(row)];
        m_sets[size_t(row)] = sets[size_t(row)];
        int first = 0;
        while (first < columnCount_ && !differs[size_t(first)])
            ++first;
        if (first == columnCount_)
            continue;
        int last = columnCount_ - 1;
        while (!differs[size_t(last)])
            --last;
        // One range covers everything between the outermost changes: if the name in column 1 and
        // the tags in column 5 changed, columns 1 to 5 are announced, unchanged ones between them
        // included.
        Q_EMIT dataChanged(index(row, first), index(row, last));
    }
    if (moved)
        Q_EMIT rowsRebuilt();
}

// Supplies the two steps that need the model: finding the row of an id, -1 if it is not shown
// here, and announcing that row's play cell. No other column depends on the playing state.
void CutSamplesModel::setPlayingID(const std::optional<QUuid> &id)
{
    m_playing.set(id, [this](const QUuid &changed) { return rowOf(changed); },
                  [this](int row) { Q_EMIT dataChanged(index(row, playColumn), index(row, playColumn)); });
}

// A row out of range gives a null id, which makeContextMenu answers with an empty menu.
QUuid CutSamplesModel::idAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].id : QUuid();
}

// A linear search, so its cost grows with the number of rows; -1 means the sample is not among
// them.
int CutSamplesModel::rowOf(const QUuid &id) const
{
    for (int row = 0; row < int(m_rows.size()); ++row)
        if (m_rows[size_t(row)].id == id)
            return row;
    return -1;
}

int CutSamplesModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CutSamplesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

// Special roles are answered first, so the switch over the columns deals with display text alone.
// The playing role is answered for any column of the row.
QVariant CutSamplesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const size_t row = size_t(index.row());
    const library::Sample &sample = m_rows[row];
    if (role == playingRole)
        return m_playing.is(sample.id);
    if (role == Qt::ToolTipRole && index.column() == playColumn)
        return m_playing.is(sample.id) ? QStringLiteral("Stop") : QStringLiteral("Play");
    if (role == Qt::AccessibleTextRole && index.column() == playColumn)
        return (m_playing.is(sample.id) ? QStringLiteral("Stop ") : QStringLiteral("Play ")) + sample.name;
    // Relies on tags, folder and sets being the last columns; a column added behind them would be
    // dimmed too.
    if (role == Qt::ForegroundRole && index.column() >= tagsColumn)
        return QPalette().brush(QPalette::PlaceholderText);
    if (role == Qt::TextAlignmentRole && (index.column() >= startColumn && index.column() <= lengthColumn))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case nameColumn:
        return sample.name;
    case startColumn:
        // At a rate of 44100, start frame 66150 is position 1.5. A sample without a region shows
        // position 0.
        return library::Format::position(sample.region ? double(sample.region->startFrame) / m_rate : 0.0);
    case endColumn:
        return library::Format::position(sample.region ? double(sample.region->endFrame) / m_rate : 0.0);
    case lengthColumn:
        return library::Format::duration(sample.duration);
    case tagsColumn: {
        QStringList tags;
        for (const QString &tag : sample.tags)
            tags.append(tag);
        return tags.join(QStringLiteral(", "));
    }
    case folderColumn:
        return m_folders[row];
    case setsColumn:
        return m_sets[row];
    default:
        return {};
    }
}

QVariant CutSamplesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by column, so the order must match the model's columns; the play column has no
    // title.
    static const char *const titles[] = {"", "Name", "Start", "End", "Length", "Tags", "Folder", "Sets"};
    return section >= 0 && section < columnCount_ ? QString::fromUtf8(titles[section]) : QVariant();
}

Qt::ItemFlags CutSamplesModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Builds model, table and empty page, then connects them. Order matters: the header is replaced
// before it is configured, the selection model is connected after setModel, which creates it, and
// the final rowsRebuilt makes up for the model having filled itself before its signals were
// connected.
CutSamplesTable::CutSamplesTable(library::LibraryStore &store, audio::PreviewPlayer &player, const QUuid &sourceID,
                                 QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_player(player)
{
    setObjectName(QStringLiteral("cutSamplesTable"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_model = new CutSamplesModel(m_store, sourceID, this);
    // The signal connected next reports changes, so a preview already playing has to be fetched
    // here.
    m_model->setPlayingID(m_player.playingID());
    connect(&m_player, &audio::PreviewPlayer::playingIDChanged, m_model, &CutSamplesModel::setPlayingID);
    auto *table = new CutTableView(m_stack);
    auto *delegate = new PlayCellDelegate(table);
    delegate->onPlay = [this](int row) { togglePreview(row); };
    table->setItemDelegate(delegate);
    m_table = table;
    table->setObjectName(QStringLiteral("cutSamples"));
    table->setAccessibleName(QStringLiteral("Cut samples"));
    table->setModel(m_model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setFrameShape(QFrame::NoFrame);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(24);
    // Titles measured in the header's own font.
    table->setHorizontalHeader(new SortHeaderView(table));
    QHeaderView *header = table->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(24);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(CutSamplesModel::playColumn, QHeaderView::Fixed);
    // The header knows a single minimum for every column: the named columns
    // are held at their own while a divider is dragged.
    connect(header, &QHeaderView::sectionResized, this, [this, header](int column, int, int width) {
        // Resizes made by layOutColumns come through this signal as well; without the flag they
        // would be stored as widths the user chose and would freeze the columns.
        if (m_layingOut || column == CutSamplesModel::playColumn)
            return;
        if (const int least = minimumColumnWidth(column, m_table->font()); width < least) {
            // Resizing fires this handler again with the permitted width. If the minimum is 120
            // and a drag reaches 90, the nested call sees 120, stores it and lays out the columns,
            // and the outer call has nothing left to do.
            header->resizeSection(column, least);
            return;
        }
        m_userWidths.insert(column, width);
        layOutColumns();
    });
    table->onLayoutChange = [this](bool fontChanged) {
        if (fontChanged)
            m_widths->measureAll();
        layOutColumns();
    };
    table->onMenu = [this](int row, const QPoint &at) {
        QMenu *menu = makeContextMenu(m_model->idAt(row), this);
        // The menu is a child of this widget, so without this a closed menu would stay in memory
        // as long as the widget does.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    };
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Set while rows change or the selection is being restored, so that selectionEdited
        // reports what the user did and not the table's own adjustments.
        if (m_restoring)
            return;
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        const std::optional<QUuid> id =
            rows.isEmpty() ? std::nullopt : std::optional<QUuid>(m_model->idAt(rows.front().row()));
        if (id == m_selection)
            return;
        m_selection = id;
        Q_EMIT selectionEdited(id);
    });
    m_stack->addWidget(table);

    m_empty = new ContentUnavailable(
        QStringLiteral("No Samples Yet"),
        sourceSymbol(QStringLiteral("edit-cut"), QStringLiteral(":/sources/assets/scissors.svg"), this),
        QStringLiteral("Select a region above and press Return to cut a sample from it."), m_stack);
    m_empty->setObjectName(QStringLiteral("noSamples"));
    m_stack->addWidget(m_empty);

    // Each cell measured as the table sizes it.
    m_widths = new ColumnTextWidths(
        *table,
        {CutSamplesModel::startColumn, CutSamplesModel::endColumn, CutSamplesModel::lengthColumn,
         CutSamplesModel::tagsColumn, CutSamplesModel::folderColumn, CutSamplesModel::setsColumn},
        [table](const QModelIndex &index) {
            return table->sizeHintForIndex(index).width() + (table->showGrid() ? 1 : 0);
        },
        this);
    connect(m_widths, &ColumnTextWidths::changed, this, [this] { layOutColumns(); });
    // Rows coming and going move the selection's row: the table's own
    // notices of that are no edit of the user's.
    connect(m_model, &CutSamplesModel::rowsChanging, this, [this] { m_restoring = true; });
    connect(m_model, &CutSamplesModel::rowsRebuilt, this, &CutSamplesTable::rowsRebuilt);
    rowsRebuilt();
}

namespace {

// Widths a column starts from or may not go below when dragged, scaled to the current font by
// fontPoints.
struct ColumnRule
{
    int minimum;
    int ideal;
    // Times and lengths: as wide as their longest text, never cut.
    bool fitsText;
};

// By column, in the model's order, in points of the design's font; the
// tags, folder and sets have no width of their own.
constexpr std::array<ColumnRule, CutSamplesModel::columnCount_> kColumns{{
    {24, 24, false},
    {120, 200, false},
    {70, 80, true},
    {70, 80, true},
    {55, 65, true},
    {24, 0, false},
    {24, 0, false},
    {24, 0, false},
}};

} // namespace

int CutSamplesTable::minimumColumnWidth(int column, const QFont &font)
{
    if (column < 0 || column >= CutSamplesModel::columnCount_)
        return 24;
    return fontPoints(kColumns[size_t(column)].minimum, font);
}

// The wider of the column's title and its widest text. Until the constructor has made m_widths,
// the title alone counts.
int CutSamplesTable::fittingWidth(int column) const
{
    return std::max(m_table->horizontalHeader()->sectionSizeHint(column), m_widths ? m_widths->widest(column) : 0);
}

// Shares the viewport's width among the columns in three passes: starting widths, then cuts if
// they do not fit or growth for cut-off texts if they do, and last the remainder to the name.
// Widths the user dragged are taken as they are and stay out of the sharing.
void CutSamplesTable::layOutColumns()
{
    using M = CutSamplesModel;
    // Keeps the sectionResized handler quiet during the resizing below, and puts the former value
    // back on leaving.
    const QScopedValueRollback guard(m_layingOut, true);
    QHeaderView *header = m_table->horizontalHeader();
    const QFont font = m_table->font();
    const auto points = [&](int value) { return fontPoints(value, font); };
    std::array<int, M::columnCount_> widths{};
    // What the tags, folder and sets would show whole: their texts, or their
    // title where no row has any.
    std::array<int, M::columnCount_> wanted{};
    std::vector<int> texts;
    int used = 0;
    for (int column = 0; column < M::columnCount_; ++column) {
        const ColumnRule &rule = kColumns[size_t(column)];
        if (column == M::playColumn)
            widths[size_t(column)] = rule.minimum;
        else if (m_userWidths.contains(column))
            widths[size_t(column)] = m_userWidths.value(column);
        else if (rule.fitsText)
            widths[size_t(column)] = std::max(points(rule.ideal), fittingWidth(column));
        else if (column == M::nameColumn)
            widths[size_t(column)] = points(rule.minimum);
        else {
            texts.push_back(column);
            wanted[size_t(column)] = fittingWidth(column);
            // These start as wide as their title; wanted remembers how far their texts would have
            // them grow.
            widths[size_t(column)] = header->sectionSizeHint(column);
        }
        used += widths[size_t(column)];
    }
    const bool nameFree = !m_userWidths.contains(M::nameColumn);
    int spare = m_table->viewport()->width() - used;
    if (spare < 0) {
        // Short of room, the tags, folder and sets give up their titles
        // before the table scrolls sideways, those with nothing to show
        // first.
        std::stable_sort(texts.begin(), texts.end(), [&](int a, int b) {
            return (wanted[size_t(a)] > widths[size_t(a)]) < (wanted[size_t(b)] > widths[size_t(b)]);
        });
        for (const int column : texts) {
            // Each gives up at most what it has above the minimum, and no more than is missing.
            // Short by 50, with two columns of 60 and a minimum of 24, the first gives 36 and the
            // second the remaining 14. What is still missing after the last column makes the table
            // scroll.
            const int cut = std::clamp(widths[size_t(column)] - header->minimumSectionSize(), 0, -spare);
            widths[size_t(column)] -= cut;
            spare += cut;
        }
    }
    // The columns with something to show get it before the name grows past
    // its minimum; the name takes the rest.
    int lacking = 0;
    for (const int column : texts)
        lacking += std::max(0, wanted[size_t(column)] - widths[size_t(column)]);
    if (spare > 0 && lacking > 0) {
        const int given = std::min(spare, lacking);
        int left = given;
        for (size_t i = 0; i < texts.size(); ++i) {
            const int column = texts[i];
            const int own = std::max(0, wanted[size_t(column)] - widths[size_t(column)]);
            // Room is shared in proportion to what each lacks, and the last column takes the
            // rounding remainder: 10 pixels for three columns lacking 10 each become 3, 3 and 4.
            // The product is formed in 64 bits so it cannot overflow an int.
            const int grown = i + 1 == texts.size() ? std::min(left, own) : int(qint64(own) * given / lacking);
            widths[size_t(column)] += grown;
            left -= grown;
        }
        // What the last column could not use stays in spare and so goes to the name.
        spare -= given - left;
    }
    // If the user has set the name's width, the room left over stays empty, as the last section
    // does not stretch.
    if (nameFree && spare > 0)
        widths[M::nameColumn] += spare;
    for (int column = 0; column < M::columnCount_; ++column)
        if (header->sectionSize(column) != widths[size_t(column)])
            header->resizeSection(column, widths[size_t(column)]);
}

bool CutSamplesTable::isShowingEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

// Runs after rows came or went, and once from the constructor. Choosing the page comes first, then
// the selection, which also ends the hold on selection notices, then the widths for the texts now
// present.
void CutSamplesTable::rowsRebuilt()
{
    m_stack->setCurrentWidget(m_model->rows().empty() ? static_cast<QWidget *>(m_empty) : m_table);
    restoreSelection();
    layOutColumns();
}

void CutSamplesTable::togglePreview(int row)
{
    if (row < 0 || row >= int(m_model->rows().size()))
        return;
    const library::Sample &sample = m_model->rows()[size_t(row)];
    // Only a plain file name inside "Samples" is played.
    if (const auto path = m_store.sampleFilePath(sample))
        m_player.toggle(sample.id, *path);
}

// Shows a selection given from outside. It sends no selectionEdited, so an owner can pass a value
// back in without being called in turn.
void CutSamplesTable::setSelection(const std::optional<QUuid> &id)
{
    m_selection = id;
    restoreSelection();
}

// Brings the table in line with m_selection. If that sample is not among the rows the highlight is
// cleared but the id is kept, so the sample is selected again should it return.
void CutSamplesTable::restoreSelection()
{
    m_restoring = true;
    const int row = m_selection ? m_model->rowOf(*m_selection) : -1;
    if (row >= 0) {
        m_table->selectRow(row);
        m_table->scrollTo(m_model->index(row, CutSamplesModel::nameColumn));
    } else {
        m_table->clearSelection();
    }
    m_restoring = false;
}

// The caller owns showing the menu. Without a usable id it gets an empty menu rather than null, so
// the result can be used unchecked.
QMenu *CutSamplesTable::makeContextMenu(const std::optional<QUuid> &id, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("cutSampleMenu"));
    if (!id || id->isNull())
        return menu;
    // The actions hold the id and not a row number, since rows may shift while the menu is open.
    const QUuid target = *id;
    connect(menu->addAction(QStringLiteral("Rename…")), &QAction::triggered, this,
            [this, target] { Q_EMIT renameRequested(target); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Delete Sample…")), &QAction::triggered, this,
            [this, target] { Q_EMIT deleteRequested(target); });
    return menu;
}

} // namespace tarnwick::gui::sources
