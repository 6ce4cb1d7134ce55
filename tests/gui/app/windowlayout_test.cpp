// How the library window lays itself out at its default and minimum sizes:
// wrapped texts keep every line, table columns keep their numbers whole.
#include "apptest.h"

#include "common/referencedate.h"
#include "gui/common/elidedlabel.h"
#include "gui/common/sidebaritem.h"
#include "gui/mainwindow/splashoverlay.h"
#include "gui/samples/libraryview.h"
#include "gui/samples/sampleinspector.h"
#include "gui/samples/sampletablemodel.h"
#include "gui/samples/sampletableview.h"
#include "gui/sidebar/sidebarview.h"
#include "gui/transfers/exportprogressview.h"
#include "support/desktoplook.h"
#include "support/samplerecord.h"
#include "support/widgettesting.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimeZone>
#include <QToolButton>

#include <array>
#include <cmath>
#include <QFontInfo>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;
using namespace tarnwick::gui::transfers;
using Column = samples::SampleTableModel::Column;

namespace {

using WindowLayoutTest = tarnwick::testing::AppTest;
using tarnwick::testing::clippedWrappingLabels;

// Lets posted layout requests run until the layouts settle.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QTest::qWait(5);
}

samples::LibraryView *libraryView(MainWindow *window)
{
    return qobject_cast<samples::LibraryView *>(window->content()->detail());
}

library::Sample sample(const QString &name, double duration, double rate, qint64 channels, QDate added)
{
    library::Sample s = tarnwick::testing::sampleRecord(name, duration);
    s.sampleRate = rate;
    s.channels = channels;
    s.frameCount = qint64(duration * rate);
    s.fileSize = 0;
    s.peaks = std::vector<float>(160, 0.5f);
    s.dateAdded = common::referenceSeconds(QDateTime(added, QTime(12, 0), QTimeZone::utc()));
    return s;
}

} // namespace

TEST_F(WindowLayoutTest, WrappedTextsKeepEveryLine)
{
    start();
    const library::Folder empty{QUuid::createUuid(), QStringLiteral("Empty"), std::nullopt};
    store().setFolders({empty});
    MainWindow *window = openWindow();
    const QSize defaultSize = window->size();
    window->resize(0, 0); // as small as the window goes
    settle();
    const QSize minimumSize = window->size();
    ASSERT_LT(minimumSize.width(), defaultSize.width());

    const std::vector<SidebarItem> emptyScreens = {SidebarItem::allSamples(), SidebarItem::folder(empty.id),
                                                   SidebarItem::tagged(QStringLiteral("drums"))};
    for (const QSize size : {minimumSize, defaultSize}) {
        window->resize(size);
        for (const SidebarItem &item : emptyScreens) {
            SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height() << " " << int(item.kind));
            window->content()->setSelection(item);
            settle();
            ASSERT_TRUE(libraryView(window)->isShowingEmptyState());
            EXPECT_EQ(clippedWrappingLabels(window), QStringList());
        }
    }

    // The library export's finished sheet, with its text about the manifest.
    window->resize(minimumSize);
    ExportJob job;
    job.name = QStringLiteral("Tarnwick Library");
    job.total = 12;
    job.sources = 2;
    job.result = std::expected<QString, QString>(
        path(QStringLiteral("a folder with a rather long name/and another one inside it/Tarnwick Library")));
    // The sheet opens while the export runs and turns to its finished page.
    ExportJob running = job;
    running.result.reset();
    auto *sheet = new ExportProgressView(running, [] {}, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    settle();
    sheet->setJob(job);
    settle();
    const QLabel *includes = sheet->findChild<QLabel *>(QStringLiteral("includesText"));
    ASSERT_NE(includes, nullptr);
    ASSERT_TRUE(includes->isVisible());
    // It wraps, and keeps all its lines.
    EXPECT_GT(includes->heightForWidth(includes->width()), includes->fontMetrics().height() * 2);
    EXPECT_EQ(clippedWrappingLabels(sheet), QStringList());
    sheet->close();
}

