/*
 * Turns the library's recordings into table rows, filtered and sorted, together with a count for
 * each recording of the samples cut from it. Rows and counts are refreshed separately: a change of
 * sources, query, tag or sort order goes through rebuild() and resets the model, while counts are
 * keyed by recording ID, outlive such a reset and reach views as dataChanged on the samples
 * column. A small library is counted in one pass; a larger one is walked by m_walk, which gathers
 * into m_counting and swaps the result into m_cutCounts at the end. While parked, sample changes
 * only mark the counts stale for unpark(), but source changes still rebuild the rows.
 */
#include "gui/sources/sourcetablemodel.h"

#include "gui/common/displaytext.h"
#include "library/format.h"
#include "library/librarystore.h"
#include "common/nameorder.h"

#include <QPalette>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace tarnwick::gui::sources {

namespace {

QString joinedTags(const std::vector<QString> &tags)
{
    QStringList list;
    list.reserve(qsizetype(tags.size()));
    for (const QString &tag : tags)
        list.append(tag);
    return list.join(QStringLiteral(", "));
}

// Shared by every model in the process, not held per instance.
std::size_t g_countedAtOnce = SourceTableModel::kCountedAtOnce;

} // namespace

// Starts no recount: the new limit is first read by the next countCuts(), and a walk already
// running goes on.
void SourceTableModel::setCountedAtOnceLimit(std::size_t samples)
{
    g_countedAtOnce = samples;
}

SourceTableModel::SourceTableModel(library::LibraryStore &store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
{
    connect(&m_store, &library::LibraryStore::sourcesChanged, this, &SourceTableModel::rebuild);
    connect(&m_store, &library::LibraryStore::samplesChanged, this, &SourceTableModel::samplesChanged);
    countCuts();
    rebuild();
}

// A running walk is dropped along with its partial counts, so the model must be marked stale or
// unpark() would never finish the job. The counts last shown stay in m_cutCounts. A second call
// does nothing.
void SourceTableModel::park()
{
    if (m_parked)
        return;
    m_parked = true;
    if (m_walk.isRunning()) {
        m_walk.cancel();
        m_counting.clear();
        m_stale = true;
        Q_EMIT countingChanged();
    }
}

void SourceTableModel::unpark()
{
    if (!m_parked)
        return;
    m_parked = false;
    // The flag is cleared as it is read, so a return without missed changes costs no recount. The
    // old counts are copied first because countCuts() may overwrite them at once, and showCounts()
    // needs both sets to find the rows that differ.
    if (std::exchange(m_stale, false)) {
        const QHash<QUuid, qint64> before = m_cutCounts;
        const bool knownBefore = m_countsKnown;
        countCuts();
        showCounts(before, knownBefore);
    }
}

void SourceTableModel::samplesChanged(const library::SampleChange &change)
{
    if (m_parked) {
        // Edits in place leave the flag alone, as they do below, since they cannot alter a count.
        m_stale = m_stale || change.all || !change.appended.empty();
        return;
    }
    // An edit in place changes names and tags, never where a sample was cut
    // from: only samples added at the end are counted on.
    if (change.all) {
        const QHash<QUuid, qint64> before = m_cutCounts;
        const bool knownBefore = m_countsKnown;
        countCuts();
        showCounts(before, knownBefore);
        return;
    }
    if (change.appended.empty())
        return;
    const std::vector<library::Sample> &samples = m_store.samples();
    // While a count runs the counts shown stay as they are.
    const bool shown = !m_walk.isRunning();
    // A running walk was started with the earlier list size, so it does not reach samples appended
    // since; they are added to m_counting here and arrive with its result.
    QHash<QUuid, qint64> &counts = shown ? m_cutCounts : m_counting;
    QSet<QUuid> counted;
    // Appended samples sit at the end of the store's list: with 10 samples of which 3 are new, the
    // loop covers positions 7 to 9. The min keeps the unsigned subtraction from wrapping below
    // zero.
    for (std::size_t i = samples.size() - std::min(samples.size(), change.appended.size()); i < samples.size(); ++i)
        if (samples[i].region) {
            ++counts[samples[i].region->sourceID];
            counted.insert(samples[i].region->sourceID);
        }
    if (!shown || !m_countsKnown)
        return;
    // Only the counts that changed are told, so that views measure those
    // cells and no others.
    for (const QUuid &id : std::as_const(counted))
        if (const int row = rowOf(id); row >= 0)
            Q_EMIT dataChanged(index(row, samplesColumn), index(row, samplesColumn));
}

// Call after the counts have been replaced, passing what they were before. If rows 2, 3 and 5
// differ, two notices go out, for 2 to 3 and for 5. When the counts have just become known every
// row differs, which gives a single notice for the whole column.
void SourceTableModel::showCounts(const QHash<QUuid, qint64> &before, bool knownBefore)
{
    // One notice per run of rows whose count reads differently now.
    const auto differs = [&](int row) {
        const QUuid &id = m_rows[size_t(row)].id;
        return knownBefore != m_countsKnown || (m_countsKnown && before.value(id) != m_cutCounts.value(id));
    };
    const int rows = int(m_rows.size());
    for (int row = 0; row < rows;) {
        if (!differs(row)) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < rows && differs(last + 1))
            ++last;
        Q_EMIT dataChanged(index(row, samplesColumn), index(last, samplesColumn));
        row = last + 1;
    }
}

