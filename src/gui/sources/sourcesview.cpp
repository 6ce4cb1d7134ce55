/*
 * Shows the library's recordings in a table with search, tag filter, sorting, import and deletion,
 * or an empty-state page while the library holds none. The store owns the recordings and
 * SourceTableModel turns them into rows; the screen keeps its own selection as a set of ids,
 * because row numbers change when the model rebuilds. After a rebuild rowsRebuilt() maps those ids
 * back to rows, and m_restoring keeps selectionEdited() from taking that as the user's doing.
 * Actions work on ids too, whichever button, key or menu starts them.
 */
#include "gui/sources/sourcesview.h"

#include "gui/common/accent.h"
#include "gui/common/columntextwidths.h"
#include "gui/common/dismiss.h"
#include "gui/common/edittarget.h"
#include "gui/common/fontpoints.h"
#include "gui/common/icons.h"
#include "gui/common/primaryaction.h"
#include "gui/common/screenheader.h"
#include "gui/common/sortheaderview.h"
#include "gui/common/waveformview.h"
#include "gui/sources/sourcetablemodel.h"
#include "gui/sources/sourcewidgets.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSet>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace tarnwick::gui::sources {

namespace {

constexpr int kRowHeight = 26;
constexpr int kWaveformHeight = 20;
constexpr int kNameMinimum = 140;
constexpr int kWaveformMinimum = 80;
constexpr int kWaveformIdeal = 140;

// Paints the waveform column from the recording's peaks.
class SourceCellDelegate : public DrawnColumnDelegate
{
public:
    explicit SourceCellDelegate(QObject *parent)
        : DrawnColumnDelegate(SourceTableModel::waveformColumn, parent)
    {
    }

protected:
    void paintColumn(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = qobject_cast<const SourceTableModel *>(index.model());
        const library::SourceAudio *source = model ? model->sourceAt(index.row()) : nullptr;
        if (!source)
            return;
        QRectF strip = QRectF(option.rect).adjusted(4, 0, -4, 0);
        // setTop() moves the top edge alone and setHeight() then fixes the bottom. In a 26 pixel
        // row starting at 0, center().y() is 12, so the strip runs from 2.5 to 22.5.
        strip.setTop(option.rect.center().y() - kWaveformHeight / 2.0 + 0.5);
        strip.setHeight(kWaveformHeight);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
        const QColor color = selected ? selectedRowAccentColor(option.palette, group) : rowAccentColor(option.palette);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        paintCachedWaveform(painter, strip, source->peaks, color);
        painter->restore();
    }
};

// The recordings' table: the Delete and Backspace keys, the Edit menu's
// Delete and the context menu ask the screen.
class SourceTable : public QTableView, public EditTarget
{
public:
    // Filled in by SourcesView; an empty one is skipped. onMenu gets row -1 for a click where
    // there is no row.
    std::function<void()> onDelete;
    std::function<void(int row)> onOpenRow;
    std::function<void(int row, const QPoint &globalPos)> onMenu;

    using QTableView::QTableView;

    // The name takes the room the other columns leave, at least 140 points;
    // when there isn't that much, the waveform narrows to its minimum first,
    // then the table scrolls sideways.
    bool performEdit(EditCommand command) override
    {
        // Delete is reported as handled even without a handler; the other commands take the
        // behaviour shared by item views.
        if (command == EditCommand::deleteSelection) {
            if (onDelete)
                onDelete();
            return true;
        }
        return itemview::performEdit(*this, command);
    }

    bool canEdit(EditCommand command) const override { return itemview::canEdit(*this, command); }

