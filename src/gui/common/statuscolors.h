#pragma once

#include <QColor>

// The colours of status symbols and status lines, the same on every screen:
// red for what failed, green for what is done, orange for what was cut short
// or needs a look.
namespace tarnwick::gui::StatusColor {

inline const QColor failure{0xd7, 0x2c, 0x26};
inline const QColor success{0x2a, 0x9d, 0x4a};
inline const QColor caution{0xe0, 0x7b, 0x00};

} // namespace tarnwick::gui::StatusColor
