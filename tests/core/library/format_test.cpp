/*
 * Checks the text that Format makes of lengths and times, the slot labels, and the values that
 * Sample, SourceAudio and SampleSet derive from their fields. Tables of seconds are run against
 * expected strings. Decimal marks come from the default QLocale, which is shared by the whole
 * process, so a test whose expected text depends on it holds a LocaleGuard while it compares.
 */
#include "library/format.h"
#include "library/records.h"
#include "library/volcaspec.h"

#include <QLocale>

#include "support/printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick::library;

namespace {

// Restores the default locale after a test that changes it.
class LocaleGuard
{
public:
    explicit LocaleGuard(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(m_saved); }

private:
    // A default-constructed QLocale copies the current default. Members are initialised before the
    // constructor's body runs, so this already holds the old locale when setDefault replaces it.
    QLocale m_saved;
};

struct Case
{
    double seconds;
    const char *text;
};

} // namespace

TEST(VolcaSpec, SlotLabels)
{
    EXPECT_EQ(VolcaSpec::slotLabel(0), QStringLiteral("00"));
    EXPECT_EQ(VolcaSpec::slotLabel(9), QStringLiteral("09"));
    EXPECT_EQ(VolcaSpec::slotLabel(10), QStringLiteral("10"));
    EXPECT_EQ(VolcaSpec::slotLabel(99), QStringLiteral("99"));
}

