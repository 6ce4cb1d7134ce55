#pragma once

#include <QPointer>
#include <QUndoCommand>
#include <QUuid>

#include <optional>
#include <vector>

namespace tarnwick::library {
class LibraryStore;
}

namespace tarnwick::gui::seteditor {

using SlotList = std::vector<std::optional<QUuid>>;

// One named slot edit of a set, already done when it is pushed: undo puts
// the set's whole slot list back as it was before, redo as it was after.
// It belongs to the window's undo stack, not to a screen, so it still
// restores its set after the screen is gone. A slot whose sample has been
// deleted since comes back empty, never with the id of a sample that is gone.
class SlotEditCommand : public QUndoCommand
{
public:
    SlotEditCommand(library::LibraryStore &store, const QUuid &setID, SlotList before, SlotList after,
                    const QString &actionName);

    void undo() override;
    void redo() override;

    const QUuid &setID() const { return m_setID; }

private:
    void restore(const SlotList &slots);

    QPointer<library::LibraryStore> m_store;
    QUuid m_setID;
    SlotList m_before;
    SlotList m_after;
    // The stack redoes a command when it is pushed; the edit has already happened.
    bool m_pushed = false;
};

} // namespace tarnwick::gui::seteditor
