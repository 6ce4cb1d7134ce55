/*
 * Shows the sidebar tree and ties it to a selection kept behind the m_selection binding. A row the
 * user picks goes through userChoseRow() to the binding; the other way, syncSelection() makes the
 * current row follow what the binding gives. m_updatingRows and m_syncing mark moves of the
 * current row that come from the model or the view itself, so they aren't taken for choices. Menus
 * and drops change no row themselves: they ask the store, whose notices refresh the model. During
 * a drag wouldAccept() answers for the row under the pointer, and performDrop() carries the drop
 * out.
 */
#include "gui/sidebar/sidebarview.h"

#include "gui/common/accent.h"
#include "gui/common/accessibility.h"
#include "gui/common/dragimage.h"
#include "gui/common/dragpayload.h"
#include "gui/sidebar/namedialog.h"
#include "gui/sidebar/sectionheader.h"
#include "gui/sidebar/sidebardelegate.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace tarnwick::gui::sidebar {

namespace {

using Kind = SidebarModel::Kind;
using Section = SidebarModel::Section;

// How strongly a drop target's row is tinted under its outline.
constexpr qreal kDropFill = 0.18;

// Waits for the dropped files to become recordings; one new recording opens
// in the source editor, whatever happened meanwhile.
QCoro::Task<> importDroppedSources(library::LibraryStore *store, QPointer<SidebarView> view,
                                   std::vector<QString> files)
{
    // The coroutine keeps its own copy of the arguments while it waits, and the QPointer turns
    // null if the view goes away in the meantime. No new recording, or more than one, leaves the
    // selection alone.
    const std::vector<QUuid> added = co_await store->importSources(std::move(files));
    if (added.size() == 1 && view)
        view->setSelection(SidebarItem::source(added.front()));
}

// The counterpart of selectionValue(): whether `item` is what this row stands for. The two must
// agree, or syncSelection() would move off the row just chosen. Two rows can show one item: a
// folder and the import that made it both match the folder's item, and indexFor() finds the folder
// row first because Folders comes before Imports.
bool rowShows(const SidebarModel::Row &row, const SidebarItem &item)
{
    switch (row.kind) {
    case Kind::allSamples:
        return item == SidebarItem::allSamples();
    case Kind::sources:
        return item.kind == SidebarItem::Kind::sources || item.kind == SidebarItem::Kind::source;
    case Kind::folder:
        return item == SidebarItem::folder(row.id);
    case Kind::tag:
        return item == SidebarItem::tagged(row.tag);
    case Kind::set:
        return item == SidebarItem::set(row.id);
    case Kind::import:
        return item == (row.rootFolderID ? SidebarItem::folder(*row.rootFolderID) : SidebarItem::allSamples());
    case Kind::header:
        break;
    }
    return false;
}

} // namespace

