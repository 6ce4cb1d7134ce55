// Every sheet opens inside the room of its screen, frame and all: at its own
// size where that fits, smaller on a small or scaled screen.
#include "apptest.h"

#include "gui/common/screenfitter.h"
#include "gui/mainwindow/requestpresenters.h"

#include <QDialog>
#include <QProcess>
#include <QScreen>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

using SheetRoomTest = tarnwick::testing::AppTest;

constexpr const char *kChildScale = "TARNWICK_SHEET_ROOM_SCALE";

struct Sheet
{
    const char *name;
    std::function<void()> request;
    std::function<QDialog *()> sheet;
    QSize ideal;
};

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Runs the child side in a process of its own on a 2560×1440 screen at `scale`.
void runChild(const QString &screenFile, const QString &scale)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildScale), scale);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screenFile);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SheetRoomTest.ChildSideOnALargeScreen")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

} // namespace

// The child side: the application on a 2560×1440 screen at the scale the
// parent chose, where each sheet opens in turn.
TEST_F(SheetRoomTest, ChildSideOnALargeScreen)
{
    const QString scale = qEnvironmentVariable(kChildScale);
    if (scale.isEmpty())
        GTEST_SKIP() << "run by EverySheetOpensInsideTheScreen";
    const QSize logical = QSize(2560, 1440) / scale.toInt();
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), logical);

    start();
    MainWindow *window = openWindow();
    activate(window);
    RequestPresenters &presenters = app().presenters();
    const QUuid setID = store().sets().front().id;
    QTemporaryDir importFolder;
    const std::vector<Sheet> sheets = {
        {"SendView", [&] { store().setSendRequest(library::SendRequest{.setID = setID, .slots = std::nullopt}); },
         [&] { return presenters.sendSheet(); }, QSize(640, 760)},
        {"CaptureView", [&] { store().setBackupRequest(library::BackupRequest{.slot = 3}); },
         [&] { return presenters.backupSheet(); }, QSize(600, 720)},
        {"FolderImportView",
         [&] { store().setFolderImportRequest(library::FolderImportRequest{.url = importFolder.path()}); },
         [&] { return presenters.folderImportSheet(); }, QSize(600, 640)},
        {"audioImporter", [&] { store().setImporterPresented(true); }, [&] { return presenters.audioImporter(); },
         QSize()},
    };
    for (const Sheet &each : sheets) {
        SCOPED_TRACE(each.name);
        each.request();
        QDialog *sheet = each.sheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QTest::qWait(20);
        const QRect available = sheet->screen()->availableGeometry();
        // The offscreen screen draws no frame: the room a window manager's
        // title bar takes is allowed for all the same.
        const QRect outer = sheet->geometry().marginsAdded(ScreenFitter::frameAllowance(*sheet));
        EXPECT_TRUE(available.contains(outer)) << describe(outer).toStdString() << " in "
                                               << describe(available).toStdString();
        EXPECT_TRUE(available.contains(sheet->frameGeometry()));
        if (each.ideal.isValid() && scale == QLatin1String("1")) {
            EXPECT_EQ(sheet->size(), each.ideal) << "its own size where it fits";
        }
        // Shrunk, it still shows its bottom bar's buttons.
        for (QWidget *button : sheet->findChildren<QWidget *>(QStringLiteral("doneButton"))) {
            if (button->isVisible()) {
                EXPECT_TRUE(available.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
            }
        }
        sheet->reject();
        QCoreApplication::processEvents();
    }
}

TEST_F(SheetRoomTest, EverySheetOpensInsideTheScreen)
{
    QFile screen(path(QStringLiteral("large.json")));
    ASSERT_TRUE(screen.open(QIODevice::WriteOnly));
    screen.write(R"({"screens":[{"name":"Large","x":0,"y":0,"width":2560,"height":1440,)"
                 R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    screen.close();
    for (const QString &scale : {QStringLiteral("1"), QStringLiteral("2")}) {
        SCOPED_TRACE(scale.toStdString());
        runChild(screen.fileName(), scale);
    }
}
