#pragma once

#include <QString>
#include <QUuid>

#include <vector>

namespace tarnwick::archive {

// The outcome of one set import, kept by the store until its alert was shown.
struct ImportSummary
{
    QUuid id = QUuid::createUuid();
    QString setName;
    qint64 placedInSet = 0;
    std::vector<QString> extras;
    std::vector<QString> missing;
    std::vector<QString> failed;
    std::vector<int> protectedSlots;
    qint64 sources = 0;

    bool operator==(const ImportSummary &) const = default;
};

} // namespace tarnwick::archive
