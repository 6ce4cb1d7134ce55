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

// Room left for edits beyond `size` entries or bytes: an edited entry's text
// is appended anew, and a haystack grown by a copy of all of it would cost a
// large library's keystroke a whole frame.
constexpr std::size_t withRoom(std::size_t size)
{
    return size + size / 8 + 64;
}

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

// Per entry: whether the needle is in its text. One pass over the whole
// haystack: a hit marks its entry and the search goes on after the entry's
// text.
std::vector<char> matchingEntries(const SearchHaystack &h, const std::string &needle)
{
    std::vector<char> marks(h.slotOf.size(), 0);
    const auto n = qsizetype(needle.size());
    std::size_t slot = 0;
    scan(h.bytes.data(), 0, h.length, qsizetype(h.bytes.size()), needle, [&](qsizetype at) {
        while (h.slotStarts[slot + 1] <= at)
            ++slot;
        const int entry = h.slotOwners[slot];
        const qsizetype end = h.slotStarts[slot + 1];
        // Running on into the next entry's text is no hit.
        if (entry < 0 || at + n > end)
            return at + 1;
        marks[std::size_t(entry)] = 1;
        return end;
    });
    return marks;
}

// Whether a search reads the whole haystack rather than the texts of the
// entries searched one by one, which costs some thirty times as much per entry
// (their bytes are far apart).
bool sweeps(std::size_t searched, std::size_t entries)
{
    return searched * 32 >= entries;
}

// The entries of `from` whose text holds the needle (no U+0000 in it).
std::vector<int> search(const SearchHaystack &h, const std::vector<int> &from, const std::string &needle)
{
    std::vector<int> rows;
    rows.reserve(from.size());
    if (sweeps(from.size(), h.slotOf.size())) {
        const std::vector<char> marks = matchingEntries(h, needle);
        for (const int entry : from)
            if (marks[std::size_t(entry)])
                rows.push_back(entry);
        return rows;
    }
    for (const int entry : from) {
        const auto slot = std::size_t(h.slotOf[std::size_t(entry)]);
        const qsizetype end = h.slotStarts[slot + 1];
        bool found = false;
        scan(h.bytes.data(), h.slotStarts[slot], end, qsizetype(h.bytes.size()), needle, [&](qsizetype) {
            found = true;
            return end;
        });
        if (found)
            rows.push_back(entry);
    }
    return rows;
}

} // namespace

SearchIndex::SearchIndex(FieldsOf fieldsOf)
    : m_fieldsOf(std::move(fieldsOf))
    , m_haystack(std::make_shared<SearchHaystack>())
{
}

int SearchIndex::size() const
{
    return int(m_haystack->slotOf.size());
}

SearchHaystack &SearchIndex::changing()
{
    if (m_haystack.use_count() > 1)
        m_haystack = std::make_shared<SearchHaystack>(*m_haystack);
    return *m_haystack;
}

void SearchIndex::rebuild(int count)
{
    ++m_generation;
    // A worker may still read the old one.
    m_haystack = made(count, m_fieldsOf);
}

std::shared_ptr<SearchHaystack> SearchIndex::made(int count, const FieldsOf &fieldsOf)
{
    qsizetype units = 0;
    for (int entry = 0; entry < count; ++entry) {
        const SearchFields &fields = fieldsOf(entry);
        units += fields.name.size();
        for (const QString &tag : fields.tags)
            units += 1 + tag.size();
    }
    auto haystack = std::make_shared<SearchHaystack>();
    SearchHaystack &h = *haystack;
    // As many bytes as units where the texts are ASCII.
    h.bytes.reserve(withRoom(std::size_t(units + kPadding)));
    h.slotStarts.reserve(withRoom(std::size_t(count) + 1));
    h.slotOwners.reserve(withRoom(std::size_t(count)));
    h.slotOf.reserve(withRoom(std::size_t(count)));
    for (int entry = 0; entry < count; ++entry)
        appendTo(h, entry, fieldsOf(entry));
    h.bytes.resize(std::size_t(h.length + kPadding), '\0');
    return haystack;
}

void SearchIndex::adopt(std::shared_ptr<SearchHaystack> haystack)
{
    m_narrowings.clear();
    ++m_generation;
    m_haystack = std::move(haystack);
}

void SearchIndex::update(std::span<const int> edited, int count)
{
    constexpr std::size_t kFewTexts = 8;
    if (edited.size() > kFewTexts) {
        rebuild(count);
        return;
    }
    ++m_generation;
    SearchHaystack &h = changing();
    // An edited entry's text goes to the end; its old bytes stay behind as
    // zeros, which no search text matches, until they are half of all.
    for (const int entry : edited) {
        const auto slot = std::size_t(h.slotOf[std::size_t(entry)]);
        const qsizetype start = h.slotStarts[slot];
        const qsizetype end = h.slotStarts[slot + 1];
        std::memset(h.bytes.data() + start, 0, std::size_t(end - start));
        h.abandoned += end - start;
        h.slotOwners[slot] = -1;
        append(entry);
    }
    for (int entry = size(); entry < count; ++entry)
        append(entry);
    if (h.abandoned > h.length / 2) {
        std::string kept;
        kept.reserve(withRoom(std::size_t(h.length - h.abandoned + kPadding)));
        std::vector<qsizetype> starts{0};
        starts.reserve(withRoom(h.slotOf.size() + 1));
        std::vector<int> owners;
        owners.reserve(withRoom(h.slotOf.size()));
        for (std::size_t slot = 0; slot < h.slotOwners.size(); ++slot) {
            const int entry = h.slotOwners[slot];
            if (entry < 0)
                continue;
            kept.append(h.bytes, std::size_t(h.slotStarts[slot]),
                        std::size_t(h.slotStarts[slot + 1] - h.slotStarts[slot]));
            h.slotOf[std::size_t(entry)] = int(owners.size());
            owners.push_back(entry);
            starts.push_back(qsizetype(kept.size()));
        }
        h.bytes = std::move(kept);
        h.slotStarts = std::move(starts);
        h.slotOwners = std::move(owners);
        h.length = qsizetype(h.bytes.size());
        h.abandoned = 0;
    }
    pad();
}

