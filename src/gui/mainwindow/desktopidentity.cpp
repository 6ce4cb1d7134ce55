/*
 * Feeds one id, a string literal fixed at build time, to both the desktop file name and the theme
 * icon lookup, so they cannot differ.
 */
#include "gui/mainwindow/desktopidentity.h"

#include <QApplication>
#include <QIcon>

namespace tarnwick::gui::mainwindow {

QString applicationID()
{
    return QStringLiteral(TARNWICK_APPLICATION_ID);
}

void applyDesktopIdentity()
{
    QGuiApplication::setDesktopFileName(applicationID());
    QApplication::setWindowIcon(
        QIcon::fromTheme(applicationID(), QIcon(QStringLiteral(":/common/assets/splashicon.svg"))));
}

} // namespace tarnwick::gui::mainwindow
