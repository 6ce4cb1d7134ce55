#include "gui/common/requestsheet.h"

#include "gui/common/windowgroup.h"

#include <QDialog>
#include <QWidget>

namespace tarnwick::gui {

RequestSheet::RequestSheet(WindowGroup &group, Binding binding, QObject *parent)
    : QObject(parent)
    , m_group(group)
    , m_binding(std::move(binding))
{
    // A request that found no window, or whose window went away with its
    // dialog, is served by the window that serves now. Queued, so a closing
    // window is gone before the next one is asked.
    connect(&m_group, &WindowGroup::serverChanged, this, &RequestSheet::sync, Qt::QueuedConnection);
}

RequestSheet::~RequestSheet()
{
    dismiss();
}

void RequestSheet::sync()
{
    const std::optional<QUuid> pending = m_binding.pending();
    if (m_dialog && m_shown != pending)
        dismiss();
    if (!pending || m_dialog)
        return;
    QWidget *host = m_group.server();
    if (!host)
        return;
    QDialog *dialog = m_binding.build(host);
    if (!dialog)
        return;
    m_dialog = dialog;
    m_host = host;
    m_shown = pending;
    connect(dialog, &QDialog::finished, this, [this, dialog] { closed(dialog, false); });
    // The host window closed with the dialog up, which closes the dialog too.
    connect(dialog, &QObject::destroyed, this, [this, dialog] { closed(dialog, true); });
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void RequestSheet::closed(QDialog *dialog, bool destroyed)
{
    if (dialog != m_dialog)
        return;
    const std::optional<QUuid> shown = m_shown;
    m_dialog = nullptr;
    m_host.clear();
    m_shown.reset();
    if (!destroyed) {
        dialog->disconnect(this);
        dialog->deleteLater();
    }
    // Only the request this dialog was built for is cleared.
    if (shown && m_binding.pending() == shown)
        m_binding.clear();
}

void RequestSheet::dismiss()
{
    QDialog *dialog = m_dialog;
    m_dialog = nullptr;
    m_host.clear();
    m_shown.reset();
    if (!dialog)
        return;
    dialog->disconnect(this);
    dialog->reject();
    dialog->deleteLater();
}

} // namespace tarnwick::gui
