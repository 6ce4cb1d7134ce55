/*
 * Checks that the sample table paints its text cells pixel for pixel as a plain styled delegate
 * does, and that its columns' least widths follow the font. The first test renders the same view
 * with its own delegate and with a plain one, and compares only the text columns after each of a
 * run of changes. The second builds a new view for each font size and holds the header's widths
 * against a formula. Both need the view shown and pending events handled before they measure.
 */
#include "samplestest.h"

#include "gui/common/fontpoints.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "support/desktoplook.h"

#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QStyledItemDelegate>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::gui::samples;

namespace {

using SampleTableViewTest = tarnwick::testing::SamplesTest;

using M = SampleTableModel;

// The table's viewport as painted at this device pixel ratio.
QImage painted(SampleTableView &view, qreal ratio)
{
    // The size is in device pixels while the view paints in logical ones: a viewport of 1000 by
    // 200 at ratio 2 needs 2000 by 400. The ratio must be set before rendering, or the table would
    // fill only a quarter of the image.
    QImage image(view.viewport()->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // A new QImage has uninitialised pixels, which could make two equal renders differ wherever
    // nothing is painted.
    image.fill(Qt::transparent);
    view.viewport()->render(&image);
    return image;
}

// The text columns of the image, side by side: the play symbol and the
// waveform are drawn by the table alone.
QImage textColumns(const SampleTableView &view, const QImage &image)
{
    const qreal ratio = image.devicePixelRatio();
    QImage texts(image.size(), image.format());
    texts.fill(Qt::transparent);
    QPainter painter(&texts);
    for (int column = M::nameColumn; column < M::columnCount_; ++column) {
        // The header answers in logical pixels, sideways scrolling included, so both numbers are
        // scaled to the image's: a column at 300 and 120 wide is cut from 600, 240 wide, at ratio
        // 2.
        const int x = view.horizontalHeader()->sectionViewportPosition(column);
        const QRect part(int(x * ratio), 0, int(view.horizontalHeader()->sectionSize(column) * ratio), image.height());
        painter.drawImage(part.topLeft(), image.copy(part));
    }
    return texts;
}

} // namespace

TEST_F(SampleTableViewTest, CellTextsMatchTheStylesThroughRenamesResizesAndFontChanges)
{
    library::Folder pack = folder(QStringLiteral("Drum Pack With A Long Name"));
    store().setFolders({pack});
    library::Sample kick = sample(QStringLiteral("Kick with a name far too long for its column to show whole"), 1.5,
                                  {QStringLiteral("drum"), QStringLiteral("loud")}, pack.id);
    library::Sample snare = sample(QStringLiteral("Snare"), 75.0);
    library::Sample pad = sample(QStringLiteral("Pad"), 0.25, {QStringLiteral("warm")});
    store().setSamples({kick, snare, pad});
    SampleTableModel model(store(), library::LibraryScope::all());
    SampleTableView view;
    view.setSampleModel(&model);
    view.resize(1100, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Selected rows draw their texts in another colour.
    view.selectionModel()->select(model.index(model.rowOf(snare.id), M::nameColumn),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QAbstractItemDelegate *ours = view.itemDelegate();
    QStyledItemDelegate plain;
    // Puts the table's own delegate back after the plain one has painted, so whatever it kept is
    // still there at the next step, where a stale layout would show as a difference. The view
    // takes no ownership of a delegate, so swapping deletes neither.
    const auto expectAsTheStyle = [&](const char *step, qreal ratio = 1.0) {
        // Ours paints twice, from its kept layouts the second time.
        painted(view, ratio);
        const QImage cached = textColumns(view, painted(view, ratio));
        view.setItemDelegate(&plain);
        const QImage styled = textColumns(view, painted(view, ratio));
        view.setItemDelegate(ours);
        EXPECT_TRUE(cached == styled) << step;
        return cached;
    };

    const QImage before = expectAsTheStyle("at first");
    // The steps build on one another: the larger font meets the renamed pad and its new tag. The
    // last two change nothing in the view, only the ratio, from 1 to 2 and back, so a layout kept
    // for one density must not spoil the other.
    const struct
    {
        const char *step;
        std::function<void()> change;
        qreal ratio = 1.0;
    } steps[] = {
        {"a rename", [&] { store().rename(pad.id, QStringLiteral("Pad renamed to something much longer")); }},
        {"a new tag", [&] { store().addTag(QStringLiteral("airy"), {pad.id}); }},
        {"a wider column", [&] { view.horizontalHeader()->resizeSection(M::tagsColumn, 250); }},
        {"a narrower column", [&] { view.horizontalHeader()->resizeSection(M::tagsColumn, 50); }},
        {"a narrower table", [&] { view.resize(700, 300); }},
        {"a larger font",
         [&] {
             QFont font = view.font();
             font.setPointSizeF(font.pointSizeF() * 1.5);
             view.setFont(font);
         }},
        {"another palette",
         [&] {
             QPalette palette = view.palette();
             // Text colours the plain rows and HighlightedText the selected snare, so both must
             // change to test both.
             palette.setColor(QPalette::Text, QColor(0x20, 0x60, 0x20));
             palette.setColor(QPalette::HighlightedText, QColor(0xff, 0xee, 0x00));
             view.setPalette(palette);
         }},
        {"a twice as dense screen", [] {}, 2.0},
        {"back on the first screen", [] {}, 1.0},
    };
    for (const auto &s : steps) {
        s.change();
        QCoreApplication::processEvents();
        expectAsTheStyle(s.step, s.ratio);
    }
    EXPECT_FALSE(before == textColumns(view, painted(view, 1.0)));
}

// Short of room, the waveform, tags and folder go down to their least
// widths, which a larger font widens as far as their titles need, up to the
// design's least width for a 13-point font in the font in use; the name goes
// down to its own. A table as wide as it says it needs to show every column
// shows them without scrolling sideways.
TEST_F(SampleTableViewTest, LeastWidthsFollowTheFont)
{
    const library::Folder pack = folder(QStringLiteral("Drum Pack With A Long Name"));
    store().setFolders({pack});
    store().setSamples({sample(QStringLiteral("Kick with a name far too long for its column to show whole"), 1.5,
                               {QStringLiteral("drum"), QStringLiteral("loud and long")}, pack.id),
                        sample(QStringLiteral("Snare"), 75.0)});
    // No width a user set, in this test or another before it.
    QSettings().remove(QLatin1String(SampleTableView::kColumnWidthsKey));
    const struct
    {
        int column;
        int least;
    } columns[] = {{M::waveformColumn, 70}, {M::tagsColumn, 60}, {M::folderColumn, 60}};
    int widened = 0;
    for (const qreal points : {13.0, 14.0, 20.0}) {
        SCOPED_TRACE(QStringLiteral("%1 pt").arg(points).toStdString());
        const tarnwick::testing::WearingLook wearing({points, tarnwick::testing::palettes().front()});
        SampleTableModel model(store(), library::LibraryScope::all());
        SampleTableView view;
        view.setSampleModel(&model);
        // Too narrow on purpose: the least widths alone come to 140 + 70 + 60 + 60 = 330, so no
        // column has room to spare.
        view.resize(300, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QTest::qWait(20);
        for (const auto &c : columns) {
            SCOPED_TRACE(model.headerData(c.column, Qt::Horizontal).toString().toStdString());
            const int title = view.horizontalHeader()->sectionSizeHint(c.column);
            const int scaled = gui::fontPoints(c.least, view.font());
            // With a least of 60 and a scaled width of 92, a title needing 50 gives 60, one
            // needing 75 gives 75 and one needing 120 gives 92.
            EXPECT_EQ(view.columnWidth(c.column), std::max(c.least, std::min(scaled, title)))
                << "its title needs " << title << " px, its least width in the font in use is " << scaled << " px";
            widened += view.columnWidth(c.column) > c.least;
        }
        EXPECT_EQ(view.columnWidth(M::nameColumn), 140);
        view.resize(view.widthWithoutScrolling(), 300);
        QTest::qWait(20);
        EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << view.widthWithoutScrolling() << " px";
        EXPECT_GE(view.columnWidth(M::nameColumn), 140);
    }
    // Of nine cases, three columns at three sizes, at least three must exceed the design's width;
    // otherwise fixed widths could meet the formula too.
    EXPECT_GE(widened, 3) << "a larger font's titles need more than the design's least widths";
}
