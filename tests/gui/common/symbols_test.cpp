// Symbols read the same under every icon theme and palette: a theme's own
// symbolic pictograms are recoloured as our drawings are, and its full-colour
// icons are never flattened into silhouettes.
#include "gui/common/icons.h"
#include "gui/common/playbutton.h"
#include "gui/common/screenheader.h"
#include "gui/samples/libraryview.h"
#include "gui/sources/editorcontrols.h"
#include "gui/sources/sourcesview.h"

#include "audio/previewplayer.h"
#include "library/librarystore.h"
#include "support/fakeaudiooutput.h"
#include "support/printers.h"
#include "support/storetesting.h"
#include "support/symboltheme.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

// The zoom buttons' names in the desktop's icon themes, and the header's
// Delete.
const QStringList kToolbarIcons = {QStringLiteral("zoom-out"), QStringLiteral("zoom-in"),
                                   QStringLiteral("zoom-fit-best"), QStringLiteral("zoom-fit-width"),
                                   QStringLiteral("user-trash")};

// Desktop icon themes, as they draw their icons:
// - "tiny": one symbolic pictogram (a red disc on a transparent ground) and
//   full-colour toolbar icons, each an opaque picture in many colours with
//   its own mark, as a theme's application-style icons are;
// - "symbols": the toolbar icons as symbolic pictograms, each its own shape
//   in one dark colour on a transparent ground.
class SymbolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QDir root(m_dir.path());
        for (const QString &theme : {QStringLiteral("tiny"), QStringLiteral("symbols")}) {
            ASSERT_TRUE(root.mkpath(theme + QStringLiteral("/16x16/actions")));
            QFile index(root.filePath(theme + QStringLiteral("/index.theme")));
            ASSERT_TRUE(index.open(QIODevice::WriteOnly));
            index.write("[Icon Theme]\nName=" + theme.toUtf8() +
                        "\nDirectories=16x16/actions\n\n"
                        "[16x16/actions]\nSize=16\nType=Fixed\n");
        }
        QImage disc(16, 16, QImage::Format_ARGB32);
        disc.fill(Qt::transparent);
        {
            QPainter painter(&disc);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xe0, 0x1b, 0x24));
            painter.drawEllipse(QRectF(2, 2, 12, 12));
        }
        ASSERT_TRUE(disc.save(root.filePath(QStringLiteral("tiny/16x16/actions/media-playback-start-symbolic.png"))));
        m_disc = disc;

        for (int i = 0; i < kToolbarIcons.size(); ++i) {
            ASSERT_TRUE(fullColourIcon(i).save(
                root.filePath(QStringLiteral("tiny/16x16/actions/") + kToolbarIcons[i] + QStringLiteral(".png"))));
            ASSERT_TRUE(symbolicIcon(i).save(root.filePath(QStringLiteral("symbols/16x16/actions/") + kToolbarIcons[i] +
                                                           QStringLiteral("-symbolic.png"))));
        }

        m_searchPaths = QIcon::themeSearchPaths();
        m_themeName = QIcon::themeName();
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setThemeName(QStringLiteral("tiny"));
        ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("media-playback-start-symbolic")));
        ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("zoom-in")));
    }

    // A full-colour icon: a shaded tile filling the square, in the theme's
    // colours, with a light mark of its own.
    static QImage fullColourIcon(int which)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        QPainter painter(&image);
        QLinearGradient shade(0, 0, 16, 16);
        shade.setColorAt(0, QColor(0x62, 0xa0, 0xea));
        shade.setColorAt(1, QColor(0x1a, 0x5f, 0xb4));
        painter.fillRect(image.rect(), shade);
        painter.fillRect(QRect(3, 7, 10, 2), QColor(0xf6, 0xd3, 0x2d));
        if (which == 1)
            painter.fillRect(QRect(7, 3, 2, 10), QColor(0xf6, 0xd3, 0x2d));
        if (which >= 2)
            painter.fillRect(QRect(2, 2, 3 * which, 3), QColor(0xe0, 0x1b, 0x24));
        return image;
    }

    // A symbolic icon: a lens of its own in one colour.
    static QImage symbolicIcon(int which)
    {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const QColor ink(0x2e, 0x34, 0x36);
        painter.setPen(QPen(ink, 1.5));
        painter.drawEllipse(QRectF(1.5, 1.5, 10, 10));
        painter.drawLine(QPointF(10.5, 10.5), QPointF(14.5, 14.5));
        painter.fillRect(QRect(4, 6, 5, 1), ink);
        if (which == 1)
            painter.fillRect(QRect(6, 4, 1, 5), ink);
        if (which >= 2)
            painter.fillRect(QRect(4, 4, which, which), ink);
        return image;
    }

    void TearDown() override
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_themeName);
    }

    QTemporaryDir m_dir;
    QStringList m_searchPaths;
    QString m_themeName;
    QImage m_disc;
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
        {"the theme's symbolic pictogram", QStringLiteral("media-playback-start"),
         QStringLiteral(":/common/assets/play.svg")},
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

    // The theme's own drawing, not ours: the disc's outline.
    const QImage drawn = symbolIcon(QStringLiteral("media-playback-start"), QStringLiteral(":/common/assets/play.svg"),
                                    Qt::black)
                             .pixmap(QSize(16, 16))
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(drawn.size(), m_disc.size());
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            ASSERT_EQ(qAlpha(drawn.pixel(x, y)), qAlpha(m_disc.pixel(x, y))) << x << "," << y;

    // A selected row draws the symbol in its own colour.
    const QIcon row = symbolIcon(QStringLiteral("media-playback-start"), QString(), Qt::black, Qt::white);
    EXPECT_GT(coverage(row.pixmap(QSize(16, 16), QIcon::Normal), Qt::black).covered, 0);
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

