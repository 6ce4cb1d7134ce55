#pragma once

#include "audio/previewplayer.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui {
class WindowGroup;
} // namespace tarnwick::gui

namespace tarnwick::gui::mainwindow {

class FileCommands;
class MainWindow;
class QuitSequence;
class RequestPresenters;

// The application: the library store and the preview player, which live as
// long as the process, and its group of main windows over them.
class QuenloApp : public QObject
{
    Q_OBJECT
public:
    // "Quenlo" in the user's data folder (~/.local/share/Quenlo).
    static QString defaultLibraryFolder();

    // Loads the library in `libraryFolder` in the background, so its windows
    // show at once; the folder is created by the first save.
    explicit QuenloApp(const QString &libraryFolder, QObject *parent = nullptr);
    // Over a store, and optionally a player, made elsewhere.
    explicit QuenloApp(std::unique_ptr<library::LibraryStore> store,
                       std::unique_ptr<audio::PreviewPlayer> player = nullptr, QObject *parent = nullptr);
    ~QuenloApp() override;

    library::LibraryStore &store() const { return *m_store; }
    audio::PreviewPlayer &player() const { return *m_player; }
    WindowGroup &windows() const { return *m_windows; }
    RequestPresenters &presenters() const { return *m_presenters; }
    FileCommands &fileCommands() const { return *m_fileCommands; }
    // Every road out of the application goes through it.
    QuitSequence &quitSequence() const { return *m_quit; }

    // Opens one more window, at the default size, in front.
    MainWindow *openWindow();

    // Waits until the library's last save is on disk, for quitting. When
    // that takes longer than half a second, a small note says so meanwhile.
    void finishSaving();
    // The note shown while finishSaving() waits; none at other times.
    QWidget *savingNote() const { return m_savingNote; }
    QList<MainWindow *> openWindows() const;

private:
    std::unique_ptr<library::LibraryStore> m_store;
    std::unique_ptr<audio::PreviewPlayer> m_player;
    WindowGroup *m_windows = nullptr;
    RequestPresenters *m_presenters = nullptr;
    FileCommands *m_fileCommands = nullptr;
    QuitSequence *m_quit = nullptr;
    QList<QPointer<MainWindow>> m_openWindows;
    QPointer<QWidget> m_savingNote;
};

} // namespace tarnwick::gui::mainwindow
