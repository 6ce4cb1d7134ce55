#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::common {

// UUIDs as text, in documents as in file names: the 36 characters of the
// 8-4-4-4-12 form, upper case, no braces.
QString uuidString(const QUuid &uuid);
// A new UUID's text, for a file or folder name nobody else has.
QString newUuidString();
void appendUuid(std::string &out, const QUuid &uuid);

// Exactly 36 characters of the 8-4-4-4-12 form, either case; nothing else
// (no braces, no surrounding space).
std::optional<QUuid> parseUuid(std::string_view text);
std::optional<QUuid> parseUuid(QStringView text);

} // namespace tarnwick::common