    // Widths from the font in use and the texts the rows show: the counts,
    // lengths, formats, sizes and dates whole, and at least their ideal width
    // in the design's points; the tags at their ideal width where a
    // recording has any, else as wide as their title. Widths the user set
    // stay.
    void sizeColumns()
    {
        using M = SourceTableModel;
        if (!model())
            return;
        // resizeSection() emits sectionResized before it returns, which leads to takeUserWidth().
        // Without the flag the table's own widths would count as the user's and freeze. It holds
        // to the end of the method, fitColumns() included.
        const QScopedValueRollback guard(m_sizing, true);
        QHeaderView *header = horizontalHeader();
        struct Ideal
        {
            int column;
            int points;
        };
        for (const Ideal ideal : {Ideal{M::tagsColumn, 120}, Ideal{M::samplesColumn, 60}, Ideal{M::lengthColumn, 85},
                                  Ideal{M::formatColumn, 105}, Ideal{M::sizeColumn, 70}, Ideal{M::addedColumn, 95}}) {
            if (m_userWidths.contains(ideal.column))
                continue;
            // The width is the largest of the title's hint, the widest cell text and the ideal.
            // With a hint of 60, a text of 120 and an ideal that comes to 110 pixels the column
            // gets 120; with a text of 90 it gets 110. Tags skip the text step, so a long list of
            // tags doesn't widen the column.
            int width = header->sectionSizeHint(ideal.column);
            if (m_widths && ideal.column != M::tagsColumn)
                width = std::max(width, m_widths->widest(ideal.column));
            if (ideal.column != M::tagsColumn || (m_widths && m_widths->showsText(ideal.column)))
                width = std::max(width, fontPoints(ideal.points, font()));
            if (header->sectionSize(ideal.column) != width)
                header->resizeSection(ideal.column, width);
        }
        // Last, since the name and the waveform share what the columns above leave.
        fitColumns();
    }

    // The widths of the rows' texts are kept from the model's notices, so
    // that a change measures only the cells it names. The model must be set
    // and stay.
    void keepTextWidths()
    {
        using M = SourceTableModel;
        // The tags only count where a recording has any.
        m_widths = new ColumnTextWidths(
            *this, {M::tagsColumn, M::samplesColumn, M::lengthColumn, M::formatColumn, M::sizeColumn, M::addedColumn},
            [this](const QModelIndex &index) {
                // The zero keeps tag texts out of the measuring; sizeColumns() asks showsText()
                // instead whether there are any.
                return index.column() == M::tagsColumn ? 0 : sizeHintForIndex(index).width();
            },
            this);
        connect(m_widths, &ColumnTextWidths::changed, this, [this] { sizeColumns(); });
    }

    // A column the user resized keeps its width from then on.
    void takeUserWidth(int column)
    {
        // The name and the waveform are left out because fitColumns() sizes them, also from
        // resizeEvent(), where m_sizing isn't set.
        if (!m_sizing && column != SourceTableModel::nameColumn && column != SourceTableModel::waveformColumn)
            m_userWidths.insert(column);
    }

    void fitColumns()
    {
        // Taking the ideals of sizeColumns() as pixels, the other columns sum to 535. A viewport
        // of 900 leaves 900 - 535 - 140 = 225, so the waveform is held at 140 and the name
        // stretches over the remaining 225. A viewport of 700 leaves 25: the waveform goes to 80,
        // and the name would get 85, so it is set to 140 and the table scrolls by 55.
        QHeaderView *header = horizontalHeader();
        const auto othersWidth = [header] {
            int others = 0;
            for (int column = 0; column < header->count(); ++column)
                if (column != SourceTableModel::nameColumn)
                    others += header->sectionSize(column);
            return others;
        };
        const int room = viewport()->width();
        const int waveform = std::clamp(room - (othersWidth() - header->sectionSize(SourceTableModel::waveformColumn))
                                            - kNameMinimum,
                                        kWaveformMinimum, kWaveformIdeal);
        if (header->sectionSize(SourceTableModel::waveformColumn) != waveform)
            header->resizeSection(SourceTableModel::waveformColumn, waveform);
        // Measured again, as the waveform's width may just have changed.
        const bool roomy = room - othersWidth() >= kNameMinimum;
        const auto mode = roomy ? QHeaderView::Stretch : QHeaderView::Interactive;
        // A stretched section takes its width from the header, so the mode has to change before
        // the size can be set. Setting the size on the switch alone lets a name width dragged by
        // the user in a narrow table last while the table stays narrow.
        if (header->sectionResizeMode(SourceTableModel::nameColumn) != mode) {
            header->setSectionResizeMode(SourceTableModel::nameColumn, mode);
            if (!roomy)
                header->resizeSection(SourceTableModel::nameColumn, kNameMinimum);
        }
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTableView::resizeEvent(event);
        fitColumns();
    }

