#pragma once

#include "gui/sidebar/sidebarmodel.h"

#include <QColor>
#include <QIcon>

namespace tarnwick::gui {

// The sidebar's symbols: the desktop theme's icon where it has one, else our
// drawing, always in one colour: `normal` on a plain row, `selected` on the
// highlighted row.
QIcon sidebarSymbol(const QString &themeName, const QString &resource, const QColor &normal, const QColor &selected);
QIcon sidebarRowIcon(SidebarModel::Kind kind, const QColor &normal, const QColor &selected);

} // namespace tarnwick::gui
