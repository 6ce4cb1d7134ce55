#include "apptest.h"

#include "gui/mainwindow/desktopidentity.h"

#include <QGuiApplication>
#include <QIcon>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

using DesktopIdentityTest = tarnwick::testing::AppTest;

} // namespace

TEST_F(DesktopIdentityTest, WindowsCarryTheDesktopEntryAndTheIcon)
{
    start();
    applyDesktopIdentity();
    // The name the installed desktop entry, icons and AppStream record have.
    EXPECT_EQ(applicationID(), QStringLiteral(TARNWICK_APPLICATION_ID));
    EXPECT_EQ(QGuiApplication::desktopFileName(), applicationID());
    MainWindow *window = openWindow();
    MainWindow *second = openWindow();
    for (const MainWindow *w : {window, second}) {
        const QIcon icon = w->windowIcon();
        ASSERT_FALSE(icon.isNull());
        // Uninstalled, the drawing built in stands in for the theme's icon.
        EXPECT_FALSE(icon.pixmap(32, 32).isNull());
    }
    QGuiApplication::setDesktopFileName(QString());
    QApplication::setWindowIcon(QIcon());
}