    void changeEvent(QEvent *event) override
    {
        QTableView::changeEvent(event);
        // Widths measured in the old font no longer fit after the change, so they are taken anew
        // before the columns use them. The event can also come before keepTextWidths() has run,
        // hence the check.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
            if (m_widths)
                m_widths->measureAll();
            sizeColumns();
        }
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        // matches() covers the platform's Delete shortcut, Backspace is added by hand. Both are
        // accepted with or without a selection, so they don't travel on to a parent widget.
        if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
            if (onDelete)
                onDelete();
            event->accept();
            return;
        }
        if (isPrimaryActionKey(event)) {
            // Return opens the recording as a double-click does.
            if (const int row = primaryActionRow(this); row >= 0 && onOpenRow)
                onOpenRow(row);
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QModelIndex index = indexAt(event->pos());
        if (onMenu)
            onMenu(index.isValid() ? index.row() : -1, event->globalPos());
        event->accept();
    }

private:
    // Set while the table sizes its own columns, so only the user's resizing
    // counts as the user's.
    bool m_sizing = false;
    QSet<int> m_userWidths;
    ColumnTextWidths *m_widths = nullptr;
};

} // namespace

SourcesView::SourcesView(library::LibraryStore &store, OpenAction onOpen, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("SourcesView"));
    setAcceptDrops(true);

    // Made before the header, whose search field connects to it.
    m_model = new SourceTableModel(m_store, this);
    connect(m_model, &SourceTableModel::countingChanged, this, &SourcesView::loadingChanged);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    layout->addWidget(rule);

    m_body = new QStackedWidget(this);
    layout->addWidget(m_body, 1);

    auto *table = new SourceTable(m_body);
    // Titles measured in the header's own font, the sort arrow's room in the
    // sorted column alone.
    table->setHorizontalHeader(new SortHeaderView(table));
    m_table = table;
    table->setObjectName(QStringLiteral("sourceTable"));
    table->setAccessibleName(QStringLiteral("Source Audio"));
    table->setModel(m_model);
    table->setItemDelegate(new SourceCellDelegate(table));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false);
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    table->setWordWrap(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Fetched after the replacement above, which deletes the header the table came with.
    QHeaderView *header = table->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(50);
    header->resizeSection(SourceTableModel::waveformColumn, kWaveformIdeal);
    header->resizeSection(SourceTableModel::nameColumn, 220);
    header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
    // Needs the model set above, and comes before the first sizing, which reads the measured
    // texts.
    table->keepTextWidths();
    table->sizeColumns();
    // The sorted column's title alone has the arrow beside it.
    connect(header, &QHeaderView::sortIndicatorChanged, table, [table] { table->sizeColumns(); });
    connect(header, &QHeaderView::sectionResized, table, [table](int column) { table->takeUserWidth(column); });
    connect(m_model, &SourceTableModel::rowsRebuilt, table, [table] { table->sizeColumns(); });
    // QHeaderView has already moved its arrow when this arrives, so a click on an unsortable
    // column puts it back, and the direction is worked out from the model. Sorted by Added
    // descending, a click on Added gives ascending; a click on another sortable column starts
    // ascending.
    connect(header, &QHeaderView::sectionClicked, this, [this, header](int section) {
        if (!SourceTableModel::isSortable(section)) {
            header->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
            return;
        }
        Qt::SortOrder order = Qt::AscendingOrder;
        if (section == m_model->sortColumn())
            order = m_model->sortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        m_model->sort(section, order);
        header->setSortIndicator(section, order);
    });
    table->onDelete = [this] { requestDelete(m_selection); };
    table->onMenu = [this](int row, const QPoint &at) {
        QSet<QUuid> ids;
        // A click on a selected row is meant for the whole selection, one on another row for that
        // row alone: with A and B selected, the menu acts on {A, B} over A but on {C} over C. No
        // row gives an empty set, and so an empty menu.
        if (row >= 0)
            ids = m_table->selectionModel()->isRowSelected(row, {}) ? m_selection : QSet<QUuid>{m_model->idAt(row)};
        QMenu *menu = makeContextMenu(ids, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // A menu that isn't shown isn't closed either, so WA_DeleteOnClose wouldn't free it.
        if (menu->isEmpty())
            menu->deleteLater();
        else
            menu->popup(at);
    };
    connect(table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            open(m_model->idAt(index.row()));
    });
    table->onOpenRow = [this](int row) { open(m_model->idAt(row)); };
    // setModel() gave the table a new selection model, so this connection has to follow it.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SourcesView::selectionEdited);
    m_body->addWidget(table);
    m_empty = makeEmptyState();
    m_body->addWidget(m_empty);

    m_dropHighlight = new DropHighlight(this, [this](const QStringList &paths) { importDropped(paths); });

    connect(m_model, &SourceTableModel::rowsRebuilt, this, &SourcesView::rowsRebuilt);
    connect(&m_store, &library::LibraryStore::sourcesChanged, this, &SourcesView::updateHeader);
    connect(&m_store, &library::LibraryStore::isImportingChanged, this, &SourcesView::updateHeader);

    updateHeader();
    selectionDidChange();
}

