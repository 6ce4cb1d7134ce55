#pragma once

#include <QMenu>
#include <QSet>
#include <QUuid>

#include <functional>

namespace tarnwick::audio {
class PreviewPlayer;
}
namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::samples {

// The menu of sample rows, built from the store as it is when the menu
// opens: preview and the source editor for one sample; folder, tags, sets
// and deleting for any number. "New Tag…" and "Delete…" hand back to the
// table, which asks first.
class SampleContextMenu : public QMenu
{
    Q_OBJECT
public:
    SampleContextMenu(QSet<QUuid> ids, library::LibraryStore &store, audio::PreviewPlayer &player,
                      std::function<void()> onNewTag, std::function<void()> onDelete, QWidget *parent = nullptr);

    const QSet<QUuid> &ids() const { return m_ids; }

private:
    void addSingleSampleItems();
    void addMoveMenu();
    void addTagMenus();
    void addSetMenu();

    QSet<QUuid> m_ids;
    library::LibraryStore &m_store;
    audio::PreviewPlayer &m_player;
    std::function<void()> m_onNewTag;
    std::function<void()> m_onDelete;
};

} // namespace tarnwick::gui::samples