SidebarView::SidebarView(library::LibraryStore &store, SelectionBinding selection, QWidget *parent)
    : QTreeView(parent)
    , m_store(store)
    , m_selection(std::move(selection))
{
    exposeIndexWidgets(this); // The sections' "+" buttons sit on rows.
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("Sidebar"));
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setRootIsDecorated(false);
    setIndentation(16);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // The drop target is outlined in drawRow() instead.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setAutoExpandDelay(700);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    m_model = new SidebarModel(store, this);
    // Rows change only while the model follows the store; the current row
    // then moves by itself, which is no choice of the user's. Connected
    // before the view takes the model, so the flag is up before the view
    // moves its current row off a row that goes (a moved folder leaves its
    // old place before it arrives in the new one).
    const auto rowsChanging = [this] { m_updatingRows = true; };
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, rowsChanging);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, rowsChanging);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeMoved, this, rowsChanging);
    setModel(m_model);
    // updatePalette() sets colours on the delegate, so it has to exist by then.
    m_delegate = new SidebarDelegate(this);
    setItemDelegate(m_delegate);
    updatePalette();

    m_foldersHeader = new SectionHeader(QStringLiteral("Folders"), QStringLiteral("New folder"), std::nullopt,
                                        [this] { newFolder(std::nullopt); });
    m_foldersHeader->setObjectName(QStringLiteral("foldersHeader"));
    // Needs a valid index: rowsFor() gives the Folders and Sets rows even for an empty library,
    // with fixed keys, so apply() never takes away the row a header sits on. Tags and Imports come
    // and go and get no widget here.
    setIndexWidget(sectionIndex(Section::folders), m_foldersHeader);
    m_setsHeader = new SectionHeader(
        QStringLiteral("Sets"), QStringLiteral("New empty set"),
        SectionHeader::Secondary{QStringLiteral("document-import-symbolic"), QStringLiteral(":/sidebar/assets/importset.svg"),
                                 QStringLiteral("Import a set folder"),
                                 [this] { m_store.setFolderPicker(library::FolderPickerPurpose::importSet()); }},
        [this] { beginNaming(NameTarget::newSet(), QString()); });
    m_setsHeader->setObjectName(QStringLiteral("setsHeader"));
    setIndexWidget(sectionIndex(Section::sets), m_setsHeader);

    // The model filled itself in its constructor, before rowsInserted was connected, so the first
    // rows are opened by hand.
    for (int r = 0; r < m_model->rowCount(); ++r)
        restoreExpansion(m_model->index(r, 0));

    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &SidebarView::userChoseRow);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &SidebarView::rowsArrived);
    // Ends the round that the three rowsAboutTo signals opened: only now are all rows in place, so
    // that the binding's item can be looked up. refreshed() comes at the end of every refresh, so
    // the flag can't stay up.
    connect(m_model, &SidebarModel::refreshed, this, [this] {
        m_updatingRows = false;
        syncSelection();
    });
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        // Remembers keys and not indexes, because a folder moved to another parent gets a new node
        // but keeps its key.
        if (const auto *row = m_model->row(index); row && row->kind != Kind::header)
            m_expanded.insert(row->key);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        const auto *row = m_model->row(index);
        if (!row)
            return;
        if (row->kind == Kind::header)
            expand(index); // Sections stay open.
        else
            m_expanded.remove(row->key);
    });

    connect(&store, &library::LibraryStore::folderPickerChanged, this, &SidebarView::takeFolderPickerRequest);
    syncSelection();
}

SidebarView::~SidebarView()
{
    // Dialogs parented to the window may outlive this view.
    for (QWidget *dialog : std::initializer_list<QWidget *>{m_nameDialog, m_deleteDialog, m_chooser}) {
        if (dialog) {
            // Cuts the signals to this half-destroyed view first; deleteLater() then lets a dialog
            // finish the handler it may be in.
            dialog->disconnect(this);
            dialog->deleteLater();
        }
    }
}

void SidebarView::setServingCheck(std::function<bool()> serves)
{
    m_serves = std::move(serves);
}

// --- Selection ------------------------------------------------------------------

std::optional<SidebarItem> SidebarView::selection() const
{
    return m_selection.get ? m_selection.get() : std::nullopt;
}

// Syncs whatever the setter did, or if there is none, so the current row shows what the getter
// gives afterwards.
void SidebarView::setSelection(std::optional<SidebarItem> item)
{
    if (m_selection.set)
        m_selection.set(std::move(item));
    syncSelection();
}

std::optional<SidebarItem> SidebarView::selectionValue(const QModelIndex &index) const
{
    const SidebarModel::Row *row = m_model->row(index);
    if (!row)
        return std::nullopt;
    switch (row->kind) {
    case Kind::allSamples:
        return SidebarItem::allSamples();
    case Kind::sources: {
        // The row stays the chosen one while a recording is open.
        const std::optional<SidebarItem> current = selection();
        // Returning the recording itself makes the value equal selection(), so userChoseRow() sets
        // nothing and the recording stays chosen.
        if (current && current->kind == SidebarItem::Kind::source)
            return current;
        return SidebarItem::sources();
    }
    case Kind::folder:
        return SidebarItem::folder(row->id);
    case Kind::tag:
        return SidebarItem::tagged(row->tag);
    case Kind::set:
        return SidebarItem::set(row->id);
    case Kind::import:
        return row->rootFolderID ? SidebarItem::folder(*row->rootFolderID) : SidebarItem::allSamples();
    case Kind::header:
        break;
    }
    return std::nullopt;
}