SourcesView::~SourcesView() = default;

QMessageBox *SourcesView::deleteDialog() const
{
    return m_deleteDialog;
}

QDialog *SourcesView::newTagDialog() const
{
    return m_newTagDialog;
}

QMenu *SourcesView::tagFilterMenu() const
{
    return m_tagMenu;
}

QWidget *SourcesView::makeHeader()
{
    const ScreenHeader parts = makeScreenHeader(QStringLiteral("sourcesHeader"), this);
    QWidget *header = parts.widget;
    QHBoxLayout *row = parts.row;
    m_title = parts.title;
    m_title->setText(title());
    m_subtitle = parts.subtitle;
    m_progress = parts.progress;

    m_tagButton = new QToolButton(header);
    m_tagButton->setObjectName(QStringLiteral("tagFilter"));
    m_tagButton->setAutoRaise(true);
    m_tagButton->setToolTip(QStringLiteral("Show only recordings with a tag"));
    m_tagButton->setPopupMode(QToolButton::InstantPopup);
    m_tagButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_tagButton->setIconSize(QSize(14, 14));
    m_tagMenu = new QMenu(m_tagButton);
    m_tagMenu->setObjectName(QStringLiteral("tagFilterMenu"));
    m_tagButton->setMenu(m_tagMenu);
    row->addWidget(m_tagButton);

    m_import = toolButton(QStringLiteral("Import"), QStringLiteral("list-add"),
                          QStringLiteral(":/samples/assets/plus.svg"),
                          QStringLiteral("Import long recordings to cut samples from"), header);
    m_import->setObjectName(QStringLiteral("import"));
    connect(m_import, &QToolButton::clicked, this,
            [this] { m_store.presentAudioImporter(library::AudioImportTarget::sources); });
    row->addWidget(m_import);

    m_open = toolButton(QStringLiteral("Open"), QStringLiteral("edit-cut"),
                        QStringLiteral(":/sources/assets/scissors.svg"),
                        QStringLiteral("Open the selected recording to cut samples"), header);
    m_open->setObjectName(QStringLiteral("open"));
    connect(m_open, &QToolButton::clicked, this, [this] {
        if (m_selection.size() == 1)
            open(m_selection.values().value(0));
    });
    row->addWidget(m_open);

    // A trash can: some themes draw "edit-delete" as a circled cross, a
    // "clear" sign.
    m_delete = toolButton(QStringLiteral("Delete"), QStringLiteral("user-trash"),
                          QStringLiteral(":/samples/assets/trash.svg"), QStringLiteral("Delete the selected recordings"),
                          header);
    m_delete->setObjectName(QStringLiteral("delete"));
    connect(m_delete, &QToolButton::clicked, this, [this] { requestDelete(m_selection); });
    row->addWidget(m_delete);

    m_search = addSearchField(parts);
    // textChanged rather than textEdited, so that setQuery() and the clear() in startOver() reach
    // the model as well as typing does.
    connect(m_search, &QLineEdit::textChanged, m_model, &SourceTableModel::setQuery);
    return header;
}

QWidget *SourcesView::makeEmptyState()
{
    auto *empty = new ContentUnavailable(
        QStringLiteral("No Source Audio"),
        sourceSymbol(QString(), QStringLiteral(":/sources/assets/waveformsearch.svg"), this),
        QStringLiteral("Add long recordings, then mark regions in them to make samples. Each sample remembers where it "
                       "came from, so you can adjust it later."),
        m_body);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto *button = new QPushButton(QStringLiteral("Import Source Audio…"), empty);
    button->setObjectName(QStringLiteral("importSources"));
    connect(button, &QPushButton::clicked, this,
            [this] { m_store.presentAudioImporter(library::AudioImportTarget::sources); });
    empty->addAction(button);
    return empty;
}

