/*
 * Checks that a table of the samples cut from one recording stays right, and does little work,
 * while the library changes under it. Each test fills the store, puts a table on screen and runs a
 * list of changes in order, letting queued events through after each one. The first test counts
 * cell measurements; the other two compare the table kept on screen with one made afresh from the
 * same store. The changes pile up, so a case may depend on those before it.
 */
#include "sourcescreens.h"

#include "gui/sources/cutsamplestable.h"
#include "support/desktoplook.h"
#include "support/samplerecord.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::gui::sources;

namespace {

// The table's own cell delegate in what it measures, counting the cells it
// is asked to measure.
class CountingDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Counts the call and hands back the base class's size unchanged, so counting does not alter
    // the widths.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        ++measured;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    // Mutable because sizeHint is const; the test sets it back to zero before each change.
    mutable int measured = 0;
};

class CutSamplesTableTest : public tarnwick::testing::SourceScreensTest
{
protected:
    void SetUp() override
    {
        SourceScreensTest::SetUp();
        m_take.id = QUuid::createUuid();
        m_take.name = QStringLiteral("Rehearsal");
        m_take.sampleRate = 44100;
        // Ten minutes of frames: 44100 * 600 = 26460000. The latest cut made below starts at
        // second 40, well inside.
        m_take.frameCount = 44100 * 600;
        // The second recording differs from the first only in id and name, so a cut from it can be
        // told apart by the source id alone.
        m_other = m_take;
        m_other.id = QUuid::createUuid();
        m_other.name = QStringLiteral("Other");
        store().setSources({m_take, m_other});
    }

    // A sample cut from the recording at `second`.
    library::Sample cutAt(const library::SourceAudio &from, int second, const QString &name,
                          std::vector<QString> tags = {})
    {
        library::Sample sample = tarnwick::testing::sampleRecord(name, 0.5, std::move(tags));
        // Half a second long: a cut at second 3 covers frames 132300 to 154350. The cast comes
        // before the multiplication, which in a 32-bit int would overflow from second 48696 on.
        // The sample is only returned; a test has to add it to the store itself.
        sample.region = library::SampleRegion{from.id, qint64(second) * 44100, qint64(second) * 44100 + 22050};
        return sample;
    }

    std::unique_ptr<CutSamplesTable> table(int width = 1300)
    {
        // Each call builds a new table on m_take from what the store holds at that moment. Kept
        // and fresh tables both use the default width, so their columns can be compared.
        auto cuts = std::make_unique<CutSamplesTable>(store(), m_player, m_take.id);
        new QAbstractItemModelTester(cuts->model(), QAbstractItemModelTester::FailureReportingMode::Fatal, cuts.get());
        cuts->resize(width, 300);
        cuts->show();
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(cuts.get()));
        return cuts;
    }

    static std::vector<int> widths(CutSamplesTable &cuts)
    {
        // Widths are listed in column order, so comparing two results compares the tables column
        // by column.
        std::vector<int> result;
        for (int column = 0; column < CutSamplesModel::columnCount_; ++column)
            result.push_back(cuts.table()->columnWidth(column));
        return result;
    }

    library::SourceAudio m_take;
    library::SourceAudio m_other;
};

} // namespace

// A change of the library that touches none of the table's rows measures
// nothing; one that touches a row measures no more than that row's cells.
TEST_F(CutSamplesTableTest, AChangeMeasuresOnlyTheRowsItTouches)
{
    const library::Sample kick = cutAt(m_take, 1, QStringLiteral("Kick"), {QStringLiteral("drums")});
    const library::Sample elsewhere = cutAt(m_other, 1, QStringLiteral("Elsewhere"));
    std::vector<library::Sample> samples{kick, elsewhere};
    for (int i = 0; i < 30; ++i)
        samples.push_back(cutAt(m_take, 2 + i, QStringLiteral("Take %1").arg(i), {QStringLiteral("t%1").arg(i)}));
    // The library is filled before the table exists, leaving only later changes to be counted. Of
    // these 32 samples 31 are cut from m_take: the kick and the thirty takes.
    store().setSamples(samples);
    auto cuts = table();
    // The table is the delegate's parent and frees it, as setItemDelegateForColumn does not take
    // ownership.
    auto *counting = new CountingDelegate(cuts->table());
    for (int column = CutSamplesModel::nameColumn; column < CutSamplesModel::columnCount_; ++column)
        cuts->table()->setItemDelegateForColumn(column, counting);
    // An upper bound: each cell of one row measured once.
    const int oneRow = CutSamplesModel::columnCount_;
    struct Case
    {
        const char *what;
        std::function<void()> change;
        int measuredAtMost;
    };
    // The order matters: the case that puts the kick in a set takes the front of sets(), which is
    // there because an earlier case made a set. The lambdas look it up only when they run.
    const std::vector<Case> cases = {
        {"a sample imported", [&] { store().appendSample(tarnwick::testing::sampleRecord(QStringLiteral("Snare"))); }, 0},
        {"a sample cut from another recording",
         [&] { store().appendSample(cutAt(m_other, 9, QStringLiteral("Other cut"))); }, 0},
        {"a sample of another recording renamed", [&] { store().rename(elsewhere.id, QStringLiteral("Moved on")); }, 0},
        {"a folder made", [&] { store().createFolder(QStringLiteral("Drums")); }, 0},
        {"a set made", [&] { store().createSet(QStringLiteral("Live")); }, 0},
        {"a recording imported", [&] { recording(QStringLiteral("Another take")); }, 0},
        {"a cut sample tagged", [&] { store().addTag(QStringLiteral("a long tag of the kick"), {kick.id}); }, oneRow},
        {"a cut sample put in a set",
         [&] { store().assign(kick.id, 4, store().sets().front().id); }, oneRow},
        {"a sample cut from the recording",
         [&] { store().appendSample(cutAt(m_take, 40, QStringLiteral("New cut"), {QStringLiteral("fresh tag")})); },
         oneRow},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Drops what the table's setup or the case before has counted.
        counting->measured = 0;
        c.change();
        // Work the table has queued has to run before the count is read, or it would be charged to
        // the next case.
        QCoreApplication::processEvents();
        EXPECT_LE(counting->measured, c.measuredAtMost);
    }
    // The 31 rows from the start and the one new cut from m_take; samples from elsewhere add no
    // row.
    EXPECT_EQ(cuts->model()->rowCount(), 32);
}

