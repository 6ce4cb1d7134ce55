/*
 * Builds the import, export and backup actions and turns each trigger into a request on the
 * library store; no file is touched here. The constructor's order is the menu's order, because
 * add() and the separators append to m_actions, which addTo() hands over as it stands. Six store
 * signals lead to updateEnabled(), which reads the store afresh each time. The actions reach the
 * store through a reference, so the store must outlive this object.
 */
#include "gui/mainwindow/filecommands.h"

#include "library/librarystore.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace tarnwick::gui::mainwindow {

FileCommands::FileCommands(library::LibraryStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    using library::AudioImportTarget;
    using library::FolderPickerPurpose;

    m_importSamples = add(QStringLiteral("Import &Samples…"), QStringLiteral("fileImportSamples"),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    connect(m_importSamples, &QAction::triggered, this,
            [this] { m_store.presentAudioImporter(AudioImportTarget::samples); });

    m_importSamplesFromFolder = add(QStringLiteral("Import Samples from &Folder…"),
                                    QStringLiteral("fileImportSamplesFromFolder"),
                                    QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_I));
    connect(m_importSamplesFromFolder, &QAction::triggered, this,
            [this] { m_store.setFolderPicker(FolderPickerPurpose::importSamples()); });

    m_importSourceAudio = add(QStringLiteral("Import Source &Audio…"), QStringLiteral("fileImportSourceAudio"),
                              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    connect(m_importSourceAudio, &QAction::triggered, this,
            [this] { m_store.presentAudioImporter(AudioImportTarget::sources); });

    m_exportLibrary = add(QStringLiteral("&Export Library…"), QStringLiteral("fileExportLibrary"),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(m_exportLibrary, &QAction::triggered, this,
            [this] { m_store.setFolderPicker(FolderPickerPurpose::exportLibrary(std::nullopt)); });

    // Separators share the list with the commands, so code that walks m_actions must tell them
    // apart, as updateEnabled() does.
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    m_actions << separator;

    m_bringOverEarlierLibrary = add(QStringLiteral("&Bring Over Earlier Library…"),
                                    QStringLiteral("fileBringOverEarlierLibrary"), QKeySequence());
    connect(m_bringOverEarlierLibrary, &QAction::triggered, this,
            [this] { m_store.setFolderPicker(FolderPickerPurpose::importPreviousLibrary()); });

    m_importSetFolder = add(QStringLiteral("Import Se&t Folder…"), QStringLiteral("fileImportSetFolder"),
                            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
    connect(m_importSetFolder, &QAction::triggered, this,
            [this] { m_store.setFolderPicker(FolderPickerPurpose::importSet()); });

    separator = new QAction(this);
    separator->setSeparator(true);
    m_actions << separator;

    m_backUpFromVolca = add(QStringLiteral("Back &Up from Volca…"), QStringLiteral("fileBackUpFromVolca"),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    // The request is built at the click, so it takes the set that is first at that moment. Calling
    // front() on an empty list would be undefined, so without sets setID keeps its default; slot
    // is 0 either way.
    connect(m_backUpFromVolca, &QAction::triggered, this, [this] {
        library::BackupRequest request;
        request.slot = 0;
        if (!m_store.sets().empty())
            request.setID = m_store.sets().front().id;
        m_store.setBackupRequest(request);
    });

    using library::LibraryStore;
    connect(&m_store, &LibraryStore::samplesChanged, this, &FileCommands::updateEnabled);
    connect(&m_store, &LibraryStore::setsChanged, this, &FileCommands::updateEnabled);
    connect(&m_store, &LibraryStore::foldersChanged, this, &FileCommands::updateEnabled);
    // The braced list compiles only while its signals share one signature; a signal with other
    // parameters needs a connect of its own.
    for (auto signal : {&LibraryStore::sourcesChanged, &LibraryStore::loadErrorChanged, &LibraryStore::loadingChanged})
        connect(&m_store, signal, this, &FileCommands::updateEnabled);
    // The signals report later changes only, so the first state is set here, once the actions that
    // updateEnabled() dereferences exist.
    updateEnabled();
}

QAction *FileCommands::add(const QString &title, const QString &name, const QKeySequence &keys)
{
    auto *action = new QAction(title, this);
    action->setObjectName(name);
    action->setShortcut(keys);
    m_actions << action;
    return action;
}

// The menu does not take ownership: the actions stay children of this object, so the same ones can
// sit in several menus.
void FileCommands::addTo(QMenu *menu) const
{
    menu->addActions(m_actions);
}

void FileCommands::updateEnabled()
{
    // Nothing comes into or goes out of a library that is still loading.
    const bool loaded = !m_store.isLoading();
    for (QAction *action : std::as_const(m_actions))
        if (!action->isSeparator())
            action->setEnabled(loaded);
    // Must follow the loop, which has just set this action from `loaded` alone. Once the library
    // holds something, this item goes off while the others stay on.
    m_bringOverEarlierLibrary->setEnabled(loaded && m_store.isLibraryEmpty());
}

} // namespace tarnwick::gui::mainwindow
