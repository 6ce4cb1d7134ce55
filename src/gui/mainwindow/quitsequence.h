#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

namespace tarnwick::gui::mainwindow {

class QuenloApp;

// The one way out of the application, whichever road asks for it: File ▸
// Quit and Ctrl+Q (over a sheet too), the last window's close, SIGTERM,
// SIGINT and SIGHUP, the session's end, or anything else that asks the
// application to quit.
//
// It says at once that the application is quitting, before anything that
// may wait on the disk. Then it stops what has a Stop as that Stop does (a
// folder import finishes the file in hand, removes the folders it made that
// stayed empty, records what it imported and saves; a send stops where it
// is; a backup capture is cancelled), waits with their progress in view for
// the imports, the cuts, the saves of a backup's take or of a sample made
// into a recording, and the library export that run to their end, and
// only then closes every window and ends the event loop. Meanwhile the
// windows stay up, each saying what the quit waits for.
class QuitSequence : public QObject
{
    Q_OBJECT
public:
    // How often a quit that waits looks whether the work has ended.
    static constexpr int kPollMs = 50;

    explicit QuitSequence(QuenloApp &app, QObject *parent = nullptr);
    ~QuitSequence() override;

    // Starts quitting; a second call while one is under way changes nothing.
    // The windows close from the event loop, never within this call.
    void quit();
    // From quit() until the windows are closed or the quit was abandoned.
    bool isQuitting() const { return m_state != State::idle; }
    // Whether the windows are being closed now, the work over.
    bool isLeaving() const { return m_state == State::leaving; }

    // For the main window whose close would leave none open: true when it
    // may close now, which ends the application; false when work holds the
    // quit, which then closes the window itself once the work is over.
    bool lastWindowClosing();

    // For the session's end, after which the process may be ended at any
    // moment: the same stops and waits, done before this returns, and the
    // last save on disk. The application goes on until the session ends it
    // (the session may yet be cancelled).
    void finishForSession();

    // Whether work that a quit stops or waits for is running.
    bool workRuns() const;
    // What a quit waits for, as every window says while it waits: "Quitting
    // when the set import ends…"; none when nothing runs.
    std::optional<QString> waitingNote() const;

Q_SIGNALS:
    // First thing on every road out: instances starting meanwhile wait for
    // this one instead of refusing to open the library.
    void started();
    // A window refused to close, or the session was only told to save: the
    // application goes on.
    void abandoned();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class State {
        idle,
        // Stopping what has a Stop and waiting for what runs to its end.
        waiting,
        leaving,
    };

    void begin();
    void stopWork();
    void goOn();
    void closeEverything();
    void abandon();
    // Puts waitingNote() in every window, or takes it away.
    void showWaiting(bool waiting);

    QuenloApp &m_app;
    State m_state = State::idle;
    QTimer m_poll;
};

} // namespace tarnwick::gui::mainwindow