TEST_F(WindowLayoutTest, NumbersAreNeverCutOffAtTheDefaultSize)
{
    start();
    // The longest texts each column shows: long lengths, sizes and formats,
    // a month with a long name.
    store().setSamples({sample(QStringLiteral("Kick"), 0.01, 44100, 1, QDate(2026, 9, 28)),
                        sample(QStringLiteral("Pad"), 59.99, 88200, 2, QDate(2026, 12, 31)),
                        sample(QStringLiteral("A recording with a name far longer than the column"), 3599.9, 192000, 2,
                               QDate(2026, 2, 14))});
    MainWindow *window = openWindow();
    settle();
    ASSERT_EQ(window->size(), MainWindow::kDefaultSize);
    samples::LibraryView *library = libraryView(window);
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(library->isInspectorShown());
    samples::SampleTableView *table = library->table();
    QHeaderView *header = table->horizontalHeader();

    for (const Column column : {Column::lengthColumn, Column::formatColumn, Column::onVolcaColumn, Column::addedColumn}) {
        SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
        // Every cell's text and the title with its sort arrow fit.
        EXPECT_LE(static_cast<QAbstractItemView *>(table)->sizeHintForColumn(column), table->columnWidth(column));
        EXPECT_LE(header->sectionSizeHint(column), header->sectionSize(column));
    }
    // The name takes what is left, at least its minimum, and nothing scrolls
    // sideways.
    EXPECT_GE(table->columnWidth(Column::nameColumn), 140);
    EXPECT_LE(header->length(), table->viewport()->width());
    EXPECT_EQ(header->sectionResizeMode(Column::nameColumn), QHeaderView::Stretch);
}

TEST_F(WindowLayoutTest, ColumnWidthsTheUserSetsAreKept)
{
    start();
    const library::Folder drums{QUuid::createUuid(), QStringLiteral("Drums"), std::nullopt};
    store().setFolders({drums});
    store().setSamples({sample(QStringLiteral("Kick"), 1.0, 44100, 1, QDate(2026, 3, 1))});
    MainWindow *window = openWindow();
    settle();
    samples::SampleTableView *table = libraryView(window)->table();
    const int format = table->columnWidth(Column::formatColumn);
    const int name = table->columnWidth(Column::nameColumn);

    // The user drags the Tags column wider: the name gives the room.
    table->horizontalHeader()->resizeSection(Column::tagsColumn, 170);
    EXPECT_EQ(table->columnWidth(Column::tagsColumn), 170);
    EXPECT_LT(table->columnWidth(Column::nameColumn), name);
    EXPECT_EQ(QSettings().value(QLatin1String(samples::SampleTableView::kColumnWidthsKey)).toMap(),
              (QVariantMap{{QStringLiteral("tags"), 170}}));

    // Another screen, and a window opened later, keep it; the other columns
    // keep their own widths, and resizing the window leaves it alone.
    window->content()->setSelection(SidebarItem::folder(drums.id));
    settle();
    EXPECT_EQ(libraryView(window)->table()->columnWidth(Column::tagsColumn), 170);
    EXPECT_EQ(libraryView(window)->table()->columnWidth(Column::formatColumn), format);
    MainWindow *second = openWindow();
    settle();
    second->resize(0, 0);
    settle();
    EXPECT_EQ(libraryView(second)->table()->columnWidth(Column::tagsColumn), 170);
}

namespace {

// The columns whose texts are numbers, dates and formats, never cut.
constexpr std::array kFittedColumns{Column::lengthColumn, Column::formatColumn, Column::onVolcaColumn,
                                    Column::addedColumn};

int inspectorWidth(MainWindow *window)
{
    return libraryView(window)->findChild<QScrollArea *>(QStringLiteral("inspectorColumn"))->width();
}

// Drags the handle between the table and the inspector by `by` points.
void dragInspectorHandle(MainWindow *window, int by)
{
    auto *splitter = libraryView(window)->findChild<QSplitter *>();
    QSplitterHandle *handle = splitter->handle(1);
    const QPoint from = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, from + QPoint(by / 2, 0));
    QTest::mouseMove(handle, from + QPoint(by, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(by, 0));
    settle();
}

// The width that shows a column's title whole, as the header's style
// measures it, without a sort arrow.
int titleWidth(const QHeaderView *header, int column)
{
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    option.section = column;
    option.text = header->model()->headerData(column, Qt::Horizontal).toString();
    return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
}

// The inspector's width that shows every label and value of its rows whole.
int wholeInspectorWidth(MainWindow *window)
{
    auto *column = libraryView(window)->findChild<QScrollArea *>(QStringLiteral("inspectorColumn"));
    const int around = column->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, column) + 2 * column->frameWidth();
    return libraryView(window)->inspector()->wholeRowsWidth(column->maximumWidth() - around) + around;
}