// Through long tags, folders and sets arriving and leaving, cuts appended,
// renamed and removed, every column of a table kept on screen is as wide as
// in a table made afresh: a long text arriving widens its column, and the
// column narrows again when the row that held it goes.
TEST_F(CutSamplesTableTest, ColumnWidthsAfterChangesAreAFreshMeasure)
{
    // A named local, declared before the tables, so it is destroyed after them.
    const tarnwick::testing::WearingLook wearing(tarnwick::testing::largerFontLooks().front());
    const library::Sample kick = cutAt(m_take, 3, QStringLiteral("Kick"), {QStringLiteral("drums")});
    const library::Sample snare = cutAt(m_take, 1, QStringLiteral("Snare"));
    store().setSamples({kick, snare});
    // The inner call runs first and its id is passed to the outer one, so `folder` is the nested
    // folder and its parent's id is not kept.
    const QUuid folder = store().createFolder(QStringLiteral("Takes of the second night"),
                                              store().createFolder(QStringLiteral("Jam Session Recordings 2026")));
    const QUuid set = store().createSet(QStringLiteral("Live at the Harbour Hall, encore"));
    // Made while no sample has a folder or a set yet, so the cases below start from narrow
    // columns.
    auto kept = table();
    // Not in the store yet; one case appends it and a later one removes it by this id.
    const library::Sample longest = cutAt(m_take, 2, QStringLiteral("Hat"),
                                          {QStringLiteral("closed"), QStringLiteral("hi-hat"),
                                           QStringLiteral("from the rehearsal")});
    enum class Width { stays, wider, narrower };
    struct Case
    {
        const char *what;
        std::function<void()> change;
        int column;
        Width width;
    };
    using M = CutSamplesModel;
    // Later cases undo earlier ones. The tags column widens for the kick's new tag and again for
    // the hat's three tags, then narrows when the hat is removed, with the kick's tags still
    // there. The sets and folder columns widen and narrow in the same way.
    const std::vector<Case> cases = {
        {"a long tag arrives", [&] { store().addTag(QStringLiteral("kick drum, felt beater"), {kick.id}); },
         M::tagsColumn, Width::wider},
        {"a cut goes into a deep folder", [&] { store().moveSamples({snare.id}, folder); }, M::folderColumn,
         Width::wider},
        {"a cut goes into a long-named set", [&] { store().assign(kick.id, 2, set); }, M::setsColumn, Width::wider},
        {"a cut with longer tags appended", [&] { store().appendSample(longest); }, M::tagsColumn, Width::wider},
        {"a cut renamed", [&] { store().rename(kick.id, QStringLiteral("Kick, felt beater, take 3")); },
         M::tagsColumn, Width::stays},
        {"the cut with the longest tags removed", [&] { store().remove({longest.id}); }, M::tagsColumn,
         Width::narrower},
        {"the long-named set deleted", [&] { store().deleteSet(set); }, M::setsColumn, Width::narrower},
        {"the deep folder's cut back at the top", [&] { store().moveSamples({snare.id}, std::nullopt); },
         M::folderColumn, Width::narrower},
        {"a sample imported elsewhere",
         [&] { store().appendSample(tarnwick::testing::sampleRecord(QStringLiteral("Clap"))); }, M::tagsColumn,
         Width::stays},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Read before the change, as the expected result is relative to the width the previous
        // case left.
        const int before = kept->table()->columnWidth(c.column);
        c.change();
        QCoreApplication::processEvents();
        const int after = kept->table()->columnWidth(c.column);
        switch (c.width) {
        case Width::stays:
            EXPECT_EQ(after, before);
            break;
        case Width::wider:
            EXPECT_GT(after, before);
            break;
        case Width::narrower:
            EXPECT_LT(after, before);
            break;
        }
        // The direction alone would also pass for a column that moved too far or not far enough;
        // equality with a fresh table settles the exact width, and covers the columns the case
        // does not name.
        auto fresh = table();
        EXPECT_EQ(widths(*kept), widths(*fresh));
    }
}

