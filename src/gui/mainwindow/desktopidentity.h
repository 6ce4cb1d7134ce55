#pragma once

#include <QString>

namespace tarnwick::gui::mainwindow {

// The id the desktop knows Tarnwick by: its installed desktop entry, icon and
// AppStream record are named after it.
QString applicationID();

// Gives every window the desktop file name and the icon, so task bars group
// them under Tarnwick's entry and show its icon: the installed theme icon, or
// the drawing built into the application when it runs uninstalled.
void applyDesktopIdentity();

} // namespace tarnwick::gui::mainwindow
