/*
 * Catches a window manager's request to close a main window that a modal widget blocks, and turns
 * it into a quit when no other main window is visible. The constructor looks up the two atoms that
 * mark such a request and installs the filter only when it has both, so the filter never compares
 * against 0. The filter returns false for whatever it does not handle, which leaves the event to
 * Qt.
 */
#include "gui/mainwindow/blockedwindowclose.h"

#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/quenloapp.h"
#include "gui/mainwindow/quitsequence.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace tarnwick::gui::mainwindow {

namespace {

std::uint32_t internAtom(xcb_connection_t *connection, const char *name)
{
    // The 1 asks for existing atoms only, so a name nobody has interned gives 0, the same answer
    // as a failed request.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr)
        return 0;
    const std::uint32_t atom = reply->atom;
    // XCB allocates the reply with malloc and leaves it to the caller, so the atom is copied out
    // first.
    std::free(reply);
    return atom;
}

// A modal sheet or alert over the window, which keeps Qt from closing it.
bool isBlocked(const QWidget *window)
{
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget == window || !widget->isVisible() || !widget->isModal())
            continue;
        if (widget->windowModality() == Qt::ApplicationModal)
            return true;
        if (const QWidget *parent = widget->parentWidget(); parent != nullptr && parent->window() == window)
            return true;
    }
    return false;
}

} // namespace

BlockedWindowClose::BlockedWindowClose(QuenloApp &app, QObject *parent)
    : QObject(parent)
    , m_app(app)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr)
        return;
    m_protocols = internAtom(x11->connection(), "WM_PROTOCOLS");
    m_deleteWindow = internAtom(x11->connection(), "WM_DELETE_WINDOW");
    if (m_protocols != 0 && m_deleteWindow != 0)
        qApp->installNativeEventFilter(this);
}

BlockedWindowClose::~BlockedWindowClose()
{
    // The application object may be gone before this one; removing a filter that was not installed
    // does nothing.
    if (qApp != nullptr)
        qApp->removeNativeEventFilter(this);
}

bool BlockedWindowClose::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != QByteArrayLiteral("xcb_generic_event_t"))
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit only marks an event sent by another client, as a window manager's request is, so
    // it is masked off before the type is compared.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *request = static_cast<const xcb_client_message_event_t *>(message);
    if (request->format != 32 || request->type != m_protocols || request->data.data32[0] != m_deleteWindow)
        return false;
    const QList<MainWindow *> open = m_app.openWindows();
    for (MainWindow *window : open) {
        const QWindow *handle = window->windowHandle();
        if (!window->isVisible() || handle == nullptr || handle->winId() != WId(request->window))
            continue;
        // A window Qt closes itself, or one beside others, is left to Qt.
        if (!isBlocked(window))
            return false;
        for (const MainWindow *other : open)
            if (other != window && other->isVisible())
                return false;
        m_app.quitSequence().quit();
        return true;
    }
    return false;
}

} // namespace tarnwick::gui::mainwindow