// The narrowest the inspector's controls allow, whatever it shows.
int leastInspectorWidth(MainWindow *window)
{
    auto *column = libraryView(window)->findChild<QScrollArea *>(QStringLiteral("inspectorColumn"));
    const int around = column->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, column) + 2 * column->frameWidth();
    return libraryView(window)->inspector()->minimumSizeHint().width() + around;
}

// The inspector's controls end inside its column, left to right.
void expectInspectorInside(MainWindow *window)
{
    auto *column = libraryView(window)->findChild<QScrollArea *>(QStringLiteral("inspectorColumn"));
    const int right = column->viewport()->mapTo(window, QPoint(column->viewport()->width(), 0)).x();
    for (const QWidget *each : column->widget()->findChildren<QWidget *>()) {
        if (!each->isVisible() || each->width() <= 0)
            continue;
        EXPECT_LE(each->mapTo(window, QPoint(each->width(), 0)).x(), right)
            << each->metaObject()->className() << " " << each->objectName().toStdString();
    }
}

} // namespace

// Under a desktop's larger font (qt6ct's 12 points) the window's usual size
// shows every column of the table without sideways scrolling; at the
// window's minimum size the table scrolls sideways to its last column, whose
// texts stay whole.
TEST_F(WindowLayoutTest, TheTableKeepsItsColumnsInViewAtTheDesktopsFontSize)
{
    struct Restore
    {
        QFont font = QApplication::font();
        ~Restore() { QApplication::setFont(font); }
    } restore;
    QFont desktop(QStringLiteral("Sans Serif"));
    desktop.setPointSizeF(12);
    QApplication::setFont(desktop);
    start();
    const library::Sample longest =
        sample(QStringLiteral("A recording with a name far longer than the column"), 3599.9, 192000, 2,
               QDate(2026, 9, 28));
    store().setSamples({sample(QStringLiteral("Kick"), 0.01, 44100, 1, QDate(2026, 2, 14)),
                        sample(QStringLiteral("Pad"), 59.99, 88200, 2, QDate(2026, 12, 31)), longest});
    MainWindow *window = openWindow();
    settle();
    ASSERT_EQ(window->size(), MainWindow::kDefaultSize);
    samples::LibraryView *library = libraryView(window);
    ASSERT_NE(library, nullptr);
    ASSERT_TRUE(library->isInspectorShown());
    library->setSelection({longest.id});
    settle();
    samples::SampleTableView *table = library->table();
    QHeaderView *header = table->horizontalHeader();

    const auto expectFittedColumnsWhole = [&] {
        for (const Column column : kFittedColumns) {
            SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
            EXPECT_LE(static_cast<QAbstractItemView *>(table)->sizeHintForColumn(column), table->columnWidth(column));
            EXPECT_LE(header->sectionSizeHint(column), header->sectionSize(column));
        }
        EXPECT_GE(table->columnWidth(Column::nameColumn), 140);
    };
    const auto expectEveryColumnInView = [&] {
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        EXPECT_LE(header->length(), table->viewport()->width());
        // Every column shows whole, and so does its title.
        for (int column = 0; column < header->count(); ++column) {
            SCOPED_TRACE(header->model()->headerData(column, Qt::Horizontal).toString().toStdString());
            EXPECT_GE(header->sectionViewportPosition(column), 0);
            EXPECT_LE(header->sectionViewportPosition(column) + header->sectionSize(column), table->viewport()->width());
            if (column != Column::playColumn) {
                EXPECT_LE(titleWidth(header, column), header->sectionSize(column));
            }
        }
    };

    {
        SCOPED_TRACE("the usual size");
        expectEveryColumnInView();
        expectFittedColumnsWhole();
        // The inspector gives only what the table lacks, and takes beyond
        // its ideal width only what its texts need.
        EXPECT_GE(inspectorWidth(window), 260);
        EXPECT_LE(inspectorWidth(window), std::max(300, wholeInspectorWidth(window)));
        expectInspectorInside(window);
    }
    const int usual = inspectorWidth(window);

    {
        SCOPED_TRACE("the minimum size");
        window->resize(0, 0);
        settle();
        ASSERT_LT(window->width(), MainWindow::kDefaultSize.width());
        // The inspector gives all it can, down to what the controls of its
        // widest form need; the table then scrolls sideways as far as its
        // last column, and cuts no number, date or format.
        EXPECT_EQ(inspectorWidth(window), std::max(260, leastInspectorWidth(window)));
        expectInspectorInside(window);
        expectFittedColumnsWhole();
        QScrollBar *sideways = table->horizontalScrollBar();
        EXPECT_TRUE(sideways->isVisible());
        EXPECT_EQ(sideways->maximum(), header->length() - table->viewport()->width());
        sideways->setValue(sideways->maximum());
        EXPECT_LE(header->sectionViewportPosition(Column::addedColumn) + header->sectionSize(Column::addedColumn),
                  table->viewport()->width());
        sideways->setValue(0);
    }
    {
        SCOPED_TRACE("back at the usual size");
        window->resize(MainWindow::kDefaultSize);
        settle();
        EXPECT_EQ(inspectorWidth(window), usual);
        expectEveryColumnInView();
    }
    {
        SCOPED_TRACE("the inspector as the user drags it");
        // Far enough that the table scrolls sideways rather than cut the
        // format short.
        dragInspectorHandle(window, -120);
        const int dragged = inspectorWidth(window);
        EXPECT_GT(dragged, usual);
        window->resize(0, 0);
        settle();
        window->resize(MainWindow::kDefaultSize);
        settle();
        EXPECT_EQ(inspectorWidth(window), dragged);
        expectFittedColumnsWhole();
    }
}

