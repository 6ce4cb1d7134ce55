#include "gui/mainwindow/quitsequence.h"

#include "capture/capturesession.h"
#include "gui/backup/captureview.h"
#include "gui/folderimport/folderimportsession.h"
#include "gui/folderimport/folderimportsheet.h"
#include "gui/mainwindow/blockedwindowclose.h"
#include "gui/mainwindow/contentview.h"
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
#include <QStringList>

#include <algorithm>

namespace tarnwick::gui::mainwindow {

namespace {

// Every folder import sheet of every window: the one up now, and any other
// still there whose import goes on. A sheet is a window of its own.
QList<folderimport::FolderImportView *> folderImports(const QuenloApp &app)
{
    QList<folderimport::FolderImportView *> views;
    const auto add = [&](QObject *object) {
        if (auto *view = qobject_cast<folderimport::FolderImportView *>(object); view && !views.contains(view))
            views << view;
    };
    add(app.presenters().folderImportSheet());
    for (QWidget *widget : QApplication::topLevelWidgets())
        add(widget);
    return views;
}

bool importsFolder(const folderimport::FolderImportView &view)
{
    return view.session().phase().kind == folderimport::FolderImportSession::Phase::Kind::importing;
}

// "the set import ends", "the set imports end".
QString clause(int count, const char *one, const char *several)
{
    return QString::fromUtf8(count == 1 ? one : several);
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
    if (workRuns())
        showWaiting(true);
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
        showWaiting(true);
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
        showWaiting(true);
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(kPollMs);
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!workRuns())
                loop.quit();
            else
                showWaiting(true);
        });
        poll.start();
        loop.exec();
        showWaiting(false);
    }
    m_app.finishSaving();
    // A quit already under way goes on by itself; otherwise the session's
    // end comes as a quit of its own.
    if (!quitting && m_state == State::waiting)
        abandon();
}

void QuitSequence::stopWork()
{
    for (folderimport::FolderImportView *sheet : folderImports(m_app)) {
        folderimport::FolderImportSession &session = sheet->session();
        if (importsFolder(*sheet) && session.hasWork())
            session.cancelWork();
    }
    if (send::SendView *sheet = sending(m_app))
        sheet->stopSending();
    if (backup::CaptureView *sheet = capturing(m_app); sheet && sheet->session().isCapturing())
        sheet->session().cancelCapture();
}

bool QuitSequence::workRuns() const
{
    const library::LibraryStore &store = m_app.store();
    // Every kind the store counts: imports, cuts and the saves that copy a
    // file before they add its record.
    for (int kind = 0; kind < library::LibraryStore::kWorkKinds; ++kind)
        if (store.workUnderWay(library::LibraryStore::Work(kind)) > 0)
            return true;
    const QList<folderimport::FolderImportView *> sheets = folderImports(m_app);
    if (std::ranges::any_of(sheets, [](const folderimport::FolderImportView *sheet) { return importsFolder(*sheet); }))
        return true;
    if (const auto &job = m_app.presenters().libraryTransfer().exportJob(); job && !job->result)
        return true;
    if (send::SendView *sheet = sending(m_app); sheet && sheet->isSending())
        return true;
    return false;
}

std::optional<QString> QuitSequence::waitingNote() const
{
    using Work = library::LibraryStore::Work;
    const library::LibraryStore &store = m_app.store();
    QStringList clauses;
    if (const int n = store.workUnderWay(Work::setImport))
        clauses << clause(n, "the set import ends", "the set imports end");
    const QList<folderimport::FolderImportView *> sheets = folderImports(m_app);
    const int folders = std::max<int>(store.workUnderWay(Work::folderImport),
                                      int(std::ranges::count_if(sheets, [](const folderimport::FolderImportView *sheet) {
                                          return importsFolder(*sheet);
                                      })));
    if (folders > 0)
        clauses << clause(folders, "the folder import stops", "the folder imports stop");
    // The rest of the work the store counts, in the order the note names it.
    static constexpr struct
    {
        Work work;
        const char *one;
        const char *several;
    } kCounted[] = {
        {Work::sampleImport, "the sample import ends", "the sample imports end"},
        {Work::recordingImport, "the recording import ends", "the recording imports end"},
        {Work::cut, "the new sample is saved", "the new samples are saved"},
        {Work::recut, "the updated sample is saved", "the updated samples are saved"},
        {Work::backupSave, "the recording is saved", "the recordings are saved"},
        {Work::sourceFromSample, "the new recording is saved", "the new recordings are saved"},
    };
    for (const auto &counted : kCounted)
        if (const int n = store.workUnderWay(counted.work))
            clauses << clause(n, counted.one, counted.several);
    if (const auto &job = m_app.presenters().libraryTransfer().exportJob(); job && !job->result)
        clauses << QStringLiteral("the library export ends");
    if (send::SendView *sheet = sending(m_app); sheet && sheet->isSending())
        clauses << QStringLiteral("the send stops");
    if (clauses.isEmpty())
        return std::nullopt;
    QString joined = clauses.front();
    for (qsizetype i = 1; i < clauses.size(); ++i)
        joined += (i + 1 == clauses.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + clauses[i];
    return QStringLiteral("Quitting when ") + joined + QStringLiteral("\u2026");
}

void QuitSequence::showWaiting(bool waiting)
{
    const std::optional<QString> note = waiting ? waitingNote() : std::nullopt;
    for (MainWindow *window : m_app.openWindows())
        if (ContentView *content = window->content())
            content->setQuitNote(note);
}

void QuitSequence::goOn()
{
    if (m_state != State::waiting)
        return;
    if (workRuns()) {
        showWaiting(true);
        return;
    }
    m_poll.stop();
    showWaiting(false);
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
    showWaiting(false);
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
