/*
 * Checks a gauge of how much sample time and how many slots a set uses: its text, its bar, and the
 * warning shown once the time is over the limit. One gauge lives through all the cases while the
 * store beneath it is refilled, so the test also shows that it follows the store. The default
 * locale is pinned first, because the expected texts depend on its decimal sign.
 */
#include "seteditortest.h"

#include "gui/seteditor/memorygauge.h"
#include "gui/seteditor/tilepalette.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>

#include <numeric>

using namespace tarnwick;
using namespace tarnwick::testing;
using gui::seteditor::MemoryGauge;

namespace {

class LocaleGuard
{
public:
    explicit LocaleGuard(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(m_saved); }

private:
    // Initialised before the constructor's body runs, so it holds the default locale from before
    // the change. Nested guards unwind in reverse order: the German one puts back English, then
    // the English one puts back what the test started with.
    QLocale m_saved = QLocale();
};

} // namespace

TEST_F(SetEditorTest, MemoryGauge)
{
    LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    MemoryGauge gauge(*m_store, m_setID);
    EXPECT_EQ(gauge.usageLabel()->text(), QStringLiteral("0.0 s of ~65 s · 0 of 100 slots"));
    EXPECT_FALSE(gauge.isOver());
    EXPECT_EQ(gauge.bar()->value(), 0);
    EXPECT_FALSE(gauge.warning()->isVisibleTo(&gauge));

    struct Case
    {
        std::vector<double> durations;
        QString usage;
        bool over;
        QString warning;
    };
    // Exactly 65 s still fits; only more is over. 35.22 s twice makes 70.44 s, shown as 70.4,
    // which is 5.44 s over, shown as 5.4.
    const std::vector<Case> cases = {
        {{30.0, 35.0}, "65.0 s of ~65 s · 2 of 100 slots", false, ""},
        {{12.34}, "12.3 s of ~65 s · 1 of 100 slots", false, ""},
        {{35.22, 35.22}, "70.4 s of ~65 s · 2 of 100 slots", true,
         "5.4 s over the Volca's memory. Remove or shorten samples before transferring."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.usage.toStdString());
        std::vector<library::Sample> samples;
        std::vector<std::pair<int, QUuid>> filled;
        for (double duration : c.durations)
            samples.push_back(record(QStringLiteral("S"), duration));
        // The same sample in two slots counts twice.
        if (c.durations.size() == 2 && c.durations[0] == c.durations[1])
            samples.pop_back();
        m_store->setSamples(samples);
        // The slots used are 0 and 7. With the duplicate popped, samples has one entry, and the
        // min gives both slots its id.
        for (size_t i = 0; i < c.durations.size(); ++i)
            filled.push_back({int(i) * 7, samples[std::min(i, samples.size() - 1)].id});
        fill(filled);
        EXPECT_EQ(gauge.usageLabel()->text(), c.usage);
        EXPECT_EQ(gauge.isOver(), c.over);
        // The bar counts milliseconds: 12.34 s is 12340, while 70440 is cut to the bar's maximum.
        EXPECT_EQ(gauge.bar()->value(), std::min(gauge.bar()->maximum(), int(std::lround(std::accumulate(
                                                                          c.durations.begin(), c.durations.end(), 0.0)
                                                                      * 1000))));
        EXPECT_EQ(gauge.warning()->isVisibleTo(&gauge), c.over);
        if (c.over) {
            EXPECT_EQ(gauge.warningLabel()->text(), c.warning);
        }
        EXPECT_EQ(gauge.usageLabel()->palette().color(QPalette::WindowText) == gui::seteditor::tile::red(), c.over);
        EXPECT_EQ(ownDisabledColors(&gauge), QStringList());
    }
    // Rests on the last case being the one over the limit; its slots also feed the German texts
    // below.
    EXPECT_EQ(gauge.bar()->value(), gauge.bar()->maximum()) << "the bar stops full";

    // The text follows the user's locale.
    LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
    QEvent change(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&gauge, &change);
    EXPECT_EQ(gauge.usageLabel()->text(), QStringLiteral("70,4 s of ~65 s · 2 of 100 slots"));
    EXPECT_EQ(gauge.warningLabel()->text(),
              QStringLiteral("5,4 s over the Volca's memory. Remove or shorten samples before transferring."));

    // A missing set shows nothing used.
    MemoryGauge missing(*m_store, QUuid::createUuid());
    EXPECT_EQ(missing.usageLabel()->text(), QStringLiteral("0,0 s of ~65 s · 0 of 100 slots"));
}
