/*
 * Turns two kinds of store request into sheets. A folder-import request stays in the store and
 * drives its sheet directly, while an export request is taken out of the store and becomes a job
 * held in m_export. The job is written on a pool thread that shares only the progress counter with
 * the sheet. A watcher brings the result back to the presenter, where the job's id decides whether
 * it still matters.
 */
#include "gui/transfers/librarytransferpresenter.h"

#include "archive/libraryarchive.h"
#include "gui/common/formsection.h"
#include "gui/common/requestsheet.h"
#include "library/librarystore.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tarnwick::gui::transfers {

LibraryTransferPresenter::LibraryTransferPresenter(library::LibraryStore &store, WindowGroup &group,
                                                   FolderImportSheetFactory folderImport, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_applicationFolderImport(std::move(folderImport))
    , m_folderImportFactory(m_applicationFolderImport)
{
    using library::LibraryStore;

    // The state behind this sheet is m_export, not a store field. build dereferences it, so it
    // relies on pending having reported a job.
    m_exportSheet = new RequestSheet(
        group,
        {.pending = [this]() -> std::optional<QUuid> { return m_export ? std::optional(m_export->id) : std::nullopt; },
         .build = [this](QWidget *host) -> QDialog * {
             return new ExportProgressView(*m_export, [this] { closeExport(); }, host->window());
         },
         .clear = [this] { m_export.reset(); }},
        this);

    m_folderImport = new RequestSheet(
        group,
        {.pending = [this]() -> std::optional<QUuid> {
             const auto &request = m_store.folderImportRequest();
             return request ? std::optional(request->id) : std::nullopt;
         },
         .build = [this](QWidget *host) -> QDialog * {
             return m_folderImportFactory(*m_store.folderImportRequest(), m_store, host->window());
         },
         .clear = [this] { m_store.setFolderImportRequest(std::nullopt); }},
        this);
    connect(&store, &LibraryStore::folderImportRequestChanged, m_folderImport, &RequestSheet::sync);

    // Goes to the consumer rather than to m_exportSheet, whose pending looks at m_export and would
    // not see a new request.
    connect(&store, &LibraryStore::libraryExportRequestChanged, this, &LibraryTransferPresenter::consumeExportRequest);
}

LibraryTransferPresenter::~LibraryTransferPresenter() = default;

void LibraryTransferPresenter::setFolderImportSheetFactory(FolderImportSheetFactory factory)
{
    // An empty factory must not be stored, since build calls it without a check. A sheet already
    // built is not remade.
    m_folderImportFactory = factory ? std::move(factory) : m_applicationFolderImport;
}

ExportProgressView *LibraryTransferPresenter::exportSheet() const
{
    return qobject_cast<ExportProgressView *>(m_exportSheet->dialog());
}

QDialog *LibraryTransferPresenter::folderImportSheet() const
{
    return m_folderImport->dialog();
}

void LibraryTransferPresenter::sync()
{
    m_folderImport->sync();
    consumeExportRequest();
    // The consumer syncs this sheet itself when it finds a request; this call also covers a job
    // that was already held.
    m_exportSheet->sync();
}

void LibraryTransferPresenter::consumeExportRequest()
{
    // Clearing the field below signals again; that run finds nothing.
    const std::optional<library::LibraryExportRequest> request = m_store.libraryExportRequest();
    if (!request)
        return;
    m_store.setLibraryExportRequest(std::nullopt);
    startExport(*request);
}

void LibraryTransferPresenter::startExport(const library::LibraryExportRequest &request)
{
    library::LibraryStore::LibraryExportPlan plan = m_store.libraryExportPlan(request.folderID);
    ExportJob job;
    job.name = plan.name;
    job.total = qint64(plan.files.size());
    job.sources = plan.manifest.sources ? qint64(plan.manifest.sources->size()) : 0;
    // Copied before the job is moved away: the id ties the result to this job, and the shared
    // counter stays alive for the worker after the job is replaced.
    const QUuid jobID = job.id;
    const std::shared_ptr<common::ProgressCounter> counter = job.counter;
    // A job shown before is replaced: its sheet closes, its write runs on
    // and its result is dropped.
    m_export = std::move(job);
    m_exportSheet->sync();

    // The worker owns all it uses and captures no `this`, so it doesn't depend on the sheet or the
    // presenter staying around.
    auto future = QtConcurrent::run([files = std::move(plan.files), manifest = std::move(plan.manifest),
                                     destination = request.destination, name = plan.name,
                                     counter]() -> std::expected<QString, QString> {
        auto written = archive::LibraryArchive::write(files, manifest, destination, name, *counter);
        if (!written)
            return std::unexpected(archive::errorMessage(written.error()));
        return *written;
    });
    auto *watcher = new QFutureWatcher<std::expected<QString, QString>>(this);
    // Connected before setFuture, so a write that ends at once is still reported. deleteLater acts
    // only back in the event loop, so the result can be read after it.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, jobID] {
        watcher->deleteLater();
        finishExport(jobID, watcher->result());
    });
    watcher->setFuture(future);
}

void LibraryTransferPresenter::finishExport(const QUuid &jobID, std::expected<QString, QString> result)
{
    // Only the export still shown learns its result.
    if (!m_export || m_export->id != jobID)
        return;
    // Stored in the job first, so a sheet built later from m_export has the result too.
    m_export->result = std::move(result);
    if (ExportProgressView *sheet = exportSheet())
        sheet->setJob(*m_export);
}

void LibraryTransferPresenter::closeExport()
{
    m_export.reset();
    m_exportSheet->sync();
}

} // namespace tarnwick::gui::transfers
