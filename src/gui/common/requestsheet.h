#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

class QDialog;
class QWidget;

namespace tarnwick::gui {

class WindowGroup;

// Serves one request field of the store with a dialog on the serving window.
// The dialog is up exactly while the field holds the request it was built
// for: closing it clears the field; a field cleared elsewhere closes it; a
// field that moves on to another request replaces it with a new dialog
// without clearing the newer request.
class RequestSheet : public QObject
{
    Q_OBJECT
public:
    struct Binding
    {
        // The identity of the pending request; none when there is none.
        std::function<std::optional<QUuid>()> pending;
        // Makes the (not yet opened) dialog for the pending request on `host`.
        std::function<QDialog *(QWidget *host)> build;
        // Sets the field back to none.
        std::function<void()> clear;
    };

    RequestSheet(WindowGroup &group, Binding binding, QObject *parent = nullptr);
    ~RequestSheet() override;

    // Brings the dialog in line with the field; connect the field's change
    // signal here.
    void sync();

    QDialog *dialog() const { return m_dialog; }
    QWidget *host() const { return m_host; }

private:
    void closed(QDialog *dialog, bool destroyed);
    void dismiss();

    WindowGroup &m_group;
    Binding m_binding;
    // Connected to this object exactly while it is the one shown.
    QDialog *m_dialog = nullptr;
    QPointer<QWidget> m_host;
    std::optional<QUuid> m_shown;
};

} // namespace tarnwick::gui
