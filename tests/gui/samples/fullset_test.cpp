// The library screen on a set as users keep their device: 100 slots, each
// holding a sample of its own.
#include "samplestest.h"

#include "gui/samples/libraryview.h"
#include "gui/samples/sampleinspector.h"
#include "gui/samples/sampletableview.h"

#include <QApplication>

using namespace tarnwick;
using namespace tarnwick::gui::samples;

namespace {

class FullSetTest : public tarnwick::testing::SamplesTest
{
protected:
    std::unique_ptr<LibraryView> screen()
    {
        auto view = std::make_unique<LibraryView>(store(), m_player, library::LibraryScope::all());
        view->resize(1100, 700);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }
};

// The set editor's road to a full set (Clear All Slots, every sample of the
// browser chosen, Fill Empty Slots) while the library screen shows, past the
// count at which a table of every sample's slots grows its storage; then a
// screen made afresh on that library, as at the next start.
TEST_F(FullSetTest, TheLibraryScreenShowsASetFilledWithOneHundredDistinctSamples)
{
    std::vector<library::Sample> samples;
    for (int n = 1; n <= 120; ++n)
        samples.push_back(sample(QStringLiteral("Take %1").arg(n, 3, 10, QLatin1Char('0'))));
    store().setSamples(samples);
    const QUuid setID = store().createSet(QStringLiteral("Live"));
    std::vector<QUuid> ids;
    for (const library::Sample &each : samples)
        ids.push_back(each.id);

    auto shown = screen();
    const QUuid last = ids[99];
    shown->setSelection({last});
    SampleInspector *inspector = shown->inspector();
    ASSERT_EQ(inspector->form(), SampleInspector::Form::single);
    const int room = 2000;
    const int notInAnySet = inspector->wantedWidth(room);

    for (const int count : {1, 48, 49, 50, 99, 100}) {
        SCOPED_TRACE(count);
        store().clearAllSlots(setID);
        const std::vector<QUuid> chosen(ids.begin(), ids.begin() + count);
        EXPECT_EQ(store().fillEmptySlots(setID, chosen), count);
        QCoreApplication::processEvents();
        EXPECT_EQ(store().set(setID)->assignedCount(), count);
        // Every sample takes one slot: the set's row is as wide at every count.
        const int wanted = inspector->wantedWidth(room);
        EXPECT_GE(wanted, notInAnySet);
        if (count > 1) {
            auto alone = std::make_unique<SampleInspector>(store(), m_player);
            EXPECT_EQ(wanted, alone->wantedWidth(room));
        }
        const QString value =
            inspector->single()->section(QStringLiteral("On the Volca"))->rowValue(QStringLiteral("Live"));
        EXPECT_EQ(value, count == 100 ? QStringLiteral("Slot 99") : QString());
    }

    // The next start: a screen made on the library with its full set.
    shown.reset();
    auto again = screen();
    again->setSelection({ids.front()});
    EXPECT_EQ(again->inspector()->single()->section(QStringLiteral("On the Volca"))->rowValue(QStringLiteral("Live")),
              QStringLiteral("Slot 00"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return again->table()->model()->rowCount() == 120; }));
}

} // namespace
