#include "gui/samples/searchindex.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::gui::samples {

namespace {

// Bytes after the haystack's end that a search reads beyond a last slot.
constexpr qsizetype kPadding = 64;

// Each UTF-16 unit as UTF-8 would write a character of that value; a
// surrogate as a character of its own, so a search text is found in the
// bytes exactly where it is found in the units.
void appendUnits(std::string &out, QStringView text)
{
    const std::size_t at = out.size();
    out.resize_and_overwrite(at + std::size_t(text.size()) * 3, [&](char *bytes, std::size_t) {
        char *p = bytes + at;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x80) {
                *p++ = char(u);
            } else if (u < 0x800) {
                *p++ = char(0xC0 | (u >> 6));
                *p++ = char(0x80 | (u & 0x3F));
            } else {
                *p++ = char(0xE0 | (u >> 12));
                *p++ = char(0x80 | ((u >> 6) & 0x3F));
                *p++ = char(0x80 | (u & 0x3F));
            }
        }
        return std::size_t(p - bytes);
    });
}

// Calls `hit(at)` for each place in [from, end) where the needle starts and
// ends before `end`, going on from the place `hit` gives back (past `at`).
// The bytes up to `readable` may be read. The needle holds no zero byte.
template <typename Hit>
void scan(const char *text, qsizetype from, qsizetype end, qsizetype readable, std::string_view needle, Hit hit)
{
    const qsizetype n = qsizetype(needle.size());
    const char *const pattern = needle.data();
    const qsizetype lastStart = end - n;
    qsizetype i = from;
#if defined(__SSE2__)
    // Sixteen places at a time: those whose first and last byte match the
    // needle's are compared whole.
    const __m128i first = _mm_set1_epi8(pattern[0]);
    const __m128i last = _mm_set1_epi8(pattern[n - 1]);
    while (i <= lastStart && i + n - 1 + 16 <= readable) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + n - 1));
        auto mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        qsizetype next = i + 16;
        while (mask != 0) {
            const qsizetype at = i + std::countr_zero(mask);
            if (at > lastStart)
                return;
            if (n <= 2 || std::memcmp(text + at + 1, pattern + 1, std::size_t(n - 2)) == 0) {
                if (const qsizetype after = hit(at); after > at + 1) {
                    next = after;
                    break;
                }
            }
            mask &= mask - 1;
        }
        i = next;
    }
#endif
    while (i <= lastStart) {
        const void *found = std::memchr(text + i, pattern[0], std::size_t(lastStart - i + 1));
        if (!found)
            return;
        const qsizetype at = static_cast<const char *>(found) - text;
        i = at + 1;
        if (std::memcmp(text + at + 1, pattern + 1, std::size_t(n - 1)) == 0)
            i = hit(at);
    }
}

} // namespace

SearchIndex::SearchIndex(FieldsOf fieldsOf)
    : m_fieldsOf(std::move(fieldsOf))
{
}

void SearchIndex::rebuild(int count)
{
    qsizetype units = 0;
    for (int entry = 0; entry < count; ++entry) {
        const SearchFields &fields = m_fieldsOf(entry);
        units += fields.name.size();
        for (const QString &tag : fields.tags)
            units += 1 + tag.size();
    }
    m_haystack.clear();
    m_haystack.shrink_to_fit();
    // As many bytes as units where the texts are ASCII.
    m_haystack.reserve(std::size_t(units + kPadding));
    m_length = 0;
    m_abandoned = 0;
    m_slotStarts.assign(1, 0);
    m_slotStarts.reserve(std::size_t(count) + 1);
    m_slotOwners.clear();
    m_slotOwners.reserve(std::size_t(count));
    m_slotOf.clear();
    m_slotOf.reserve(std::size_t(count));
    for (int entry = 0; entry < count; ++entry)
        append(entry);
    pad();
}