namespace {

// The inspector's labels and values shown cut short, with their whole texts.
QStringList cutInspectorTexts(MainWindow *window)
{
    QStringList cut;
    auto *column = libraryView(window)->findChild<QScrollArea *>(QStringLiteral("inspectorColumn"));
    for (const ElidedLabel *label : column->widget()->findChildren<ElidedLabel *>())
        if (label->isVisible() && label->isElided())
            cut << label->fullText() + QStringLiteral(" as ") + label->text();
    return cut;
}

// Whether the sidebar's row of this title shows it whole.
bool sidebarRowWhole(MainWindow *window, const QString &title)
{
    auto *sidebar = window->findChild<sidebar::SidebarView *>();
    const QModelIndexList found = sidebar->model()->match(sidebar->model()->index(0, 0), Qt::DisplayRole, title, 1,
                                                          Qt::MatchExactly | Qt::MatchRecursive);
    return !found.isEmpty()
        && sidebar->visualRect(found.front()).left() + sidebar->sizeHintForIndex(found.front()).width()
               <= sidebar->viewport()->width();
}

} // namespace

// Under a desktop's larger font, light or dark, at every window size the
// inspector takes the room the table doesn't need before it cuts a label or
// a value short; at the window's usual size the table still shows every
// column without sideways scrolling, and the sidebar its rows' titles.
TEST_F(WindowLayoutTest, TheInspectorTakesTheRoomTheTableDoesntNeedAtTheDesktopsFontSize)
{
    start();
    library::Sample kick = sample(QStringLiteral("Kick"), 33.95, 44100, 2, QDate(2026, 12, 17));
    kick.dateAdded = common::referenceSeconds(QDateTime(QDate(2026, 12, 17), QTime(21, 50)));
    kick.fileSize = 2'994'390;
    library::ImportRecord drums;
    drums.id = QUuid::createUuid();
    drums.name = QStringLiteral("Drums");
    drums.sampleIDs = {kick.id};
    // Imported with a pack whose name no inspector shows whole.
    const library::Sample hat = sample(QStringLiteral("Hat"), 0.2, 44100, 1, QDate(2026, 12, 17));
    library::ImportRecord pack;
    pack.id = QUuid::createUuid();
    pack.name = QStringLiteral("Big Drum Collection Volume Two (Extended Edition) With Bonus Loops And One Shots");
    pack.sampleIDs = {hat.id};
    store().setSamples({kick, hat, sample(QStringLiteral("Pad"), 12.5, 44100, 2, QDate(2026, 9, 28))});
    store().setImports({drums, pack});

    for (const tarnwick::testing::DesktopLook &look : tarnwick::testing::largerFontLooks()) {
        const tarnwick::testing::WearingLook wearing(look);
        MainWindow *window = openWindow();
        window->content()->splash()->hide();
        samples::LibraryView *library = libraryView(window);
        ASSERT_NE(library, nullptr);
        for (const QSize size : {QSize(1800, 1100), QSize(1560, 1000), QSize(1320, 860)}) {
            SCOPED_TRACE(look.name() + QStringLiteral(", %1x%2").arg(size.width()).arg(size.height()).toStdString());
            window->resize(size);
            library->setSelection({kick.id});
            settle();
            ASSERT_EQ(window->size(), size);
            ASSERT_EQ(library->inspector()->form(), samples::SampleInspector::Form::single);
            samples::SampleTableView *table = library->table();
            // A text is cut only where the table cuts one of its own (its
            // texts come first), or the inspector is as wide as it goes.
            const QStringList cut = cutInspectorTexts(window);
            const int column = inspectorWidth(window);
            if (!cut.isEmpty()) {
                EXPECT_TRUE(table->width() <= table->widthShowingEveryText()
                            || column >= libraryView(window)->findChild<QScrollArea *>(QStringLiteral("inspectorColumn"))
                                             ->maximumWidth())
                    << cut.join(QStringLiteral("; ")).toStdString() << ": the inspector " << column
                    << " px wide, the table " << table->width() << " px where its texts need "
                    << table->widthShowingEveryText();
            }
            if (size.width() >= 1560) {
                EXPECT_EQ(cut, QStringList());
            }
            // Every column in view, the lengths, sizes and dates whole.
            QHeaderView *header = table->horizontalHeader();
            EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
            EXPECT_LE(header->length(), table->viewport()->width());
            for (const Column fitted : {Column::lengthColumn, Column::onVolcaColumn, Column::addedColumn}) {
                SCOPED_TRACE(header->model()->headerData(fitted, Qt::Horizontal).toString().toStdString());
                EXPECT_LE(static_cast<QAbstractItemView *>(table)->sizeHintForColumn(fitted), table->columnWidth(fitted));
                EXPECT_LE(titleWidth(header, fitted), table->columnWidth(fitted));
            }
            EXPECT_TRUE(sidebarRowWhole(window, QStringLiteral("All Samples")));

            // A value no width shows whole takes no room from the table: the
            // inspector widens only for the texts it can show whole.
            library->setSelection({hat.id});
            settle();
            auto *inspector = library->findChild<QScrollArea *>(QStringLiteral("inspectorColumn"));
            if (size.width() >= 1560) {
                const QStringList cutNow = cutInspectorTexts(window);
                EXPECT_EQ(cutNow.size(), 1) << cutNow.join(QStringLiteral("; ")).toStdString();
                EXPECT_TRUE(cutNow.value(0).startsWith(pack.name + QStringLiteral(" as ")));
                EXPECT_LT(inspector->width(), inspector->maximumWidth());
            }
        }
        window->close();
        settle();
    }
}

