/*
 * Overloads PrintTo in the global namespace, where the Qt types live, so that GoogleTest finds
 * them by argument-dependent lookup.
 */
#pragma once

// Readable Qt values in GoogleTest failure messages.

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}

// Uppercase without braces, as sampleRecord() writes ids in file names.
inline void PrintTo(const QUuid &uuid, std::ostream *out)
{
    *out << uuid.toString(QUuid::WithoutBraces).toUpper().toStdString();
}
