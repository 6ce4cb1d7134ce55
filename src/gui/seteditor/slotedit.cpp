/*
 * Swaps a set's entire slot list for one of two stored snapshots, addressing the set by its id
 * through the store. Both undo and redo go through restore(), which first empties the slots whose
 * samples the store can no longer find.
 */
#include "gui/seteditor/slotedit.h"

#include "library/librarystore.h"
#include "library/volcaspec.h"

#include <QSet>

namespace tarnwick::gui::seteditor {

SlotEditCommand::SlotEditCommand(library::LibraryStore &store, const QUuid &setID, SlotList before,
                                 SlotList after, const QString &actionName)
    : QUndoCommand(actionName)
    , m_store(&store)
    , m_setID(setID)
    , m_before(std::move(before))
    , m_after(std::move(after))
{
}

void SlotEditCommand::undo()
{
    restore(m_before);
}

void SlotEditCommand::redo()
{
    if (!m_pushed) {
        m_pushed = true;
        return;
    }
    restore(m_after);
}

void SlotEditCommand::restore(const SlotList &slots)
{
    library::LibraryStore *store = m_store;
    // The guarded pointer turns null once the store is destroyed. A list of any other length is
    // refused whole, neither padded nor cut.
    if (!store || slots.size() != size_t(library::VolcaSpec::slotCount))
        return;
    // Samples deleted since leave their slots empty.
    SlotList restored = slots;
    for (auto &slot : restored)
        if (slot && !store->samplePosition(*slot))
            slot.reset();
    store->restoreSlots(restored, m_setID);
}

} // namespace tarnwick::gui::seteditor
