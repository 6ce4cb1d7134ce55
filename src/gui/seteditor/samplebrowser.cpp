/*
 * Lists the library's samples by name, filtered by text and folder, for dragging onto slots and
 * previewing. The model's rows are positions in the store's list, taken from a Ranking that holds
 * the name order, so a store change must first redo the order and then the rows. A large library
 * is first ranked on a worker, and a parked model puts listing off until it is shown again. Each
 * rebuild ends in rowsRebuilt, on which the widget selects its chosen ids again and picks the list
 * or the empty page.
 */
#include "gui/seteditor/samplebrowser.h"

#include "audio/previewplayer.h"
#include "gui/common/disposal.h"
#include "gui/common/displaytext.h"
#include "gui/common/dragimage.h"
#include "gui/common/dragpayload.h"
#include "gui/common/elidedcombobox.h"
#include "gui/common/enabledcolor.h"
#include "gui/common/fontpoints.h"
#include "gui/common/icons.h"
#include "gui/common/waveformview.h"
#include "gui/seteditor/tilepalette.h"
#include "library/format.h"
#include "library/librarystore.h"
#include "common/nameorder.h"
#include "common/passingwork.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QtConcurrent/QtConcurrentRun>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <numeric>

namespace tarnwick::gui::seteditor {

namespace {

constexpr int kRowHeight = 40;
constexpr int kPlayWidth = 16;
constexpr int kWaveWidth = 50;
constexpr int kWaveHeight = 18;
constexpr int kRowMargin = 6;

// Painting, the tooltip and the click test all use this rectangle, so the button drawn is the one
// that reacts. A row 40 high at the origin has its centre at y 19, which puts the button at x 6 to
// 21 and y 11 to 26.
QRect playRect(const QRect &row)
{
    return {row.left() + kRowMargin, row.center().y() - kPlayWidth / 2, kPlayWidth, kPlayWidth};
}

// Paints a row: play button, name, "1.23 s · tags", waveform.
class BrowserDelegate : public QStyledItemDelegate
{
public:
    BrowserDelegate(SampleBrowserModel &model, library::LibraryStore &store, audio::PreviewPlayer &player,
                    QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
        , m_store(store)
        , m_player(player)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // The rows take the list's width; they never scroll sideways.
        return {1, SampleBrowser::rowHeight(option.font)};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const library::Sample *sample = m_model.sampleAt(index.row());
        if (!sample)
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

        const bool selected = option.state & QStyle::State_Selected;
        const QPalette &p = option.palette;
        const QColor text = selected ? p.color(QPalette::HighlightedText) : p.color(QPalette::Text);
        const QColor secondary = selected ? text : tile::secondary(p);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool playing = m_player.playingID() == sample->id;
        const QString symbol = playing ? QStringLiteral(":/common/assets/stop.svg")
                                       : QStringLiteral(":/common/assets/play.svg");
        const QRect play = playRect(option.rect);
        painter->drawPixmap(play.adjusted(2, 2, -2, -2),
                            tintedSymbol(symbol, QSize(kPlayWidth - 4, kPlayWidth - 4), text,
                                         widget ? widget->devicePixelRatioF() : 1.0));

        const QRect wave(option.rect.right() - kRowMargin - kWaveWidth, option.rect.center().y() - kWaveHeight / 2,
                         kWaveWidth, kWaveHeight);
        const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        paintCachedWaveform(painter, wave, sample->peaks,
                            selected ? selectedRowAccentColor(p, group) : rowAccentColor(p));

        // The text runs between button and waveform. In a row 220 wide the button ends at x 21 and
        // the waveform starts at 219 - 6 - 50 = 163, so left is 30, right is 159 and both lines
        // are elided to 129.
        const int left = play.right() + 1 + 8;
        const int right = wave.left() - 4;
        const QFont nameFont = option.font;
        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.9);
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics captionMetrics(caption);
        // The two lines with a gap of 2 are centred as one block: heights of 17 and 15 make 34, so
        // it starts 17 above the row's centre.
        const int block = nameMetrics.height() + 2 + captionMetrics.height();
        const int top = option.rect.center().y() - block / 2;
        painter->setFont(nameFont);
        painter->setPen(text);
        painter->drawText(QRect(left, top, right - left, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(sample->name, Qt::ElideRight, right - left));
        QString line = library::Format::duration(sample->duration);
        if (!sample->tags.empty()) {
            QStringList tags;
            for (const QString &tag : sample->tags)
                tags.append(tag);
            line += QStringLiteral(" · ") + tags.join(QStringLiteral(", "));
        }
        painter->setFont(caption);
        painter->setPen(secondary);
        painter->drawText(QRect(left, top + nameMetrics.height() + 2, right - left, captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, captionMetrics.elidedText(line, Qt::ElideRight, right - left));
        painter->restore();
    }

    // Over the play button the tip names what a click would do, and the rectangle passed along
    // hides it once the pointer leaves the button. Elsewhere the base class shows the model's
    // tooltip, the full name, which the row may have elided.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        const library::Sample *sample = m_model.sampleAt(index.row());
        if (sample && event->type() == QEvent::ToolTip && playRect(option.rect).contains(event->pos())) {
            const bool playing = m_player.playingID() == sample->id;
            QToolTip::showText(event->globalPos(), playing ? QStringLiteral("Stop") : QStringLiteral("Play"), view,
                               playRect(option.rect));
            return true;
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    // Returning true keeps a press from the list's own selection and drag handling. Press and
    // double click are swallowed too, but only the release toggles, so a click acts once.
    bool editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease
            && event->type() != QEvent::MouseButtonDblClick)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton || !playRect(option.rect).contains(mouse->position().toPoint()))
            return false;
        // The play button takes its clicks; the row's selection stays.
        if (event->type() == QEvent::MouseButtonRelease) {
            if (const library::Sample *sample = m_model.sampleAt(index.row()))
                if (const auto path = m_store.sampleFilePath(*sample))
                    m_player.toggle(sample->id, *path);
        }
        return true;
    }

private:
    SampleBrowserModel &m_model;
    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_player;
};

// Drags its samples with the compact image the sample table carries, named
// by the sample the drag starts on, rather than a picture of the whole rows
// that would hide the tiles aimed at.
class BrowserList : public QListView
{
public:
    BrowserList(SampleBrowserModel &model, QWidget *parent)
        : QListView(parent)
        , m_model(model)
    {
    }

protected:
    void startDrag(Qt::DropActions supportedActions) override
    {
        startRowDrag(*this, supportedActions, [this](int row) {
            const library::Sample *sample = m_model.sampleAt(row);
            return sample ? sample->name : QString();
        });
    }

private:
    SampleBrowserModel &m_model;
};

} // namespace

