/*
 * Takes a set export from request to folder on disk, and reports finished imports. An export
 * request is cleared from the store, planned and turned into file contents on a pool thread. The
 * result waits in m_exportDocument while a save dialog asks for the destination, and is written
 * once one is chosen. Errors go through setErrorMessage(), which keeps at most one alert up. The
 * import alert is independent of this and follows the import summary held by the store.
 */
#include "gui/transfers/settransferpresenter.h"

#include "archive/setarchive.h"
#include "common/filenames.h"
#include "gui/common/requestsheet.h"
#include "gui/common/windowgroup.h"
#include "library/librarystore.h"
#include "library/volcaspec.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

namespace tarnwick::gui::transfers {

namespace {

using Payload = std::expected<std::map<QString, QByteArray>, QString>;

// Only a count of 1 is singular: 0 gives "0 samples".
QString counted(qint64 count, const QString &noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

QString joined(const std::vector<QString> &items, const QString &separator)
{
    QStringList list;
    for (const QString &item : items)
        list << item;
    return list.join(separator);
}

void showPlainText(QMessageBox *box)
{
    box->setTextFormat(Qt::PlainText);
    // Set and file names are shown as they are, never read as markup.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setMinimumWidth(400);
    }
}

} // namespace

// Builds paragraphs with a blank line between them. The first and the last are always there; the
// others appear only when their count or list has something to say. A summary with 1 placed sample
// and nothing else gives two paragraphs, starting with "1 sample placed in the set".
QString SetTransferPresenter::describe(const archive::ImportSummary &summary)
{
    QStringList paragraphs;
    paragraphs << counted(summary.placedInSet, QStringLiteral("sample")) +
                      QStringLiteral(" placed in the set, under Imports in your library.");
    if (summary.sources > 0)
        paragraphs << counted(summary.sources, QStringLiteral("source recording")) +
                          QStringLiteral(" linked under Source Audio, so the samples cut from ") +
                          (summary.sources == 1 ? QStringLiteral("it") : QStringLiteral("them")) +
                          QStringLiteral(" can be adjusted.");
    if (!summary.extras.empty())
        paragraphs << QStringLiteral("Added to the library but not the set: ") +
                          joined(summary.extras, QStringLiteral(", ")) + QLatin1Char('.');
    if (!summary.missing.empty())
        paragraphs << QStringLiteral("Missing from the folder, so their slots are empty: ") +
                          joined(summary.missing, QStringLiteral(", ")) + QLatin1Char('.');
    if (!summary.failed.empty()) {
        // A message's own full stop doesn't make a second one.
        std::vector<QString> lines;
        // Takes off one full stop at most. The lines are joined with semicolons, and the paragraph
        // adds its own stop at the end.
        for (const QString &line : summary.failed)
            lines.push_back(line.endsWith(QLatin1Char('.')) ? line.chopped(1) : line);
        paragraphs << QStringLiteral("Couldn't be read: ") + joined(lines, QStringLiteral("; ")) + QLatin1Char('.');
    }
    if (!summary.protectedSlots.empty()) {
        std::vector<QString> slots;
        for (int slot : summary.protectedSlots)
            slots.push_back(library::VolcaSpec::slotLabel(slot));
        paragraphs << QStringLiteral("Slot ") + joined(slots, QStringLiteral(", ")) +
                          QStringLiteral(" is protected on your Volca and won't be sent.");
    }
    paragraphs << QStringLiteral("You can remove everything this import added from the Imports section of the sidebar.");
    return paragraphs.join(QStringLiteral("\n\n"));
}

// Without a summary the quotes enclose nothing.
QString SetTransferPresenter::importTitle(const std::optional<archive::ImportSummary> &summary)
{
    return QStringLiteral("Imported \u201C") + (summary ? summary->setName : QString()) + QStringLiteral("\u201D");
}

SetTransferPresenter::SetTransferPresenter(library::LibraryStore &store, WindowGroup &group, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_group(group)
{
    using library::LibraryStore;
    // An export request is only a trigger and is consumed at once, whereas the import summary
    // below stays in the store while its alert is up.
    connect(&store, &LibraryStore::exportSetIDChanged, this, &SetTransferPresenter::consumeExportRequest);

    // pending reports the summary's own id, so the alert stands for one particular import.
    m_importAlert = new RequestSheet(
        group,
        {.pending = [this]() -> std::optional<QUuid> {
             const auto &summary = m_store.importSummary();
             return summary ? std::optional(summary->id) : std::nullopt;
         },
         .build = [this](QWidget *host) -> QDialog * {
             const QString title = importTitle(m_store.importSummary());
             auto *alert = new QMessageBox(QMessageBox::Information, title, title, QMessageBox::Ok, host->window());
             alert->setObjectName(QStringLiteral("importResultAlert"));
             showPlainText(alert);
             alert->setInformativeText(m_store.importSummary() ? describe(*m_store.importSummary()) : QString());
             return alert;
         },
         .clear = [this] { m_store.setImportSummary(std::nullopt); }},
        this);
    connect(&store, &LibraryStore::importSummaryChanged, m_importAlert, &RequestSheet::sync);
}

// The dialogs are children of the serving window, or of nothing, so they don't go away with this
// object. They are disconnected first, so that closing late can't run handlers that use its
// members.
SetTransferPresenter::~SetTransferPresenter()
{
    if (QFileDialog *exporter = m_exporter.data()) {
        exporter->disconnect(this);
        exporter->deleteLater();
    }
    if (QMessageBox *alert = m_errorAlert.data()) {
        alert->disconnect(this);
        alert->deleteLater();
    }
}

// Null while no import alert is up.
QMessageBox *SetTransferPresenter::importAlert() const
{
    return qobject_cast<QMessageBox *>(m_importAlert->dialog());
}

// Reads the store as it is now, for requests and summaries that were set before and won't be
// signalled again.
void SetTransferPresenter::sync()
{
    consumeExportRequest();
    m_importAlert->sync();
}

void SetTransferPresenter::consumeExportRequest()
{
    // Cleared at once, so asking again for the same set is a new request.
    const std::optional<QUuid> setID = m_store.exportSetID();
    if (!setID)
        return;
    // Should clearing the field signal again, the nested call stops at the check above.
    m_store.setExportSetID(std::nullopt);
    prepareExport(*setID);
}

void SetTransferPresenter::prepareExport(const QUuid &setID)
{
    std::optional<library::LibraryStore::SetExportPlan> plan = m_store.exportPlan(setID);
    // No plan ends the request silently; a plan without files is told to the user.
    if (!plan)
        return;
    if (plan->files.empty()) {
        setErrorMessage(QStringLiteral("This set has no samples to export."));
        return;
    }
    // Taken from the manifest before the worker's lambda moves it away.
    m_exportName = common::safeName(plan->manifest.name, QStringLiteral("Volca Set"));

    // The task owns the files and the manifest and uses no member. An archive error is turned into
    // text here, so the handler deals with messages only.
    auto future = QtConcurrent::run([files = std::move(plan->files), manifest = std::move(plan->manifest)]() -> Payload {
        auto payload = archive::SetArchive::payload(files, manifest);
        if (!payload)
            return std::unexpected(archive::errorMessage(payload.error()));
        return std::move(*payload);
    });
    auto *watcher = new QFutureWatcher<Payload>(this);
    // Connected before setFuture, so a quick finish isn't missed. The watcher is a child of the
    // presenter, so the handler doesn't run once the presenter is gone.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        Payload payload = watcher->result();
        if (!payload) {
            setErrorMessage(QStringLiteral("Couldn't prepare the export: ") + payload.error());
            return;
        }
        // Must be set before presentExporter(), which drops it if no window can serve and
        // otherwise leaves it for exportChosen().
        m_exportDocument = SetFolderDocument{std::move(*payload)};
        presentExporter();
    });
    watcher->setFuture(future);
}

