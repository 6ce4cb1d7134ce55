#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QMimeData;

namespace tarnwick::gui {

// Library items dragged between the screens travel as plain text, one item
// per line: a sample as its UUID text, a folder as "folder:" and its UUID
// text (upper-case, no braces), a filled slot of the set editor's grid as
// "slot:" and its number.
namespace DragPayload {

inline const QString kFolderPrefix = QStringLiteral("folder:");
inline const QString kSlotPrefix = QStringLiteral("slot:");

QString sample(const QUuid &id);
QString folder(const QUuid &id);
QString slot(int index);

// Whether an item is a slot's, whatever follows the prefix.
bool isSlot(const QString &item);
// The number of a slot item: "slot:" followed by an optional sign and
// decimal digits, nothing else; whether the slot exists is the caller's to
// judge. None otherwise.
std::optional<qint64> parseSlot(const QString &item);

// Mime data carrying the items, in order.
QMimeData *make(const QStringList &items);
// The items of a drop, in order; empty lines are skipped.
QStringList items(const QMimeData *data);
// The local files of a drop (from a file manager, say), in order.
QStringList localFiles(const QMimeData *data);

// The UUID a whole string names in canonical form (hex groups of 8-4-4-4-12
// separated by hyphens, either letter case, no braces); none otherwise.
std::optional<QUuid> parseUuid(const QString &text);

} // namespace DragPayload

} // namespace tarnwick::gui
