#pragma once

#include <QList>
#include <QObject>

class QWidget;

namespace tarnwick::gui {

// The application's main windows, each by the widget that fills it, the most
// recently active first. With several windows over one store, a request of
// the store is served by one window only, the serving window, so an input
// never gets two sheets and an import never runs twice.
class WindowGroup : public QObject
{
    Q_OBJECT
public:
    explicit WindowGroup(QObject *parent = nullptr);

    // A new window goes to the front: the window that opened last serves
    // until another one is activated.
    void add(QWidget *window);
    void remove(QWidget *window);
    void activated(QWidget *window);

    // The most recently active window; none without windows. A window
    // leaves the group when it closes.
    QWidget *server() const;
    bool isServer(const QWidget *window) const { return window && server() == window; }

    const QList<QWidget *> &windows() const { return m_windows; }

Q_SIGNALS:
    // The serving window changed, or a window went away.
    void serverChanged();

private:
    QList<QWidget *> m_windows;
};

} // namespace tarnwick::gui
