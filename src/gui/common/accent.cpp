#include "gui/common/accent.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace tarnwick::gui {

namespace {

// A colour that has to move aims a little past the least contrast: thin
// bars are drawn with antialiased edges, and where they share pixels with the
// ground they come out a shade nearer to it.
constexpr double kAccentAim = kAccentContrast * 1.08;

double channel(double value)
{
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

// In whole steps of each channel, as the colour is drawn.
QColor withLightness(const QColor &color, double lightness)
{
    const QColor hsl = color.toHsl();
    return QColor::fromRgb(QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), float(lightness)).rgb());
}

// How the accent is drawn: `fillOpacity` > 0 for a stroke over a fill of
// itself at that opacity; `opacity` < 1 for a mark laid over the ground at
// that opacity, which stands only as its blend with the ground.
struct Use
{
    qreal fillOpacity = 0;
    qreal opacity = 1;
};

double standing(const QColor &stroke, std::span<const QColor> grounds, Use use)
{
    double least = 21;
    for (const QColor &background : grounds) {
        QColor under = background;
        if (use.fillOpacity > 0) {
            QColor fill = stroke;
            fill.setAlphaF(float(use.fillOpacity));
            under = blended(fill, background);
        }
        QColor drawn = stroke;
        if (use.opacity < 1) {
            drawn.setAlphaF(float(use.opacity));
            drawn = blended(drawn, background);
        }
        least = std::min(least, contrastRatio(drawn, under));
    }
    return least;
}

// `base` made lighter or darker, in its own hue, only as far as it takes to
// stand kAccentContrast against every one of `backgrounds` (over the window).
QColor standingOn(const QPalette &palette, QColor base, std::span<const QColor> backgrounds, Use use)
{
    base = base.toRgb();
    base.setAlpha(255);
    std::array<QColor, 4> grounds;
    const std::size_t count = std::min(backgrounds.size(), grounds.size());
    QString key = QStringLiteral("%1:%2:%3").arg(base.rgba()).arg(use.fillOpacity).arg(use.opacity);
    for (std::size_t i = 0; i < count; ++i) {
        grounds[i] = blended(backgrounds[i], palette.color(QPalette::Active, QPalette::Window));
        key += QLatin1Char(':') + QString::number(grounds[i].rgba());
    }
    const std::span<const QColor> used(grounds.data(), count);

    // Rows and tiles ask at every repaint; the answer only changes with the palette.
    static QHash<QString, QRgb> known;
    if (const auto found = known.constFind(key); found != known.constEnd())
        return QColor::fromRgba(*found);

    QColor accent = base;
    if (count > 0 && standing(base, used, use) < kAccentContrast) {
        const double aim = kAccentAim;
        // Away from the background: lighter on dark grounds, darker on light ones.
        const bool lighter = contrastRatio(Qt::white, used.front()) >= contrastRatio(Qt::black, used.front());
        double near = base.toHsl().lightnessF();
        double far = lighter ? 1.0 : 0.0;
        // The least change that stands: lightness moves luminance one way.
        // Judged on the colour as drawn, in whole steps of each channel, so
        // that rounding never leaves it a hair short.
        for (int step = 0; step < 20; ++step) {
            const double middle = (near + far) / 2;
            if (standing(withLightness(base, middle), used, use) >= aim)
                far = middle;
            else
                near = middle;
        }
        accent = withLightness(base, far);
    }
    if (known.size() > 64)
        known.clear();
    known.insert(key, accent.rgba());
    return accent;
}

QColor accentOn(const QPalette &palette, std::span<const QColor> backgrounds, Use use)
{
    return standingOn(palette, palette.color(QPalette::Active, QPalette::Highlight), backgrounds, use);
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor blended(const QColor &top, const QColor &bottom)
{
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const double a = t.alphaF();
    return QColor::fromRgbF(float(t.redF() * a + b.redF() * (1 - a)), float(t.greenF() * a + b.greenF() * (1 - a)),
                            float(t.blueF() * a + b.blueF() * (1 - a)));
}

QColor accentColor(const QPalette &palette, const QColor &background, qreal fillOpacity)
{
    const QColor grounds[] = {background};
    return accentOn(palette, grounds, {.fillOpacity = fillOpacity});
}

QColor markAccentColor(const QPalette &palette, const QColor &background, qreal opacity)
{
    const QColor grounds[] = {background};
    const QColor ground = blended(background, palette.color(QPalette::Active, QPalette::Window));
    const QRgb highlight = palette.color(QPalette::Active, QPalette::Highlight).rgb();
    // Fainter than the ground allows, even in white or black, the mark is
    // drawn only as much stronger as it takes to stand (with the margin a
    // moved colour keeps).
    for (qreal shown = std::clamp<qreal>(opacity, 0.01, 1);; shown = std::min<qreal>(shown + 0.05, 1)) {
        QColor mark = accentOn(palette, grounds, {.opacity = shown});
        const double need = mark.rgb() == highlight ? kAccentContrast : kAccentAim;
        mark.setAlphaF(float(shown));
        if (shown >= 1 || contrastRatio(blended(mark, ground), ground) >= need)
            return mark;
    }
}

QColor symbolAccentColor(const QPalette &palette, const QColor &background)
{
    const QColor grounds[] = {background};
    return accentOn(palette, grounds, {.opacity = kSymbolCoverage});
}

QColor standingColor(const QPalette &palette, const QColor &color, std::span<const QColor> backgrounds)
{
    return standingOn(palette, color, backgrounds, {});
}

QColor rowAccentColor(const QPalette &palette)
{
    const QColor grounds[] = {palette.color(QPalette::Active, QPalette::Base),
                              palette.color(QPalette::Active, QPalette::AlternateBase)};
    return accentOn(palette, grounds, {});
}

} // namespace tarnwick::gui

namespace tarnwick::gui {

QColor selectedRowAccentColor(const QPalette &palette, QPalette::ColorGroup group)
{
    const QColor grounds[] = {palette.color(group, QPalette::Highlight)};
    return standingOn(palette, Qt::white, grounds, {});
}

} // namespace tarnwick::gui