void SourcesView::startOver()
{
    // Search, tag filter and sort order are reset while the model is parked, and unpark() follows
    // once they are final. The filter is set on the model directly, so updateHeader() has to bring
    // the tag button in line.
    park();
    m_search->clear();
    m_model->setTagFilter(std::nullopt);
    m_model->sort(SourceTableModel::addedColumn, Qt::DescendingOrder);
    m_model->unpark();
    setSelection({});
    updateHeader();
    m_table->scrollToTop();
}

void SourcesView::park()
{
    dismissQuestions(m_deleteDialog, m_newTagDialog);
    m_model->park();
}

bool SourcesView::isLoading() const
{
    return m_model->isCounting();
}

QString SourcesView::title() const
{
    return QStringLiteral("Source Audio");
}

QString SourcesView::subtitle() const
{
    // Counts the library, so search and tag filter don't change the number.
    const qint64 count = qint64(m_store.sources().size());
    return count == 1 ? QStringLiteral("1 recording") : QString::number(count) + QStringLiteral(" recordings");
}

void SourcesView::updateHeader()
{
    m_subtitle->setText(subtitle());
    m_progress->setVisible(m_store.isImporting());
    // The library decides, not the filters: filters that leave nothing show
    // an empty table.
    m_body->setCurrentWidget(m_store.sources().empty() ? m_empty : static_cast<QWidget *>(m_table));
    updateTagFilter();
}

void SourcesView::updateTagFilter()
{
    const std::vector<library::TagCount> counts = m_store.sourceTagCounts();
    // A filter by a tag no recording carries any more would leave the table
    // empty with no way back: it clears.
    if (const auto &filter = m_model->tagFilter()) {
        const bool carried = std::any_of(counts.begin(), counts.end(),
                                         [&](const library::TagCount &c) { return c.tag == *filter; });
        if (!carried)
            m_model->setTagFilter(std::nullopt);
    }
    // Without tags the check above has already cleared the filter, so hiding the button can't
    // strand one.
    m_tagButton->setVisible(!counts.empty());
    const auto &filter = m_model->tagFilter();
    if (filter) {
        m_tagButton->setText(QStringLiteral("#") + *filter);
        m_tagButton->setIcon(sourceSymbol(QStringLiteral("tag"), QStringLiteral(":/samples/assets/tag.svg"), this));
    } else {
        m_tagButton->setText(QStringLiteral("Tags"));
        m_tagButton->setIcon(sourceSymbol(QString(), QStringLiteral(":/samples/assets/number.svg"), this));
    }
    m_tagButton->setAccessibleName(m_tagButton->text());
    // clear() deletes the actions the menu made along with their connections, so none pile up over
    // repeated rebuilds.
    m_tagMenu->clear();
    QAction *all = m_tagMenu->addAction(QStringLiteral("All Tags"));
    connect(all, &QAction::triggered, this, [this] { setTagFilter(std::nullopt); });
    m_tagMenu->addSeparator();
    for (const library::TagCount &count : counts) {
        QAction *action = m_tagMenu->addAction(count.tag + QStringLiteral(" (") + QString::number(count.count)
                                               + QStringLiteral(")"));
        // A copy for the handler, which runs long after counts is gone.
        const QString tag = count.tag;
        connect(action, &QAction::triggered, this, [this, tag] { setTagFilter(tag); });
    }
}

const std::optional<QString> &SourcesView::tagFilter() const
{
    return m_model->tagFilter();
}

void SourcesView::setTagFilter(const std::optional<QString> &tag)
{
    // The model comes first, since updateTagFilter() reads the filter back from it for the button.
    m_model->setTagFilter(tag);
    updateTagFilter();
}

void SourcesView::setQuery(const QString &query)
{
    // Goes through the field, so it shows the query too; its textChanged passes the text to the
    // model.
    m_search->setText(query);
}

bool SourcesView::isShowingEmptyState() const
{
    return m_body->currentWidget() == m_empty;
}

