// Sizes the design gives in points of a 13-point font follow the font in use:
// the figure itself under a font up to 13 pixels high, and in proportion
// under a desktop's larger font, on every screen that has them.
#include "audio/previewplayer.h"
#include "gui/backup/captureview.h"
#include "gui/common/windowgroup.h"
#include "gui/folderimport/folderimportsheet.h"
#include "gui/mainwindow/contentview.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/send/sendview.h"
#include "gui/seteditor/samplebrowser.h"
#include "gui/seteditor/setview.h"
#include "gui/seteditor/slotcell.h"
#include "gui/seteditor/slotgrid.h"
#include "gui/sources/newregionsamplesheet.h"
#include "gui/sources/rangefields.h"
#include "gui/sources/regionlane.h"
#include "gui/sources/timeruler.h"
#include "gui/sidebar/sidebarview.h"
#include "gui/sources/waveformviewport.h"
#include "gui/transfers/exportprogressview.h"
#include "gui/transfers/removeimportview.h"
#include "library/volcaspec.h"

#include "support/desktoplook.h"
#include "support/fakeaudiooutput.h"
#include "support/printers.h"
#include "support/samplerecord.h"
#include "support/storetesting.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::testing;

namespace {

// What the measured screens are built over. Members are destroyed in reverse order, so the undo
// stack and the player go before the store, and the temporary folder is removed last.
struct Library
{
    QTemporaryDir dir;
    std::unique_ptr<TestStore> store;
    QUuid setID;
    // Shared with the player's output, so it has to be declared before the player that is built
    // from it.
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    audio::PreviewPlayer player{std::make_unique<FakeAudioOutput>(device)};
    QUndoStack undo;
};

// One row of the table of sizes. The measure builds its screen anew at each call, so the screen is
// made under the font in use at that moment.
struct Size
{
    const char *what;
    // The design's figure, in points.
    int points;
    // The figure as the screen has it in the font in use.
    std::function<int(Library &)> measure;
};

// The editor is given a fixed size but not shown, and its callback does nothing. Callers measure
// through the returned temporary, so they must read the number before their expression ends and
// the editor is destroyed.
std::unique_ptr<seteditor::SetView> setEditor(Library &library)
{
    auto editor = std::make_unique<seteditor::SetView>(*library.store, library.player, &library.undo, library.setID,
                                                       [](const QUuid &) {});
    editor->resize(1100, 760);
    return editor;
}

// The height comes from the list's own layout, so the browser is really shown first. If its window
// never appears the result is -1, which matches no expected size and fails the check.
int browserRow(Library &library)
{
    seteditor::SampleBrowser browser(*library.store, library.player);
    browser.resize(browser.sizeHint().width(), 400);
    browser.show();
    if (!QTest::qWaitForWindowExposed(&browser))
        return -1;
    return browser.list()->visualRect(browser.model()->index(0)).height();
}

// Builds a sheet without showing it and reads its least size or the size it starts with. Any type
// other than the two named ones, QDialog in the table below, stands for the folder import sheet,
// whose maker hands over a plain dialog that is owned here.
template <typename Sheet>
QSize sheetSize(Library &library, bool least)
{
    std::unique_ptr<QDialog> sheet;
    if constexpr (std::is_same_v<Sheet, backup::CaptureView>)
        sheet = std::make_unique<backup::CaptureView>(3, std::nullopt, *library.store, library.player);
    else if constexpr (std::is_same_v<Sheet, send::SendView>)
        sheet = std::make_unique<send::SendView>(library.setID, std::nullopt, *library.store);
    else
        sheet.reset(folderimport::makeFolderImportSheet(library::FolderImportRequest{.url = library.dir.path()},
                                                        *library.store, nullptr));
    return least ? sheet->minimumSize() : sheet->size();
}

// Declared ahead because the sidebar's measure needs it, while its definition follows the table.
int inFontInUse(int points);

// The library window's sidebar, laid out in a window of the design's usual
// size in the font in use: its width, or its least.
int sidebarWidth(Library &library, bool least)
{
    // Declared before the content view, so it is destroyed after it.
    WindowGroup group;
    mainwindow::ContentView content(*library.store, library.player, group);
    const QSize usual = mainwindow::MainWindow::kDefaultSize;
    content.resize(inFontInUse(usual.width()), inFontInUse(usual.height()));
    content.show();
    // As with the browser's row, -1 makes the comparison fail rather than measure a layout that
    // never took place.
    if (!QTest::qWaitForWindowExposed(&content))
        return -1;
    const auto *sidebar = content.findChild<sidebar::SidebarView *>();
    return least ? sidebar->minimumWidth() : sidebar->width();
}

// Every size given in points on the screens that have them.
const std::vector<Size> &sizes()
{
    // Built once and used for every font. That works because the measures capture nothing and take
    // the library as an argument.
    static const std::vector<Size> all = {
        {"set editor: a slot tile's height", 68, [](Library &l) { return setEditor(l)->cell(0)->height(); }},
        {"set editor: the grid's narrowest column", 104,
         [](Library &l) { return setEditor(l)->findChild<seteditor::SlotGrid *>()->minimumSizeHint().width(); }},
        {"set editor: the grid's widest column", 160,
         [](Library &l) {
             // The ideal width holds six columns and the five gaps between them. Taking the gaps
             // off and dividing by six gives one column: at 160 a column, 960 is left after the
             // gaps.
             const int wide = setEditor(l)->findChild<seteditor::SlotGrid *>()->sizeHint().width();
             return (wide - 5 * seteditor::SlotGrid::kSpacing) / 6;
         }},
        {"sample browser: least width", 230,
         [](Library &l) { return seteditor::SampleBrowser(*l.store, l.player).minimumWidth(); }},
        {"sample browser: ideal width", 270,
         [](Library &l) { return seteditor::SampleBrowser(*l.store, l.player).sizeHint().width(); }},
        {"sample browser: most width", 330,
         [](Library &l) { return seteditor::SampleBrowser(*l.store, l.player).maximumWidth(); }},
        {"sample browser: a row's height", 40, browserRow},
        {"sidebar: least width", 190, [](Library &l) { return sidebarWidth(l, true); }},
        {"sidebar: ideal width", 220, [](Library &l) { return sidebarWidth(l, false); }},
        {"backup sheet: least width", 560, [](Library &l) { return sheetSize<backup::CaptureView>(l, true).width(); }},
        {"backup sheet: least height", 500,
         [](Library &l) { return sheetSize<backup::CaptureView>(l, true).height(); }},
        {"backup sheet: ideal width", 600, [](Library &l) { return sheetSize<backup::CaptureView>(l, false).width(); }},
        {"backup sheet: ideal height", 720,
         [](Library &l) { return sheetSize<backup::CaptureView>(l, false).height(); }},
        {"send sheet: least width", 580, [](Library &l) { return sheetSize<send::SendView>(l, true).width(); }},
        {"send sheet: least height", 520, [](Library &l) { return sheetSize<send::SendView>(l, true).height(); }},
        {"send sheet: ideal width", 640, [](Library &l) { return sheetSize<send::SendView>(l, false).width(); }},
        {"send sheet: ideal height", 760, [](Library &l) { return sheetSize<send::SendView>(l, false).height(); }},
        {"send sheet: a slot's number", 24,
         [](Library &l) {
             // Kept in a named variable, since the labels searched below belong to the sheet and
             // go with it.
             send::SendView sheet(l.setID, std::nullopt, *l.store);
             // The number's label is recognised by its text, that of slot 0, which the fixture
             // fills with a sample. If no label has that text, -1 fails the check.
             for (const QLabel *label : sheet.findChildren<QLabel *>())
                 if (label->text() == library::VolcaSpec::slotLabel(0))
                     return label->minimumWidth();
             return -1;
         }},
        {"folder import sheet: least width", 560, [](Library &l) { return sheetSize<QDialog>(l, true).width(); }},
        {"folder import sheet: least height", 420, [](Library &l) { return sheetSize<QDialog>(l, true).height(); }},
        {"folder import sheet: ideal width", 600, [](Library &l) { return sheetSize<QDialog>(l, false).width(); }},
        {"folder import sheet: ideal height", 640, [](Library &l) { return sheetSize<QDialog>(l, false).height(); }},
        {"source editor: a time field's width", 72, [](Library &) { return sources::SecondsField().width(); }},
        {"source editor: the time ruler's height", 18,
         [](Library &) {
             // The ruler is given the viewport's address, so the viewport is a local that outlives
             // the temporary ruler.
             sources::WaveformViewport viewport;
             return sources::TimeRuler(&viewport).height();
         }},
        {"source editor: the region lane's height without regions", 22,
         [](Library &) {
             // A new viewport for each call, so that no regions from elsewhere can add to the
             // lane's height.
             sources::WaveformViewport viewport;
             return sources::RegionLane(&viewport).height();
         }},
        {"new sample sheet: width", 400,
         [](Library &l) {
             return sources::NewRegionSampleSheet(*l.store, QStringLiteral("Take"), QStringLiteral("Take 1"),
                                                  sources::RegionFolderChoice::sourceFolder(), 1.0)
                 .width();
         }},
        {"export sheet: width", 420,
         [](Library &) { return transfers::ExportProgressView(transfers::ExportJob{}, [] {}).width(); }},
        {"remove import sheet: width", 440,
         [](Library &l) {
             const transfers::RemoveImportView::Selection selection{[] { return std::nullopt; }, [](auto) {}};
             return transfers::RemoveImportView(QUuid::createUuid(), *l.store, selection).width();
         }},
    };
    return all;
}

// The design's figure in the font the application has now.
int inFontInUse(int points)
{
    // Asked of QFontInfo because a font set in points has no pixel size of its own: QFont would
    // answer -1.
    const int pixels = QFontInfo(QApplication::font()).pixelSize();
    // Rounds to the nearest pixel and never goes below the design's figure. For 68 points, a
    // 16-pixel font gives 83.7, so 84. A 12-pixel font would give 63, so 68 stays.
    return std::max(points, int(std::lround(points * pixels / 13.0)));
}

// Gives each test a library of its own with one set and one sample, enough for every screen in the
// table to be built.
class PointSizesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The backup and send sheets look for sound devices; there are none.
        qputenv("JACK_DEFAULT_SERVER", "tarnwick-point-size-tests-without-sound");
        // Keeps the JACK client library from starting a server when it finds none under the name
        // above. Both variables must be set before a sheet is built.
        qputenv("JACK_NO_START_SERVER", "1");
        // A fatal failure here ends the setup, and the test body is then not run on a library
        // without a folder.
        ASSERT_TRUE(library.dir.isValid());
        library.store = std::make_unique<TestStore>(library.dir.filePath(QStringLiteral("Quenlo")));
        library::SampleSet set = library::SampleSet::make(QStringLiteral("Live"));
        library::Sample sample = sampleRecord(QStringLiteral("bongo 7"));
        // The set refers to the sample by its id, so both go into the store together below.
        set.slots[0] = sample.id;
        library.store->setContent({.samples = {sample}, .sets = {set}});
        // The set editor and the send sheet are opened by this id, so it must be that of the set
        // just stored.
        library.setID = set.id;
    }

    Library library;
};

} // namespace

TEST_F(PointSizesTest, SizesGivenInPointsFollowTheFontInUse)
{
    // A 13-pixel font is the design's own: every figure as given.
    std::vector<DesktopLook> looks = {{9.75, palettes().front()}};
    // At 96 dots per inch 9.75 points are 13 pixels, 12 points are 16 and 14 points about 18.7.
    // The first look thus checks the figures as given and the other two check that they grow. The
    // palette stays the same, so only the font differs.
    for (const qreal points : {12.0, 14.0})
        looks.push_back({points, palettes().front()});
    for (const DesktopLook &look : looks) {
        SCOPED_TRACE(look.name());
        // Put on before anything is measured, and kept for the whole pass: the screens and the
        // expected figure must both see the same application font.
        const WearingLook wearing(look);
        for (const Size &size : sizes()) {
            SCOPED_TRACE(size.what);
            // The expected size is worked out again under each look. A measure that could not be
            // taken gives -1 and fails here under its own name, and the remaining sizes are still
            // checked.
            EXPECT_EQ(size.measure(library), inFontInUse(size.points))
                << size.points << " points in a font " << QFontInfo(QApplication::font()).pixelSize()
                << " px high";
        }
    }
}
