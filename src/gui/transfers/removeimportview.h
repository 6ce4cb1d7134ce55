#pragma once

#include "gui/common/sidebaritem.h"
#include "library/records.h"

#include <QDialog>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::transfers {

// Asks before an import is undone: says what the removal deletes, lets the
// user keep imported samples that other sets also use, and on confirmation
// moves the window's selection away from what is about to go and removes the
// import.
class RemoveImportView : public QDialog
{
    Q_OBJECT
public:
    // The window's selection, read and written.
    struct Selection
    {
        std::function<std::optional<SidebarItem>()> get;
        std::function<void(std::optional<SidebarItem>)> set;
    };

    RemoveImportView(const QUuid &importID, library::LibraryStore &store, Selection selection,
                     QWidget *parent = nullptr);

    // "Remove the “Name” import?"
    static QString title(const std::optional<library::ImportRecord> &record);
    // "Deletes the 5 samples it added … Your own samples aren't touched."
    static QString explanation(const std::optional<library::ImportRecord> &record);

    const QSet<QUuid> &kept() const { return m_keep; }
    QCheckBox *keepBox(const QUuid &sampleID) const;

    // "Remove Import".
    void remove();

private:
    void refresh();

    const QUuid m_importID;
    library::LibraryStore &m_store;
    Selection m_selection;
    QSet<QUuid> m_keep;

    QLabel *m_title = nullptr;
    QLabel *m_explanation = nullptr;
    QWidget *m_conflicts = nullptr;
    QVBoxLayout *m_conflictRows = nullptr;
    std::vector<std::pair<QUuid, QCheckBox *>> m_boxes;
};

} // namespace tarnwick::gui::transfers