void SourcesView::rowsRebuilt()
{
    // Put the selection back on the rows still shown.
    m_restoring = true;
    // m_selection itself isn't touched: an id without a row just now, filtered out for instance,
    // stays in it and, unless the selection is edited meanwhile, is selected again by a rebuild
    // that brings the row back.
    QItemSelection selection;
    // Ranges span all columns, because isRowSelected() and selectedRows() count a row only when
    // its whole width is selected.
    const int last = m_model->columnCount() - 1;
    for (const QUuid &id : std::as_const(m_selection))
        if (const int row = m_model->rowOf(id); row >= 0)
            selection.append(QItemSelectionRange(m_model->index(row, 0), m_model->index(row, last)));
    // ClearAndSelect emits selectionChanged within the call, so m_restoring has to be set around
    // it.
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_restoring = false;
    m_table->horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
}

void SourcesView::selectionEdited()
{
    if (m_restoring)
        return;
    QSet<QUuid> ids;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        ids.insert(m_model->idAt(index.row()));
    if (ids == m_selection)
        return;
    m_selection = ids;
    selectionDidChange();
}

void SourcesView::setSelection(const QSet<QUuid> &ids)
{
    // rowsRebuilt() shows the new set with selectionEdited() muted, so selectionDidChange() has to
    // be called here for the buttons.
    m_selection = ids;
    rowsRebuilt();
    selectionDidChange();
}

void SourcesView::selectionDidChange()
{
    m_open->setEnabled(m_selection.size() == 1);
    m_delete->setEnabled(!m_selection.isEmpty());
}

void SourcesView::open(const QUuid &id)
{
    // A null id or a missing handler is ignored, so callers needn't check either.
    if (!id.isNull() && m_onOpen)
        m_onOpen(id);
}

