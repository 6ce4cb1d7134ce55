#include "gui/mainwindow/quitsequence.h"

#include "capture/capturesession.h"
#include "gui/backup/captureview.h"
#include "gui/folderimport/folderimportsession.h"
#include "gui/folderimport/folderimportsheet.h"
#include "gui/mainwindow/blockedwindowclose.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/quenloapp.h"
#include "gui/mainwindow/requestpresenters.h"
#include "gui/send/sendview.h"
#include "gui/transfers/librarytransferpresenter.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>

namespace tarnwick::gui::mainwindow {

namespace {

folderimport::FolderImportView *folderImport(const QuenloApp &app)
{
    return qobject_cast<folderimport::FolderImportView *>(app.presenters().folderImportSheet());
}

send::SendView *sending(const QuenloApp &app)
{
    return qobject_cast<send::SendView *>(app.presenters().sendSheet());
}

backup::CaptureView *capturing(const QuenloApp &app)
{
    return qobject_cast<backup::CaptureView *>(app.presenters().backupSheet());
}

} // namespace

QuitSequence::QuitSequence(QuenloApp &app, QObject *parent)
    : QObject(parent)
    , m_app(app)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &QuitSequence::goOn);
    // Ctrl+Q over a sheet, which the main window's menu never sees, and the
    // application asked to quit by the session or the system.
    qApp->installEventFilter(this);
    // The last window's close button while a sheet is over it.
    new BlockedWindowClose(app, this);
}

QuitSequence::~QuitSequence() = default;

void QuitSequence::begin()
{
    if (m_state != State::idle)
        return;
    m_state = State::waiting;
    Q_EMIT started();
}

void QuitSequence::quit()
{
    if (m_state == State::leaving)
        return;
    begin();
    stopWork();
    // Several kinds of work, each with signals of its own: a short poll
    // while the quit waits is all it takes to see them end.
    if (!m_poll.isActive())
        m_poll.start();
    QMetaObject::invokeMethod(this, &QuitSequence::goOn, Qt::QueuedConnection);
}

bool QuitSequence::lastWindowClosing()
{
    if (m_state == State::leaving)
        return true;
    begin();
    stopWork();
    if (workRuns()) {
        if (!m_poll.isActive())
            m_poll.start();
        return false;
    }
    m_poll.stop();
    m_state = State::leaving;
    return true;
}

void QuitSequence::finishForSession()
{
    const bool quitting = isQuitting();
    begin();
    stopWork();
    if (workRuns()) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(kPollMs);
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!workRuns())
                loop.quit();
        });
        poll.start();
        loop.exec();
    }
    m_app.finishSaving();
    // A quit already under way goes on by itself; otherwise the session's
    // end comes as a quit of its own.
    if (!quitting && m_state == State::waiting)
        abandon();
}

void QuitSequence::stopWork()
{
    if (folderimport::FolderImportView *sheet = folderImport(m_app)) {
        folderimport::FolderImportSession &session = sheet->session();
        if (session.phase().kind == folderimport::FolderImportSession::Phase::Kind::importing && session.hasWork())
            session.cancelWork();
    }
    if (send::SendView *sheet = sending(m_app))
        sheet->stopSending();
    if (backup::CaptureView *sheet = capturing(m_app); sheet && sheet->session().isCapturing())
        sheet->session().cancelCapture();
}

bool QuitSequence::workRuns() const
{
    if (m_app.store().isImporting())
        return true;
    if (folderimport::FolderImportView *sheet = folderImport(m_app);
        sheet && sheet->session().phase().kind == folderimport::FolderImportSession::Phase::Kind::importing)
        return true;
    if (const auto &job = m_app.presenters().libraryTransfer().exportJob(); job && !job->result)
        return true;
    if (send::SendView *sheet = sending(m_app); sheet && sheet->isSending())
        return true;
    return false;
}

void QuitSequence::goOn()
{
    if (m_state != State::waiting)
        return;
    if (workRuns())
        return;
    m_poll.stop();
    closeEverything();
}

void QuitSequence::closeEverything()
{
    m_state = State::leaving;
    // Each window is told to close, not asked as the window system asks: a
    // finished export's sheet refuses the latter. Sheets and alerts first,
    // then the main windows, so nothing of a main window stays up alone.
    QList<QPointer<QWidget>> others;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (!qobject_cast<MainWindow *>(widget))
            others << widget;
    QList<QPointer<QWidget>> windows;
    for (MainWindow *window : m_app.openWindows())
        windows << window;
    for (const QList<QPointer<QWidget>> &group : {others, windows}) {
        for (const QPointer<QWidget> &guarded : group) {
            QWidget *widget = guarded.data();
            if (widget == nullptr || !widget->isVisible() || widget->windowType() == Qt::Desktop)
                continue;
            if (!widget->close()) {
                abandon();
                return;
            }
        }
    }
    QCoreApplication::quit();
}

void QuitSequence::abandon()
{
    m_poll.stop();
    m_state = State::idle;
    Q_EMIT abandoned();
}

bool QuitSequence::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->keyCombination() != QKeyCombination(Qt::ControlModifier, Qt::Key_Q))
            break;
        quit();
        return true;
    }
    case QEvent::Quit:
        // Asked to quit from outside (the session's end): the same road, and
        // the event only once the windows are closed.
        if (watched != qApp || m_state == State::leaving)
            break;
        quit();
        return true;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarnwick::gui::mainwindow