namespace {

// The pixels of a rendered button that differ from its ground (its corner).
struct Ink
{
    QImage mask; // white where inked
    QRect bounds;
    int count = 0;
    // How much of the inked pixels' bounding box they fill: 1 for a filled
    // square, well under for an outlined pictogram.
    double filled() const { return bounds.isEmpty() ? 0 : double(count) / (bounds.width() * bounds.height()); }
};

Ink inkOf(QToolButton *button)
{
    // On the window's colour, as it shows: a button grabbed alone may leave
    // its ground transparent.
    QImage image(button->size(), QImage::Format_ARGB32);
    image.fill(button->palette().color(QPalette::Window));
    {
        QPainter painter(&image);
        painter.drawPixmap(0, 0, button->grab());
    }
    // The symbol's square, centred, and the button's face just around it
    // (plain, or raised under the pointer).
    QRect square(QPoint(0, 0), button->iconSize());
    square.moveCenter(button->rect().center());
    const QRect around = square.adjusted(-2, -2, 2, 2) & image.rect();
    const QColor ground = image.pixelColor(around.topLeft());
    Ink ink;
    ink.mask = QImage(image.size(), QImage::Format_Grayscale8);
    ink.mask.fill(Qt::black);
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const int off = std::max({std::abs(pixel.red() - ground.red()), std::abs(pixel.green() - ground.green()),
                                      std::abs(pixel.blue() - ground.blue())});
            if (off <= 24)
                continue;
            ink.mask.setPixel(x, y, 0xffffffffu);
            ink.bounds |= QRect(x, y, 1, 1);
            ++ink.count;
        }
    return ink;
}

} // namespace

