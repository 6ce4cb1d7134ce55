#include "gui/sources/cutsamplestable.h"

#include "audio/previewplayer.h"
#include "gui/common/icons.h"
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
#include <QVBoxLayout>

namespace tarnwick::gui::sources {

namespace {

constexpr int kPlaySymbol = 12;

// Paints the play column's symbol, so no row needs a widget of its own; a
// click on it asks for the row's preview.
class PlayCellDelegate : public DrawnColumnDelegate
{
public:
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
                return true;
            }
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
};

class CutTableView : public QTableView
{
public:
    std::function<void(int row, const QPoint &globalPos)> onMenu;
    using QTableView::QTableView;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid() && onMenu)
            onMenu(index.row(), event->globalPos());
        event->accept();
    }
};

} // namespace

CutSamplesModel::CutSamplesModel(library::LibraryStore &store, const QUuid &sourceID, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_sourceID(sourceID)
{
    using library::LibraryStore;
    connect(&m_store, &LibraryStore::samplesChanged, this, &CutSamplesModel::rebuild);
    connect(&m_store, &LibraryStore::sourcesChanged, this, &CutSamplesModel::rebuild);
    connect(&m_store, &LibraryStore::foldersChanged, this, &CutSamplesModel::rebuild);
    connect(&m_store, &LibraryStore::setsChanged, this, &CutSamplesModel::rebuild);
    rebuild();
}

void CutSamplesModel::rebuild()
{
    beginResetModel();
    m_rows = m_store.samples(m_sourceID);
    const auto source = m_store.source(m_sourceID);
    m_rate = source && source->sampleRate > 0 ? source->sampleRate : 44100.0;
    m_folders.clear();
    m_sets.clear();
    for (const library::Sample &sample : m_rows) {
        m_folders.push_back(m_store.path(sample.folderID));
        QStringList names;
        for (const library::SetUsage &usage : m_store.setUsage(sample.id))
            names.append(usage.set.name);
        m_sets.push_back(names.join(QStringLiteral(", ")));
    }
    endResetModel();
    Q_EMIT rowsRebuilt();
}

void CutSamplesModel::setPlayingID(const std::optional<QUuid> &id)
{
    m_playing.set(id, [this](const QUuid &changed) { return rowOf(changed); },
                  [this](int row) { Q_EMIT dataChanged(index(row, playColumn), index(row, playColumn)); });
}

QUuid CutSamplesModel::idAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].id : QUuid();
}

int CutSamplesModel::rowOf(const QUuid &id) const
{
    for (int row = 0; row < int(m_rows.size()); ++row)
        if (m_rows[size_t(row)].id == id)
            return row;
    return -1;
}

int CutSamplesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CutSamplesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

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
    static const char *const titles[] = {"", "Name", "Start", "End", "Length", "Tags", "Folder", "Sets"};
    return section >= 0 && section < columnCount_ ? QString::fromUtf8(titles[section]) : QVariant();
}

Qt::ItemFlags CutSamplesModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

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
    QHeaderView *header = table->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(24);
    header->setStretchLastSection(true);
    using M = CutSamplesModel;
    const std::pair<int, int> ideal[] = {{M::playColumn, 24},   {M::nameColumn, 200}, {M::startColumn, 80},
                                         {M::endColumn, 80},    {M::lengthColumn, 65}, {M::tagsColumn, 120},
                                         {M::folderColumn, 120}};
    for (const auto &[column, width] : ideal)
        header->resizeSection(column, width);
    header->setSectionResizeMode(M::playColumn, QHeaderView::Fixed);
    // The header knows a single minimum for every column: the named columns
    // are held at their own while a divider is dragged.
    connect(header, &QHeaderView::sectionResized, this, [header](int column, int, int width) {
        if (const int least = minimumColumnWidth(column); width < least)
            header->resizeSection(column, least);
    });
    table->onMenu = [this](int row, const QPoint &at) {
        QMenu *menu = makeContextMenu(m_model->idAt(row), this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    };
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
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

    connect(m_model, &CutSamplesModel::rowsRebuilt, this, &CutSamplesTable::rowsRebuilt);
    rowsRebuilt();
}

int CutSamplesTable::minimumColumnWidth(int column)
{
    using M = CutSamplesModel;
    switch (column) {
    case M::nameColumn:
        return 120;
    case M::startColumn:
    case M::endColumn:
        return 70;
    case M::lengthColumn:
        return 55;
    default:
        return 24;
    }
}

bool CutSamplesTable::isShowingEmptyState() const
{
    return m_stack->currentWidget() == m_empty;
}

void CutSamplesTable::rowsRebuilt()
{
    m_stack->setCurrentWidget(m_model->rows().empty() ? static_cast<QWidget *>(m_empty) : m_table);
    restoreSelection();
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

void CutSamplesTable::setSelection(const std::optional<QUuid> &id)
{
    m_selection = id;
    restoreSelection();
}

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

QMenu *CutSamplesTable::makeContextMenu(const std::optional<QUuid> &id, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("cutSampleMenu"));
    if (!id || id->isNull())
        return menu;
    const QUuid target = *id;
    connect(menu->addAction(QStringLiteral("Rename…")), &QAction::triggered, this,
            [this, target] { Q_EMIT renameRequested(target); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Delete Sample…")), &QAction::triggered, this,
            [this, target] { Q_EMIT deleteRequested(target); });
    return menu;
}

} // namespace tarnwick::gui::sources
