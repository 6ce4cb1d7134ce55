// The sidebar's dialogs: the naming alert, the delete confirmation and the
// application's folder chooser.

#include "gui/sidebar/sidebarview.h"

#include "archive/archiveerror.h"
#include "gui/sidebar/namedialog.h"
#include "library/librarystore.h"
#include "library/previouslibrary.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <QCoro/QCoroTask>

#include <algorithm>

namespace tarnwick::gui::sidebar {

// Imports the chosen set folder; on success selects the set it made (the
// last one) before handing the summary to the result alert.
QCoro::Task<> SidebarView::importSetFolder(library::LibraryStore *store, QPointer<SidebarView> view, QString folder)
{
    // cleanPath() drops a trailing slash, without which fileName() would be empty: "/sets/Kit/"
    // gives "Kit".
    const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
    int token = 0;
    // Imports may overlap, so each one started from a living view takes its own number and updates
    // its own progress entry.
    if (SidebarView *starter = view.data())
        token = ++starter->m_lastSetImport;
    auto progress = [view, token, name](qint64 done, qint64 total) {
        if (SidebarView *starter = view.data())
            starter->setSetImport(token, SetImportProgress{token, name, done, total});
    };
    // The view can be destroyed while this waits, so it is looked up again through the QPointer
    // afterwards. The store is used without such a check and must outlive the import. The folder
    // is taken by value because a reference could dangle once the caller has returned.
    auto result = co_await store->importSet(folder, progress);
    // The progress entry goes away on success and failure alike, before either outcome is
    // reported.
    if (SidebarView *starter = view.data())
        starter->setSetImport(token, std::nullopt);
    if (!result) {
        store->addImportError(name + QStringLiteral(": ") + archive::errorMessage(result.error()));
        co_return;
    }
    if (view && !store->sets().empty())
        view->setSelection(SidebarItem::set(store->sets().back().id));
    store->setImportSummary(std::move(*result));
}

void SidebarView::setSetImport(int token, std::optional<SetImportProgress> progress)
{
    // A known token's entry is replaced, an unknown one is appended, and an empty progress removes
    // the entry. For token 3, a report of 0 of 10 adds an entry, 5 of 10 replaces it, and the end
    // erases it.
    const auto at = std::ranges::find(m_setImports, token, &SetImportProgress::token);
    if (!progress) {
        // An import that ended without reporting any progress has no entry to remove, so listeners
        // hear nothing.
        if (at == m_setImports.end())
            return;
        m_setImports.erase(at);
    } else if (at == m_setImports.end()) {
        m_setImports.push_back(std::move(*progress));
    } else {
        // A repeated identical report changes nothing and emits no signal.
        if (*at == *progress)
            return;
        *at = std::move(*progress);
    }
    Q_EMIT setImportsChanged();
}

// --- Naming alert -------------------------------------------------------------

void SidebarView::newFolder(std::optional<QUuid> parent)
{
    beginNaming(NameTarget::newFolder(parent), QString());
}

void SidebarView::beginNaming(const NameTarget &target, const QString &text)
{
    // The text goes first because setNaming() fills the dialog from m_nameText.
    setNameText(text);
    setNaming(target);
}

void SidebarView::setNameText(const QString &text)
{
    m_nameText = text;
    // The dialog's setText() selects the whole field, so it is left alone when it already shows
    // this text. When it is set, textEdited() comes back and merely stores the same text again.
    if (m_nameDialog && m_nameDialog->text() != text)
        m_nameDialog->setText(text);
}

void SidebarView::setNaming(std::optional<NameTarget> target)
{
    // An empty target closes the alert. Any other opens it, or turns the one already showing over
    // to the new target.
    m_naming = std::move(target);
    if (!m_naming) {
        if (NameDialog *dialog = m_nameDialog) {
            // Forgotten and disconnected before done(), so the finished() signal it emits does not
            // run the handler below. deleteLater() lets a call that came from the dialog itself
            // return first.
            m_nameDialog = nullptr;
            dialog->disconnect(this);
            dialog->done(QDialog::Rejected);
            dialog->deleteLater();
        }
        return;
    }
    NameDialog *dialog = m_nameDialog;
    if (!dialog) {
        dialog = new NameDialog(window());
        m_nameDialog = dialog;
        connect(dialog, &NameDialog::textEdited, this, [this](const QString &text) { m_nameText = text; });
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            // Ignores a dialog that is no longer the current one.
            if (dialog != m_nameDialog)
                return;
            // Cleared before commitName(), which ends in setNaming(std::nullopt) and would
            // otherwise close this dialog a second time.
            m_nameDialog = nullptr;
            dialog->disconnect(this);
            dialog->deleteLater();
            if (result == QDialog::Accepted)
                commitName();
            // However it went away, it names nothing any more.
            setNaming(std::nullopt);
        });
    }
    using Kind = NameTarget::Kind;
    const bool creates = m_naming->kind == Kind::newFolder || m_naming->kind == Kind::newSet;
    // Set on each call, not just at creation, because a reused dialog still carries the previous
    // target's words.
    dialog->setTitle(nameTitle());
    dialog->setConfirmText(creates ? QStringLiteral("Save") : QStringLiteral("Rename"));
    dialog->setText(m_nameText);
    if (!dialog->isVisible())
        dialog->open();
}