TEST_F(SymbolsTest, ZoomButtonsAndDeleteKeepTheirShapesUnderEveryTheme)
{
    struct Case
    {
        const char *name;
        QStringList searchPaths;
        QString theme;
        bool themesOwn; // the buttons show the theme's drawings
    };
    const std::vector<Case> cases = {
        {"a theme of full-colour icons", {m_dir.path()}, QStringLiteral("tiny"), false},
        {"a theme of symbolic icons", {m_dir.path()}, QStringLiteral("symbols"), true},
        {"no theme", {}, QString(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QIcon::setThemeSearchPaths(c.searchPaths);
        QIcon::setThemeName(c.theme);

        library::SourceAudio source;
        source.id = QUuid::createUuid();
        source.name = QStringLiteral("Jam");
        sources::EditorControls controls(source);
        QWidget header;
        QToolButton *remove = toolButton(QStringLiteral("Delete"), QStringLiteral("user-trash"),
                                         QStringLiteral(":/samples/assets/trash.svg"), QStringLiteral("Delete"), &header);
        // Its symbol alone, as the zoom buttons show theirs.
        remove->setToolButtonStyle(Qt::ToolButtonIconOnly);
        controls.resize(1200, controls.sizeHint().height());
        controls.show();
        header.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&controls));

        const QStringList names = {QStringLiteral("zoomOut"), QStringLiteral("zoomIn"), QStringLiteral("zoomToSelection"),
                                   QStringLiteral("showAll")};
        std::vector<QToolButton *> buttons;
        for (const QString &name : names) {
            auto *button = controls.findChild<QToolButton *>(name);
            ASSERT_NE(button, nullptr) << name.toStdString();
            buttons.push_back(button);
        }
        buttons.push_back(remove);

        std::vector<Ink> inks;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            SCOPED_TRACE(buttons[i]->text().toStdString());
            inks.push_back(inkOf(buttons[i]));
            EXPECT_GT(inks.back().count, 8) << "a symbol shows";
            EXPECT_LT(inks.back().filled(), 0.75) << "not a filled silhouette";
            if (c.themesOwn) {
                const QImage shown = buttons[i]->icon().pixmap(QSize(16, 16)).toImage().convertToFormat(
                    QImage::Format_ARGB32);
                const QImage drawn = symbolicIcon(int(i));
                bool same = shown.size() == drawn.size();
                for (int y = 0; same && y < drawn.height(); ++y)
                    for (int x = 0; same && x < drawn.width(); ++x)
                        same = qAlpha(shown.pixel(x, y)) == qAlpha(drawn.pixel(x, y));
                EXPECT_TRUE(same) << "the theme's symbolic drawing";
            }
        }
        // The four zoom buttons are told apart by their symbols.
        for (std::size_t a = 0; a < 4; ++a)
            for (std::size_t b = a + 1; b < 4; ++b)
                EXPECT_FALSE(inks[a].mask == inks[b].mask)
                    << names[int(a)].toStdString() << " looks like " << names[int(b)].toStdString();
    }
}

// Each control asks the desktop's theme for the symbol that means what it
// does: Delete for a trash can (not a "clear" cross), Show All for the whole
// width (not the actual size), each zoom button for its own.
TEST(SymbolNames, EachControlShowsTheThemesSymbolForWhatItDoes)
{
    const tarnwick::testing::SymbolTheme theme(
        {QStringLiteral("user-trash"), QStringLiteral("edit-delete"), QStringLiteral("zoom-out"),
         QStringLiteral("zoom-in"), QStringLiteral("zoom-fit-best"), QStringLiteral("zoom-fit-width"),
         QStringLiteral("zoom-original"), QStringLiteral("list-add"), QStringLiteral("edit-cut"),
         QStringLiteral("sidebar-show-right")});

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    tarnwick::testing::TestStore store(folder.filePath(QStringLiteral("Quenlo")));
    audio::PreviewPlayer player(
        std::make_unique<tarnwick::testing::FakeAudioOutput>(std::make_shared<tarnwick::testing::FakeDevice>()));
    samples::LibraryView library(store, player, library::LibraryScope::all());
    sources::SourcesView recordings(store, [](const QUuid &) {});
    library::SourceAudio source;
    source.id = QUuid::createUuid();
    source.name = QStringLiteral("Jam");
    sources::EditorControls controls(source);

    struct Case
    {
        const char *control;
        const QWidget *screen;
        const char *name;
        QString symbol;
    };
    const std::vector<Case> cases = {
        {"the samples' Delete", &library, "delete", QStringLiteral("user-trash")},
        {"the samples' Import", &library, "import", QStringLiteral("list-add")},
        {"the recordings' Delete", &recordings, "delete", QStringLiteral("user-trash")},
        {"the recordings' Import", &recordings, "import", QStringLiteral("list-add")},
        {"the recordings' Open", &recordings, "open", QStringLiteral("edit-cut")},
        {"Zoom Out", &controls, "zoomOut", QStringLiteral("zoom-out")},
        {"Zoom In", &controls, "zoomIn", QStringLiteral("zoom-in")},
        {"Zoom to Selection", &controls, "zoomToSelection", QStringLiteral("zoom-fit-best")},
        {"Show All", &controls, "showAll", QStringLiteral("zoom-fit-width")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        auto *button = c.screen->findChild<QToolButton *>(QLatin1String(c.name));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(theme.shownIn(button->icon()).value_or(QStringLiteral("our own drawing")), c.symbol);
    }
    auto *inspector = library.inspectorButton();
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(theme.shownIn(inspector->icon()).value_or(QStringLiteral("our own drawing")),
              QStringLiteral("sidebar-show-right"));
}
