#pragma once

#include "gui/common/formsection.h"

#include <QUuid>

#include <set>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tarnwick::library {
class LibraryStore;
}
namespace tarnwick::transfer {
class TransferSession;
}

namespace tarnwick::gui::send {

// The send window's list of the set's filled slots, each with a check box
// that puts it into the transfer or takes it out, "All" and "None", and a
// line summing up what will be sent. Every row shows, however many: a long
// list makes the window scroll as a whole, never within the section. The
// choice is the session's; the library is only read.
class SlotSelectionSection : public FormSection
{
    Q_OBJECT
public:
    SlotSelectionSection(transfer::TransferSession &session, const QUuid &setID, library::LibraryStore &store,
                         QWidget *parent = nullptr);

    // The set's slots that hold a sample id, ascending; none when the set is gone.
    static std::vector<int> filledSlots(const library::LibraryStore &store, const QUuid &setID);
    // The sendable slots that are also selected.
    static std::set<int> chosenSlots(const library::LibraryStore &store, const QUuid &setID,
                                     const std::set<int> &selected);
    // "3 samples · 4.0 s of audio. Slots not sent keep …"
    static QString summary(const library::LibraryStore &store, const QUuid &setID, const std::set<int> &selected);

    QCheckBox *checkBox(int slot) const;
    QPushButton *allButton() const { return m_all; }
    QPushButton *noneButton() const { return m_none; }
    // The rows, one per filled slot.
    QWidget *list() const { return m_list; }
    // The first check box that can be chosen (where the window opens its
    // focus); none when no slot can be.
    QCheckBox *firstChoosable() const;

private:
    void rebuildRows();
    void syncChecks();

    transfer::TransferSession &m_session;
    const QUuid m_setID;
    library::LibraryStore &m_store;
    QPushButton *m_all = nullptr;
    QPushButton *m_none = nullptr;
    QLabel *m_emptyHint = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    std::vector<std::pair<int, QCheckBox *>> m_checks;
};

} // namespace tarnwick::gui::send
