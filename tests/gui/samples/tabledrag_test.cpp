/*
 * Checks which sample names a drag of table rows, by changing the selection inside a shown
 * LibraryView and reading dragName without starting a drag: the current row if it is selected,
 * else the first selected one, and no name before a row is selected.
 */
#include "samplestest.h"

#include "gui/samples/libraryview.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"

#include <QItemSelectionModel>

using namespace tarnwick;
using namespace tarnwick::gui::samples;

namespace {

using TableDragTest = tarnwick::testing::SamplesTest;

} // namespace

TEST_F(TableDragTest, TheDragImageNamesTheRowTheDragStartsOn)
{
    // Newest first: c, b, a.
    store().setSamples({sample(QStringLiteral("a")), sample(QStringLiteral("b")), sample(QStringLiteral("c"))});
    LibraryView view(store(), m_player, library::LibraryScope::all());
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    SampleTableView *table = view.table();
    EXPECT_EQ(table->dragName(), QString());

    QItemSelectionModel *selection = table->selectionModel();
    const auto row = [table](int r) { return table->model()->index(r, SampleTableModel::nameColumn); };
    selection->select(row(0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Select adds to what is selected, so rows 0 and 2 both are, and the current row 2 wins over
    // the earlier c.
    selection->setCurrentIndex(row(2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(table->dragName(), QStringLiteral("a"));
    // The current row not selected: the first selected one names the drag.
    selection->select(row(2), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    EXPECT_EQ(table->dragName(), QStringLiteral("c"));
}
