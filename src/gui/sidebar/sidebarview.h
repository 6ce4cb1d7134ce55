#pragma once

#include "gui/common/sidebaritem.h"
#include "gui/sidebar/namedialog.h"
#include "gui/sidebar/sidebarmodel.h"
#include "library/requests.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTreeView>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::sidebar {

class SectionHeader;
class SidebarDelegate;

// The navigation column of a main window: the library's sections and rows
// with their counts, menus and drops. The selection belongs to the window;
// the sidebar reads and writes it through a binding and shows it.
//
// It also hosts the naming alert, the delete confirmation and the
// application's folder chooser, which opens whenever the store's
// folderPicker() receives a purpose and this sidebar's window serves the
// store's requests.
class SidebarView : public QTreeView
{
    Q_OBJECT
public:
    struct SelectionBinding
    {
        std::function<std::optional<SidebarItem>()> get;
        std::function<void(std::optional<SidebarItem>)> set;
    };

    // What the naming alert names.
    struct NameTarget
    {
        enum class Kind {
            newFolder,
            newSet,
            folder,
            set,
            tag,
        };

        Kind kind = Kind::newSet;
        // newFolder: the parent (none: top level); folder, set: the record.
        std::optional<QUuid> id;
        // tag only.
        QString tag;

        bool operator==(const NameTarget &) const = default;

        static NameTarget newFolder(std::optional<QUuid> parent) { return {Kind::newFolder, parent, {}}; }
        static NameTarget newSet() { return {Kind::newSet, std::nullopt, {}}; }
        static NameTarget folder(const QUuid &id) { return {Kind::folder, id, {}}; }
        static NameTarget set(const QUuid &id) { return {Kind::set, id, {}}; }
        static NameTarget tagged(const QString &tag) { return {Kind::tag, std::nullopt, tag}; }
    };

    SidebarView(library::LibraryStore &store, SelectionBinding selection, QWidget *parent = nullptr);
    ~SidebarView() override;

    library::LibraryStore &store() const { return m_store; }
    SidebarModel *sidebarModel() const { return m_model; }

    // Whether this sidebar's window serves the store's requests now; without
    // a check it always does.
    void setServingCheck(std::function<bool()> serves);

    // --- Selection -----------------------------------------------------------
    std::optional<SidebarItem> selection() const;
    void setSelection(std::optional<SidebarItem> item);
    // Highlights the row of the window's selection; call when it changed.
    void syncSelection();
    // What choosing the row selects.
    std::optional<SidebarItem> selectionValue(const QModelIndex &index) const;
    // The row showing this value, as the sidebar would highlight it.
    QModelIndex indexFor(const SidebarItem &item) const;

    // --- Rows ------------------------------------------------------------------
    QModelIndex sectionIndex(SidebarModel::Section section) const { return m_model->sectionIndex(section); }
    SectionHeader *foldersHeader() const { return m_foldersHeader; }
    SectionHeader *setsHeader() const { return m_setsHeader; }
    // The row's context menu, not yet shown; null for a header.
    QMenu *contextMenu(const QModelIndex &index, QWidget *parent);

    // --- Drops -----------------------------------------------------------------
    // Folders ("folder:" payloads) and samples (UUID payloads) moved into the
    // folder, or to the top level for none; whether anything was taken.
    bool handleDrop(const QStringList &items, const std::optional<QUuid> &folder);
    bool dropOnTag(const QStringList &items, const QString &tag);
    bool dropOnSet(const QStringList &items, const QUuid &setID);
    // Audio files become source recordings; one new recording opens.
    bool dropSources(const QStringList &files);

    // --- Naming alert ------------------------------------------------------------
    void newFolder(std::optional<QUuid> parent);
    // Sets the text, then opens the alert for `target`.
    void beginNaming(const NameTarget &target, const QString &text);
    const std::optional<NameTarget> &naming() const { return m_naming; }
    void setNaming(std::optional<NameTarget> target);
    const QString &nameText() const { return m_nameText; }
    void setNameText(const QString &text);
    QString nameTitle() const;
    void commitName();
    NameDialog *namingDialog() const { return m_nameDialog; }

