// Symbols read the same under every icon theme and palette: a theme's own
// pictograms are recoloured as our drawings are.
#include "gui/common/icons.h"
#include "gui/common/playbutton.h"

#include "audio/previewplayer.h"
#include "library/librarystore.h"
#include "support/fakeaudiooutput.h"
#include "support/printers.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

// A desktop icon theme of one coloured pictogram, as themes draw them: a red
// disc on a transparent ground.
class SymbolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QDir root(m_dir.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("tiny/16x16/actions")));
        QFile index(root.filePath(QStringLiteral("tiny/index.theme")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=Tiny\nDirectories=16x16/actions\n\n"
                    "[16x16/actions]\nSize=16\nType=Fixed\n");
        index.close();
        QImage disc(16, 16, QImage::Format_ARGB32);
        disc.fill(Qt::transparent);
        {
            QPainter painter(&disc);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xe0, 0x1b, 0x24));
            painter.drawEllipse(QRectF(2, 2, 12, 12));
        }
        ASSERT_TRUE(disc.save(root.filePath(QStringLiteral("tiny/16x16/actions/media-playback-start.png"))));

        m_searchPaths = QIcon::themeSearchPaths();
        m_themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setThemeName(QStringLiteral("tiny"));
        ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("media-playback-start")));
    }

    void TearDown() override
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_themeName);
    }

    QTemporaryDir m_dir;
    QStringList m_searchPaths;
    QString m_themeName;
};

// How many pixels the symbol covers, and whether every one is `color`.
struct Coverage
{
    int covered = 0;
    int clear = 0;
    bool allInColor = true;
};

Coverage coverage(const QPixmap &pixmap, const QColor &color)
{
    Coverage result;
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) {
                ++result.clear;
                continue;
            }
            ++result.covered;
            // Edge pixels lose a little to premultiplied rounding.
            const int off = std::max({std::abs(pixel.red() - color.red()), std::abs(pixel.green() - color.green()),
                                      std::abs(pixel.blue() - color.blue())});
            if (pixel.alpha() >= 64 && off > 4)
                result.allInColor = false;
        }
    return result;
}

} // namespace

TEST_F(SymbolsTest, ThemeAndBundledSymbolsTakeTheGivenColour)
{
    struct Case
    {
        const char *name;
        QString theme;
        QString resource;
    };
    const std::vector<Case> cases = {
        {"the theme's pictogram", QStringLiteral("media-playback-start"), QStringLiteral(":/common/assets/play.svg")},
        {"our drawing where the theme has none", QStringLiteral("media-playback-stop"),
         QStringLiteral(":/common/assets/stop.svg")},
    };
    for (const Case &c : cases) {
        for (const QColor &color : {QColor(0xf2, 0xf2, 0xf2), QColor(0x1c, 0x1c, 0x1c)}) {
            SCOPED_TRACE(std::string(c.name) + " in " + color.name().toStdString());
            const QIcon icon = symbolIcon(c.theme, c.resource, color);
            for (const int side : {16, 32}) {
                const Coverage seen = coverage(icon.pixmap(QSize(side, side)), color);
                EXPECT_GT(seen.covered, 0);
                EXPECT_GT(seen.clear, 0) << "the symbol keeps its shape";
                EXPECT_TRUE(seen.allInColor);
            }
        }
    }

    // A selected row draws the symbol in its own colour.
    const QIcon row = symbolIcon(QStringLiteral("media-playback-start"), QString(), Qt::black, Qt::white);
    EXPECT_TRUE(coverage(row.pixmap(QSize(16, 16), QIcon::Normal), Qt::black).allInColor);
    EXPECT_TRUE(coverage(row.pixmap(QSize(16, 16), QIcon::Selected), Qt::white).allInColor);
}

TEST_F(SymbolsTest, AButtonOnADarkPaletteShowsTheThemesSymbolInItsTextColour)
{
    QTemporaryDir library;
    ASSERT_TRUE(library.isValid());
    library::LibraryStore store(library.path());
    audio::PreviewPlayer player(
        std::make_unique<tarnwick::testing::FakeAudioOutput>(std::make_shared<tarnwick::testing::FakeDevice>()));
    library::Sample kick;
    kick.id = QUuid::createUuid();
    kick.name = QStringLiteral("Kick");
    PlayButton button(kick, store, player);

    QPalette dark = button.palette();
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    button.setPalette(dark);
    const Coverage seen = coverage(button.icon().pixmap(QSize(16, 16)), QColor(0xee, 0xee, 0xee));
    EXPECT_GT(seen.covered, 0);
    EXPECT_TRUE(seen.allInColor);
}