// Cuts arriving one by one take the row a fresh reading of the library gives
// them, with their folder and sets, the selected row staying selected and
// every column as wide as in a table made afresh.
TEST_F(CutSamplesTableTest, ACutArrivingTakesTheRowAFreshTableGivesIt)
{
    // The starts are 3, 1 and 5 seconds, so the order in the store differs from the order in the
    // recording.
    const library::Sample kick = cutAt(m_take, 3, QStringLiteral("Kick"), {QStringLiteral("drums")});
    const library::Sample snare = cutAt(m_take, 1, QStringLiteral("Snare"));
    const library::Sample hat = cutAt(m_take, 5, QStringLiteral("Hat"));
    store().setSamples({kick, snare, hat});
    const QUuid folder = store().createFolder(QStringLiteral("Takes of the second night"),
                                              store().createFolder(QStringLiteral("Jam Session Recordings 2026")));
    const QUuid live = store().createSet(QStringLiteral("Live"));
    const QUuid encore = store().createSet(QStringLiteral("Live at the Harbour Hall, encore"));
    store().assign(kick.id, 0, live);
    auto kept = table();
    // Selected by id before anything arrives, so rows inserted above the kick have to move the
    // selection along with it.
    kept->setSelection(kick.id);

    // Works on its own copy, so the sample passed in keeps its folder.
    const auto inFolder = [&](library::Sample sample) {
        sample.folderID = folder;
        return sample;
    };
    // Made ahead of its case because the sets have to name its id before the sample itself is in
    // the library.
    const library::Sample named = cutAt(m_take, 7, QStringLiteral("Named"));
    struct Case
    {
        const char *what;
        std::function<void()> change;
    };
    // Each arrival stays for the cases after it. The cut at the start of the selected row begins
    // at second 3 like the kick, so the two tie on their start and the fresh table decides which
    // comes first.
    const std::vector<Case> cases = {
        {"before every row", [&] { store().appendSample(cutAt(m_take, 0, QStringLiteral("First"))); }},
        {"between two rows", [&] { store().appendSample(cutAt(m_take, 2, QStringLiteral("Between"))); }},
        {"at the start of the selected row",
         [&] { store().appendSample(cutAt(m_take, 3, QStringLiteral("Kick again, with the longest name"))); }},
        {"after every row", [&] { store().appendSample(cutAt(m_take, 9, QStringLiteral("Last"))); }},
        {"in a nested folder, with long tags",
         [&] {
             store().appendSample(inFolder(cutAt(m_take, 4, QStringLiteral("Filed"),
                                                 {QStringLiteral("closed"), QStringLiteral("from the rehearsal")})));
         }},
        {"already named by two sets",
         [&] {
             // Both sets get the id in slot 9 first and the sample is appended last, so the new
             // row has to find sets that already refer to it. The sets are taken in the reverse of
             // the order they were made in.
             for (const QUuid &set : {encore, live})
                 store().mutateSet(set, [&](library::SampleSet &s) { s.slots[9] = named.id; });
             store().appendSample(named);
         }},
        {"from another recording", [&] { store().appendSample(cutAt(m_other, 2, QStringLiteral("Elsewhere"))); }},
    };
    const auto rowsOf = [](CutSamplesTable &cuts) {
        std::vector<QStringList> rows;
        const CutSamplesModel &model = *cuts.model();
        for (int row = 0; row < model.rowCount(); ++row) {
            // The id leads each row, so that two rows with the same text still count as different.
            QStringList cells{model.idAt(row).toString()};
            for (int column = 0; column < CutSamplesModel::columnCount_; ++column)
                cells.append(model.index(row, column).data().toString());
            rows.push_back(cells);
        }
        return rows;
    };
    const auto selectedRows = [](CutSamplesTable &cuts) {
        std::vector<int> rows;
        for (const QModelIndex &index : cuts.table()->selectionModel()->selectedRows())
            rows.push_back(index.row());
        return rows;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        QCoreApplication::processEvents();
        auto fresh = table();
        // The fresh table finds the kick by id, which gives the row number the kept table's
        // selection should have reached.
        fresh->setSelection(kick.id);
        EXPECT_EQ(rowsOf(*kept), rowsOf(*fresh));
        // Checked apart from the row numbers, which would also be equal if both tables had nothing
        // selected.
        EXPECT_EQ(kept->selection(), kick.id);
        EXPECT_EQ(selectedRows(*kept), selectedRows(*fresh));
        EXPECT_EQ(widths(*kept), widths(*fresh));
    }
    // Three rows at the start and six cuts from m_take; the one from the other recording adds
    // none.
    EXPECT_EQ(kept->model()->rowCount(), 9);
}