QModelIndex SidebarView::indexFor(const SidebarItem &item) const
{
    return m_model->find([&](const SidebarModel::Row &row) { return rowShows(row, item); });
}

void SidebarView::syncSelection()
{
    // A row may be missing half-way through an update; the handler of refreshed() calls again once
    // the rows are complete.
    if (m_updatingRows)
        return;
    const SidebarItem shown = selection().value_or(SidebarItem::allSamples());
    const QModelIndex current = currentIndex();
    const SidebarModel::Row *currentRow = m_model->row(current);
    // An import row and the folder it made select the same: keep the one chosen.
    const bool currentShows = currentRow && rowShows(*currentRow, shown);
    if (currentShows && selectionModel()->isSelected(current))
        return;
    const QModelIndex target = currentShows ? current : indexFor(shown);
    m_syncing = true;
    if (target.isValid()) {
        // A row under a closed parent couldn't be seen. Opening the parents also enters their keys
        // in m_expanded, through the expanded signal.
        for (QModelIndex up = target.parent(); up.isValid(); up = up.parent())
            if (!isExpanded(up))
                expand(up);
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    } else {
        // An item without a row, such as a folder that is gone, leaves nothing highlighted; the
        // binding keeps its item.
        selectionModel()->clear();
    }
    m_syncing = false;
    viewport()->update();
}

void SidebarView::userChoseRow(const QModelIndex &current)
{
    if (m_syncing || m_updatingRows)
        return;
    const std::optional<SidebarItem> value = selectionValue(current);
    if (!value)
        return;
    if (value != selection() && m_selection.set)
        m_selection.set(value);
}

// Only the top row of an inserted subtree is announced, so restoreExpansion() goes down through
// its children itself. A folder moved into another one arrives this way, and opens again because
// its key is still in m_expanded.
void SidebarView::rowsArrived(const QModelIndex &parent, int first, int last)
{
    for (int r = first; r <= last; ++r)
        restoreExpansion(m_model->index(r, 0, parent));
}

void SidebarView::restoreExpansion(const QModelIndex &index)
{
    const SidebarModel::Row *row = m_model->row(index);
    if (!row)
        return;
    if (row->kind == Kind::header || m_expanded.contains(row->key))
        expand(index);
    for (int r = 0; r < m_model->rowCount(index); ++r)
        restoreExpansion(m_model->index(r, 0, index));
}

// --- Rows -----------------------------------------------------------------------

