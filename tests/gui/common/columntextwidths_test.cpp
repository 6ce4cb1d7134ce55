/*
 * Checks the column widths kept by ColumnTextWidths against slow but simple measurements of the
 * same table. The first test takes one model through a chain of changes, each starting from what
 * the last one left. After each change it compares the kept widths with a fresh measure, holds the
 * number of measured cells to a limit and checks that the signal came exactly when a result moved.
 * The second test changes the view's font, which the kept widths follow only after measureAll().
 */
#include "gui/common/columntextwidths.h"

#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick::gui;

namespace {

// The widest text of the column as measuring every row afresh finds it; 0
// without any.
int measuredAfresh(QTableView &view, int column)
{
    int widest = 0;
    for (int row = 0; row < view.model()->rowCount(); ++row) {
        const QModelIndex index = view.model()->index(row, column);
        // Empty cells are left out because a delegate can give them a width too, from its margins;
        // a column without texts would then not come out as 0.
        if (!index.data().toString().isEmpty())
            widest = std::max(widest, view.sizeHintForIndex(index).width());
    }
    return widest;
}

// The plain counterpart of showsText(): true as soon as one cell of the column has text, false for
// a model without rows.
bool anyText(QTableView &view, int column)
{
    for (int row = 0; row < view.model()->rowCount(); ++row)
        if (!view.model()->index(row, column).data().toString().isEmpty())
            return true;
    return false;
}

} // namespace

// Through appends, inserts, edits, removals, a sort and a reset, the kept
// widths are what measuring every row afresh gives, a change measures no
// more cells than it names, and `changed` says exactly when a result moved.
TEST(ColumnTextWidths, EveryChangeEndsAsAFreshMeasureAndMeasuresOnlyWhatItNames)
{
    QStandardItemModel model(0, 3);
    QTableView view;
    view.setModel(&model);
    int measures = 0;
    // Columns 0 and 2 are kept; column 1 is not.
    ColumnTextWidths widths(view, {0, 2}, [&](const QModelIndex &index) {
        // Counts only the cells measured by this object. measuredAfresh() asks the view directly,
        // and the `fresh` object below is built without this function, so neither adds to the
        // count.
        ++measures;
        return view.sizeHintForIndex(index).width();
    });
    int told = 0;
    QObject::connect(&widths, &ColumnTextWidths::changed, [&] { ++told; });

    // Makes new items on each call, since the model takes ownership of those it is given; an item
    // can't be put into a model twice.
    const auto row = [](const QString &a, const QString &b, const QString &c) {
        return QList<QStandardItem *>{new QStandardItem(a), new QStandardItem(b), new QStandardItem(c)};
    };
    struct Case
    {
        const char *what;
        std::function<void()> change;
        // Cells measured at most.
        int measured;
    };
    // The order matters, as the cases share one model. A limit counts kept columns only: three new
    // rows make 3 x 2 = 6. Texts met before cost nothing, so removing the widest row also has a
    // limit of 0, the widths of the remaining texts being known already.
    const std::vector<Case> cases = {
        {"rows appended",
         [&] {
             model.appendRow(row(QStringLiteral("Kick"), QStringLiteral("x"), QStringLiteral("0:01.000")));
             model.appendRow(row(QStringLiteral("Snare"), QStringLiteral("y"), QStringLiteral("0:02.000")));
             model.appendRow(row(QStringLiteral("Hat"), QStringLiteral("z"), QString()));
         },
         6},
        {"a row appended with texts already met", [&] { model.appendRow(row(QStringLiteral("Kick"), QString(), QStringLiteral("0:01.000"))); }, 0},
        {"a column not kept edited", [&] { model.item(0, 1)->setText(QStringLiteral("a much longer text than any")); }, 0},
        {"a long text arriving in one cell", [&] { model.item(1, 0)->setText(QStringLiteral("Snare drum, rim shot, take 12")); }, 1},
        {"a row inserted in the middle with the longest texts",
         [&] {
             // Row 2 becomes the widest in both kept columns, which sets up the next case:
             // removing it has to bring back the earlier widths.
             model.insertRow(2, row(QStringLiteral("Crash cymbal, bowed, very long name of a take"), QString(),
                                    QStringLiteral("1:02:03.456")));
         },
         2},
        {"the row holding the longest texts removed", [&] { model.removeRow(2); }, 0},
        {"a cell emptied", [&] { model.item(0, 2)->setText(QString()); }, 0},
        {"every cell of a column emptied",
         [&] {
             for (int r = 0; r < model.rowCount(); ++r)
                 model.item(r, 2)->setText(QString());
         },
         0},
        {"a sort", [&] { model.sort(0); }, 0},
        {"rows removed from the top", [&] { model.removeRows(0, 2); }, 0},
        {"a reset and new rows",
         [&] {
             // clear() takes the columns away as well, and appending a row of three items brings
             // them back. The one new row has two kept cells, hence the limit of 2.
             model.clear();
             model.appendRow(row(QStringLiteral("Pad"), QString(), QStringLiteral("0:10.500")));
         },
         2},
        {"every row removed", [&] { model.setRowCount(0); }, 0},
    };
    // The results before the first change, with column 0 at index 0 and column 2 at index 1. The
    // loop moves them on after each case, so a move is judged against the case before.
    int before[] = {widths.widest(0), widths.widest(2)};
    bool shownBefore[] = {widths.showsText(0), widths.showsText(2)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        measures = 0;
        told = 0;
        c.change();
        EXPECT_LE(measures, c.measured);
        bool moved = false;
        for (const int column : {0, 2}) {
            SCOPED_TRACE(column);
            EXPECT_EQ(widths.widest(column), measuredAfresh(view, column));
            EXPECT_EQ(widths.showsText(column), anyText(view, column));
            const ColumnTextWidths fresh(view, {column});
            EXPECT_EQ(widths.widest(column), fresh.widest(column));
            const size_t at = column == 0 ? 0 : 1;
            moved = moved || widths.widest(column) != before[at] || widths.showsText(column) != shownBefore[at];
            before[at] = widths.widest(column);
            shownBefore[at] = widths.showsText(column);
        }
        // Only whether the signal came is compared, not how often. The repeated "Kick" row moves
        // nothing, so there it must not come at all.
        EXPECT_EQ(told > 0, moved);
    }
    EXPECT_EQ(widths.widest(1), 0) << "a column not kept";
}

// A change of font measures every text again.
TEST(ColumnTextWidths, MeasureAllTakesTheNewFont)
{
    QStandardItemModel model(0, 1);
    // The row is there before the widths object is made, so this also covers the measuring done on
    // construction.
    model.appendRow(new QStandardItem(QStringLiteral("Snare drum, rim shot")));
    QTableView view;
    view.setModel(&model);
    ColumnTextWidths widths(view, {0});
    const int before = widths.widest(0);
    QFont font = view.font();
    // pixelSize() is -1 for a font whose size was set in points, and doubling that would give no
    // usable size; 30 is used instead.
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() * 2 : 30);
    view.setFont(font);
    EXPECT_EQ(widths.widest(0), before) << "kept until asked";
    widths.measureAll();
    EXPECT_EQ(widths.widest(0), measuredAfresh(view, 0));
    EXPECT_GT(widths.widest(0), before);
}