void SetTransferPresenter::presentExporter()
{
    // A later preparation takes the exporter over with its own document.
    if (QFileDialog *previous = m_exporter.data()) {
        // Cleared and disconnected before reject(): the finished handler would otherwise reset
        // m_exportDocument, which already holds the new export.
        m_exporter = nullptr;
        previous->disconnect(this);
        previous->reject();
        previous->deleteLater();
    }
    // Without a window to ask on, the prepared export is given up without a message.
    QWidget *host = m_group.server();
    if (!host) {
        m_exportDocument.reset();
        return;
    }
    auto *dialog = new QFileDialog(host->window(), QStringLiteral("Export Set"));
    dialog->setObjectName(QStringLiteral("setExporter"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The folder is written as a new one and never replaces anything.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    dialog->selectFile(m_exportName);
    connect(dialog, &QFileDialog::fileSelected, this, &SetTransferPresenter::exportChosen);
    // Runs after a choice and after a cancel; after a cancel this is what frees the document. The
    // comparison ignores a dialog that is no longer the current one.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (dialog != m_exporter)
            return;
        m_exporter = nullptr;
        dialog->disconnect(this);
        dialog->deleteLater();
        m_exportDocument.reset();
    });
    // Set before open(), so the finished handler recognizes the dialog as the current one.
    m_exporter = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    // Returns at once; the outcome arrives through the two signals connected above.
    dialog->open();
}

void SetTransferPresenter::exportChosen(const QString &destination)
{
    if (!m_exportDocument)
        return;
    // Runs on the calling thread and returns only when the folder is in place or the write has
    // failed. The document is dropped either way, so another try needs a new export request.
    const std::expected<void, QString> written = m_exportDocument->write(destination);
    m_exportDocument.reset();
    if (!written)
        setErrorMessage(QStringLiteral("Couldn't export the set: ") + written.error());
}

// Keeps the message and the alert in step: a text opens the alert, or replaces the text of the one
// already up, and none closes it. Two errors in a row therefore leave one alert, showing the
// second.
void SetTransferPresenter::setErrorMessage(std::optional<QString> message)
{
    m_errorMessage = std::move(message);
    if (!m_errorMessage) {
        if (QMessageBox *alert = m_errorAlert) {
            // Forgotten and disconnected before done(), so the finished handler below doesn't run
            // for an alert closed from here.
            m_errorAlert = nullptr;
            alert->disconnect(this);
            alert->done(QMessageBox::Ok);
            alert->deleteLater();
        }
        return;
    }
    if (QMessageBox *shown = m_errorAlert.data()) {
        shown->setText(*m_errorMessage);
        return;
    }
    // Unlike the exporter, the alert is shown even when no window can serve; it then has no
    // parent.
    QWidget *host = m_group.server();
    auto *alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Set Transfer"), *m_errorMessage,
                                  QMessageBox::Ok, host ? host->window() : nullptr);
    alert->setObjectName(QStringLiteral("setTransferAlert"));
    showPlainText(alert);
    // The user has closed the alert: its message goes with it, so the next error opens a new one.
    connect(alert, &QMessageBox::finished, this, [this, alert] {
        if (alert != m_errorAlert)
            return;
        m_errorAlert = nullptr;
        alert->disconnect(this);
        alert->deleteLater();
        m_errorMessage.reset();
    });
    // Set before open(), as the handler above compares against it.
    m_errorAlert = alert;
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

} // namespace tarnwick::gui::transfers
