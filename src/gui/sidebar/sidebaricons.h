#pragma once

#include "gui/sidebar/sidebarmodel.h"

#include <QColor>
#include <QIcon>

namespace tarnwick::gui::sidebar {

// The symbol of a sidebar row: `normal` on a plain row, `selected` on the
// highlighted row.
QIcon sidebarRowIcon(SidebarModel::Kind kind, const QColor &normal, const QColor &selected);

} // namespace tarnwick::gui::sidebar