QMenu *SidebarView::contextMenu(const QModelIndex &index, QWidget *parent)
{
    const SidebarModel::Row *found = m_model->row(index);
    if (!found || found->kind == Kind::header)
        return nullptr;
    // The row may change under an open menu: act on a copy.
    SidebarModel::Row row = *found;
    row.children.clear();
    using library::FolderPickerPurpose;
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("sidebarMenu"));
    const auto destructive = [](QAction *action) {
        action->setProperty("destructive", true);
        return action;
    };

    switch (row.kind) {
    case Kind::allSamples:
        menu->addAction(QStringLiteral("Import Samples from Folder…"), this,
                        [this] { m_store.setFolderPicker(FolderPickerPurpose::importSamples()); });
        menu->addAction(QStringLiteral("Export Library…"), this,
                        [this] { m_store.setFolderPicker(FolderPickerPurpose::exportLibrary(std::nullopt)); });
        break;
    case Kind::sources:
        menu->addAction(QStringLiteral("Import Source Audio…"), this,
                        [this] { m_store.presentAudioImporter(library::AudioImportTarget::sources); });
        break;
    case Kind::folder: {
        const QUuid id = row.id;
        menu->addAction(QStringLiteral("New Subfolder"), this, [this, id] { newFolder(id); });
        menu->addAction(QStringLiteral("Export Folder…"), this,
                        [this, id] { m_store.setFolderPicker(FolderPickerPurpose::exportLibrary(id)); });
        menu->addAction(QStringLiteral("Rename…"), this, [this, id, name = row.title] {
            // Starts from the store's present name; the title copied when the menu was built steps
            // in if the folder is gone.
            const auto folder = m_store.folder(id);
            beginNaming(NameTarget::folder(id), folder ? folder->name : name);
        });
        if (row.parentID)
            menu->addAction(QStringLiteral("Move to Top Level"), this,
                            [this, id] { m_store.moveFolder(id, std::nullopt); });
        menu->addSeparator();
        destructive(menu->addAction(QStringLiteral("Delete Folder…"), this,
                                    [this, id] { setPendingDelete(SidebarItem::folder(id)); }));
        break;
    }
    case Kind::tag: {
        const QString tag = row.tag;
        menu->addAction(QStringLiteral("Rename Tag…"), this, [this, tag] { beginNaming(NameTarget::tagged(tag), tag); });
        menu->addSeparator();
        destructive(menu->addAction(QStringLiteral("Remove Tag from All Samples…"), this,
                                    [this, tag] { setPendingDelete(SidebarItem::tagged(tag)); }));
        break;
    }
    case Kind::set: {
        const QUuid id = row.id;
        menu->addAction(QStringLiteral("Rename…"), this, [this, id, name = row.title] {
            const auto set = m_store.set(id);
            beginNaming(NameTarget::set(id), set ? set->name : name);
        });
        menu->addAction(QStringLiteral("Duplicate"), this, [this, id] {
            if (const std::optional<QUuid> copy = m_store.duplicateSet(id))
                setSelection(SidebarItem::set(*copy));
        });
        menu->addAction(QStringLiteral("Export as Folder…"), this, [this, id] { m_store.setExportSetID(id); });
        menu->addSeparator();
        destructive(menu->addAction(QStringLiteral("Delete Set…"), this,
                                    [this, id] { setPendingDelete(SidebarItem::set(id)); }));
        break;
    }
    case Kind::import: {
        if (const std::optional<QUuid> set = row.setID)
            menu->addAction(QStringLiteral("Show Set"), this, [this, set] { setSelection(SidebarItem::set(*set)); });
        if (const std::optional<QUuid> root = row.rootFolderID)
            menu->addAction(QStringLiteral("Show Imported Samples"), this,
                            [this, root] { setSelection(SidebarItem::folder(*root)); });
        menu->addSeparator();
        destructive(menu->addAction(QStringLiteral("Remove Import…"), this,
                                    [this, id = row.id] { m_store.setRemoveImportID(id); }));
        break;
    }
    case Kind::header:
        break;
    }
    return menu;
}

void SidebarView::contextMenuEvent(QContextMenuEvent *event)
{
    // From the keyboard the event's position says nothing about a row, so the current row is taken
    // and the menu opens at its centre.
    const QModelIndex index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    QMenu *menu = contextMenu(index, this);
    if (!menu) {
        event->ignore();
        return;
    }
    // popup() returns at once, so the menu can't be deleted here and does so itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint at = event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                   : viewport()->mapToGlobal(visualRect(index).center());
    menu->popup(at);
    event->accept();
}