// A library of kRankedInBackground samples or more is ranked on a worker and its rows come later;
// a smaller one is listed before the constructor returns. Nobody can be connected yet, so that
// first rowsRebuilt goes unheard and the owner must bring itself up to date.
SampleBrowserModel::SampleBrowserModel(library::LibraryStore &store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
{
    connect(&m_store, &library::LibraryStore::samplesChanged, this, [this] {
        // A change while an order is being made is caught up with once it is
        // in; a hidden browser catches up when it shows again.
        switch (m_order) {
        case Order::reading:
            // Records moved under the reading: it starts over.
            rankInBackground();
            return;
        case Order::ranking:
            // The worker ranks copies, so the run may finish; its result is brought up to date
            // when it arrives.
            m_changedWhileRanking = true;
            return;
        case Order::stale:
            return;
        case Order::ordered:
            break;
        }
        if (m_parked) {
            // The rows' positions may name other samples now, or none: a
            // hidden browser still answers which row a preview is on.
            setOrder(Order::stale);
            clearRows();
            return;
        }
        // The order comes first: refilter() walks it and reads the store by its positions.
        sortLibrary();
        refilter();
    });
    // A folder filter lists a subtree, which folder moves change.
    connect(&m_store, &library::LibraryStore::foldersChanged, this, [this] {
        if (m_folderFilter && !m_parked)
            refilter();
    });
    if (m_store.samples().size() >= kRankedInBackground) {
        rankInBackground();
        return;
    }
    sortLibrary();
    refilter();
}

// A worker still running needs nothing from here: it holds its own list, and its result is tied to
// this object as context, so it is not delivered once the model is gone.
SampleBrowserModel::~SampleBrowserModel()
{
    // Taking a large order apart is left to a worker too.
    if (m_ranking && m_ranking->positions.size() >= kRankedInBackground)
        disposal::dispose(std::move(m_ranking));
}

void SampleBrowserModel::setOrder(Order order)
{
    const bool wasRanking = isRanking();
    m_order = order;
    if (isRanking() != wasRanking)
        Q_EMIT rankingChanged();
}

// Puts a new empty list in place instead of emptying the old one, which may be the ranking's own
// byName. sampleAt() and rowCount() read through m_rows unchecked, so having no rows means an
// empty list, not a null pointer.
void SampleBrowserModel::clearRows()
{
    beginResetModel();
    m_rows = std::make_shared<const std::vector<int>>();
    endResetModel();
    Q_EMIT rowsRebuilt();
}

// Keeps the rows listed so far and lets a worker already ranking finish; only an order still being
// read is given up.
void SampleBrowserModel::park()
{
    m_parked = true;
    // An order whose names are still being read is dropped, and made when
    // the browser shows again: a browser made ahead and parked at once
    // holds no order for a library it may never show.
    if (m_order == Order::reading) {
        m_walk.cancel();
        ++m_rankRun;
        setOrder(Order::stale);
    }
}

// Comes back by the cheapest way the state allows: wait for a running worker, make a stale order
// anew, list again if a filter changed while hidden, or leave the rows alone.
void SampleBrowserModel::unpark()
{
    if (!m_parked)
        return;
    m_parked = false;
    if (isRanking())
        return;
    if (m_order == Order::stale) {
        m_refilterPending = false;
        // Positions may have moved: no rows until the new order is in.
        clearRows();
        if (m_store.samples().size() >= kRankedInBackground) {
            rankInBackground();
            return;
        }
        sortLibrary();
        setOrder(Order::ordered);
    } else if (!std::exchange(m_refilterPending, false)) {
        // Nothing changed while hidden: the rows stand, and the list keeps
        // its layout of them.
        return;
    }
    refilter();
}

namespace {

struct Named
{
    QUuid id;
    QString name;
};

} // namespace

// Runs in three steps: m_walk copies on this thread, a worker ranks the copies, and the
// continuation takes the order over back on this thread. m_order follows as reading, ranking,
// ordered, and refilter() lists nothing until the last.
void SampleBrowserModel::rankInBackground()
{
    // The worker gets copies of the ids and names (the names are shared,
    // not copied), read a few milliseconds at a time, and makes the order
    // apart from the store. A change while they are read starts the reading
    // over; one while the worker runs is caught up with afterwards.
    setOrder(Order::reading);
    m_changedWhileRanking = false;
    // Each call gets a number of its own, so a result can tell whether it still belongs to the
    // latest run.
    const quint64 run = ++m_rankRun;
    auto named = std::make_shared<std::vector<Named>>();
    named->reserve(m_store.samples().size());
    m_walk.start(
        m_store.samples().size(),
        [this, list = named.get()](std::size_t position) {
            if (position >= m_store.samples().size())
                return;
            const library::Sample &sample = m_store.samples()[position];
            list->push_back({sample.id, sample.name});
        },
        [this, run, named] {
            m_changedWhileRanking = false;
            setOrder(Order::ranking);
            // The lambda captures the copies and not this, so the worker never touches the model
            // or the store.
            QtConcurrent::run(&common::passingWork(), [named] {
                auto ranking = std::make_shared<Ranking>();
                rank(*ranking, *named);
                return ranking;
            }).then(this, [this, run](QFuture<std::shared_ptr<Ranking>> done) {
                // Taken out of the future, which would otherwise keep it alive.
                std::shared_ptr<Ranking> ranking = done.takeResult();
                // A result that is no longer the latest is handed to disposal, as a large old
                // order is below, so that freeing it does not hold up this thread.
                if (run != m_rankRun) {
                    disposal::dispose(std::move(ranking));
                    return;
                }
                if (m_ranking && m_ranking->positions.size() >= kRankedInBackground)
                    disposal::dispose(std::move(m_ranking));
                m_ranking = std::make_unique<Ranking>(std::move(*ranking));
                // Whatever changed meanwhile is placed now, or once shown.
                m_order = Order::ordered;
                if (std::exchange(m_changedWhileRanking, false)) {
                    if (m_parked)
                        m_order = Order::stale;
                    else
                        sortLibrary();
                }
                // A parked browser notes it, and lists the rows once shown.
                refilter();
                Q_EMIT rankingChanged();
            });
        });
}

// Compares the text as typed; refilter() trims it, so a query of blanks alone lists what an empty
// one does.
void SampleBrowserModel::setQuery(const QString &query)
{
    if (m_query == query)
        return;
    m_query = query;
    refilter();
}

void SampleBrowserModel::setFolderFilter(std::optional<QUuid> folderID)
{
    if (m_folderFilter == folderID)
        return;
    m_folderFilter = folderID;
    refilter();
}

// Reports only the accessible description, the one role that depends on the playing sample; the
// painted symbol comes from the player and needs a repaint of its own.
void SampleBrowserModel::setPlayingID(const std::optional<QUuid> &id)
{
    m_playing.set(id, [this](const QUuid &changed) { return rowOf(changed); },
                  [this](int row) { Q_EMIT dataChanged(index(row), index(row), {Qt::AccessibleDescriptionRole}); });
}

void SampleBrowserModel::sortLibrary()
{
    rank(*m_ranking, m_store.samples());
}

// Brings a ranking up to date with a list of samples, making sort keys only for names that are new
// or changed. It works for the store's samples and for the worker's Named alike, and changes
// nothing but the ranking. Entries are found by id and keep their key from call to call; positions
// mirrors the list, one for each sample, and byName receives the indexes into it sorted by name.
template <typename Samples>
void SampleBrowserModel::rank(Ranking &ranking, const Samples &samples)
{
    auto &positions = ranking.positions;
    auto &entries = ranking.entries;
    // Same ids in the same order: positions and entries can be kept and only names compared. One
    // sample added, gone or moved takes the full rebuild below.
    const bool sameSamples = positions.size() == samples.size()
        && std::equal(samples.begin(), samples.end(), positions.begin(),
                      [](const auto &sample, const Position &at) { return sample.id == at.id; });
    std::optional<QCollator> collator;
    // Entries met in a rebuild are stamped with the new number; an older stamp afterwards marks a
    // sample that has left.
    const quint64 generation = ++ranking.generation;
    std::vector<common::RankedName *> changed;
    const auto place = [&](Entry &entry, const QString &name) {
        if (entry.seen == generation)
            return; // an id the library holds twice
        // Zero is the stamp of an entry just made by entries[], so it gets a key even if its name
        // is empty and equals the default.
        const bool added = entry.seen == 0;
        entry.seen = generation;
        if (!added && entry.name == name)
            return;
        // The collator is made only when a name needs a key, which spares the common case of a
        // change that renames nothing.
        if (!collator)
            collator = common::nameCollator();
        entry.name = name;
        entry.order.key = collator->sortKey(name);
        entry.order.ranked = false;
        changed.push_back(&entry.order);
    };
    if (sameSamples) {
        for (size_t i = 0; i < samples.size(); ++i) {
            Position &at = positions[i];
            if (at.name == samples[i].name)
                continue;
            at.name = samples[i].name;
            place(*at.entry, at.name);
        }
        // Most library changes (tags, folders, files) rename nothing: the order stands.
        if (changed.empty())
            return;
        ranking.names.update(std::move(changed));
    } else {
        positions.clear();
        positions.reserve(samples.size());
        for (const auto &sample : samples) {
            // Its address is kept in positions, so entries must be a map whose elements do not
            // move as it grows. Two samples with one id share an entry, and the first one's name
            // sets their place.
            Entry &entry = entries[sample.id];
            place(entry, sample.name);
            positions.push_back({sample.id, sample.name, &entry});
        }
        // Samples that left leave the name order before their entries go.
        for (auto &[id, entry] : entries)
            if (entry.seen != generation)
                entry.order.ranked = false;
        ranking.names.update(std::move(changed));
        std::erase_if(entries, [&](const auto &entry) { return entry.second.seen != generation; });
    }

    // By rank, equal names in library order: a counting sort.
    std::vector<int> next(samples.size() + 1, 0);
    for (const Position &at : positions)
        ++next[size_t(at.entry->order.rank) + 1];
    std::partial_sum(next.begin(), next.end(), next.begin());
    // Rows shown still read the order they were made from.
    if (ranking.byName.use_count() > 1)
        ranking.byName = std::make_shared<std::vector<int>>();
    std::vector<int> &byName = *ranking.byName;
    byName.resize(samples.size());
    for (size_t i = 0; i < positions.size(); ++i)
        byName[size_t(next[size_t(positions[i].entry->order.rank)]++)] = int(i);
}

void SampleBrowserModel::refilter()
{
    // A hidden browser lists nothing new; it refilters when shown again.
    if (m_parked) {
        m_refilterPending = true;
        return;
    }
    // An order made from another library may place samples that are gone:
    // nothing is listed until the order of this one is in.
    if (m_order != Order::ordered) {
        clearRows();
        return;
    }
    const auto &samples = m_store.samples();
    const QString query = trimmedBlanks(m_query);
    // Without a filter the rows are the order itself: no sample is read.
    if (!m_folderFilter && query.isEmpty()) {
        beginResetModel();
        // Shares the list with the ranking; rank() sees the second owner and writes its next order
        // to a new one.
        m_rows = m_ranking->byName;
        endResetModel();
        Q_EMIT rowsRebuilt();
        return;
    }
    QSet<QUuid> folders;
    if (m_folderFilter)
        folders = m_store.descendantIDs(*m_folderFilter);
    auto rows = std::make_shared<std::vector<int>>();
    for (const int index : *m_ranking->byName) {
        const library::Sample &sample = samples[size_t(index)];
        // A sample in no folder never matches a folder filter.
        if (m_folderFilter && !(sample.folderID && folders.contains(*sample.folderID)))
            continue;
        // A sample stays if the query occurs in its name or within one single tag, whatever the
        // case: "ki" finds "Kick".
        if (!query.isEmpty() && !sample.name.contains(query, Qt::CaseInsensitive)
            && std::none_of(sample.tags.begin(), sample.tags.end(),
                            [&](const QString &tag) { return tag.contains(query, Qt::CaseInsensitive); }))
            continue;
        rows->push_back(index);
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    Q_EMIT rowsRebuilt();
}

// Checks the row and then the position behind it, since between a store change and the new rows a
// position may lie past the end. The pointer leads into the store's own list, so use it at once
// and do not keep it across a library change.
const library::Sample *SampleBrowserModel::sampleAt(int row) const
{
    if (row < 0 || size_t(row) >= m_rows->size())
        return nullptr;
    const auto &samples = m_store.samples();
    const size_t index = size_t((*m_rows)[size_t(row)]);
    return index < samples.size() ? &samples[index] : nullptr;
}

// Walks the rows until the id turns up, so its cost grows with the list; -1 when the sample is
// filtered out or gone.
int SampleBrowserModel::rowOf(const QUuid &id) const
{
    for (int row = 0; row < int(m_rows->size()); ++row)
        if (const library::Sample *sample = sampleAt(row); sample && sample->id == id)
            return row;
    return -1;
}

QStringList SampleBrowserModel::names() const
{
    QStringList result;
    for (int row = 0; row < int(m_rows->size()); ++row)
        if (const library::Sample *sample = sampleAt(row))
            result.append(sample->name);
    return result;
}

int SampleBrowserModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows->size());
}