void SearchIndex::update(std::span<const int> edited, int count)
{
    constexpr std::size_t kFewTexts = 8;
    if (edited.size() > kFewTexts) {
        rebuild(count);
        return;
    }
    // An edited entry's text goes to the end; its old bytes stay behind as
    // zeros, which no search text matches, until they are half of all.
    for (const int entry : edited) {
        const auto slot = std::size_t(m_slotOf[std::size_t(entry)]);
        const qsizetype start = m_slotStarts[slot];
        const qsizetype end = m_slotStarts[slot + 1];
        std::memset(m_haystack.data() + start, 0, std::size_t(end - start));
        m_abandoned += end - start;
        m_slotOwners[slot] = -1;
        append(entry);
    }
    for (int entry = size(); entry < count; ++entry)
        append(entry);
    if (m_abandoned > m_length / 2) {
        std::string kept;
        kept.reserve(std::size_t(m_length - m_abandoned + kPadding));
        std::vector<qsizetype> starts{0};
        starts.reserve(m_slotOf.size() + 1);
        std::vector<int> owners;
        owners.reserve(m_slotOf.size());
        for (std::size_t slot = 0; slot < m_slotOwners.size(); ++slot) {
            const int entry = m_slotOwners[slot];
            if (entry < 0)
                continue;
            kept.append(m_haystack, std::size_t(m_slotStarts[slot]),
                        std::size_t(m_slotStarts[slot + 1] - m_slotStarts[slot]));
            m_slotOf[std::size_t(entry)] = int(owners.size());
            owners.push_back(entry);
            starts.push_back(qsizetype(kept.size()));
        }
        m_haystack = std::move(kept);
        m_slotStarts = std::move(starts);
        m_slotOwners = std::move(owners);
        m_length = qsizetype(m_haystack.size());
        m_abandoned = 0;
    }
    pad();
}

void SearchIndex::append(int entry)
{
    m_haystack.resize(std::size_t(m_length));
    const SearchFields &fields = m_fieldsOf(entry);
    appendUnits(m_haystack, fields.name);
    for (const QString &tag : fields.tags) {
        m_haystack.push_back('\0');
        appendUnits(m_haystack, tag);
    }
    if (std::size_t(entry) >= m_slotOf.size())
        m_slotOf.resize(std::size_t(entry) + 1, -1);
    m_slotOf[std::size_t(entry)] = int(m_slotOwners.size());
    m_slotOwners.push_back(entry);
    m_length = qsizetype(m_haystack.size());
    m_slotStarts.push_back(m_length);
}

void SearchIndex::pad()
{
    m_haystack.resize(std::size_t(m_length + kPadding), '\0');
}

bool SearchIndex::matches(int entry, const QString &folded) const
{
    const SearchFields &fields = m_fieldsOf(entry);
    if (fields.name.contains(folded))
        return true;
    return std::any_of(fields.tags.begin(), fields.tags.end(),
                       [&](const QString &tag) { return tag.contains(folded); });
}

std::vector<char> SearchIndex::matchingEntries(const std::string &needle) const
{
    // One pass over the whole haystack: a hit marks its entry and the search
    // goes on after the entry's text.
    std::vector<char> marks(std::size_t(size()), 0);
    const auto n = qsizetype(needle.size());
    std::size_t slot = 0;
    scan(m_haystack.data(), 0, m_length, qsizetype(m_haystack.size()), needle, [&](qsizetype at) {
        while (m_slotStarts[slot + 1] <= at)
            ++slot;
        const int entry = m_slotOwners[slot];
        const qsizetype end = m_slotStarts[slot + 1];
        // Running on into the next entry's text is no hit.
        if (entry < 0 || at + n > end)
            return at + 1;
        marks[std::size_t(entry)] = 1;
        return end;
    });
    return marks;
}

std::vector<char> SearchIndex::matchingCandidates(const std::string &needle,
                                                  const std::vector<char> &candidates) const
{
    // In the haystack's order, mostly: the bytes are read front to back.
    std::vector<char> marks(std::size_t(size()), 0);
    for (std::size_t entry = 0; entry < candidates.size(); ++entry) {
        if (!candidates[entry])
            continue;
        const auto slot = std::size_t(m_slotOf[entry]);
        const qsizetype end = m_slotStarts[slot + 1];
        scan(m_haystack.data(), m_slotStarts[slot], end, qsizetype(m_haystack.size()), needle, [&](qsizetype) {
            marks[entry] = 1;
            return end;
        });
    }
    return marks;
}

std::vector<int> SearchIndex::filtered(const std::vector<int> &from, const QString &folded) const
{
    if (folded.isEmpty())
        return from;
    std::vector<int> rows;
    rows.reserve(from.size());
    if (folded.contains(QChar(0))) {
        // The separator itself is searched for: field by field.
        for (const int entry : from)
            if (matches(entry, folded))
                rows.push_back(entry);
        return rows;
    }
    std::string needle;
    appendUnits(needle, folded);
    std::vector<char> marks;
    if (from.size() * 4 >= std::size_t(size())) {
        marks = matchingEntries(needle);
    } else {
        std::vector<char> candidates(std::size_t(size()), 0);
        for (const int entry : from)
            candidates[std::size_t(entry)] = 1;
        marks = matchingCandidates(needle, candidates);
    }
    for (const int entry : from)
        if (marks[std::size_t(entry)])
            rows.push_back(entry);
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