// Counts afresh, abandoning any walk under way. Callers compare and announce the cells themselves
// in the one-pass case; a walk does so when it ends. countingChanged goes out only when the
// counting state flips, so restarting a running walk is silent.
void SourceTableModel::countCuts()
{
    const bool wasCounting = m_walk.isRunning();
    m_walk.cancel();
    m_counting.clear();
    const std::vector<library::Sample> &samples = m_store.samples();
    if (samples.size() <= g_countedAtOnce) {
        // One pass over the samples, instead of one per row.
        m_cutCounts.clear();
        for (const library::Sample &sample : samples)
            if (sample.region)
                ++m_cutCounts[sample.region->sourceID];
        m_countsKnown = true;
        if (wasCounting)
            Q_EMIT countingChanged();
        return;
    }
    // The counts shown stay until the new ones are in.
    m_walk.start(
        samples.size(),
        [this](std::size_t position) {
            // The store's list can be shorter by now than when the walk began, so the position is
            // checked again at each step.
            if (position >= m_store.samples().size())
                return;
            const library::Sample &sample = m_store.samples()[position];
            if (sample.region)
                ++m_counting[sample.region->sourceID];
        },
        [this] {
            // The inner exchange empties m_counting for the next walk, the outer one installs its
            // counts and hands back the old ones for the comparison.
            const QHash<QUuid, qint64> before = std::exchange(m_cutCounts, std::exchange(m_counting, {}));
            const bool knownBefore = std::exchange(m_countsKnown, true);
            showCounts(before, knownBefore);
            Q_EMIT countingChanged();
        });
    if (!wasCounting)
        Q_EMIT countingChanged();
}

void SourceTableModel::setQuery(const QString &query)
{
    if (query == m_query)
        return;
    m_query = query;
    rebuild();
}

void SourceTableModel::setTagFilter(const std::optional<QString> &tag)
{
    if (tag == m_tagFilter)
        return;
    m_tagFilter = tag;
    rebuild();
}

bool SourceTableModel::isSortable(int column)
{
    return column == nameColumn || column == lengthColumn || column == sizeColumn || column == addedColumn;
}

// A column that cannot be sorted leaves the previous order in force.
void SourceTableModel::sort(int column, Qt::SortOrder order)
{
    if (!isSortable(column))
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    rebuild();
}