namespace {

// The folder pickers of the inspector that cut the folder they show short.
QStringList cutPickerTexts(MainWindow *window)
{
    QStringList cut;
    auto *column = libraryView(window)->findChild<QScrollArea *>(QStringLiteral("inspectorColumn"));
    for (const QComboBox *picker : column->widget()->findChildren<QComboBox *>()) {
        if (!picker->isVisible())
            continue;
        QStyleOptionComboBox option;
        option.initFrom(picker);
        option.editable = false;
        option.frame = true;
        option.currentText = picker->currentText();
        const QRect field =
            picker->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, picker);
        const int needs = picker->fontMetrics().horizontalAdvance(picker->currentText());
        if (needs > field.width())
            cut << QStringLiteral("%1 (%2 px in %3)").arg(picker->currentText()).arg(needs).arg(field.width());
    }
    return cut;
}

// Where each column of the table starts and how wide it is, and the room the
// table has.
QList<int> columnEdges(samples::SampleTableView *table)
{
    QList<int> edges{table->viewport()->width()};
    const QHeaderView *header = table->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        edges << header->sectionViewportPosition(column) << header->sectionSize(column);
    return edges;
}

} // namespace

// Under a desktop's larger font, every form of the inspector (nothing, a
// sample, a cut sample, several samples in one folder or in several) shows
// its labels, values and folder whole while the table has room to spare, and
// going from one selection to another moves none of the table's columns.
TEST_F(WindowLayoutTest, EveryFormOfTheInspectorTakesOneWidthThatShowsItsTextsWhole)
{
    start();
    const library::Folder session{QUuid::createUuid(), QStringLiteral("Jam Session Recordings 2026"), std::nullopt};
    store().setFolders({session});
    library::SourceAudio take;
    take.id = QUuid::createUuid();
    take.name = QStringLiteral("Take");
    take.fileName = QStringLiteral("take.wav");
    take.duration = 120;
    take.sampleRate = 44100;
    take.channels = 1;
    take.frameCount = 120 * 44100;
    store().setSources({take});
    library::Sample kick = sample(QStringLiteral("Kick"), 33.95, 44100, 2, QDate(2026, 12, 17));
    kick.dateAdded = common::referenceSeconds(QDateTime(QDate(2026, 12, 17), QTime(21, 50)));
    kick.folderID = session.id;
    library::Sample snare = sample(QStringLiteral("Snare"), 1.5, 44100, 1, QDate(2026, 12, 17));
    snare.folderID = session.id;
    library::Sample cut = sample(QStringLiteral("Take Cut"), 2.0, 44100, 1, QDate(2026, 12, 18));
    cut.region = library::SampleRegion{take.id, 44100, 132300};
    store().setSamples({kick, snare, cut});

    for (const qreal points : {12.0, 14.0}) {
        const tarnwick::testing::WearingLook wearing({points, tarnwick::testing::palettes().front()});
        MainWindow *window = openWindow();
        window->content()->splash()->hide();
        samples::LibraryView *library = libraryView(window);
        ASSERT_NE(library, nullptr);
        for (const QSize size : {QSize(1800, 1100), QSize(1320, 860)}) {
            window->resize(size);
            library->setSelection({});
            settle();
            ASSERT_EQ(window->size(), size);
            samples::SampleTableView *table = library->table();
            const QList<int> edges = columnEdges(table);
            const int width = inspectorWidth(window);
            const std::vector<std::pair<const char *, QSet<QUuid>>> selections{
                {"a sample", {kick.id}},
                {"a cut sample", {cut.id}},
                {"two samples of one folder", {kick.id, snare.id}},
                {"samples of several folders", {kick.id, cut.id}},
                {"nothing", {}},
            };
            for (const auto &[what, ids] : selections) {
                SCOPED_TRACE(QStringLiteral("%1 pt, %2x%3, %4")
                                 .arg(points)
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(QLatin1String(what))
                                 .toStdString());
                library->setSelection(ids);
                settle();
                EXPECT_EQ(inspectorWidth(window), width);
                EXPECT_EQ(columnEdges(table), edges);
                // Texts are cut only where the table has no room to spare:
                // where it cuts a text of its own.
                if (table->width() > table->widthShowingEveryText()) {
                    EXPECT_EQ(cutPickerTexts(window), QStringList());
                    EXPECT_EQ(cutInspectorTexts(window), QStringList());
                }
            }
        }
        window->close();
        settle();
    }
}

