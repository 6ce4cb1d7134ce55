/*
 * Shows which folder a set of samples lies in and moves them when another is picked. A new set of
 * ids or a change in the store leads to refresh(), which rebuilds the whole list and m_current
 * from the store. choose() changes only the store, so the box follows when the store reports the
 * change.
 */
#include "gui/common/folderpicker.h"

#include "library/librarystore.h"

#include <QSignalBlocker>

#include <set>

namespace tarnwick::gui {


FolderPicker::FolderPicker(library::LibraryStore &store, QWidget *parent)
    : ElidedComboBox(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("folderPicker"));
    setAccessibleName(QStringLiteral("Folder"));
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    // activated() comes from the user's choice and not from setCurrentIndex(), so a refresh can't
    // start a move.
    connect(this, &QComboBox::activated, this, &FolderPicker::choose);
    connect(&m_store, &library::LibraryStore::samplesChanged, this,
            [this](const library::SampleChange &change) {
        // Names and tags don't move samples between folders.
        if (change.reaches(m_ids))
            refresh();
    });
    connect(&m_store, &library::LibraryStore::foldersChanged, this, &FolderPicker::refresh);
    refresh();
}

const QUuid &FolderPicker::mixed()
{
    static const QUuid id = QUuid::createUuid();
    return id;
}

void FolderPicker::setIDs(const QSet<QUuid> &ids)
{
    if (ids == m_ids)
        return;
    m_ids = ids;
    refresh();
}

void FolderPicker::refresh()
{
    // The top level counts as a value of its own: samples there and in one folder make two entries
    // and so give mixed(). An empty set of samples gives mixed() too.
    std::set<std::optional<QUuid>> folders;
    for (const std::size_t at : m_store.samplePositions(m_ids))
        folders.insert(m_store.samples()[at].folderID);
    m_current = folders.size() == 1 ? *folders.begin() : std::optional<QUuid>(mixed());

    // Clearing and refilling would otherwise report index changes nobody chose.
    const QSignalBlocker blocker(this);
    clear();
    int selected = -1;
    if (m_current == mixed()) {
        addItem(QStringLiteral("Multiple folders"), mixed());
        insertSeparator(count());
        selected = 0;
    }
    // The invalid value marks the top level; choose() turns it into nullopt.
    addItem(QStringLiteral("None (top level)"), QVariant());
    if (!m_current)
        selected = count() - 1;
    for (const library::FlatFolder &entry : m_store.flattenedFolders()) {
        addItem(QString(3 * entry.depth, QLatin1Char(' ')) + entry.folder.name, entry.folder.id);
        if (m_current == entry.folder.id)
            selected = count() - 1;
    }
    // Still -1, no choice shown, when the folder isn't among those listed.
    setCurrentIndex(selected);
}

void FolderPicker::choose(int index)
{
    if (index < 0 || index >= count())
        return;
    const QVariant value = itemData(index);
    if (value.isValid() && value.toUuid() == mixed())
        return;
    if (value.isValid())
        m_store.moveSamples(m_ids, value.toUuid());
    else
        m_store.moveSamples(m_ids, std::nullopt);
}

} // namespace tarnwick::gui