// Tag filter and search text must both match; the text may be found in the name or in any tag,
// ignoring case. The new rows are prepared in a local list, so the model stays consistent for its
// views until the reset begins.
void SourceTableModel::rebuild()
{
    const QString text = trimmedBlanks(m_query);
    std::vector<library::SourceAudio> rows;
    for (const library::SourceAudio &source : m_store.sources()) {
        if (m_tagFilter && std::find(source.tags.begin(), source.tags.end(), *m_tagFilter) == source.tags.end())
            continue;
        if (!text.isEmpty()) {
            const bool found = source.name.contains(text, Qt::CaseInsensitive)
                || std::any_of(source.tags.begin(), source.tags.end(),
                               [&](const QString &tag) { return tag.contains(text, Qt::CaseInsensitive); });
            if (!found)
                continue;
        }
        rows.push_back(source);
    }

    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    // Descending swaps the operands instead of negating the result, so equal values compare false
    // both ways, as std::stable_sort requires. Two recordings of equal length therefore keep the
    // store's order in either direction.
    const auto ordered = [ascending](auto a, auto b) { return ascending ? a < b : b < a; };
    switch (m_sortColumn) {
    case nameColumn: {
        const QCollator collator = common::nameCollator();
        std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
            const int c = collator.compare(a.name, b.name);
            return ascending ? c < 0 : c > 0;
        });
        break;
    }
    case lengthColumn:
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const auto &a, const auto &b) { return ordered(a.duration, b.duration); });
        break;
    case sizeColumn:
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const auto &a, const auto &b) { return ordered(a.fileSize, b.fileSize); });
        break;
    case addedColumn:
    default:
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const auto &a, const auto &b) { return ordered(a.dateAdded, b.dateAdded); });
        break;
    }

    beginResetModel();
    m_rows = std::move(rows);
    // The ID lookup has to match m_rows before endResetModel(), because views may query the model
    // from within that call. The reset also makes selection models drop their selection;
    // rowsRebuilt comes afterwards, when the new rows can be looked up.
    m_rowOfID.clear();
    for (int row = 0; row < int(m_rows.size()); ++row)
        m_rowOfID.insert(m_rows[size_t(row)].id, row);
    endResetModel();
    Q_EMIT rowsRebuilt();
}

// A row out of range gives a null ID.
QUuid SourceTableModel::idAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].id : QUuid();
}

// The pointer leads into m_rows and is good only until the next rebuild(); a row out of range
// gives nullptr.
const library::SourceAudio *SourceTableModel::sourceAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
}

// Gives -1 for an ID that is unknown or filtered out.
int SourceTableModel::rowOf(const QUuid &id) const
{
    return m_rowOfID.value(id, -1);
}

int SourceTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat, so a valid parent, being a cell, has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SourceTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant SourceTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const library::SourceAudio &source = m_rows[size_t(index.row())];
    // Answered for every column, so any cell of a row identifies its recording.
    if (role == idRole)
        return source.id;
    if (role == Qt::TextAlignmentRole) {
        switch (index.column()) {
        case samplesColumn:
        case lengthColumn:
        case sizeColumn:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    if (role == Qt::ForegroundRole) {
        switch (index.column()) {
        case tagsColumn:
        case formatColumn:
        case addedColumn:
            return QPalette().brush(QPalette::PlaceholderText);
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole && index.column() == nameColumn)
        return source.name;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case nameColumn:
        return source.name;
    case tagsColumn:
        return joinedTags(source.tags);
    case samplesColumn:
        // Blank means not yet counted, while a recording without cuts reads 0 once the counts are
        // known.
        return m_countsKnown ? QString::number(m_cutCounts.value(source.id)) : QString();
    case lengthColumn:
        return library::Format::position(source.duration);
    case formatColumn:
        return source.formatDescription();
    case sizeColumn:
        return byteCountText(source.fileSize);
    case addedColumn:
        return abbreviatedDateText(source.dateAdded);
    // The waveform column ends up here: it has a header but no display text.
    default:
        return {};
    }
}

QVariant SourceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case waveformColumn:
        return QStringLiteral("Waveform");
    case nameColumn:
        return QStringLiteral("Name");
    case tagsColumn:
        return QStringLiteral("Tags");
    case samplesColumn:
        return QStringLiteral("Samples");
    case lengthColumn:
        return QStringLiteral("Length");
    case formatColumn:
        return QStringLiteral("Format");
    case sizeColumn:
        return QStringLiteral("Size");
    case addedColumn:
        return QStringLiteral("Added");
    default:
        return {};
    }
}

Qt::ItemFlags SourceTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace tarnwick::gui::sources