void SearchIndex::append(int entry)
{
    // Only ever on a haystack no worker reads.
    appendTo(*m_haystack, entry, m_fieldsOf(entry));
}

void SearchIndex::appendTo(SearchHaystack &h, int entry, const SearchFields &fields)
{
    h.bytes.resize(std::size_t(h.length));
    appendUnits(h.bytes, fields.name);
    for (const QString &tag : fields.tags) {
        h.bytes.push_back('\0');
        appendUnits(h.bytes, tag);
    }
    if (std::size_t(entry) >= h.slotOf.size())
        h.slotOf.resize(std::size_t(entry) + 1, -1);
    h.slotOf[std::size_t(entry)] = int(h.slotOwners.size());
    h.slotOwners.push_back(entry);
    h.length = qsizetype(h.bytes.size());
    h.slotStarts.push_back(h.length);
}

void SearchIndex::pad()
{
    m_haystack->bytes.resize(std::size_t(m_haystack->length + kPadding), '\0');
}

bool SearchIndex::matches(int entry, const QString &folded) const
{
    const SearchFields &fields = m_fieldsOf(entry);
    if (fields.name.contains(folded))
        return true;
    return std::any_of(fields.tags.begin(), fields.tags.end(),
                       [&](const QString &tag) { return tag.contains(folded); });
}

std::vector<int> SearchIndex::filtered(const std::vector<int> &from, const QString &folded) const
{
    if (folded.isEmpty())
        return from;
    if (folded.contains(QChar(0))) {
        // The separator itself is searched for: field by field.
        std::vector<int> rows;
        for (const int entry : from)
            if (matches(entry, folded))
                rows.push_back(entry);
        return rows;
    }
    std::string needle;
    appendUnits(needle, folded);
    return search(*m_haystack, from, needle);
}

const std::vector<int> *SearchIndex::narrowingBase(const std::vector<int> &all, const QString &folded)
{
    while (!m_narrowings.empty() && !folded.contains(m_narrowings.back().query))
        m_narrowings.pop_back();
    // A longer search can only keep rows the shorter one kept.
    return m_narrowings.empty() ? &all : m_narrowings.back().rows.get();
}

void SearchIndex::remember(const QString &folded, std::shared_ptr<const std::vector<int>> rows)
{
    constexpr std::size_t kMostKept = 32;
    if (m_narrowings.size() == kMostKept)
        m_narrowings.erase(m_narrowings.begin());
    m_narrowings.push_back({folded, std::move(rows)});
}

std::vector<int> SearchIndex::narrow(const std::vector<int> &all, const QString &folded)
{
    const std::vector<int> *base = narrowingBase(all, folded);
    if (!m_narrowings.empty() && m_narrowings.back().query == folded)
        return *base;
    auto rows = std::make_shared<const std::vector<int>>(filtered(*base, folded));
    remember(folded, rows);
    return *rows;
}

std::optional<std::vector<int>> SearchIndex::narrowAtOnce(const std::vector<int> &all, const QString &folded)
{
    const std::vector<int> *base = narrowingBase(all, folded);
    const std::size_t entries = std::size_t(size());
    const std::size_t cost = sweeps(base->size(), entries) ? entries : base->size() * 32;
    if ((!m_narrowings.empty() && m_narrowings.back().query == folded) || cost <= m_atOnceLimit
        || folded.contains(QChar(0)))
        return narrow(all, folded);
    return std::nullopt;
}

SearchIndex::Job SearchIndex::job(const std::vector<int> &all, const QString &folded) const
{
    Job job;
    job.haystack = m_haystack;
    auto kept = std::find_if(m_narrowings.rbegin(), m_narrowings.rend(),
                             [&](const Narrowing &n) { return folded.contains(n.query); });
    job.from = kept != m_narrowings.rend() ? kept->rows : std::make_shared<const std::vector<int>>(all);
    appendUnits(job.needle, folded);
    return job;
}

std::vector<int> SearchIndex::run(const Job &job)
{
    if (job.needle.empty())
        return *job.from;
    return search(*job.haystack, *job.from, job.needle);
}

void SearchIndex::keep(std::uint64_t generation, const QString &folded, std::vector<int> rows)
{
    if (generation != m_generation)
        return;
    narrowingBase({}, folded);
    if (!m_narrowings.empty() && m_narrowings.back().query == folded)
        return;
    remember(folded, std::make_shared<const std::vector<int>>(std::move(rows)));
}

} // namespace tarnwick::gui::samples