// Below 60 s the text has two decimals, from there on minutes and one decimal. The form is chosen
// before rounding, so 59.996 still reads 60.00 s. The exact ties 0.125 and 0.375 go to the even
// digit, 0.12 and 0.38, and 119.97 carries into the minutes as 2:00.0.
TEST(Format, Duration)
{
    LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    const Case cases[] = {
        {0, "0.00 s"},      {1.5, "1.50 s"},     {59.994, "59.99 s"}, {59.996, "60.00 s"}, {59.999, "60.00 s"},
        {0.125, "0.12 s"},  {0.375, "0.38 s"},   {60, "1:00.0"},      {65.3, "1:05.3"},    {125, "2:05.0"},
        {119.97, "2:00.0"}, {3600, "60:00.0"},   {12345.6, "205:45.6"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format::duration(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

// Whole seconds are rounded up: 0.2 gives 0:01, and 59.01 becomes 60 and reads 1:00. Negative
// input counts as zero, and minutes are not folded into hours, so 3600 reads 60:00.
TEST(Format, Clock)
{
    const Case cases[] = {
        {0, "0:00"}, {0.2, "0:01"}, {9.5, "0:10"}, {59.01, "1:00"}, {60, "1:00"}, {60.0001, "1:01"},
        {125, "2:05"}, {3600, "60:00"}, {-3, "0:00"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format::clock(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(Format, Position)
{
    LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    const Case cases[] = {
        {0, "0:00.000"},         {65.1234, "1:05.123"},       {0.0005, "0:00.001"},   {-3, "0:00.000"},
        {59.9996, "1:00.000"},   {95.5, "1:35.500"},          {3725.5, "1:02:05.500"}, {3600, "1:00:00.000"},
        {3599.9996, "1:00:00.000"}, {36000, "10:00:00.000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Format::position(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    EXPECT_EQ(Format::position(std::nan("")), QStringLiteral("0:00.000"));
}

TEST(Format, FollowsTheCurrentLocale)
{
    {
        LocaleGuard german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(Format::duration(1.5), QStringLiteral("1,50 s"));
        EXPECT_EQ(Format::duration(65.3), QStringLiteral("1:05,3"));
        EXPECT_EQ(Format::duration(1234.5), QStringLiteral("20:34,5"));
        EXPECT_EQ(Format::position(3725.5), QStringLiteral("1:02:05,500"));
        EXPECT_EQ(Format::clock(125), QStringLiteral("2:05"));
        Sample sample{.sampleRate = 44100, .channels = 2};
        EXPECT_EQ(sample.formatDescription(), QStringLiteral("44,1 kHz · Stereo"));
    }
    {
        // Locale digits for the decimal parts, plain digits for minutes and hours.
        LocaleGuard arabic(QLocale(QLocale::Arabic, QLocale::Egypt));
        // Which zero digit Qt gives for this locale depends on its locale data. Where it is the
        // plain 0 the two kinds of digit can't be told apart, so the checks are left out.
        const QString zero = QLocale().zeroDigit();
        if (zero != QStringLiteral("0")) {
            const QString text = Format::position(65.5);
            EXPECT_TRUE(text.startsWith(QStringLiteral("1:"))) << text.toStdString();
            EXPECT_TRUE(text.contains(zero)) << text.toStdString();
            EXPECT_EQ(Format::clock(65), QStringLiteral("1:05"));
        }
    }
}

// Converting such doubles straight to an integer is undefined in C++. The test fixes no particular
// text, only that there is some and that the byte count isn't negative.
TEST(Format, SurvivesValuesNoRecordholds)
{
    for (double x : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::nan(""), 1e300, -1e300}) {
        EXPECT_FALSE(Format::duration(x).isEmpty());
        EXPECT_FALSE(Format::clock(x).isEmpty());
        EXPECT_FALSE(Format::position(x).isEmpty());
        EXPECT_GE(Sample{.duration = x}.volcaBytes(), 0);
    }
}

TEST(Records, DerivedValues)
{
    LocaleGuard english(QLocale(QLocale::English, QLocale::UnitedStates));
    // One second takes 62500 bytes, so 65 s take 65 * 62500 = 4062500. A length of 0.00001 s would
    // come to 0.625 bytes, but a sound that isn't empty takes at least 2.
    EXPECT_EQ(Sample{.duration = 1}.volcaBytes(), 62500);
    EXPECT_EQ(Sample{.duration = 0.00001}.volcaBytes(), 2);
    EXPECT_EQ(Sample{.duration = 65.0}.volcaBytes(), 4062500);
    EXPECT_EQ(Sample{.duration = 0}.volcaBytes(), 0);

    // The rate is shown in kHz with at most one decimal, and a zero decimal is dropped: 11025
    // gives 11, 22050 gives 22.1. One and two channels have words; other counts, zero included,
    // are written as numbers.
    struct Description
    {
        double rate;
        qint64 channels;
        const char *text;
    } descriptions[] = {
        {44100, 2, "44.1 kHz · Stereo"}, {48000, 1, "48 kHz · Mono"}, {96000, 6, "96 kHz · 6 ch"},
        {8000, 0, "8 kHz · 0 ch"},       {11025, 1, "11 kHz · Mono"}, {22050, 1, "22.1 kHz · Mono"},
    };
    for (const auto &d : descriptions) {
        EXPECT_EQ(Sample({.sampleRate = d.rate, .channels = d.channels}).formatDescription(), QString::fromUtf8(d.text));
        EXPECT_EQ(SourceAudio({.sampleRate = d.rate, .channels = d.channels}).formatDescription(),
                  QString::fromUtf8(d.text));
    }
}

TEST(Records, NewSetHasExactlyOneHundredSlots)
{
    const QUuid id = QUuid::createUuid();
    // A longer list is cut at 100 slots and a shorter one is padded with empty slots, so 120 ids
    // fill 100 and 3 ids fill 3.
    struct Case
    {
        std::size_t given;
        qint64 filled;
    } cases[] = {{120, 100}, {3, 3}, {0, 0}};
    for (const Case &c : cases) {
        const SampleSet set = SampleSet::make(QStringLiteral("Set"), std::vector<std::optional<QUuid>>(c.given, id));
        EXPECT_EQ(set.slots.size(), 100u);
        EXPECT_EQ(set.assignedCount(), c.filled);
        EXPECT_EQ(set.name, QStringLiteral("Set"));
        EXPECT_EQ(set.created, set.modified);
        EXPECT_GT(set.created, 7e8); // after 2023
        EXPECT_FALSE(set.lastSent);
        EXPECT_FALSE(set.id.isNull());
    }
    EXPECT_NE(SampleSet::make(QString()).id, SampleSet::make(QString()).id);
}

// The order of tags counts, and a default region differs from no region at all. The hash is
// compared for equal records only, since unequal ones may share a hash.
TEST(Records, EqualityAndHashCoverEveryField)
{
    Sample a{.id = QUuid::createUuid(), .name = QStringLiteral("A"), .peaks = {0.5f},
             .tags = {QStringLiteral("a"), QStringLiteral("b")}};
    Sample b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.tags = {QStringLiteral("b"), QStringLiteral("a")};
    EXPECT_NE(a, b);
    b = a;
    b.region = SampleRegion{};
    EXPECT_NE(a, b);
    b = a;
    b.peaks[0] = 0.25f;
    EXPECT_NE(a, b);
}
