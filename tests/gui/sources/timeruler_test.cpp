/*
 * Checks how a time ruler picks its tick spacing, places its ticks and words their labels, then
 * paints one into an image. The calculations are tested on plain numbers: a scale gives a step, a
 * window and a step give tick times, and a time with its step gives a label. Labels follow the
 * default locale, so the fixture sets one before each test and puts the old one back afterwards.
 */
#include "gui/sources/timeruler.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tarnwick::gui::sources;

namespace {

// Labels as an English locale writes them; other locales swap the separator.
class TimeRulerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A default-constructed QLocale copies the current default, which is process-wide, so it
        // must be taken before the next line replaces it.
        m_saved = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

TEST_F(TimeRulerTest, StepIsTheFirstSpanningEightyPoints)
{
    struct Case
    {
        double secondsPerPoint;
        double step;
    };
    // A step spans step / secondsPerPoint points. At 0.6 seconds a point, 80 points cover 48
    // seconds, so 60 is chosen; at 1.0 / 80 a step of 1 spans exactly 80, which is enough.
    const Case cases[] = {
        {600.0 / 1000, 60},                // ten minutes at 44.1 kHz in 1000 points
        {100.0 / 48000 / 800, 0.001},      // 100 frames in 800 points
        {0.01 / 100, 0.01},                // 100 points
        {0.0101 / 80, 0.02},               // just short of it
        {3600.0 / 10, 3600},               // an hour in 10 points: nothing spans 80
        {1.0 / 80, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.secondsPerPoint);
        EXPECT_DOUBLE_EQ(TimeRuler::step(c.secondsPerPoint), c.step);
    }
}

TEST_F(TimeRulerTest, Labels)
{
    struct Case
    {
        double t;
        double step;
        const char *label;
    };
    // The step decides the number of decimals, and rounding comes before the split into minutes:
    // 59.96 at 0.1 rounds to 60.0 and reads "1:00.0", not "0:60.0". Minutes run on past 59, as
    // 4000 is 66 * 60 + 40.
    const Case cases[] = {
        {0, 60, "0:00"},
        {600, 60, "10:00"},
        {75.5, 0.5, "1:15.5"},
        {65.25, 0.05, "1:05.25"},
        {3600, 600, "60:00"},
        {1.234, 0.001, "0:01.234"},
        {119.99999999999746, 0.1, "2:00.0"},
        {59.96, 0.1, "1:00.0"},
        {59.9996, 0.001, "1:00.000"},
        {9.5, 0.5, "0:09.5"},
        {4000, 3600, "66:40"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(TimeRuler::label(c.t, c.step), QString::fromUtf8(c.label));
    }
}

TEST_F(TimeRulerTest, LabelsFollowTheLocalesDecimalSeparator)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TimeRuler::label(1.234, 0.001), QStringLiteral("0:01,234"));
    EXPECT_EQ(TimeRuler::label(3600, 600), QStringLiteral("60:00"));
}

TEST_F(TimeRulerTest, TicksAreWholeMultiplesOfTheStep)
{
    const std::vector<double> tenMinutes = TimeRuler::ticks(0, 600, 60);
    ASSERT_EQ(tenMinutes.size(), 11u); // a tick at the window's very end too
    EXPECT_DOUBLE_EQ(tenMinutes.back(), 600);

    // The window starts between multiples, so the first tick is 0.5, and 2.5 would lie past 2.1.
    // Halves are exact in binary, so the vectors can be compared with ==.
    const std::vector<double> between = TimeRuler::ticks(0.25, 2.1, 0.5);
    EXPECT_EQ(between, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));

    // Summing 0.1 twelve hundred times drifts; multiples do not.
    const std::vector<double> tenths = TimeRuler::ticks(0, 120, 0.1);
    ASSERT_EQ(tenths.size(), 1201u);
    EXPECT_EQ(TimeRuler::label(tenths.back(), 0.1), QStringLiteral("2:00.0"));
    for (double t : tenths)
        EXPECT_FALSE(TimeRuler::label(t, 0.1).contains(QStringLiteral(":60")));

    EXPECT_TRUE(TimeRuler::ticks(0, 10, 0).empty());
}

TEST_F(TimeRulerTest, RulerIsEighteenPointsHigh)
{
    WaveformViewport viewport;
    TimeRuler ruler(&viewport);
    ruler.setSampleRate(48000);
    EXPECT_EQ(ruler.sizeHint().height(), 18);
    EXPECT_EQ(ruler.minimumHeight(), 18);
    ruler.resize(400, 18);
    viewport.setWidth(400);
    viewport.reset(48000 * 60);
    QImage image(ruler.size(), QImage::Format_ARGB32);
    // The image starts at alpha 0 and DrawChildren alone leaves out the window background, so a
    // pixel with alpha in row 2 was painted by the ruler itself.
    image.fill(Qt::transparent);
    ruler.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Ticks and labels drew something.
    bool drawn = false;
    for (int x = 0; x < image.width() && !drawn; ++x)
        drawn = qAlpha(image.pixel(x, 2)) > 0;
    EXPECT_TRUE(drawn);
}