    // --- Delete confirmation -----------------------------------------------------
    const std::optional<SidebarItem> &pendingDelete() const { return m_pendingDelete; }
    void setPendingDelete(std::optional<SidebarItem> item);
    QString deleteTitle() const;
    QString deleteMessage() const;
    void commitDelete();
    QMessageBox *deleteDialog() const { return m_deleteDialog; }

    // --- Folder chooser ------------------------------------------------------------
    bool isPickingFolder() const { return m_chooser != nullptr; }
    const std::optional<library::FolderPickerPurpose> &pickerPurpose() const { return m_pickerPurpose; }
    QString pickerMessage() const;
    QString pickerConfirmLabel() const;
    // Where the chooser opens; empty for the platform's default.
    QString pickerStartFolder() const;
    // Acts on the chosen folder for the current purpose; an empty path (a
    // failed choice) is ignored.
    void handlePickedFolder(const QString &folder);
    QFileDialog *folderChooser() const { return m_chooser; }

    // --- Set imports -------------------------------------------------------------
    // A set import this sidebar started, with the files of its folder handled
    // so far; its window shows them.
    struct SetImportProgress
    {
        int token = 0;
        // The picked folder's name.
        QString name;
        qint64 done = 0;
        qint64 total = 0;
        bool operator==(const SetImportProgress &) const = default;
    };
    // The set imports under way, in the order they started.
    const std::vector<SetImportProgress> &setImports() const { return m_setImports; }

    // What dragging the row carries: a folder row its "folder:" payload;
    // null for the other rows.
    QMimeData *dragData(const QModelIndex &index) const;

Q_SIGNALS:
    // setImports() moved.
    void setImportsChanged();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void mousePressEvent(QMouseEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void changeEvent(QEvent *event) override;

private:
    void userChoseRow(const QModelIndex &current);
    void rowsArrived(const QModelIndex &parent, int first, int last);
    void restoreExpansion(const QModelIndex &index);
    void takeFolderPickerRequest();
    void openChooser();
    void updatePalette();
    // Whether a drop of `data` on the row would be taken, without taking it.
    bool wouldAccept(const QModelIndex &index, const QMimeData *mime) const;
    bool performDrop(const QModelIndex &index, const QMimeData *mime);
    static bool takesFiles(const QDropEvent *event);
    // Imports the chosen set folder, its progress in setImports() while the
    // view lasts.
    static QCoro::Task<> importSetFolder(library::LibraryStore *store, QPointer<SidebarView> view, QString folder);
    void setSetImport(int token, std::optional<SetImportProgress> progress);

    library::LibraryStore &m_store;
    SelectionBinding m_selection;
    std::function<bool()> m_serves;
    SidebarModel *m_model = nullptr;
    SidebarDelegate *m_delegate = nullptr;
    SectionHeader *m_foldersHeader = nullptr;
    SectionHeader *m_setsHeader = nullptr;
    // Rows the user opened, by key, so a row that goes and comes back (a
    // moved folder) opens again.
    QSet<QString> m_expanded;
    bool m_syncing = false;
    bool m_updatingRows = false;
    QPersistentModelIndex m_dropTarget;
    QColor m_highlight;
    // The drop target's outline, standing on the row's faint fill.
    QColor m_dropOutline;

    std::optional<NameTarget> m_naming;
    QString m_nameText;
    QPointer<NameDialog> m_nameDialog;
    std::optional<SidebarItem> m_pendingDelete;
    QPointer<QMessageBox> m_deleteDialog;
    std::optional<library::FolderPickerPurpose> m_pickerPurpose;
    QPointer<QFileDialog> m_chooser;
    std::vector<SetImportProgress> m_setImports;
    int m_lastSetImport = 0;
};

} // namespace tarnwick::gui::sidebar