void SidebarView::mousePressEvent(QMouseEvent *event)
{
    // Section titles are no choice.
    const SidebarModel::Row *row = m_model->row(indexAt(event->position().toPoint()));
    // Swallowed here, so the base class changes neither the current row nor the selection.
    if (row && row->kind == Kind::header) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

// --- Drops ----------------------------------------------------------------------

bool SidebarView::handleDrop(const QStringList &items, const std::optional<QUuid> &folder)
{
    bool moved = false;
    QSet<QUuid> samples;
    for (const QString &item : items) {
        if (item.startsWith(DragPayload::kFolderPrefix)) {
            if (const auto id = DragPayload::parseUuid(item.mid(DragPayload::kFolderPrefix.size()))) {
                // The call stands left of ||: the other way round, the first folder that moved
                // would keep the rest from being tried.
                moved = m_store.moveFolder(*id, folder) || moved;
                continue;
            }
        }
        if (const auto id = DragPayload::parseUuid(item))
            samples.insert(*id);
    }
    if (!samples.isEmpty()) {
        m_store.moveSamples(samples, folder);
        return true;
    }
    return moved;
}

bool SidebarView::dropOnTag(const QStringList &items, const QString &tag)
{
    QSet<QUuid> samples;
    for (const QString &item : items)
        if (const auto id = DragPayload::parseUuid(item))
            samples.insert(*id);
    if (samples.isEmpty())
        return false;
    m_store.addTag(tag, samples);
    return true;
}

bool SidebarView::dropOnSet(const QStringList &items, const QUuid &setID)
{
    // A vector, unlike the QSet used for folders and tags, keeps the dragged order for the slots
    // to be filled from.
    std::vector<QUuid> samples;
    for (const QString &item : items) {
        // A slot holds only a sample the library has; text from elsewhere
        // that merely looks like an id never gets into a set.
        if (const auto id = DragPayload::parseUuid(item); id && m_store.sample(*id))
            samples.push_back(*id);
    }
    if (samples.empty())
        return false;
    return m_store.fillEmptySlots(setID, samples) > 0;
}

// Returns true once the import has been started, not when it is done. What follows the import is
// in importDroppedSources() itself, which is why the handler given to QCoro::connect() is empty.
bool SidebarView::dropSources(const QStringList &files)
{
    if (files.isEmpty())
        return false;
    QCoro::connect(importDroppedSources(&m_store, QPointer<SidebarView>(this),
                                        std::vector<QString>(files.begin(), files.end())),
                   this, [] {});
    return true;
}

// Asked on each drag move, so it only reads. One usable item is enough for a yes, even if others
// in the same drag don't fit, since performDrop() goes through them one by one. Whether files come
// from outside the application can't be told from the data; dragMoveEvent() and dropEvent() check
// that on the event.
bool SidebarView::wouldAccept(const QModelIndex &index, const QMimeData *mime) const
{
    const SidebarModel::Row *row = m_model->row(index);
    if (!row || !mime)
        return false;
    const QStringList items = DragPayload::items(mime);
    switch (row->kind) {
    case Kind::allSamples:
    case Kind::folder: {
        // All Samples stands for the top level, which is what an empty target means to
        // moveFolder().
        const std::optional<QUuid> target = row->kind == Kind::folder ? std::optional(row->id) : std::nullopt;
        for (const QString &item : items) {
            if (item.startsWith(DragPayload::kFolderPrefix)) {
                if (const auto id = DragPayload::parseUuid(item.mid(DragPayload::kFolderPrefix.size()))) {
                    // A folder can't go into its own subtree. With A holding B and B holding C, A
                    // is refused on C because C is among A's descendants, while C is accepted on
                    // A.
                    if (m_store.folder(*id) && (!target || !m_store.descendantIDs(*id).contains(*target)))
                        return true;
                    continue;
                }
            }
            if (DragPayload::parseUuid(item))
                return true;
        }
        return false;
    }
    case Kind::tag:
        return std::any_of(items.begin(), items.end(), [](const QString &item) { return DragPayload::parseUuid(item).has_value(); });
    case Kind::set: {
        const auto set = m_store.set(row->id);
        if (!set)
            return false;
        bool room = false;
        // Room is an empty slot that isn't protected: with slot 0 taken, 1 empty but protected and
        // 2 empty, the search ends at 2. A set without room refuses whatever the drag holds.
        for (int slot = 0; slot < int(set->slots.size()) && !room; ++slot)
            room = !set->slots[size_t(slot)] && !m_store.protectedSlots().contains(slot);
        return room && std::any_of(items.begin(), items.end(), [&](const QString &item) {
                   const auto id = DragPayload::parseUuid(item);
                   return id && m_store.sample(*id);
               });
    }
    case Kind::sources:
        return !DragPayload::localFiles(mime).isEmpty();
    case Kind::import:
    case Kind::header:
        break;
    }
    return false;
}

bool SidebarView::takesFiles(const QDropEvent *event)
{
    // Samples dragged from the table carry their library files too; only
    // files from outside the application become recordings.
    return event->source() == nullptr;
}

bool SidebarView::performDrop(const QModelIndex &index, const QMimeData *mime)
{
    const SidebarModel::Row *found = m_model->row(index);
    if (!found || !mime)
        return false;
    // Copied out, because the drop changes the store, whose notices can refresh the model at once:
    // the row `found` points to may be gone before the call returns.
    const Kind kind = found->kind;
    const QUuid id = found->id;
    const QString tag = found->tag;
    const QStringList items = DragPayload::items(mime);
    switch (kind) {
    case Kind::allSamples:
        return handleDrop(items, std::nullopt);
    case Kind::folder:
        return handleDrop(items, id);
    case Kind::tag:
        return dropOnTag(items, tag);
    case Kind::set:
        return dropOnSet(items, id);
    case Kind::sources:
        return dropSources(DragPayload::localFiles(mime));
    case Kind::import:
    case Kind::header:
        break;
    }
    return false;
}

void SidebarView::dragEnterEvent(QDragEnterEvent *event)
{
    // Lets in what could suit some row; dragMoveEvent() then decides row by row. The base class
    // isn't asked, as it goes by the model's mimeTypes(), which SidebarModel leaves at Qt's
    // default.
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls()) {
        setState(DraggingState);
        event->acceptProposedAction();
        return;
    }
    event->ignore();
}

