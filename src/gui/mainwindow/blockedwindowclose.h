#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

namespace tarnwick::gui::mainwindow {

class QuenloApp;

// The close button of a main window that a sheet blocks: Qt drops the window
// system's request to close it, yet when no other main window is open it is
// the user's way out, and takes the quit road. On X11 only; elsewhere the
// request stays Qt's.
class BlockedWindowClose : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit BlockedWindowClose(QuenloApp &app, QObject *parent = nullptr);
    ~BlockedWindowClose() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QuenloApp &m_app;
    // The atoms of the window manager's close request; 0 off X11.
    std::uint32_t m_protocols = 0;
    std::uint32_t m_deleteWindow = 0;
};

} // namespace tarnwick::gui::mainwindow
