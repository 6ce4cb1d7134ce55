#include "gui/mainwindow/quenloapp.h"

#include "audio/previewplayer.h"
#include "gui/common/windowgroup.h"
#include "gui/mainwindow/filecommands.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/requestpresenters.h"
#include "library/librarystore.h"

#include <QDir>
#include <QStandardPaths>

namespace tarnwick::gui {

QString QuenloApp::defaultLibraryFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Quenlo"));
}

QuenloApp::QuenloApp(const QString &libraryFolder, QObject *parent)
    : QuenloApp(std::make_unique<library::LibraryStore>(libraryFolder), nullptr, parent)
{
}

QuenloApp::QuenloApp(std::unique_ptr<library::LibraryStore> store, std::unique_ptr<audio::PreviewPlayer> player,
                     QObject *parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_player(player ? std::move(player) : std::make_unique<audio::PreviewPlayer>())
{
    m_windows = new WindowGroup(this);
    m_presenters = new RequestPresenters(*m_store, *m_windows, this);
    m_fileCommands = new FileCommands(*m_store, this);
}

QuenloApp::~QuenloApp()
{
    // The windows and their sheets go before the store they show.
    for (const QPointer<MainWindow> &window : std::as_const(m_openWindows))
        delete window.data();
    delete m_presenters;
    m_presenters = nullptr;
    m_player->stop();
}

MainWindow *QuenloApp::openWindow()
{
    auto *window = new MainWindow(*this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_openWindows.removeAll(nullptr);
    m_openWindows << window;
    window->show();
    return window;
}

QList<MainWindow *> QuenloApp::openWindows() const
{
    QList<MainWindow *> windows;
    for (const QPointer<MainWindow> &window : m_openWindows)
        if (window)
            windows << window.data();
    return windows;
}

} // namespace tarnwick::gui