// Under a desktop's larger font, at every window size, the sample table's
// name, tags and folder columns keep no width their texts don't need while
// one of them cuts a text short.
TEST_F(WindowLayoutTest, ColumnsWithSomethingCutGetRoomBeforeOthersKeepWidthTheirTextsDontNeed)
{
    start();
    const library::Folder session{QUuid::createUuid(), QStringLiteral("Jam Session Recordings 2026"), std::nullopt};
    const library::Folder night{QUuid::createUuid(), QStringLiteral("Second Night"), session.id};
    store().setFolders({session, night});
    std::vector<library::Sample> samples;
    for (const auto &[name, tag] : {std::pair{"Jam Session 2026 2Second Take Four", "snare"},
                                    {"Jam Session 2026 Second Night Long Outro", "backup"},
                                    {"Kick", "snare"}}) {
        library::Sample each = sample(QLatin1String(name), 2.5, 44100, 2, QDate(2026, 12, 17));
        each.tags = {QLatin1String(tag)};
        each.folderID = night.id;
        samples.push_back(each);
    }
    store().setSamples(samples);

    for (const qreal points : {12.0, 14.0}) {
        const tarnwick::testing::DesktopLook look{points, tarnwick::testing::palettes().front()};
        const tarnwick::testing::WearingLook wearing(look);
        MainWindow *window = openWindow();
        window->content()->splash()->hide();
        samples::LibraryView *library = libraryView(window);
        ASSERT_NE(library, nullptr);
        for (const QSize size : {QSize(1800, 1100), QSize(1560, 1000), QSize(1320, 860)}) {
            SCOPED_TRACE(look.name() + QStringLiteral(", %1x%2").arg(size.width()).arg(size.height()).toStdString());
            window->resize(size);
            library->setSelection({samples.front().id});
            settle();
            ASSERT_EQ(window->size(), size);
            samples::SampleTableView *table = library->table();
            QHeaderView *header = table->horizontalHeader();
            struct Shown
            {
                Column column;
                int width;
                int needs;
                int least;
            };
            std::vector<Shown> shown;
            for (const auto &[column, least] : {std::pair{Column::nameColumn, 140},
                                                {Column::tagsColumn, 60},
                                                {Column::folderColumn, 60}}) {
                const int cells = static_cast<QAbstractItemView *>(table)->sizeHintForColumn(column);
                shown.push_back({column, table->columnWidth(column), std::max(cells, titleWidth(header, column)), least});
            }
            for (const Shown &cutShort : shown) {
                if (cutShort.needs <= cutShort.width)
                    continue;
                for (const Shown &other : shown) {
                    EXPECT_LE(other.width, std::max(other.needs, other.least))
                        << header->model()->headerData(cutShort.column, Qt::Horizontal).toString().toStdString()
                        << " cuts its texts at " << cutShort.width << " px of " << cutShort.needs << " while "
                        << header->model()->headerData(other.column, Qt::Horizontal).toString().toStdString()
                        << " keeps " << other.width << " px where its texts need " << other.needs;
                }
            }
        }
        window->close();
        settle();
    }
}