QVariant SampleBrowserModel::data(const QModelIndex &index, int role) const
{
    const library::Sample *sample = sampleAt(index.row());
    if (!sample)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return sample->name;
    case Qt::ToolTipRole:
        return sample->name;
    case Qt::AccessibleDescriptionRole:
        return (m_playing.is(sample->id) ? QStringLiteral("Stop ") : QStringLiteral("Play ")) + sample->name;
    case IdRole:
        return sample->id;
    default:
        return {};
    }
}

Qt::ItemFlags SampleBrowserModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList SampleBrowserModel::mimeTypes() const
{
    return {QStringLiteral("text/plain")};
}

// The indexes may come in the order they were selected; sorting the rows and dropping repeats
// gives the payload the order shown in the list. Indexes of another model are left out, and
// nullptr means there is nothing to drag.
QMimeData *SampleBrowserModel::mimeData(const QModelIndexList &indexes) const
{
    std::vector<int> rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid() && index.model() == this)
            rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList items;
    for (const int row : rows)
        if (const library::Sample *sample = sampleAt(row))
            items.append(DragPayload::sample(sample->id));
    return items.isEmpty() ? nullptr : DragPayload::make(items);
}

Qt::DropActions SampleBrowserModel::supportedDragActions() const
{
    return Qt::CopyAction;
}