QString SidebarView::nameTitle() const
{
    if (!m_naming)
        return QString();
    using Kind = NameTarget::Kind;
    switch (m_naming->kind) {
    case Kind::newFolder:
        // For a new folder the id names the parent, not the folder itself. If that parent no
        // longer exists, the plain title is used.
        if (m_naming->id) {
            if (const auto parent = m_store.folder(*m_naming->id))
                return QStringLiteral("New Folder in “") + parent->name + QStringLiteral("”");
        }
        return QStringLiteral("New Folder");
    case Kind::newSet:
        return QStringLiteral("New Set");
    case Kind::folder:
        return QStringLiteral("Rename Folder");
    case Kind::set:
        return QStringLiteral("Rename Set");
    case Kind::tag:
        return QStringLiteral("Rename Tag");
    }
    return QString();
}

void SidebarView::commitName()
{
    const QString name = m_nameText.trimmed();
    // A blank name changes nothing in the store and leaves m_naming for the caller to clear.
    if (name.isEmpty() || !m_naming)
        return;
    // A copy, so the target stays valid even if m_naming is reset while the store or the selection
    // changes.
    const NameTarget target = *m_naming;
    using Kind = NameTarget::Kind;
    switch (target.kind) {
    case Kind::folder:
        // Renaming a folder or a set needs an id in the target, since it is dereferenced here.
        m_store.renameFolder(*target.id, name);
        break;
    case Kind::set:
        m_store.renameSet(*target.id, name);
        break;
    case Kind::tag: {
        m_store.renameTag(target.tag, name);
        // A tag is selected by its text, so a rename would leave the selection on the old name;
        // folders and sets keep their ids and need no such step. The normalized form is selected,
        // and if the name has none the selection stays.
        const std::optional<QString> renamed = library::LibraryStore::normalizedTag(name);
        if (renamed && selection() == SidebarItem::tagged(target.tag))
            setSelection(SidebarItem::tagged(*renamed));
        break;
    }
    case Kind::newSet:
        setSelection(SidebarItem::set(m_store.createSet(name)));
        break;
    case Kind::newFolder:
        // Here the id is the parent and may be empty; the new folder's own id comes back from the
        // store and is selected.
        setSelection(SidebarItem::folder(m_store.createFolder(name, target.id)));
        break;
    }
    setNaming(std::nullopt);
}

// --- Delete confirmation --------------------------------------------------------

void SidebarView::setPendingDelete(std::optional<SidebarItem> item)
{
    // Works as setNaming() does: an empty item closes the confirmation, any other opens it or
    // rewords the one showing.
    m_pendingDelete = std::move(item);
    if (!m_pendingDelete) {
        if (QMessageBox *dialog = m_deleteDialog) {
            // Forgotten and disconnected first, so closing it here does not reach the finished()
            // handler.
            m_deleteDialog = nullptr;
            dialog->disconnect(this);
            dialog->done(QMessageBox::Cancel);
            dialog->deleteLater();
        }
        return;
    }
    QMessageBox *dialog = m_deleteDialog;
    if (!dialog) {
        dialog = new QMessageBox(window());
        dialog->setObjectName(QStringLiteral("deleteConfirmation"));
        dialog->setIcon(QMessageBox::Warning);
        // Names in the question must not be read as markup.
        dialog->setTextFormat(Qt::PlainText);
        QPushButton *remove = dialog->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        remove->setObjectName(QStringLiteral("deleteButton"));
        dialog->addButton(QMessageBox::Cancel);
        // Return cancels, so deleting takes a deliberate choice.
        dialog->setDefaultButton(QMessageBox::Cancel);
        dialog->setWindowModality(Qt::WindowModal);
        m_deleteDialog = dialog;
        connect(dialog, &QMessageBox::finished, this, [this, dialog, remove] {
            if (dialog != m_deleteDialog)
                return;
            // Cleared first, because commitDelete() also ends in setPendingDelete(std::nullopt),
            // which must not find this dialog again.
            m_deleteDialog = nullptr;
            dialog->disconnect(this);
            dialog->deleteLater();
            // The result code of a button added by hand has no fixed meaning, so the clicked
            // button itself is compared. Closing the dialog any other way deletes nothing.
            if (dialog->clickedButton() == remove)
                commitDelete();
            setPendingDelete(std::nullopt);
        });
    }
    dialog->setWindowTitle(deleteTitle());
    dialog->setText(deleteTitle());
    dialog->setInformativeText(deleteMessage());
    // The question reads as the alert's title; names are shown as they are.
    if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = label->font();
        bold.setWeight(QFont::DemiBold);
        label->setFont(bold);
    }
    // Qt makes this label when an informative text is set, so the search has to follow that call.
    // If either label isn't found, the dialog just keeps its usual look.
    if (auto *informative = dialog->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setMinimumWidth(340);
    }
    if (!dialog->isVisible())
        dialog->open();
}

