/*
 * Brings tags into one normal form and suggests tags for a sample name. Suggestions come from two
 * passes over the lower-cased name: it is cut into runs of letters that are looked up whole, then
 * searched for longer fragments that may sit inside a word. Both passes fill one set, so a tag
 * found twice is given once. Normalising and suggesting share only the final sort order,
 * plainLess.
 */
#include "library/tags.h"

#include "common/codepoints.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace tarnwick::library {

namespace {

bool isSpaceOrTab(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every space separator lies in the Basic Multilingual Plane.
    while (begin < end && isSpaceOrTab(text.at(begin).unicode()))
        ++begin;
    while (end > begin && isSpaceOrTab(text.at(end - 1).unicode()))
        --end;
    return text.mid(begin, end - begin);
}

// The tables are fixed; static locals are built once, thread-safely, on first use.
const QHash<QString, QString> &words()
{
    // Keys must be lower case and made of letters alone, since they are compared with lower-cased
    // letter runs; a key with a digit or hyphen would never match.
    static const QHash<QString, QString> table = [] {
        struct Entry
        {
            const char *key;
            const char *tag;
        };
        static constexpr Entry entries[] = {
            {"bd", "kick"},      {"kick", "kick"},     {"kik", "kick"},
            {"sd", "snare"},     {"snare", "snare"},   {"snr", "snare"},
            {"rim", "rim"},
            {"hh", "hat"},       {"hat", "hat"},       {"hats", "hat"},     {"hihat", "hat"},   {"oh", "hat"},
            {"ch", "hat"},
            {"clap", "clap"},    {"cp", "clap"},
            {"tom", "tom"},      {"toms", "tom"},
            {"perc", "perc"},    {"shaker", "perc"},   {"cowbell", "perc"}, {"conga", "perc"},  {"bongo", "perc"},
            {"crash", "cymbal"}, {"ride", "cymbal"},   {"cymbal", "cymbal"},
            {"pad", "pad"},      {"pads", "pad"},
            {"bass", "bass"},    {"sub", "bass"},
            {"vox", "vocal"},    {"vocal", "vocal"},   {"voice", "vocal"},
            {"fx", "fx"},        {"sfx", "fx"},        {"riser", "fx"},     {"noise", "fx"},
            {"chord", "chord"},  {"chords", "chord"},
            {"lead", "lead"},
            {"pluck", "pluck"},
            {"stab", "stab"},
            {"loop", "loop"},
        };
        // Adding or removing an entry means changing this count too, or the build stops.
        static_assert(std::size(entries) == 42);
        QHash<QString, QString> map;
        for (const Entry &entry : entries)
            map.insert(QString::fromLatin1(entry.key), QString::fromLatin1(entry.tag));
        return map;
    }();
    return table;
}

// Searched for anywhere in a name, so short words are left to the whole-word table: "custom" gets
// no "tom" tag, while "subkick" still gets "kick".
const std::array<std::pair<QString, QString>, 9> &fragments()
{
    static const std::array<std::pair<QString, QString>, 9> table = {{
        {QStringLiteral("kick"), QStringLiteral("kick")},
        {QStringLiteral("snare"), QStringLiteral("snare")},
        {QStringLiteral("hihat"), QStringLiteral("hat")},
        {QStringLiteral("clap"), QStringLiteral("clap")},
        {QStringLiteral("cymbal"), QStringLiteral("cymbal")},
        {QStringLiteral("bass"), QStringLiteral("bass")},
        {QStringLiteral("chord"), QStringLiteral("chord")},
        {QStringLiteral("pluck"), QStringLiteral("pluck")},
        {QStringLiteral("vocal"), QStringLiteral("vocal")},
    }};
    return table;
}

bool isMark(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
        || category == QChar::Mark_Enclosing;
}

} // namespace

// The first trim exposes the leading hashes, and the second removes the blanks that stood behind
// them: " ## Kick " becomes "## kick", then " kick", then "kick". A text of hashes alone ends up
// empty and gives none.
std::optional<QString> normalizedTag(const QString &text)
{
    QString tag = text.trimmed().toLower();
    qsizetype hashes = 0;
    while (hashes < tag.size() && tag.at(hashes) == QLatin1Char('#'))
        ++hashes;
    tag = trimmedSpacesAndTabs(tag.mid(hashes));
    if (tag.isEmpty())
        return std::nullopt;
    return tag.normalized(QString::NormalizationForm_C);
}

void sortTags(std::vector<QString> &tags)
{
    // unique() drops only neighbouring repeats, so the sort has to come first.
    std::sort(tags.begin(), tags.end(), plainLess);
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
}

std::vector<QString> normalizedTags(const std::vector<QString> &tags, Repeats repeats)
{
    std::vector<QString> result;
    result.reserve(tags.size());
    for (const QString &tag : tags)
        if (auto normal = normalizedTag(tag))
            result.push_back(std::move(*normal));
    // Repeats are judged after normalising, so "Kick" and "#kick" count as the same tag and drop
    // leaves one of them.
    if (repeats == Repeats::drop)
        sortTags(result);
    else
        std::stable_sort(result.begin(), result.end(), plainLess);
    return result;
}

// "BD_Kick 01" splits into "bd" and "kick", which both give "kick", so the result holds one tag.
// "hihats" is not in the word table but contains the fragment "hihat" and so gives "hat".
std::vector<QString> AutoTagger::tags(const QString &name)
{
    const QString lower = name.toLower();
    std::set<QString> found;

    const auto &table = words();
    QString token;
    // Looks up the run collected so far and clears it for the next one. An empty run, as between
    // two separators in a row, is skipped.
    const auto flush = [&] {
        if (token.isEmpty())
            return;
        const auto it = table.constFind(token);
        if (it != table.constEnd())
            found.insert(*it);
        token.clear();
    };
    common::CodePoints it(lower);
    while (it.hasNext()) {
        const char32_t c = it.next();
        // A combining mark belongs to the letter before it, as one character.
        if (QChar::isLetter(c) || (!token.isEmpty() && isMark(c))) {
            // A QChar holds one UTF-16 unit, so a letter beyond the Basic Multilingual Plane is
            // put back as its surrogate pair.
            if (QChar::requiresSurrogates(c)) {
                token += QChar(QChar::highSurrogate(c));
                token += QChar(QChar::lowSurrogate(c));
            } else {
                token += QChar(char16_t(c));
            }
        } else {
            // Digits, spaces and punctuation all end a word, so "sd01" is looked up as "sd".
            flush();
        }
    }
    // A name that ends in a letter leaves its last word pending, which would otherwise be lost.
    flush();

    for (const auto &[key, tag] : fragments())
        if (lower.contains(key))
            found.insert(tag);

    std::vector<QString> result(found.begin(), found.end());
    // The set is ordered by QString's own comparison; sorting again gives the order that
    // sortTags() uses.
    std::sort(result.begin(), result.end(), plainLess);
    return result;
}

} // namespace tarnwick::library
