#include "common/nameorder.h"

#include "common/codepoints.h"

#include <QLocale>

#include <algorithm>
#include <iterator>

namespace tarnwick::common {

QCollator nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator{locale};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

bool plainLess(const QString &a, const QString &b)
{
    CodePoints left(a);
    CodePoints right(b);
    while (left.hasNext() && right.hasNext()) {
        const char32_t l = left.next();
        const char32_t r = right.next();
        if (l != r)
            return l < r;
    }
    return !left.hasNext() && right.hasNext();
}

namespace {

constexpr auto byKey = [](const RankedName *a, const RankedName *b) { return a->key->compare(*b->key) < 0; };

} // namespace

void NameRanking::rankAll(std::vector<RankedName *> names)
{
    for (RankedName *name : names) {
        name->ranked = true;
        name->rank = -1;
    }
    std::sort(names.begin(), names.end(), byKey);
    m_byName = std::move(names);
    m_kept = true;
    assignRanks();
}

void NameRanking::update(std::vector<RankedName *> changed)
{
    std::erase_if(m_byName, [](const RankedName *name) { return !name->ranked; });
    std::sort(changed.begin(), changed.end(), byKey);
    // Each changed name goes in by a binary search of the names after the
    // one before it: a few changes compare a few keys, not all of them.
    std::vector<RankedName *> merged;
    merged.reserve(m_byName.size() + changed.size());
    auto from = m_byName.begin();
    for (RankedName *name : changed) {
        const auto at = std::upper_bound(from, m_byName.end(), name, byKey);
        merged.insert(merged.end(), from, at);
        merged.push_back(name);
        from = at;
        name->ranked = true;
        name->rank = -1;
    }
    merged.insert(merged.end(), from, m_byName.end());
    m_byName = std::move(merged);
    m_kept = true;
    assignRanks();
}

void NameRanking::assignRanks()
{
    // Two names ranked before are equal exactly when their ranks were: only
    // names placed now (rank -1) compare keys with their neighbours.
    int rank = 0;
    int previous = -1;
    for (size_t i = 0; i < m_byName.size(); ++i) {
        RankedName *name = m_byName[i];
        const int before = name->rank;
        if (i > 0) {
            const bool equal = before >= 0 && previous >= 0 ? before == previous
                                                            : m_byName[i - 1]->key->compare(*name->key) == 0;
            if (!equal)
                ++rank;
        }
        previous = before;
        name->rank = rank;
    }
}

} // namespace tarnwick::common