QString SidebarView::deleteTitle() const
{
    if (!m_pendingDelete)
        return QString();
    const SidebarItem &item = *m_pendingDelete;
    switch (item.kind) {
    case SidebarItem::Kind::folder: {
        const auto folder = m_store.folder(item.id);
        // A folder that has vanished meanwhile is asked about by the general word, as a set is
        // below.
        return QStringLiteral("Delete “") + (folder ? folder->name : QStringLiteral("folder")) + QStringLiteral("”?");
    }
    case SidebarItem::Kind::tag:
        return QStringLiteral("Remove the tag “") + item.tag + QStringLiteral("”?");
    case SidebarItem::Kind::set: {
        const auto set = m_store.set(item.id);
        return QStringLiteral("Delete the set “") + (set ? set->name : QStringLiteral("set")) + QStringLiteral("”?");
    }
    default:
        return QString();
    }
}

QString SidebarView::deleteMessage() const
{
    if (!m_pendingDelete)
        return QString();
    switch (m_pendingDelete->kind) {
    case SidebarItem::Kind::folder:
        return QStringLiteral("Its samples and subfolders move up one level. No samples are deleted.");
    case SidebarItem::Kind::tag:
        return QStringLiteral("The tag is removed from every sample. No samples are deleted.");
    case SidebarItem::Kind::set:
        return QStringLiteral("Only the set is deleted. Its samples stay in your library.");
    default:
        return QString();
    }
}

void SidebarView::commitDelete()
{
    if (!m_pendingDelete)
        return;
    // A copy, because m_pendingDelete may be reset before the switch is done with the item.
    const SidebarItem item = *m_pendingDelete;
    // Read before the store changes: the window moves its selection away
    // from a deleted folder or set as soon as it is gone.
    const bool selected = selection() == item;
    switch (item.kind) {
    case SidebarItem::Kind::set:
        m_store.deleteSet(item.id);
        if (selected)
            setSelection(SidebarItem::allSamples());
        break;
    case SidebarItem::Kind::tag:
        m_store.deleteTag(item.tag);
        if (selected)
            setSelection(SidebarItem::allSamples());
        break;
    case SidebarItem::Kind::folder: {
        const auto folder = m_store.folder(item.id);
        // Read before the deletion, while the folder can still be looked up. Deleting a selected
        // "Kicks" inside "Drums" selects "Drums"; a top-level or already missing folder leads to
        // all samples.
        const std::optional<QUuid> parent = folder ? folder->parentID : std::nullopt;
        m_store.deleteFolder(item.id);
        if (selected)
            setSelection(parent ? SidebarItem::folder(*parent) : SidebarItem::allSamples());
        break;
    }
    default:
        break;
    }
    setPendingDelete(std::nullopt);
}

// --- Folder chooser ---------------------------------------------------------------

void SidebarView::takeFolderPickerRequest()
{
    const std::optional<library::FolderPickerPurpose> purpose = m_store.folderPicker();
    if (!purpose)
        return;
    // One window serves each request.
    if (m_serves && !m_serves())
        return;
    // Kept here because the chooser finishes long after the store's request is cleared, and its
    // labels and the handling of the result both need the purpose. Should clearing the request
    // lead back here, the empty request ends the call at once.
    m_pickerPurpose = purpose;
    openChooser();
    m_store.setFolderPicker(std::nullopt);
}

