#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QSize>

namespace tarnwick::gui {

// The desktop theme's icon, or our bundled drawing (":/common/assets/...")
// where the theme has none.
QIcon themeIcon(const QString &themeName, const QString &fallbackResource);

// The drawing a symbol is made from: the theme's symbolic icon (its
// "-symbolic" name, drawn in one colour with shades of opacity) where the
// theme has one, else our bundled drawing. A theme's full-colour icon is never
// taken: recoloured in one colour it would fill to its outline, so that Zoom
// In and Zoom Out would look the same.
QIcon symbolSource(const QString &themeName, const QString &fallbackResource);

// A symbol in one colour (the text colour of the widget that shows it), from
// symbolSource(). Themes draw theirs in their own colours, which need not suit
// our palette, so both are recoloured alike.
QIcon symbolIcon(const QString &themeName, const QString &fallbackResource, const QColor &color);
// The same in `normal` colour, and in `selected` colour on a selected row.
QIcon symbolIcon(const QString &themeName, const QString &fallbackResource, const QColor &normal,
                 const QColor &selected);

// A toolbar button's symbol: in the palette's button text colour, and in
// its disabled button text colour while the button is disabled (the style's
// generated disabled form of a dark symbol stays dark).
QIcon buttonSymbolIcon(const QString &themeName, const QString &fallbackResource, const QPalette &palette);

// The icon in one colour, as symbols on a coloured background are drawn.
QPixmap tintedPixmap(const QIcon &icon, const QSize &size, const QColor &color, qreal devicePixelRatio);

// One of our bundled drawings in one colour, drawn once and then taken from
// the pixmap cache: rows and tiles paint their symbols at every repaint, and
// reading the drawing each time costs more than the rest of the row.
QPixmap tintedSymbol(const QString &resource, const QSize &size, const QColor &color, qreal devicePixelRatio);

} // namespace tarnwick::gui
