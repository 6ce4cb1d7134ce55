/*
 * Turns requests held in the library store into dialogs on the group's windows. For the importer,
 * backup, send and removal, a RequestSheet gets three callbacks: one reads the pending request's
 * identity from the store, one builds the dialog for a host window, one takes the request out of
 * the store. The store's change signals call sync() on the sheet concerned. The import-errors
 * alert is kept in step by hand in syncImportErrors(), and a source focus becomes a selection in
 * the serving window.
 */
#include "gui/mainwindow/requestpresenters.h"

#include "gui/common/requestsheet.h"
#include "gui/common/windowgroup.h"
#include "gui/folderimport/folderimportsheet.h"
#include "gui/mainwindow/contentview.h"
#include "gui/mainwindow/devicesheets.h"
#include "gui/transfers/librarytransferpresenter.h"
#include "gui/transfers/removeimportview.h"
#include "gui/transfers/settransferpresenter.h"
#include "library/librarystore.h"

#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace tarnwick::gui::mainwindow {

namespace {

// The importer is one switch, not a stream of requests: it has one identity.
const QUuid kImporterIdentity = QUuid::fromString(QStringLiteral("{7d1f0c52-4d0c-4a4e-9a0e-0c1f7b6a3e11}"));

// Serves both the building of the dialog and a change of target while it is up, so the two titles
// can't drift apart.
QString importerTitle(library::AudioImportTarget target)
{
    return target == library::AudioImportTarget::sources ? QStringLiteral("Import Source Audio")
                                                         : QStringLiteral("Import Samples");
}

// Every window of the group is filled by a ContentView.
ContentView *contentOf(QWidget *window)
{
    // Null for a null window as well as for one of another class, so callers test only the result.
    return qobject_cast<ContentView *>(window);
}

} // namespace

// A single entry, so the dialog offers no choice between formats. The first piece of the literal
// ends in a space, without which "*.mp3" and "*.w64" would run together into one pattern.
QStringList RequestPresenters::audioFileFilters()
{
    // What libsndfile reads, then the two formats decoded before import.
    return {QStringLiteral("Audio Files (*.wav *.wave *.aif *.aiff *.aifc *.caf *.flac *.ogg *.oga *.opus *.mp3 "
                           "*.w64 *.rf64 *.au *.snd *.ncw *.rx2 *.rex)")};
}

