#include "gui/samples/searchindex.h"

#include <QStringMatcher>

#include <algorithm>
#include <utility>

namespace tarnwick::gui::samples {

SearchIndex::SearchIndex(FieldsOf fieldsOf)
    : m_fieldsOf(std::move(fieldsOf))
{
}

void SearchIndex::rebuild(int count)
{
    qsizetype length = 0;
    for (int entry = 0; entry < count; ++entry) {
        const SearchFields &fields = m_fieldsOf(entry);
        length += fields.name.size();
        for (const QString &tag : fields.tags)
            length += 1 + tag.size();
    }
    m_haystack.clear();
    m_haystack.reserve(length);
    m_offsets.clear();
    m_offsets.reserve(std::size_t(count) + 1);
    m_offsets.push_back(0);
    for (int entry = 0; entry < count; ++entry) {
        const SearchFields &fields = m_fieldsOf(entry);
        m_haystack += fields.name;
        for (const QString &tag : fields.tags) {
            m_haystack += QChar(0);
            m_haystack += tag;
        }
        m_offsets.push_back(m_haystack.size());
    }
}

void SearchIndex::update(std::span<const int> edited, int count)
{
    constexpr std::size_t kFewTexts = 8;
    if (edited.size() > kFewTexts) {
        rebuild(count);
        return;
    }
    for (const int entry : edited)
        replace(entry);
    for (int entry = size(); entry < count; ++entry)
        append(entry);
}

void SearchIndex::replace(int entry)
{
    // The entry's text takes its place in the haystack; the rest moves.
    const SearchFields &fields = m_fieldsOf(entry);
    QString piece = fields.name;
    for (const QString &tag : fields.tags)
        piece += QChar(0) + tag;
    const qsizetype from = m_offsets[std::size_t(entry)];
    const qsizetype delta = piece.size() - (m_offsets[std::size_t(entry) + 1] - from);
    m_haystack.replace(from, m_offsets[std::size_t(entry) + 1] - from, piece);
    if (delta != 0)
        for (std::size_t i = std::size_t(entry) + 1; i < m_offsets.size(); ++i)
            m_offsets[i] += delta;
}

void SearchIndex::append(int entry)
{
    const SearchFields &fields = m_fieldsOf(entry);
    m_haystack += fields.name;
    for (const QString &tag : fields.tags)
        m_haystack += QChar(0) + tag;
    m_offsets.push_back(m_haystack.size());
}

bool SearchIndex::matches(int entry, const QStringMatcher &matcher) const
{
    const qsizetype from = m_offsets[std::size_t(entry)];
    return matcher.indexIn(QStringView(m_haystack).sliced(from, m_offsets[std::size_t(entry) + 1] - from)) >= 0;
}

bool SearchIndex::matches(int entry, const QString &folded) const
{
    const SearchFields &fields = m_fieldsOf(entry);
    if (fields.name.contains(folded))
        return true;
    return std::any_of(fields.tags.begin(), fields.tags.end(),
                       [&](const QString &tag) { return tag.contains(folded); });
}

std::vector<char> SearchIndex::matchingEntries(const QString &folded) const
{
    // One pass of the matcher over the whole haystack rather than one call
    // per entry: a hit marks its entry and the search goes on after it.
    std::vector<char> marks(std::size_t(size()), 0);
    const QStringMatcher matcher(folded);
    const qsizetype length = folded.size();
    std::size_t entry = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = matcher.indexIn(m_haystack, from);
        if (at < 0)
            break;
        while (m_offsets[entry + 1] <= at)
            ++entry;
        if (at + length <= m_offsets[entry + 1]) {
            marks[entry] = 1;
            from = m_offsets[entry + 1];
        } else {
            // Runs on into the next entry's text: no hit.
            from = at + 1;
        }
    }
    return marks;
}

std::vector<int> SearchIndex::filtered(const std::vector<int> &from, const QString &folded) const
{
    std::vector<int> rows;
    rows.reserve(from.size());
    if (folded.contains(QChar(0))) {
        // The separator itself is searched for: field by field.
        for (const int entry : from)
            if (matches(entry, folded))
                rows.push_back(entry);
    } else if (from.size() * 4 >= std::size_t(size())) {
        const std::vector<char> marks = matchingEntries(folded);
        for (const int entry : from)
            if (marks[std::size_t(entry)])
                rows.push_back(entry);
    } else {
        const QStringMatcher matcher(folded);
        for (const int entry : from)
            if (matches(entry, matcher))
                rows.push_back(entry);
    }
    return rows;
}

std::vector<int> SearchIndex::narrow(const std::vector<int> &all, const QString &folded)
{
    while (!m_narrowings.empty() && !folded.contains(m_narrowings.back().query))
        m_narrowings.pop_back();
    if (!m_narrowings.empty() && m_narrowings.back().query == folded)
        return m_narrowings.back().rows;
    // A longer search can only keep rows the shorter one kept.
    std::vector<int> rows = filtered(m_narrowings.empty() ? all : m_narrowings.back().rows, folded);
    constexpr std::size_t kMostKept = 32;
    if (m_narrowings.size() == kMostKept)
        m_narrowings.erase(m_narrowings.begin());
    m_narrowings.push_back({folded, rows});
    return rows;
}

} // namespace tarnwick::gui::samples