void SidebarView::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class opens a folder held over and scrolls near the edges;
    // whether the row takes the drop is ours to say.
    QTreeView::dragMoveEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    const SidebarModel::Row *row = m_model->row(index);
    const bool accepts = wouldAccept(index, event->mimeData())
        && (!row || row->kind != Kind::sources || takesFiles(event));
    const QModelIndex target = accepts ? index : QModelIndex();
    if (QModelIndex(m_dropTarget) != target) {
        m_dropTarget = target;
        viewport()->update();
    }
    // Has the last word over the answer the base class gave above.
    if (accepts)
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QTreeView::dragLeaveEvent(event);
    // Without this the outline would stay on the last row after the drag has left.
    m_dropTarget = QModelIndex();
    viewport()->update();
}

void SidebarView::dropEvent(QDropEvent *event)
{
    // The base class would hand the drop to the model's dropMimeData(), so it isn't called and its
    // tidying up is done here: the scrolling at the edges stops and the state set in
    // dragEnterEvent() ends.
    stopAutoScroll();
    setState(NoState);
    m_dropTarget = QModelIndex();
    viewport()->update();
    const QModelIndex index = indexAt(event->position().toPoint());
    const SidebarModel::Row *row = m_model->row(index);
    if ((!row || row->kind != Kind::sources || takesFiles(event)) && performDrop(index, event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

QMimeData *SidebarView::dragData(const QModelIndex &index) const
{
    const SidebarModel::Row *row = m_model->row(index);
    // Only folders are dragged from here; null tells startDrag() not to begin. The caller owns the
    // returned data.
    if (!row || row->kind != Kind::folder)
        return nullptr;
    return DragPayload::make({DragPayload::folder(row->id)});
}

// Replaces the base version, which would take the dragged row out of the model after a move. Here
// the row moves when the store reports the folder's new place.
void SidebarView::startDrag(Qt::DropActions)
{
    const QModelIndex index = currentIndex();
    QMimeData *payload = dragData(index);
    if (!payload)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(payload);
    // A compact label beside the pointer: a picture of the row would cover
    // the rows the folder is dragged onto.
    drag->setPixmap(dragImage(index.data().toString(), 1, this));
    drag->setHotSpot(dragImageHotSpot());
    drag->exec(Qt::MoveAction);
}

// --- Painting -------------------------------------------------------------------

void SidebarView::updatePalette()
{
    // Starts from the application's palette and not the view's own, in which the highlight is
    // already transparent and the ground already darkened: each further call would darken it
    // again. m_highlight keeps the real colour for drawRow().
    const QPalette app = QApplication::palette(this);
    m_highlight = app.color(QPalette::Active, QPalette::Highlight);
    QPalette own = palette();
    // Rows draw their own rounded highlight; the view's is turned off.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setColor(group, QPalette::Highlight, Qt::transparent);
    // Divides the brightness by 1.04, so a light grey of 240 becomes about 231 and the list stands
    // off a little from the window.
    const QColor ground = app.color(QPalette::Window).darker(104);
    own.setColor(QPalette::Base, ground);
    setPalette(own);
    // The selection colour is a row's ground, often dark on dark desktops:
    // symbols and outlines on the list's ground take the accent that stands there.
    m_dropOutline = accentColor(app, ground, kDropFill);
    m_delegate->setColors(symbolAccentColor(app, ground), app.color(QPalette::Active, QPalette::HighlightedText));
}

void SidebarView::changeEvent(QEvent *event)
{
    QTreeView::changeEvent(event);
    // PaletteChange is left out because setPalette() in updatePalette() sends that very event, and
    // answering it would go round in circles.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::StyleChange)
        updatePalette();
}

// Paints the highlight and the drop outline first and lets the base class draw the row's content
// over them. The highlight spans the view whatever the indentation: in a viewport 220 wide it
// starts at x = 2 and is 212 wide, leaving 6 free on the right.
void SidebarView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The disclosure arrow of a top-level folder sits inside the highlight.
    const QRect row(2, option.rect.y() + 1, viewport()->width() - 8, option.rect.height() - 2);
    const bool selected = selectionModel()->isSelected(index);
    const bool dropping = index.isValid() && index == QModelIndex(m_dropTarget);
    if (selected || dropping) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(row), 5, 5);
        if (selected) {
            QColor fill = m_highlight;
            if (!hasFocus())
                fill.setAlphaF(0.85);
            painter->fillPath(path, fill);
        }
        // A selected row can be the target as well; the tint and outline then lie over its
        // highlight.
        if (dropping) {
            QColor fill = m_dropOutline;
            fill.setAlphaF(kDropFill);
            painter->fillPath(path, fill);
            painter->setPen(QPen(m_dropOutline, 2));
            painter->drawPath(path);
        }
        painter->restore();
    }
    QTreeView::drawRow(painter, option, index);
}