// The search fields of the library's screens show their prompt whole under a
// desktop's larger font, where the window has the room.
TEST_F(WindowLayoutTest, SearchFieldsShowTheirPromptWholeAtTheDesktopsFontSize)
{
    start();
    store().setSamples({sample(QStringLiteral("Kick"), 0.5, 44100, 1, QDate(2026, 12, 17))});
    for (const qreal points : {12.0, 14.0}) {
        const tarnwick::testing::DesktopLook look{points, tarnwick::testing::palettes().front()};
        const tarnwick::testing::WearingLook wearing(look);
        MainWindow *window = openWindow();
        window->content()->splash()->hide();
        window->resize(1800, 1100);
        for (const SidebarItem &item : {SidebarItem::allSamples(), SidebarItem::sources()}) {
            window->content()->setSelection(item);
            settle();
            auto *search = window->content()->detail()->findChild<QLineEdit *>(QStringLiteral("search"));
            ASSERT_NE(search, nullptr);
            SCOPED_TRACE(look.name() + ", " + window->content()->detail()->objectName().toStdString());
            ASSERT_TRUE(search->text().isEmpty());
            // The text lies beside the symbol's button (the clear button
            // shows only with a text), less the frame and the text's own
            // margins.
            int left = 0;
            int right = search->width();
            for (const QToolButton *side : search->findChildren<QToolButton *>()) {
                if (!side->isVisible())
                    continue;
                if (side->geometry().center().x() < search->width() / 2)
                    left = std::max(left, side->geometry().right() + 1);
                else
                    right = std::min(right, side->geometry().left());
            }
            const int room = right - left - 2 * 2;
            const int needs = search->fontMetrics().horizontalAdvance(search->placeholderText());
            EXPECT_GE(room, needs) << "“" << search->placeholderText().toStdString() << "” needs " << needs
                                   << " px in a field " << search->width() << " px wide";
        }
        window->close();
        settle();
    }
}


