// The small values of the folder import: duplicate keys, REX modes and
// destinations.

#include "archive/folderimport.h"
#include "library/librarystore.h"

#include "support/printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarnwick::archive;
using tarnwick::library::LibraryStore;

// The key joins the lower-cased name, the frames and the rounded rate with "|". Halves round away
// from zero: 22050.5 gives 22051 and -0.5 gives -1. NaN, infinity and 1e19, which is beyond a
// 64-bit integer, give no key.
TEST(DuplicateKey, Table)
{
    struct Case
    {
        QString name;
        qint64 frames;
        double rate;
        std::optional<QString> key;
    } cases[] = {
        {QStringLiteral("Kick 01"), 44100, 44100.0, QStringLiteral("kick 01|44100|44100")},
        {QStringLiteral("ÄRGER"), 10, 48000.0, QStringLiteral("ärger|10|48000")},
        {QStringLiteral("a|b"), 0, 22050.4, QStringLiteral("a|b|0|22050")},
        {QStringLiteral("x"), 1, 22050.5, QStringLiteral("x|1|22051")},
        {QStringLiteral("x"), 1, -0.5, QStringLiteral("x|1|-1")},
        {QStringLiteral("x"), 1, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {QStringLiteral("x"), 1, std::numeric_limits<double>::infinity(), std::nullopt},
        {QStringLiteral("x"), 1, 1e19, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(LibraryStore::duplicateKey(c.name, c.frames, c.rate), c.key);
    }
}

// A store on an empty folder has no samples and therefore no keys.
TEST(DuplicateKey, TheLibrarysKeys)
{
    QTemporaryDir dir;
    const LibraryStore store(dir.path());
    EXPECT_TRUE(store.duplicateKeys().isEmpty());
}

// Each mode must survive the way to its text and back. Reading is exact: "Slices" with a capital
// and the empty string give nothing, not a default mode.
TEST(REXImportMode, RawValues)
{
    EXPECT_EQ(allREXImportModes, (std::array{REXImportMode::loop, REXImportMode::slices, REXImportMode::both}));
    for (REXImportMode mode : allREXImportModes)
        EXPECT_EQ(rexImportMode(rawValue(mode)), mode);
    EXPECT_EQ(rawValue(REXImportMode::slices), QStringLiteral("slices"));
    EXPECT_EQ(rexImportMode(QStringLiteral("both")), REXImportMode::both);
    EXPECT_EQ(rexImportMode(QStringLiteral("Slices")), std::nullopt);
    EXPECT_EQ(rexImportMode(QString()), std::nullopt);
    EXPECT_EQ(expectedSamples(REXImportMode::loop, 8), 1);
    EXPECT_EQ(expectedSamples(REXImportMode::slices, 8), 8);
    // The loop itself plus its 8 slices: 1 + 8 = 9.
    EXPECT_EQ(expectedSamples(REXImportMode::both, 8), 9);
}

// Two existing folders are equal only if their ids are. Equal destinations must also hash alike,
// or lookups in a QHash would miss them.
TEST(ImportDestination, ComparesByCaseAndFolder)
{
    const QUuid a = QUuid::createUuid();
    EXPECT_EQ(ImportDestination::existing(a), ImportDestination::existing(a));
    EXPECT_NE(ImportDestination::existing(a), ImportDestination::existing(QUuid::createUuid()));
    EXPECT_NE(ImportDestination::newFolder(), ImportDestination::topLevel());
    EXPECT_EQ(qHash(ImportDestination::existing(a)), qHash(ImportDestination::existing(a)));
}
