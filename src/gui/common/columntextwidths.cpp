/*
 * Keeps, for each watched column, the width of every top-level row and a tally of how many rows
 * need each width, so the widest is the tally's last key and losing a row needs no search through
 * the others. Model notices run inside changing(), which compares the outcomes before and after
 * and signals only a difference. There measured() turns a cell into a width, while take() and
 * drop() hold the tally in step with the stored widths. When the rows no longer match the model,
 * readAll() rebuilds both.
 */
#include "gui/common/columntextwidths.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>

#include <algorithm>

namespace tarnwick::gui {

ColumnTextWidths::ColumnTextWidths(QAbstractItemView &view, std::vector<int> columns, Measure measure, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_model(view.model())
    , m_measure(std::move(measure))
{
    if (!m_measure)
        m_measure = [this](const QModelIndex &index) { return m_view.sizeHintForIndex(index).width(); };
    for (const int column : columns)
        m_columns.push_back(Column{column, {}, {}, {}});
    if (!m_model)
        return;
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { changing([this] { readAll(); }); });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, [this] { changing([this] { readAll(); }); });
    // A move leaves the tally as it was, but the widths are stored by row: in the old order, a
    // later removal would drop the wrong ones.
    connect(m_model, &QAbstractItemModel::rowsMoved, this, [this] { changing([this] { readAll(); }); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ColumnTextWidths::rowsInserted);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ColumnTextWidths::rowsRemoved);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ColumnTextWidths::dataChanged);
    // Runs outside changing(), as nothing can be connected to changed() during construction.
    readAll();
}

const ColumnTextWidths::Column *ColumnTextWidths::find(int column) const
{
    const auto found = std::find_if(m_columns.begin(), m_columns.end(), [&](const Column &c) { return c.column == column; });
    return found == m_columns.end() ? nullptr : &*found;
}

int ColumnTextWidths::widest(int column) const
{
    const Column *c = find(column);
    // The map is sorted by width, so its last key is the widest. This holds because drop() erases
    // a width once no row needs it.
    return c && !c->rowsOfWidth.empty() ? c->rowsOfWidth.rbegin()->first : 0;
}

bool ColumnTextWidths::showsText(int column) const
{
    const Column *c = find(column);
    // Asks the tally rather than widest(), since a text may measure 0 wide and still count as
    // shown.
    return c && !c->rowsOfWidth.empty();
}

void ColumnTextWidths::measureAll()
{
    changing([this] {
        // Must come before readAll(), which would otherwise find the old font's widths by their
        // texts.
        for (Column &c : m_columns)
            c.known.clear();
        readAll();
    });
}

int ColumnTextWidths::measured(Column &c, int row)
{
    const QModelIndex index = m_model->index(row, c.column);
    const QString text = index.data().toString();
    if (text.isEmpty())
        return -1;
    // Dropping every kept width costs only measuring again. It is done before the lookup, so the
    // iterator found below stays valid.
    if (c.known.size() > kKeptTexts)
        c.known.clear();
    auto found = c.known.constFind(text);
    if (found == c.known.cend())
        found = c.known.insert(text, m_measure(index));
    return *found;
}

void ColumnTextWidths::take(Column &c, int width)
{
    if (width >= 0)
        ++c.rowsOfWidth[width];
}

void ColumnTextWidths::drop(Column &c, int width)
{
    if (width < 0)
        return;
    const auto found = c.rowsOfWidth.find(width);
    // With widths 40, 40 and 55 the tally is 40 twice and 55 once; dropping 55 erases its key, and
    // the widest becomes 40.
    if (found != c.rowsOfWidth.end() && --found->second <= 0)
        c.rowsOfWidth.erase(found);
}

void ColumnTextWidths::readAll()
{
    const int rows = m_model ? m_model->rowCount() : 0;
    for (Column &c : m_columns) {
        c.widths.assign(size_t(rows), -1);
        c.rowsOfWidth.clear();
        for (int row = 0; row < rows; ++row) {
            c.widths[size_t(row)] = measured(c, row);
            take(c, c.widths[size_t(row)]);
        }
    }
}

void ColumnTextWidths::rowsInserted(const QModelIndex &parent, int first, int last)
{
    // Rows below a parent are not counted, just as readAll() asks only for top-level ones.
    if (parent.isValid())
        return;
    changing([&] {
        for (Column &c : m_columns) {
            // A first row equal to the size is an append and fits. Beyond it the stored rows are
            // out of step, and as readAll() covers every column, the loop ends there.
            if (first < 0 || size_t(first) > c.widths.size()) {
                readAll();
                return;
            }
            // The model already holds the new rows, so the stored widths move up before measuring:
            // inserting rows 2 to 4 turns old row 2 into row 5.
            c.widths.insert(c.widths.begin() + first, size_t(last - first + 1), -1);
            for (int row = first; row <= last; ++row) {
                c.widths[size_t(row)] = measured(c, row);
                take(c, c.widths[size_t(row)]);
            }
        }
    });
}

void ColumnTextWidths::rowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    changing([&] {
        for (Column &c : m_columns) {
            if (first < 0 || last < first || size_t(last) >= c.widths.size()) {
                readAll();
                return;
            }
            // These rows have already left the model, so what to drop comes from the stored
            // widths, not from measuring.
            for (int row = first; row <= last; ++row)
                drop(c, c.widths[size_t(row)]);
            c.widths.erase(c.widths.begin() + first, c.widths.begin() + last + 1);
        }
    });
}

void ColumnTextWidths::dataChanged(const QModelIndex &from, const QModelIndex &to, const QList<int> &roles)
{
    // An empty role list means that any role may have changed, so it counts as a change of text.
    if (!from.isValid() || from.parent().isValid() || (!roles.isEmpty() && !roles.contains(Qt::DisplayRole)))
        return;
    changing([&] {
        for (Column &c : m_columns) {
            if (c.column < from.column() || c.column > to.column())
                continue;
            for (int row = from.row(); row <= to.row(); ++row) {
                if (row < 0 || size_t(row) >= c.widths.size()) {
                    readAll();
                    return;
                }
                // The old width leaves the tally before it is overwritten; afterwards nothing
                // would tell which count to lower.
                drop(c, c.widths[size_t(row)]);
                c.widths[size_t(row)] = measured(c, row);
                take(c, c.widths[size_t(row)]);
            }
        }
    });
}

std::vector<ColumnTextWidths::Outcome> ColumnTextWidths::outcomes() const
{
    std::vector<Outcome> result;
    result.reserve(m_columns.size());
    for (const Column &c : m_columns)
        result.push_back(Outcome{widest(c.column), showsText(c.column)});
    return result;
}

void ColumnTextWidths::changing(const std::function<void()> &change)
{
    // Taken once around the whole change, so a notice naming many rows gives at most one signal.
    const std::vector<Outcome> before = outcomes();
    change();
    // The rows counted must be the model's: a notice missed or out of step
    // costs a reading of every row, never a wrong width.
    const size_t rows = m_model ? size_t(m_model->rowCount()) : 0;
    if (std::any_of(m_columns.begin(), m_columns.end(), [&](const Column &c) { return c.widths.size() != rows; }))
        readAll();
    if (outcomes() != before)
        Q_EMIT changed();
}

} // namespace tarnwick::gui
