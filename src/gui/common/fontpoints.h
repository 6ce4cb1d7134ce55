#pragma once

class QFont;

namespace tarnwick::gui {

// A width the design gives in points of a 13-point system font, in pixels of
// the font in use: the figure itself under a font up to 13 pixels high, and
// in proportion under a larger one, so a larger desktop font widens columns
// with their texts.
int fontPoints(int points, const QFont &font);

} // namespace tarnwick::gui
