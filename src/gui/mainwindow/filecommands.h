#pragma once

#include <QList>
#include <QObject>

class QAction;
class QMenu;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::mainwindow {

// The File menu's import, export and backup items. One set of actions serves
// every window: each only sets a request on the one store, which the serving
// window, the sidebar's folder chooser or a sheet then serves.
class FileCommands : public QObject
{
    Q_OBJECT
public:
    explicit FileCommands(library::LibraryStore &store, QObject *parent = nullptr);

    QAction *importSamples() const { return m_importSamples; }
    QAction *importSamplesFromFolder() const { return m_importSamplesFromFolder; }
    QAction *importSourceAudio() const { return m_importSourceAudio; }
    QAction *exportLibrary() const { return m_exportLibrary; }
    QAction *bringOverEarlierLibrary() const { return m_bringOverEarlierLibrary; }
    QAction *importSetFolder() const { return m_importSetFolder; }
    QAction *backUpFromVolca() const { return m_backUpFromVolca; }

    // The items top to bottom, separators included.
    const QList<QAction *> &actions() const { return m_actions; }
    void addTo(QMenu *menu) const;

private:
    QAction *add(const QString &title, const QString &name, const QKeySequence &keys);
    void updateEnabled();

    library::LibraryStore &m_store;
    QList<QAction *> m_actions;
    QAction *m_importSamples = nullptr;
    QAction *m_importSamplesFromFolder = nullptr;
    QAction *m_importSourceAudio = nullptr;
    QAction *m_exportLibrary = nullptr;
    QAction *m_bringOverEarlierLibrary = nullptr;
    QAction *m_importSetFolder = nullptr;
    QAction *m_backUpFromVolca = nullptr;
};

} // namespace tarnwick::gui::mainwindow