// Top-level rows are left out: sections stay open and need no arrow.
void SidebarView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // A chevron for a folder with subfolders, in the row's text colour so it
    // reads on the highlight too; no branch lines.
    if (!m_model->hasChildren(index) || !index.parent().isValid())
        return;
    const bool selected = selectionModel()->isSelected(index);
    const QColor color = selected ? palette().color(QPalette::Active, QPalette::HighlightedText)
                                  : SectionHeader::titleColor(palette());
    // The indentation step next to the row's content. QRect::right() is the last pixel inside,
    // hence the + 1: with a rect over x 0 to 31 and a step of 16, the box covers 16 to 31.
    const QRect box(rect.right() - indentation() + 1, rect.top(), indentation(), rect.height());
    const QPointF c = QRectF(box).center();
    const qreal r = 3.2;
    QPainterPath chevron;
    // Points down when open and right when closed, as y grows downwards.
    if (isExpanded(index)) {
        chevron.moveTo(c.x() - r, c.y() - r / 2);
        chevron.lineTo(c.x(), c.y() + r / 2);
        chevron.lineTo(c.x() + r, c.y() - r / 2);
    } else {
        chevron.moveTo(c.x() - r / 2, c.y() - r);
        chevron.lineTo(c.x() + r / 2, c.y());
        chevron.lineTo(c.x() - r / 2, c.y() + r);
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(chevron);
    painter->restore();
}

} // namespace tarnwick::gui::sidebar
