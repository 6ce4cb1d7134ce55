#pragma once

namespace tarnwick::gui {

// What screen readers are told beyond Qt's own: drop-downs are named by their
// label (their buddy, or their accessible name) and tell their choice as
// their value; on this platform Qt names them by their current choice, so
// "Transfer quality" would be read as "16-bit (lossless)". Called once at
// start; calling again does nothing.
void installAccessibility();

} // namespace tarnwick::gui
