#pragma once

#include <QColor>
#include <QPalette>

#include <span>

namespace tarnwick::gui {

// The least contrast our accent-coloured strokes, waveforms and symbols keep
// against what they are drawn on: what stays legible for graphics.
inline constexpr double kAccentContrast = 3.0;

// The contrast ratio of two opaque colours, 1 (the same) to 21 (black on
// white), from their relative luminance.
double contrastRatio(const QColor &a, const QColor &b);

// `top` laid over the opaque `bottom`, as the painter blends them.
QColor blended(const QColor &top, const QColor &bottom);

// The accent colour for drawing on `background`: the palette's highlight, in
// its own hue, made lighter or darker only as far as it takes to stand
// kAccentContrast against the background, with a little to spare for
// antialiased edges. The highlight is a selection
// colour, often dark on dark palettes, so it cannot be drawn on Base as it
// is. `fillOpacity` > 0 is for shapes filled with the accent itself at that
// opacity (a tile): the stroke must then stand out from that fill.
QColor accentColor(const QPalette &palette, const QColor &background, qreal fillOpacity = 0);

// The accent for a mark laid over `background` at `opacity` (a translucent
// selection band, a faint border), with that opacity as its alpha: what
// shows is its blend with the ground, and that is what has to stand. Where
// no colour stands at that opacity, the alpha is raised as far as it takes.
QColor markAccentColor(const QPalette &palette, const QColor &background, qreal opacity);

// How much of a pixel a small symbol's strokes and dots commonly cover: at
// 16 points a theme's symbol is mostly antialiased edges, its dots shown at
// about three quarters of their colour.
inline constexpr double kSymbolCoverage = 0.75;

// The accent for a small symbol on `background`, such as a sidebar row's:
// standing even where the symbol covers its pixels only in part.
QColor symbolAccentColor(const QPalette &palette, const QColor &background);

// `color` made lighter or darker, in its own hue, only as far as it takes to
// stand kAccentContrast against each of `backgrounds` (at most four, over the
// window): for a drawing in a colour of the palette's other than the accent,
// such as a waveform, on grounds other than the ones the palette has.
QColor standingColor(const QPalette &palette, const QColor &color, std::span<const QColor> backgrounds);

// The accent for the rows of a list or table: one colour that stands on plain
// and alternate rows alike.
QColor rowAccentColor(const QPalette &palette);

// What is drawn in the accent's place on a selected row: white, or as near
// to it as stands on the selection colour of `group` (a pale selection
// takes a darker one).
QColor selectedRowAccentColor(const QPalette &palette, QPalette::ColorGroup group = QPalette::Active);

} // namespace tarnwick::gui