QString SidebarView::pickerMessage() const
{
    if (!m_pickerPurpose)
        return QString();
    using Kind = library::FolderPickerPurpose::Kind;
    switch (m_pickerPurpose->kind) {
    case Kind::exportLibrary:
        return m_pickerPurpose->folderID ? QStringLiteral("Choose where to export this folder.")
                                         : QStringLiteral("Choose where to export your library.");
    case Kind::importSet:
        return QStringLiteral("Choose an exported set folder (it contains volca-set.json).");
    case Kind::importSamples:
        return QStringLiteral("Choose a folder to scan for samples. Subfolders are included.");
    case Kind::importPreviousLibrary:
        return QStringLiteral("Choose the “Quenlo” folder of your earlier library (it holds library.json). "
                              "It's copied; the original isn't changed.");
    }
    return QString();
}

QString SidebarView::pickerConfirmLabel() const
{
    if (!m_pickerPurpose)
        return QStringLiteral("Open");
    using Kind = library::FolderPickerPurpose::Kind;
    switch (m_pickerPurpose->kind) {
    case Kind::exportLibrary:
        return QStringLiteral("Export Here");
    case Kind::importSet:
        return QStringLiteral("Import Set");
    case Kind::importSamples:
        return QStringLiteral("Scan Folder");
    case Kind::importPreviousLibrary:
        return QStringLiteral("Copy Library");
    }
    return QStringLiteral("Open");
}

QString SidebarView::pickerStartFolder() const
{
    // For other purposes the empty result leaves the chooser's folder as it is.
    if (!m_pickerPurpose || m_pickerPurpose->kind != library::FolderPickerPurpose::Kind::importPreviousLibrary)
        return QString();
    return library::LibraryStore::previousLibraryFolder();
}

void SidebarView::openChooser()
{
    QFileDialog *dialog = m_chooser;
    if (!dialog) {
        dialog = new QFileDialog(window());
        dialog->setObjectName(QStringLiteral("folderChooser"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        dialog->setWindowModality(Qt::WindowModal);
        m_chooser = dialog;
        connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
            if (dialog != m_chooser)
                return;
            // Cleared before the result is handled, so a request made during that handling opens a
            // new chooser.
            m_chooser = nullptr;
            dialog->disconnect(this);
            dialog->deleteLater();
            // The dialog can still be read, as deleteLater() waits for the event loop. value(0)
            // gives an empty string when nothing is selected, which handlePickedFolder() ignores.
            if (result == QDialog::Accepted)
                handlePickedFolder(dialog->selectedFiles().value(0));
        });
    }
    // A request that comes while the chooser is up takes it over.
    dialog->setWindowTitle(pickerMessage());
    dialog->setLabelText(QFileDialog::Accept, pickerConfirmLabel());
    if (const QString start = pickerStartFolder(); !start.isEmpty()) {
        // Opens at the earlier library, or as near to it as there is a folder.
        QString existing = start;
        // Climbs one folder at a time: from "/data/old/lib" with just "/data" present it tries
        // "/data/old" and stops at "/data". The root is its own parent, so reaching it without
        // success empties the path and ends the loop.
        while (!existing.isEmpty() && !QFileInfo(existing).isDir()) {
            const QString up = QFileInfo(existing).path();
            existing = up == existing ? QString() : up;
        }
        if (!existing.isEmpty())
            dialog->setDirectory(existing);
    }
    if (!dialog->isVisible())
        dialog->open();
}

void SidebarView::handlePickedFolder(const QString &folder)
{
    // The purpose is the latest one taken, even if the chooser was opened for an earlier request.
    if (folder.isEmpty() || !m_pickerPurpose)
        return;
    using Kind = library::FolderPickerPurpose::Kind;
    const library::FolderPickerPurpose purpose = *m_pickerPurpose;
    switch (purpose.kind) {
    case Kind::exportLibrary:
        // Exports and sample imports are only handed to the store as requests here, while an
        // earlier library is imported before this call returns.
        m_store.setLibraryExportRequest(library::LibraryExportRequest{.destination = folder, .folderID = purpose.folderID});
        break;
    case Kind::importSamples:
        m_store.setFolderImportRequest(library::FolderImportRequest{.url = folder});
        break;
    case Kind::importPreviousLibrary: {
        const auto result = m_store.importPreviousLibrary(folder);
        if (result)
            setSelection(SidebarItem::allSamples());
        else
            m_store.addImportError(library::errorMessage(result.error()));
        break;
    }
    case Kind::importSet:
        // The import goes on after this call returns. It reports its own errors and summary, so
        // nothing is left to do when it ends.
        QCoro::connect(importSetFolder(&m_store, QPointer<SidebarView>(this), folder), this, [] {});
        break;
    }
}

} // namespace tarnwick::gui::sidebar