// The callbacks below capture this object and read the store when they are called, so they see the
// request as it stands then, not as it was at construction.
RequestPresenters::RequestPresenters(library::LibraryStore &store, WindowGroup &group, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_group(group)
{
    using library::LibraryStore;

    m_importer = new RequestSheet(
        group,
        {.pending = [this]() -> std::optional<QUuid> {
             // Two reads with the switch on give the same id and can't be taken for two requests.
             return m_store.isImporterPresented() ? std::optional(kImporterIdentity) : std::nullopt;
         },
         .build = [this](QWidget *host) { return buildImporter(host); },
         .clear = [this] { m_store.setImporterPresented(false); }},
        this);
    connect(&store, &LibraryStore::isImporterPresentedChanged, m_importer, &RequestSheet::sync);
    connect(&store, &LibraryStore::audioImportTargetChanged, this, [this] {
        // Without a dialog there is nothing to do: buildImporter() reads the target afresh.
        if (QDialog *dialog = m_importer->dialog())
            dialog->setWindowTitle(importerTitle(m_store.audioImportTarget()));
    });

    m_backup = new RequestSheet(
        group,
        {.pending = [this]() -> std::optional<QUuid> {
             const auto &request = m_store.backupRequest();
             return request ? std::optional(request->id) : std::nullopt;
         },
         .build = [this](QWidget *host) -> QDialog * {
             // The request is dereferenced unchecked, so this may run only while pending gives an
             // id. The player comes from the ContentView; a host of another class gets no sheet.
             ContentView *view = contentOf(host);
             return view ? makeBackupSheet(*m_store.backupRequest(), m_store, view->player(), host->window()) : nullptr;
         },
         .clear = [this] { m_store.setBackupRequest(std::nullopt); }},
        this);
    connect(&store, &LibraryStore::backupRequestChanged, m_backup, &RequestSheet::sync);

    m_send = new RequestSheet(
        group,
        {.pending = [this]() -> std::optional<QUuid> {
             const auto &request = m_store.sendRequest();
             return request ? std::optional(request->id) : std::nullopt;
         },
         .build = [this](QWidget *host) { return makeSendSheet(*m_store.sendRequest(), m_store, host->window()); },
         .clear = [this] { m_store.setSendRequest(std::nullopt); }},
        this);
    connect(&store, &LibraryStore::sendRequestChanged, m_send, &RequestSheet::sync);

    // Here the identity of the request is the id of the import to remove, so there is no separate
    // request object.
    m_removeImport = new RequestSheet(
        group,
        {.pending = [this] { return m_store.removeImportID(); },
         .build =
             [this](QWidget *host) {
                 // Held weakly, since the sheet may ask for the selection after the window is
                 // gone: get then gives no item and set does nothing.
                 const QPointer<ContentView> window(contentOf(host));
                 transfers::RemoveImportView::Selection selection{
                     .get = [window]() -> std::optional<SidebarItem> {
                         std::optional<SidebarItem> item;
                         if (ContentView *view = window.data())
                             item = view->shownItem();
                         return item;
                     },
                     .set =
                         [window](std::optional<SidebarItem> item) {
                             if (window)
                                 window->setSelection(item);
                         }};
                 const QUuid id = m_store.removeImportID().value_or(QUuid());
                 return new transfers::RemoveImportView(id, m_store, std::move(selection), host->window());
             },
         .clear = [this] { m_store.setRemoveImportID(std::nullopt); }},
        this);
    connect(&store, &LibraryStore::removeImportIDChanged, m_removeImport, &RequestSheet::sync);

    connect(&store, &LibraryStore::importErrorsChanged, this, &RequestPresenters::syncImportErrors);
    // Queued, so the alert is looked at once the group has finished its own change of server. This
    // call also shows lines that found no serving window when they came in.
    connect(&group, &WindowGroup::serverChanged, this, &RequestPresenters::syncImportErrors, Qt::QueuedConnection);

    connect(&store, &LibraryStore::sourceFocusChanged, this, &RequestPresenters::focusSource);

    m_libraryTransfer =
        new transfers::LibraryTransferPresenter(store, group, folderimport::makeFolderImportSheet, this);
    m_setTransfer = new transfers::SetTransferPresenter(store, group, this);

    // Requests made before the first window opened are served by it.
    QTimer::singleShot(0, this, [this] {
        // The connections above report later changes only, so what the store already holds is
        // looked at once here, from the event loop.
        m_importer->sync();
        m_backup->sync();
        m_send->sync();
        m_removeImport->sync();
        syncImportErrors();
        m_libraryTransfer->sync();
        m_setTransfer->sync();
    });
}

RequestPresenters::~RequestPresenters()
{
    // The alert is a child of a window, not of this object, and has to be taken down by hand. With
    // the connections cut first, its end doesn't clear the lines in the store.
    if (m_errorsAlert) {
        m_errorsAlert->disconnect(this);
        m_errorsAlert->deleteLater();
    }
}

QDialog *RequestPresenters::audioImporter() const
{
    return m_importer->dialog();
}

QDialog *RequestPresenters::backupSheet() const
{
    return m_backup->dialog();
}

QDialog *RequestPresenters::sendSheet() const
{
    return m_send->dialog();
}

QDialog *RequestPresenters::removeImportSheet() const
{
    return m_removeImport->dialog();
}

QDialog *RequestPresenters::folderImportSheet() const
{
    return m_libraryTransfer->folderImportSheet();
}

QDialog *RequestPresenters::buildImporter(QWidget *host)
{
    auto *dialog = new QFileDialog(host->window(), importerTitle(m_store.audioImportTarget()));
    dialog->setObjectName(QStringLiteral("audioImporter"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Several files may be chosen at once; importChosen() handles one and many alike.
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(audioFileFilters());
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    // The window may close before the files are chosen, hence the weak pointer. The dialog sends
    // the signal itself, so it is still there when its files are read.
    connect(dialog, &QFileDialog::accepted, this,
            [this, dialog, host = QPointer<ContentView>(contentOf(host))] { importChosen(dialog->selectedFiles(), host); });
    return dialog;
}

void RequestPresenters::importChosen(const QStringList &files, const QPointer<ContentView> &host)
{
    // Read before the reset below, which would otherwise turn an import of sources into one of
    // samples.
    const library::AudioImportTarget target = m_store.audioImportTarget();
    // Every request names its target; this only keeps a stale one from lingering.
    if (target != library::AudioImportTarget::samples)
        m_store.setAudioImportTarget(library::AudioImportTarget::samples);
    // Checked after the reset, so an empty choice doesn't leave the sources target behind either.
    if (files.isEmpty())
        return;
    std::vector<QString> paths(files.begin(), files.end());
    if (target == library::AudioImportTarget::samples) {
        // The window that showed the dialog decides where the samples go; it
        // is the serving window, whose selection the store's import folder
        // follows, unless another window was activated meanwhile.
        const std::optional<QUuid> folder = host ? host->importFolder() : m_store.importFolderID();
        // Nothing waits here for the import to end, and nothing is done with its result.
        QCoro::connect(m_store.importFiles(std::move(paths), folder, {}), this, [] {});
        return;
    }
    // One new recording opens in its editor; several are shown together.
    QCoro::connect(m_store.importSources(std::move(paths)), this, [host](const std::vector<QUuid> &ids) {
        // The window may have closed during the import, or nothing may have come of it; the
        // selection then stays. The ids count, not the files: two chosen files that yield one id
        // open that one recording.
        if (!host || ids.empty())
            return;
        host->setSelection(ids.size() == 1 ? SidebarItem::source(ids.front()) : SidebarItem::sources());
    });
}

// Brings the alert in line with the store and may be called at any time. No lines take the alert
// down, lines with an alert up replace its text, and lines without one open it on the serving
// window. With no serving window the lines simply stay in the store.
void RequestPresenters::syncImportErrors()
{
    const std::vector<QString> &lines = m_store.importErrors();
    if (lines.empty()) {
        // The member is emptied and the connections are cut before done(), which emits finished:
        // the handler for a user's "OK" must not run when the store itself cleared the lines.
        if (QMessageBox *alert = std::exchange(m_errorsAlert, nullptr)) {
            alert->disconnect(this);
            alert->done(QMessageBox::Ok);
            alert->deleteLater();
        }
        return;
    }
    QStringList text;
    for (const QString &line : lines)
        text << line;
    if (m_errorsAlert) {
        // Lines added while the alert is up join it; "OK" clears them too.
        m_errorsAlert->setInformativeText(text.join(QLatin1Char('\n')));
        return;
    }
    QWidget *host = m_group.server();
    if (!host)
        return;
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Some files couldn't be imported"),
                                  QStringLiteral("Some files couldn't be imported"), QMessageBox::Ok,
                                  host->window());
    alert->setObjectName(QStringLiteral("importErrorsAlert"));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(text.join(QLatin1Char('\n')));
    // File names are shown as they are, never read as markup.
    if (auto *informative = alert->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        // Wide enough that a usual file line stays on one line.
        informative->setMinimumWidth(440);
    }
    m_errorsAlert = alert;
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        // A late signal from an earlier alert must not take down its successor.
        if (alert != m_errorsAlert)
            return;
        // Emptied before the store is: the store's change signal leads back into
        // syncImportErrors(), which then finds neither lines nor alert and returns.
        m_errorsAlert = nullptr;
        alert->disconnect(this);
        alert->deleteLater();
        m_store.setImportErrors({});
    });
    // Its window closed under it: the lines wait for the next window.
    connect(alert, &QObject::destroyed, this, [this, alert] {
        // The pointer is only compared, never followed: when destroyed is emitted, the message box
        // part of the object is already gone.
        if (alert != m_errorsAlert)
            return;
        m_errorsAlert = nullptr;
        // Put off to the event loop, so no new alert is built while the old window is still being
        // torn down.
        QTimer::singleShot(0, this, &RequestPresenters::syncImportErrors);
    });
    // Modal to its own window, so the others stay usable. open() returns at once and the answer
    // arrives through finished.
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

void RequestPresenters::focusSource()
{
    const auto &focus = m_store.sourceFocus();
    // An empty focus leaves the selection alone, as does a server that isn't a ContentView. The
    // focus stays in the store either way.
    if (!focus)
        return;
    if (ContentView *window = contentOf(m_group.server()))
        window->setSelection(SidebarItem::source(focus->sourceID));
}

} // namespace tarnwick::gui::mainwindow