QMenu *SourcesView::makeContextMenu(const QSet<QUuid> &ids, QWidget *parent)
{
    // Actions capture ids by value, so they keep to the recordings the menu was opened for even if
    // the selection changes meanwhile.
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sourceMenu"));
    if (ids.isEmpty())
        return menu;
    if (ids.size() == 1) {
        const QUuid id = ids.values().value(0);
        connect(menu->addAction(QStringLiteral("Open")), &QAction::triggered, this, [this, id] { open(id); });
        menu->addSeparator();
    }

    QMenu *add = menu->addMenu(QStringLiteral("Add Tag"));
    // The set sorts the names and merges duplicates: tags {kick, bass} on recordings and {kick,
    // snare} from allTags() give bass, kick, snare.
    std::set<QString> known;
    for (const library::TagCount &count : m_store.sourceTagCounts())
        known.insert(count.tag);
    for (const QString &tag : m_store.allTags())
        known.insert(tag);
    for (const QString &tag : known)
        connect(add->addAction(tag), &QAction::triggered, this, [this, tag, ids] { m_store.addSourceTag(tag, ids); });
    if (!known.empty())
        add->addSeparator();
    connect(add->addAction(QStringLiteral("New Tag…")), &QAction::triggered, this, [this, ids] { requestNewTag(ids); });

    // The union, not the intersection: with tags {kick} on one recording and {kick, snare} on
    // another, both are offered for removal, and the chosen one is passed on with the whole set of
    // ids.
    std::set<QString> carried;
    for (const library::SourceAudio &source : m_store.sources())
        if (ids.contains(source.id))
            carried.insert(source.tags.begin(), source.tags.end());
    if (!carried.empty()) {
        QMenu *remove = menu->addMenu(QStringLiteral("Remove Tag"));
        for (const QString &tag : carried)
            connect(remove->addAction(tag), &QAction::triggered, this,
                    [this, tag, ids] { m_store.removeSourceTag(tag, ids); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Delete…")), &QAction::triggered, this, [this, ids] { requestDelete(ids); });
    return menu;
}

void SourcesView::requestDelete(const QSet<QUuid> &ids)
{
    // One question at a time: a second request would overwrite m_pendingDelete under the open
    // dialog.
    if (ids.isEmpty() || m_deleteDialog)
        return;
    // A copy, as ids may refer to m_selection, which can change while the dialog is open.
    m_pendingDelete = ids;
    // Totals the samples of the recordings asked about: 2 from one and 3 from another offer
    // "Delete with 5 Samples". At 0 the dialog has a single plain Delete.
    qint64 cut = 0;
    for (const QUuid &id : ids)
        cut += qint64(m_store.samples(id).size());

    QString title;
    if (ids.size() == 1) {
        const auto source = m_store.source(ids.values().value(0));
        title = QStringLiteral("Delete “") + (source ? source->name : QStringLiteral("recording"))
            + QStringLiteral("”?");
    } else {
        title = QStringLiteral("Delete ") + QString::number(ids.size()) + QStringLiteral(" recordings?");
    }

    auto *box = makeDeleteDialog(
        title,
        cut == 0 ? QStringLiteral("The library copy of the recording is removed. Your original file isn't touched.")
                 : QStringLiteral("Samples you keep stay in your library and sets, but can no longer be adjusted. "
                                  "Your original file isn't touched."),
        this);
    QPushButton *keep = box->addButton(cut > 0 ? QStringLiteral("Delete, Keep Samples") : QStringLiteral("Delete"),
                                       QMessageBox::DestructiveRole);
    // Stays null when nothing was cut. The handler tests it first, because clickedButton() is null
    // too when no button was clicked, and the two would compare equal and delete.
    QPushButton *withSamples = nullptr;
    if (cut >= 1)
        withSamples = box->addButton(QStringLiteral("Delete with ") + QString::number(cut)
                                         + (cut == 1 ? QStringLiteral(" Sample") : QStringLiteral(" Samples")),
                                     QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    // Return pressed without a further choice cancels.
    box->setDefaultButton(QMessageBox::Cancel);
    // Closing the dialog by any means forgets what it asked about.
    connect(box, &QMessageBox::finished, this, [this, box, keep, withSamples] {
        if (box->clickedButton() == keep)
            deletePending(true);
        else if (withSamples && box->clickedButton() == withSamples)
            deletePending(false);
        m_pendingDelete.clear();
    });
    // Set before open(), which returns at once; the answer comes later through finished.
    m_deleteDialog = box;
    box->open();
}

void SourcesView::deletePending(bool keepSamples)
{
    // The set is copied and the selection trimmed before the store is called, so a rebuild set off
    // by a deletion finds the remaining ids alone: {A, B, C} less {A} leaves {B, C}.
    const QSet<QUuid> ids = m_pendingDelete;
    m_pendingDelete.clear();
    m_selection -= ids;
    // The flag is turned round: deleteSource() is told whether to delete the samples.
    for (const QUuid &id : ids)
        m_store.deleteSource(id, !keepSamples);
    // Selects the rows that remain; selectionEdited() is muted during that, so the buttons are
    // updated separately.
    rowsRebuilt();
    selectionDidChange();
}

void SourcesView::requestNewTag(const QSet<QUuid> &ids)
{
    if (ids.isEmpty() || m_newTagDialog)
        return;
    // The dialog's callback reads the targets from here; they stay the same for as long as it is
    // open, as a second request is refused above.
    m_newTagTargets = ids;
    // Each comma-separated piece is a tag; the store normalises each and
    // ignores the blank ones.
    QDialog *dialog = openNewTagDialog(
        QString(),
        [this](const QString &text) {
            // Copied, so that the pieces go to the same recordings even if the member is cleared
            // on the way.
            const QSet<QUuid> targets = m_newTagTargets;
            for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
                m_store.addSourceTag(piece, targets);
        },
        this);
    connect(dialog, &QDialog::finished, this, [this] { m_newTagTargets.clear(); });
    m_newTagDialog = dialog;
}

void SourcesView::importDropped(const QStringList &paths)
{
    std::vector<QString> files(paths.begin(), paths.end());
    // The import outlives this screen: the store keeps what it adds, and the
    // host is still asked to open the one recording (the host guards itself).
    QCoro::connect(m_store.importSources(std::move(files)), &m_store,
                   [open = m_onOpen](const std::vector<QUuid> &added) {
                       // One added recording is opened straight away; with several, or none,
                       // nothing is opened. The handler holds a copy of m_onOpen instead of this,
                       // since the screen may be gone by then.
                       if (added.size() == 1 && open)
                           open(added.front());
                   });
}

} // namespace tarnwick::gui::sources
