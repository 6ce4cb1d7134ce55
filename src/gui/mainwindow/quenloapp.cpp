/*
 * Owns the library store and the preview player and ties the main windows to them. The helpers
 * made in the constructor work on that store and on the window group, so the group comes before
 * the presenters, and teardown runs the other way, with windows and presenters gone before the
 * store. Windows own themselves and delete themselves on close; the application only tracks them
 * through guarded pointers. On the way out, finishSaving() holds the caller until the store has
 * written what it was asked to.
 */
#include "gui/mainwindow/quenloapp.h"

#include "audio/previewplayer.h"
#include "gui/common/accessibility.h"
#include "gui/common/screenfitter.h"
#include "gui/common/wheelguard.h"
#include "gui/common/windowgroup.h"
#include "gui/mainwindow/filecommands.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/quitsequence.h"
#include "gui/mainwindow/requestpresenters.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick::gui::mainwindow {

QString QuenloApp::defaultLibraryFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Quenlo"));
}

// Hands over a null player, which makes the constructor below create one.
QuenloApp::QuenloApp(const QString &libraryFolder, QObject *parent)
    : QuenloApp(std::make_unique<library::LibraryStore>(libraryFolder, library::LibraryStore::Loading::inBackground),
                nullptr, parent)
{
}

QuenloApp::QuenloApp(std::unique_ptr<library::LibraryStore> store, std::unique_ptr<audio::PreviewPlayer> player,
                     QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_player(player ? std::move(player) : std::make_unique<audio::PreviewPlayer>())
{
    WheelGuard::install();
    ScreenFitter::install();
    installAccessibility();
    m_windows = new WindowGroup(this);
    m_presenters = new RequestPresenters(*m_store, *m_windows, this);
    m_fileCommands = new FileCommands(*m_store, this);
    m_quit = new QuitSequence(*this, this);
}

// Windows already deleted read as null in the list, and deleting null does nothing.
QuenloApp::~QuenloApp()
{
    // The windows and their sheets go before the store they show.
    for (const QPointer<MainWindow> &window : std::as_const(m_openWindows))
        delete window.data();
    // Left to QObject's own child cleanup, the presenters would go only after m_store, a member,
    // had been destroyed.
    delete m_presenters;
    m_presenters = nullptr;
    m_player->stop();
}

MainWindow *QuenloApp::openWindow()
{
    auto *window = new MainWindow(*this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Drops the entries of windows deleted since, so the list doesn't grow with each window opened
    // and closed.
    m_openWindows.removeAll(nullptr);
    m_openWindows << window;
    window->show();
    return window;
}

void QuenloApp::finishSaving()
{
    // Only what was asked to be written: the writer may still be checking
    // a large library's text as loaded, which writes nothing.
    if (!m_store->hasSavesToWrite()) {
        m_store->waitForSavesWritten();
        return;
    }
    // A local loop keeps events running while the save goes on, so the note can appear and be
    // painted.
    QEventLoop loop;
    connect(m_store.get(), &library::LibraryStore::savingFinished, &loop, &QEventLoop::quit);
    QTimer noteDelay;
    noteDelay.setSingleShot(true);
    // The timer is local to this call: a save done in 300 ms returns before it fires and no note
    // is made, while one of two seconds shows the note for about the last one and a half.
    connect(&noteDelay, &QTimer::timeout, this, [this] {
        auto *note = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        note->setObjectName(QStringLiteral("savingNote"));
        note->setAttribute(Qt::WA_DeleteOnClose);
        note->setWindowTitle(QApplication::applicationDisplayName());
        auto *layout = new QVBoxLayout(note);
        layout->addWidget(new QLabel(tr("Saving the library…"), note));
        auto *bar = new QProgressBar(note);
        // An empty range makes the bar a busy indicator, as no progress figure is at hand.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        layout->addWidget(bar);
        note->setMinimumWidth(280);
        note->show();
        m_savingNote = note;
    });
    // The saves are checked again after this, since a loop entered with nothing left to write
    // might get no signal to end it.
    noteDelay.start(500);
    // The outcomes arrive as events of this thread.
    if (m_store->hasSavesToWrite())
        loop.exec();
    m_store->waitForSavesWritten();
    if (m_savingNote)
        m_savingNote->close();
}

// Can include windows that are closed but not yet deleted, so callers that care check visibility
// themselves.
QList<MainWindow *> QuenloApp::openWindows() const
{
    QList<MainWindow *> windows;
    for (const QPointer<MainWindow> &window : m_openWindows)
        if (window)
            windows << window.data();
    return windows;
}

} // namespace tarnwick::gui::mainwindow
