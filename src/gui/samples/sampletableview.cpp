#include "gui/samples/sampletableview.h"

#include "gui/common/icons.h"
#include "gui/common/waveformview.h"
#include "gui/samples/sampletablemodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tarnwick::gui::samples {

namespace {

constexpr int kRowHeight = 26;
constexpr int kWaveformHeight = 20;
constexpr int kPlaySymbol = 12;
constexpr int kNameMinimum = 140;

QRect playSymbolRect(const QRect &cell)
{
    return QRect(cell.center().x() - kPlaySymbol / 2 + 1, cell.center().y() - kPlaySymbol / 2 + 1, kPlaySymbol,
                 kPlaySymbol);
}

} // namespace

void SampleCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int column = index.column();
    if (column != SampleTableModel::playColumn && column != SampleTableModel::waveformColumn) {
        QStyleOptionViewItem opt = option;
        // Secondary text stays readable on the selected row's highlight.
        if (opt.state & QStyle::State_Selected)
            opt.palette.setColor(QPalette::PlaceholderText, opt.palette.color(QPalette::HighlightedText));
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    // The row's background and selection as the style draws it, no text.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    if (column == SampleTableModel::playColumn) {
        const bool playing = index.data(SampleTableModel::playingRole).toBool();
        const QColor color = selected ? option.palette.color(group, QPalette::HighlightedText)
                                      : option.palette.color(group, QPalette::Text);
        // Our own symbol, tinted, so it turns white on the highlighted row.
        const QIcon symbol(playing ? QStringLiteral(":/common/assets/stop.svg") : QStringLiteral(":/common/assets/play.svg"));
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(playSymbolRect(option.rect),
                            tintedPixmap(symbol, QSize(kPlaySymbol, kPlaySymbol), color, ratio));
        return;
    }
    const auto *model = qobject_cast<const SampleTableModel *>(index.model());
    const library::Sample *sample = model ? model->sampleAt(index.row()) : nullptr;
    if (!sample)
        return;
    QRectF strip = QRectF(option.rect).adjusted(4, 0, -4, 0);
    strip.setTop(option.rect.center().y() - kWaveformHeight / 2.0 + 0.5);
    strip.setHeight(kWaveformHeight);
    // On the highlighted row the bars are white.
    const QColor color = selected ? QColor(Qt::white) : option.palette.color(QPalette::Active, QPalette::Highlight);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintWaveform(painter, strip, sample->peaks, color);
    painter->restore();
}

bool SampleCellDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (index.column() == SampleTableModel::playColumn && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint())) {
            Q_EMIT playClicked(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

SampleTableView::SampleTableView(QWidget *parent)
    : QTableView(parent)
{
    setObjectName(QStringLiteral("sampleTable"));
    setAccessibleName(QStringLiteral("Samples"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *header = horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(24);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this, &SampleTableView::headerClicked);
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column != SampleTableModel::nameColumn)
            fitNameColumn();
    });

    m_delegate = new SampleCellDelegate(this);
    setItemDelegate(m_delegate);
    connect(m_delegate, &SampleCellDelegate::playClicked, this, [this](int row) {
        if (m_model)
            if (const QUuid id = m_model->idAt(row); !id.isNull())
                Q_EMIT previewRequested(id);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // The play symbol's own click already toggled the preview.
        if (m_model && index.isValid() && index.column() != SampleTableModel::playColumn)
            Q_EMIT previewRequested(m_model->idAt(index.row()));
    });
}

void SampleTableView::setSampleModel(SampleTableModel *model)
{
    m_model = model;
    setModel(model);
    QHeaderView *header = horizontalHeader();
    struct Width
    {
        int column;
        int ideal;
    };
    using M = SampleTableModel;
    for (const Width &w : {Width{M::playColumn, 24}, Width{M::waveformColumn, 110}, Width{M::nameColumn, 200},
                           Width{M::tagsColumn, 120}, Width{M::folderColumn, 120}, Width{M::lengthColumn, 65},
                           Width{M::formatColumn, 105}, Width{M::onVolcaColumn, 75}, Width{M::addedColumn, 95}})
        header->resizeSection(w.column, w.ideal);
    header->setSectionResizeMode(M::playColumn, QHeaderView::Fixed);
    fitNameColumn();
    header->setSortIndicator(model->sortColumn(), model->sortOrder());
    connect(model, &SampleTableModel::rowsRebuilt, this, [this] {
        horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    });
}