namespace {

// The sidebar's width in the window, and its least.
std::pair<int, int> sidebarWidths(MainWindow *window)
{
    const auto *sidebar = window->findChild<sidebar::SidebarView *>();
    return {sidebar->width(), sidebar->minimumWidth()};
}

} // namespace

// The sidebar's widths follow the desktop's font: a folder's, tag's or set's
// name its design's width shows whole under a 13-pixel font shows whole under
// a larger one where the window has the room; where it hasn't, the sidebar
// gives way before the table scrolls, and a width the user drags is kept.
TEST_F(WindowLayoutTest, TheSidebarShowsItsNamesWholeUnderTheDesktopsFontWhereTheWindowHasRoom)
{
    start();
    const library::Folder session{QUuid::createUuid(), QStringLiteral("Jam Session 2026"), std::nullopt};
    const library::Folder drums{QUuid::createUuid(), QStringLiteral("Big Drum Kits"), std::nullopt};
    store().setFolders({session, drums});
    library::Sample kick = sample(QStringLiteral("Kick"), 1.5, 44100, 2, QDate(2026, 12, 17));
    kick.folderID = session.id;
    kick.tags = {QStringLiteral("percussion")};
    store().setSamples({kick});
    store().setSets({library::SampleSet::make(QStringLiteral("Live at the Hall"))});
    const QStringList names{session.name, drums.name, QStringLiteral("percussion"), QStringLiteral("Live at the Hall"),
                            QStringLiteral("All Samples"), QStringLiteral("Source Audio")};

    for (const qreal points : {9.75, 12.0, 14.0}) {
        const tarnwick::testing::WearingLook wearing({points, tarnwick::testing::palettes().front()});
        MainWindow *window = openWindow();
        window->content()->splash()->hide();
        // A 13-pixel font shows them whole at the window's usual size; a
        // larger one in a window of more room.
        const QSize roomy = points < 10 ? QSize(1320, 860) : QSize(1800, 1100);
        for (const QSize size : {roomy, QSize(1320, 860), QSize(0, 0), roomy}) {
            SCOPED_TRACE(QStringLiteral("%1 pt, %2x%3").arg(points).arg(size.width()).arg(size.height()).toStdString());
            window->resize(size);
            settle();
            const auto [width, least] = sidebarWidths(window);
            if (size == roomy) {
                for (const QString &name : names)
                    EXPECT_TRUE(sidebarRowWhole(window, name)) << name.toStdString() << " in " << width << " px";
            }
            if (size == QSize(1320, 860)) {
                // The window's usual size gives the table its columns first.
                const samples::SampleTableView *table = libraryView(window)->table();
                EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
                EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width());
            }
            // Never narrower than the design's least, nor wider than its ideal,
            // in the font in use.
            EXPECT_LE(least, width);
            EXPECT_GE(least, 190);
            EXPECT_LE(width, std::max(220, int(std::lround(220 * QFontInfo(QApplication::font()).pixelSize() / 13.0))));
        }
        // A width the user drags is kept at every window size.
        window->resize(QSize(1800, 1100));
        settle();
        QSplitterHandle *handle = window->content()->findChild<QSplitter *>()->handle(1);
        const QPoint from = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QTest::mouseMove(handle, from + QPoint(20, 0));
        QTest::mouseMove(handle, from + QPoint(40, 0));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(40, 0));
        settle();
        const int dragged = sidebarWidths(window).first;
        for (const QSize size : {QSize(1560, 1000), QSize(1800, 1100)}) {
            window->resize(size);
            settle();
            EXPECT_EQ(sidebarWidths(window).first, dragged) << size.width() << "x" << size.height();
        }
        window->close();
        settle();
    }

    // The desktop's font grows while the window shows.
    MainWindow *window = openWindow();
    window->content()->splash()->hide();
    window->resize(QSize(1800, 1100));
    settle();
    const tarnwick::testing::WearingLook wearing({14.0, tarnwick::testing::palettes().front()});
    settle();
    for (const QString &name : names)
        EXPECT_TRUE(sidebarRowWhole(window, name))
            << name.toStdString() << " in " << sidebarWidths(window).first << " px";
}
