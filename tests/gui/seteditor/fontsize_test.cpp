// The set editor under a desktop's larger font: the tiles and the browser's
// rows grow with their texts.
#include "seteditortest.h"

#include "gui/common/elidedcombobox.h"
#include "gui/seteditor/samplebrowser.h"
#include "gui/seteditor/slotcell.h"
#include "support/desktoplook.h"
#include "support/elidedbox.h"

#include <QComboBox>
#include <QListView>
#include <QStyle>
#include <QStyleOptionComboBox>

using namespace tarnwick;
using namespace tarnwick::testing;
using gui::seteditor::SampleBrowser;
using gui::seteditor::SetView;
using gui::seteditor::SlotCell;

namespace {

// Names whose descenders a tile too short for its font would cut.
const QStringList kNames = {QStringLiteral("Arp jq 120"), QStringLiteral("bongo 7"), QStringLiteral("Kick")};

std::vector<DesktopLook> fontSizes()
{
    std::vector<DesktopLook> looks;
    for (const qreal points : {12.0, 14.0})
        looks.push_back({points, palettes().front()});
    return looks;
}

std::string text(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString();
}

// The tiles' caption font: a tenth smaller than the font in use.
QFont captionOf(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    return font;
}

} // namespace

// Every filled tile draws its name inside its padding, descenders and all:
// the ink of the name, on the line the tile draws it, lies in the tile's text
// area.
TEST_F(SetEditorTest, TileNamesShowWholeAtTheDesktopsFontSize)
{
    std::vector<library::Sample> samples;
    for (const QString &name : kNames)
        samples.push_back(record(name, 1.36, {QStringLiteral("perc")}));
    addSamples(samples);
    fill({{0, samples[0].id}, {1, samples[1].id}, {2, samples[2].id}});
    m_store->setProtected(2, true);
    for (const DesktopLook &look : fontSizes()) {
        SCOPED_TRACE(look.name());
        const WearingLook wearing(look);
        m_view.reset();
        SetView &editor = view();
        for (int slot = 0; slot < 3; ++slot) {
            SCOPED_TRACE(kNames[slot].toStdString());
            SlotCell *cell = editor.cell(slot);
            const QRect area = cell->textArea();
            const QRect line = cell->nameRect();
            ASSERT_FALSE(line.isEmpty());
            const QFontMetrics metrics(captionOf(cell));
            // Drawn centred on its line, as the tile draws it.
            const int baseline = line.top() + (line.height() - metrics.height()) / 2 + metrics.ascent();
            const QRect ink = metrics.boundingRect(kNames[slot]).translated(line.left(), baseline);
            EXPECT_TRUE(area.contains(ink)) << "the name's ink " << text(ink) << " lies in the tile's text area "
                                            << text(area) << " (tile " << text(cell->geometry()) << ")";
            EXPECT_LE(line.bottom(), area.bottom()) << "its line, descent and all";
        }
        // The grid's next row starts below the first.
        int next = 1;
        while (next < 99 && editor.cell(next)->y() == editor.cell(0)->y())
            ++next;
        EXPECT_GT(editor.cell(next)->y(), editor.cell(0)->geometry().bottom());
    }

    // A desktop's font changed while the editor shows: its tiles follow.
    m_view.reset();
    SetView &editor = view();
    const int before = editor.cell(0)->height();
    const WearingLook wearing(fontSizes().back());
    QCoreApplication::processEvents();
    EXPECT_GT(editor.cell(0)->height(), before);
    EXPECT_TRUE(editor.cell(0)->textArea().contains(editor.cell(0)->nameRect()));
}

// Each row's name and its length and tags under it keep clear of the next
// row's: the rows are taller than their two lines of text.
TEST_F(SetEditorTest, BrowserRowsKeepApartAtTheDesktopsFontSize)
{
    for (const QString &name : kNames)
        addSamples({record(name, 1.36, {QStringLiteral("perc"), QStringLiteral("jungle")})});
    for (const DesktopLook &look : fontSizes()) {
        SCOPED_TRACE(look.name());
        const WearingLook wearing(look);
        SampleBrowser browser(*m_store, m_player);
        browser.resize(browser.sizeHint().width(), 400);
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
        QListView *list = browser.list();
        const QFontMetrics name(list->font());
        const QFontMetrics caption(captionOf(list));
        // The name, 2 px, the caption line.
        const int texts = name.height() + 2 + caption.height();
        for (int row = 0; row + 1 < browser.model()->rowCount(); ++row) {
            SCOPED_TRACE(row);
            const QRect here = list->visualRect(browser.model()->index(row));
            const QRect next = list->visualRect(browser.model()->index(row + 1));
            EXPECT_LT(here.bottom(), next.top()) << "rows don't overlap";
            // Centred in their rows: the room between one row's texts and
            // the next's is the row's height less the texts'.
            EXPECT_GE(here.height() - texts, 6)
                << "row " << text(here) << " for texts " << texts << " px high in a " << list->font().pointSizeF()
                << " pt font";
        }
    }

    // A desktop's font changed while the browser shows: its rows and its
    // width follow.
    SampleBrowser browser(*m_store, m_player);
    browser.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
    const int row = browser.list()->visualRect(browser.model()->index(0)).height();
    const int least = browser.minimumWidth();
    const WearingLook wearing(fontSizes().back());
    QCoreApplication::processEvents();
    EXPECT_GT(browser.list()->visualRect(browser.model()->index(0)).height(), row);
    EXPECT_GT(browser.minimumWidth(), least);
}

// A folder of a name too long for the browser's column shows in its folder
// menu cut short with an ellipsis, never a letter cut in half, at the
// browser's narrowest, ideal and widest.
TEST_F(SetEditorTest, BrowserFolderTooLongForItsMenuEndsInAnEllipsis)
{
    const QUuid room = m_store->createFolder(QStringLiteral("Jam Session Recordings From The Old Rehearsal Room"));
    addSamples({record(QStringLiteral("Kick"), 1.0, {})});
    for (const DesktopLook &look : fontSizes()) {
        SCOPED_TRACE(look.name());
        const WearingLook wearing(look);
        SampleBrowser browser(*m_store, m_player);
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
        auto *menu = browser.findChild<QComboBox *>(QStringLiteral("browserFolder"));
        ASSERT_NE(menu, nullptr);
        menu->setCurrentIndex(menu->findData(room));
        ASSERT_EQ(menu->currentData(), QVariant(room));
        for (const int width : {browser.minimumWidth(), browser.sizeHint().width(), browser.maximumWidth()}) {
            SCOPED_TRACE(width);
            browser.resize(width, 400);
            QCoreApplication::processEvents();
            tarnwick::testing::expectCutWithEllipsis(menu, "the menu");
        }
    }
}