SampleBrowser::SampleBrowser(library::LibraryStore &store, audio::PreviewPlayer &player, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_player(player)
{
    setObjectName(QStringLiteral("sampleBrowser"));
    applyWidths();
    m_model = new SampleBrowserModel(m_store, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *filterArea = new QVBoxLayout;
    filterArea->setContentsMargins(8, 8, 8, 8);
    filterArea->setSpacing(6);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("browserFilter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter by name or tag"));
    m_filter->setAccessibleName(QStringLiteral("Filter by name or tag"));
    m_filter->setClearButtonEnabled(true);
    connect(m_filter, &QLineEdit::textChanged, m_model, &SampleBrowserModel::setQuery);
    filterArea->addWidget(m_filter);
    // A folder's name may be longer than the column is wide.
    m_folders = new ElidedComboBox(this);
    m_folders->setObjectName(QStringLiteral("browserFolder"));
    m_folders->setAccessibleName(QStringLiteral("Folder"));
    // activated comes only from the user's own choice, so setting the index in code does not touch
    // the filter. "All folders" carries no id, which gives std::nullopt.
    connect(m_folders, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_folders->itemData(index);
        m_model->setFolderFilter(id.isValid() ? std::optional<QUuid>(id.toUuid()) : std::nullopt);
    });
    filterArea->addWidget(m_folders);
    column->addLayout(filterArea);

    m_body = new QStackedWidget(this);
    m_list = new BrowserList(*m_model, m_body);
    m_list->setObjectName(QStringLiteral("browserList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new BrowserDelegate(*m_model, m_store, m_player, m_list));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);
    // Lets the view measure one row and use it for all; this holds because sizeHint() depends on
    // the font alone.
    m_list->setUniformItemSizes(true);
    // A large library's rows are laid out a batch at a time, in turns of the
    // event loop of their own, rather than all in the turn they arrive.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(20000);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setAccessibleName(QStringLiteral("Samples"));
    m_body->addWidget(m_list);

    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("libraryEmpty"));
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    auto *icon = new QLabel(m_empty);
    icon->setPixmap(tintedPixmap(QIcon(QStringLiteral(":/samples/assets/waveform.svg")), QSize(36, 36),
                                 tile::secondary(palette()), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(icon);
    auto *title = new QLabel(QStringLiteral("Library Empty"), m_empty);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    emptyColumn->addWidget(title);
    auto *description = new QLabel(QStringLiteral("Import samples first."), m_empty);
    description->setAlignment(Qt::AlignCenter);
    QPalette dim = description->palette();
    setEnabledColor(dim, QPalette::WindowText, tile::secondary(palette()));
    description->setPalette(dim);
    emptyColumn->addWidget(description);
    auto *import = new QPushButton(QStringLiteral("Import Samples…"), m_empty);
    import->setObjectName(QStringLiteral("importSamples"));
    connect(import, &QPushButton::clicked, this,
            [this] { m_store.presentAudioImporter(library::AudioImportTarget::samples); });
    emptyColumn->addWidget(import, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_body->addWidget(m_empty);
    column->addWidget(m_body, 1);

    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    column->addWidget(rule);
    auto *hint = new QLabel(QStringLiteral("Drag samples onto slots"), this);
    hint->setObjectName(QStringLiteral("browserHint"));
    hint->setContentsMargins(6, 6, 6, 6);
    QFont hintFont = hint->font();
    hintFont.setPointSizeF(hintFont.pointSizeF() * 0.9);
    hint->setFont(hintFont);
    hint->setPalette(dim);
    column->addWidget(hint);

    // Connected after setModel(), which gives the list a new selection model.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SampleBrowser::listSelectionChanged);
    // A model reset empties the selection model without selectionChanged, so m_selection survives
    // and is selected again here.
    connect(m_model, &SampleBrowserModel::rowsRebuilt, this, [this] {
        applySelection();
        updateBody();
    });
    connect(&m_store, &library::LibraryStore::foldersChanged, this, &SampleBrowser::rebuildFolderMenu);
    m_model->setPlayingID(m_player.playingID());
    connect(&m_player, &audio::PreviewPlayer::playingIDChanged, m_model, &SampleBrowserModel::setPlayingID);
    // The delegate asks the player which symbol to paint, so the rows in view are repainted.
    connect(&m_player, &audio::PreviewPlayer::playingIDChanged, m_list->viewport(), qOverload<>(&QWidget::update));

    // The model may have been filled before the signals were connected, so the first state is
    // taken over by hand.
    rebuildFolderMenu();
    updateBody();
}

QSize SampleBrowser::sizeHint() const
{
    return {fontPoints(kIdealWidth, font()), QWidget::sizeHint().height()};
}

int SampleBrowser::rowHeight(const QFont &font)
{
    return fontPoints(kRowHeight, font);
}

void SampleBrowser::applyWidths()
{
    setMinimumWidth(fontPoints(kMinimumWidth, font()));
    setMaximumWidth(fontPoints(kMaximumWidth, font()));
}

void SampleBrowser::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The width limits and the ideal width follow the font; updateGeometry() makes the layout ask
    // sizeHint() again.
    if (event->type() == QEvent::FontChange) {
        applyWidths();
        updateGeometry();
    }
}

bool SampleBrowser::isShowingEmptyState() const
{
    return m_body->currentWidget() == m_empty;
}

void SampleBrowser::updateBody()
{
    // A filter that matches nothing shows an empty list, not the placeholder.
    m_body->setCurrentWidget(m_store.samples().empty() ? m_empty : static_cast<QWidget *>(m_list));
}

// clear() does not emit activated, so the model's filter still names the chosen folder and can be
// looked up in the new menu. Depth shows as three spaces a level, six for a folder at depth 2.
void SampleBrowser::rebuildFolderMenu()
{
    const std::vector<library::FlatFolder> folders = m_store.flattenedFolders();
    m_folders->clear();
    m_folders->addItem(QStringLiteral("All folders"));
    m_folders->insertSeparator(1);
    for (const library::FlatFolder &entry : folders)
        m_folders->addItem(QString(entry.depth * 3, QLatin1Char(' ')) + entry.folder.name, entry.folder.id);
    // A chosen folder that is gone leaves the menu on "All folders": the list
    // follows it rather than staying filtered to nothing.
    const std::optional<QUuid> chosen = m_model->folderFilter();
    const int index = chosen ? m_folders->findData(*chosen) : 0;
    if (index < 0)
        m_model->setFolderFilter(std::nullopt);
    m_folders->setCurrentIndex(std::max(0, index));
    m_folders->setVisible(!folders.empty());
}

// Sets the filter itself, since setCurrentIndex() does not emit activated.
void SampleBrowser::chooseFolder(const std::optional<QUuid> &folderID)
{
    const int index = folderID ? m_folders->findData(*folderID) : 0;
    if (index >= 0)
        m_folders->setCurrentIndex(index);
    m_model->setFolderFilter(folderID);
}

void SampleBrowser::park()
{
    m_model->park();
}

// On a parked model the cleared filters are merely noted, and unpark() then lists the rows once.
// Selecting, scrolling and the page come last, as they work on the new rows; when a worker is
// still ranking, rowsRebuilt brings selection and page up to date later.
void SampleBrowser::startOver()
{
    m_selection.clear();
    m_filter->clear();
    m_folders->setCurrentIndex(0);
    m_model->setFolderFilter(std::nullopt);
    m_model->unpark();
    applySelection();
    m_list->scrollToTop();
    updateBody();
}

// Does not emit selectionEdited, which is kept for the user's own changes. Ids without a row are
// kept too and are selected once a filter lets them in.
void SampleBrowser::setSelection(const QSet<QUuid> &ids)
{
    m_selection = ids;
    applySelection();
}

// The flag keeps listSelectionChanged() from reading the list back while it is set here: with a
// filter hiding one of two chosen ids, m_selection would shrink to the other.
void SampleBrowser::applySelection()
{
    // Rows are rebuilt by filtering; the ids chosen stay chosen.
    m_applyingSelection = true;
    if (m_selection.isEmpty()) {
        // Nothing to look for among a large library's rows.
        m_list->selectionModel()->clearSelection();
        m_applyingSelection = false;
        return;
    }
    QItemSelection selection;
    int start = -1;
    const int rows = m_model->rowCount();
    // Gathers neighbouring chosen rows into ranges, and goes one past the last row to close a run
    // that reaches the end. With rows 1, 2 and 4 of five chosen, row 3 closes 1 to 2 and the extra
    // turn, row 5, closes 4 to 4.
    for (int row = 0; row <= rows; ++row) {
        const library::Sample *sample = row < rows ? m_model->sampleAt(row) : nullptr;
        const bool chosen = sample && m_selection.contains(sample->id);
        if (chosen && start < 0)
            start = row;
        if (!chosen && start >= 0) {
            selection.select(m_model->index(start), m_model->index(row - 1));
            start = -1;
        }
    }
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_applyingSelection = false;
}

// Replaces the whole choice by the rows selected, so ids a filter hides drop out of it with the
// user's next change.
void SampleBrowser::listSelectionChanged()
{
    if (m_applyingSelection)
        return;
    QSet<QUuid> ids;
    for (const QModelIndex &index : m_list->selectionModel()->selectedRows())
        if (const library::Sample *sample = m_model->sampleAt(index.row()))
            ids.insert(sample->id);
    if (ids == m_selection)
        return;
    m_selection = ids;
    Q_EMIT selectionEdited(m_selection);
}

} // namespace tarnwick::gui::seteditor
