// A new window fits the screen's room, and the window's frame is kept from
// one start to the next, still fitting the screen it opens on.
#include "apptest.h"

#include <QProcess>
#include <QScreen>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

using WindowFrameTest = tarnwick::testing::AppTest;

constexpr const char *kChildFolder = "TARNWICK_FRAME_CHILD";

bool fits(QWidget *window)
{
    const QRect available = window->screen()->availableGeometry();
    return available.contains(window->frameGeometry()) && available.contains(window->geometry());
}

} // namespace

// The child side: the application on a 2560×1440 screen at 200 %, with the
// settings the parent left.
TEST_F(WindowFrameTest, ChildSideOnASmallScreen)
{
    const QString folder = qEnvironmentVariable(kChildFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by OnASmallScreenTheWindowFitsAndKeepsItsFrame";
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1280, 720));

    // The frame kept on the large screen no longer fits: the window shrinks
    // into the screen, frame and all.
    start();
    MainWindow *window = openWindow();
    QTest::qWait(20);
    EXPECT_TRUE(fits(window)) << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
                              << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_GE(window->content()->width(), MainWindow::kMinimumContentSize.width());

    // A frame the user gave it here comes back at the next start.
    window->resize(1000, 560);
    window->move(120, 60);
    QTest::qWait(20);
    const QRect frame = window->geometry();
    window->close();
    m_app.reset();
    QCoreApplication::processEvents();

    start();
    window = openWindow();
    QTest::qWait(20);
    EXPECT_EQ(window->geometry(), frame);
    EXPECT_TRUE(fits(window));
}

TEST_F(WindowFrameTest, OnASmallScreenTheWindowFitsAndKeepsItsFrame)
{
    // The first start on a roomy screen: the default size, on the screen.
    start();
    MainWindow *window = openWindow();
    EXPECT_EQ(window->size(), MainWindow::kDefaultSize);
    EXPECT_TRUE(fits(window));
    // Made large there and closed: that frame is kept.
    window->resize(1800, 1100);
    window->close();
    m_app.reset();
    QCoreApplication::processEvents();
    ASSERT_FALSE(QSettings().value(QLatin1String(MainWindow::kFrameKey)).toByteArray().isEmpty());

    // The next start on a small screen, in a process of its own.
    const QString folder = path(QStringLiteral("settings"));
    QFile screen(path(QStringLiteral("small.json")));
    ASSERT_TRUE(screen.open(QIODevice::WriteOnly));
    screen.write(R"({"screens":[{"name":"Small","x":0,"y":0,"width":2560,"height":1440,)"
                 R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    screen.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolder), folder);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen.fileName());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=WindowFrameTest.ChildSideOnASmallScreen")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
