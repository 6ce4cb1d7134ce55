#pragma once

#include "gui/common/elidedcombobox.h"

#include <QSet>
#include <QUuid>

#include <optional>

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui {

// Files a group of samples in one folder. Shows their folder, or "Multiple
// folders" while they lie in different ones; every folder of the library is
// offered, indented by its depth. A folder too long for the box ends in an
// ellipsis.
class FolderPicker : public ElidedComboBox
{
    Q_OBJECT
public:
    FolderPicker(library::LibraryStore &store, QWidget *parent = nullptr);

    // Stands for samples in different folders; made once per run, never a
    // real folder's id.
    static const QUuid &mixed();

    void setIDs(const QSet<QUuid> &ids);
    const QSet<QUuid> &ids() const { return m_ids; }

    // The samples' common folder (none = top level), or mixed().
    std::optional<QUuid> currentFolder() const { return m_current; }
    // Moves the samples as choosing the row `index` does.
    void choose(int index);

private:
    void refresh();

    library::LibraryStore &m_store;
    QSet<QUuid> m_ids;
    std::optional<QUuid> m_current;
};

} // namespace tarnwick::gui
