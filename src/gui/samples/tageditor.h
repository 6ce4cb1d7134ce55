#pragma once

#include <QSet>
#include <QUuid>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::samples {

// Edits the tags of a group of samples: a chip per tag all of them carry,
// then a dashed chip per tag only some carry, each removable from all; an
// entry field for new tags (comma-separated) and a menu of the library's
// other tags. Every change goes to the store at once.
class TagEditor : public QWidget
{
    Q_OBJECT
public:
    TagEditor(library::LibraryStore &store, QWidget *parent = nullptr);

    void setIDs(const QSet<QUuid> &ids);
    const QSet<QUuid> &ids() const { return m_ids; }

    // Adds each comma-separated piece of the entry field, then empties it.
    void addTyped();

    QLineEdit *entryField() const { return m_entry; }
    QToolButton *existingTagsButton() const { return m_existing; }
    QLabel *noTagsLabel() const { return m_noTags; }
    QWidget *chipArea() const { return m_chips; }

Q_SIGNALS:
    // The user is about to change the samples' tags here.
    void editing();

private:
    void refresh();

    library::LibraryStore &m_store;
    QSet<QUuid> m_ids;
    // The ids the chips and the menu were made for.
    QSet<QUuid> m_madeFor;
    std::vector<QString> m_common;
    std::vector<QString> m_partial;
    std::vector<QString> m_available;
    QLabel *m_noTags = nullptr;
    QWidget *m_chips = nullptr;
    QLineEdit *m_entry = nullptr;
    QToolButton *m_existing = nullptr;
    QMenu *m_existingMenu = nullptr;
};

} // namespace tarnwick::gui::samples