void SampleTableView::fitNameColumn()
{
    if (!m_model)
        return;
    // The name takes the room the other columns leave, but never less than
    // its minimum: then the table scrolls sideways instead.
    QHeaderView *header = horizontalHeader();
    int others = 0;
    for (int column = 0; column < header->count(); ++column)
        if (column != SampleTableModel::nameColumn)
            others += header->sectionSize(column);
    const bool roomy = viewport()->width() - others >= kNameMinimum;
    const auto mode = roomy ? QHeaderView::Stretch : QHeaderView::Interactive;
    if (header->sectionResizeMode(SampleTableModel::nameColumn) != mode) {
        header->setSectionResizeMode(SampleTableModel::nameColumn, mode);
        if (!roomy)
            header->resizeSection(SampleTableModel::nameColumn, kNameMinimum);
    }
}

void SampleTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitNameColumn();
}

void SampleTableView::headerClicked(int section)
{
    if (!m_model)
        return;
    if (!SampleTableModel::isSortable(section)) {
        // Columns that don't sort leave the sort as it was.
        horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
        return;
    }
    Qt::SortOrder order = Qt::AscendingOrder;
    if (section == m_model->sortColumn())
        order = m_model->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_model->sort(section, order);
    horizontalHeader()->setSortIndicator(section, order);
}

std::vector<QUuid> SampleTableView::selectedIDs() const
{
    std::vector<QUuid> ids;
    if (!m_model)
        return ids;
    std::vector<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    ids.reserve(rows.size());
    for (const int row : rows)
        ids.push_back(m_model->idAt(row));
    return ids;
}

void SampleTableView::selectIDs(const QSet<QUuid> &ids)
{
    if (!m_model)
        return;
    std::vector<int> rows;
    rows.reserve(size_t(ids.size()));
    for (const QUuid &id : ids)
        if (const int row = m_model->rowOf(id); row >= 0)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    QItemSelection selection;
    const int last = m_model->columnCount() - 1;
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            ++j;
        selection.append(QItemSelectionRange(m_model->index(rows[i], 0), m_model->index(rows[j], last)));
        i = j + 1;
    }
    m_restoring = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (const int row = m_currentID.isNull() ? -1 : m_model->rowOf(m_currentID); row >= 0)
        selectionModel()->setCurrentIndex(m_model->index(row, SampleTableModel::nameColumn),
                                          QItemSelectionModel::NoUpdate);
    m_restoring = false;
}

QSet<QUuid> SampleTableView::menuTargets(int row) const
{
    if (!m_model || row < 0)
        return {};
    if (selectionModel()->isRowSelected(row, QModelIndex())) {
        const std::vector<QUuid> ids = selectedIDs();
        return QSet<QUuid>(ids.begin(), ids.end());
    }
    return {m_model->idAt(row)};
}

void SampleTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    QTableView::selectionChanged(selected, deselected);
    if (m_restoring || !m_model)
        return;
    const std::vector<QUuid> ids = selectedIDs();
    Q_EMIT selectionEdited(QSet<QUuid>(ids.begin(), ids.end()));
}

void SampleTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (!m_restoring && m_model && current.isValid())
        m_currentID = m_model->idAt(current.row());
}

void SampleTableView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
        Q_EMIT deleteRequested();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void SampleTableView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    const QSet<QUuid> ids = menuTargets(index.row());
    if (!ids.isEmpty())
        Q_EMIT contextMenuRequested(ids, event->globalPos());
}

} // namespace tarnwick::gui::samples
