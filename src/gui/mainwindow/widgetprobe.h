#pragma once

#include <QObject>

class QLocalServer;
class QLocalSocket;

namespace tarnwick::gui::mainwindow {

// Answers an end-to-end test driving the real application with real input:
// where a widget named so is on the screen, which widget has the focus,
// what is selected or shown, which window or menu is open. It only reads.
// It listens on a local socket, readable and writable by this user alone,
// and only when the environment names one in TARNWICK_E2E_PROBE; otherwise
// nothing of it exists. One request per line, one JSON line per answer.
class WidgetProbe : public QObject
{
    Q_OBJECT
public:
    // Starts a probe when TARNWICK_E2E_PROBE names an absolute socket path
    // that is free; null otherwise.
    static WidgetProbe *startFromEnvironment(QObject *parent);

    // The answer to one request line.
    static QByteArray answer(const QByteArray &request);

private:
    explicit WidgetProbe(QObject *parent);
    void serve(QLocalSocket *socket);

    QLocalServer *m_server = nullptr;
};

} // namespace tarnwick::gui::mainwindow
