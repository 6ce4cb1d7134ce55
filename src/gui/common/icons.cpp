#include "gui/common/icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QPixmapCache>

#include <optional>

namespace tarnwick::gui {

QIcon themeIcon(const QString &themeName, const QString &fallbackResource)
{
    return QIcon::fromTheme(themeName, QIcon(fallbackResource));
}

QIcon symbolIcon(const QString &themeName, const QString &fallbackResource, const QColor &color)
{
    return symbolIcon(themeName, fallbackResource, color, color);
}

QIcon symbolSource(const QString &themeName, const QString &fallbackResource)
{
    // Without a name, our drawing.
    if (!themeName.isEmpty()) {
        static const QString suffix = QStringLiteral("-symbolic");
        const QString symbolic = themeName.endsWith(suffix) ? themeName : themeName + suffix;
        // Asked by its exact name: a lookup of an absent "-symbolic" name falls
        // back through the shorter names to the full-colour icon.
        if (QIcon::hasThemeIcon(symbolic))
            return QIcon::fromTheme(symbolic);
    }
    return QIcon(fallbackResource);
}

namespace {

// A symbol recoloured only at the sizes and in the modes it is drawn at,
// when first drawn: making every size of every button's symbol up front cost
// a screen most of its making. The drawings are kept in the pixmap cache
// under the symbol's names, so every icon of one symbol shares them.
class TintedIconEngine : public QIconEngine
{
public:
    struct Colors
    {
        QColor normal;
        // Also the hovered (active) symbol's colour.
        std::optional<QColor> selected;
        std::optional<QColor> disabled;
    };

    TintedIconEngine(QIcon source, QString name, Colors colors)
        : m_source(std::move(source))
        , m_name(std::move(name))
        , m_colors(std::move(colors))
    {
    }

    QIconEngine *clone() const override { return new TintedIconEngine(*this); }
    bool isNull() override { return m_source.isNull(); }
    QString key() const override { return QStringLiteral("tarnwick-tinted"); }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty())
            return {};
        const std::optional<QColor> own = colorFor(mode);
        const QColor color = own.value_or(m_colors.normal);
        const QString key = QStringLiteral("tarnwick-tinted:%1:%2x%3:%4:%5")
                                .arg(m_name)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(color.rgba(), 0, 16)
                                .arg(own ? -1 : int(mode));
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap))
            return pixmap;
        pixmap = tintedPixmap(m_source, size, color, 1.0);
        // A mode without a colour of its own looks as the style makes it
        // from the normal symbol, as a plain icon's would.
        if (!own && !pixmap.isNull()) {
            QStyleOption option;
            option.palette = QGuiApplication::palette();
            pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        }
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

private:
    std::optional<QColor> colorFor(QIcon::Mode mode) const
    {
        switch (mode) {
        case QIcon::Normal:
            return m_colors.normal;
        case QIcon::Active:
            return m_colors.selected.value_or(m_colors.normal);
        case QIcon::Selected:
            return m_colors.selected;
        case QIcon::Disabled:
            return m_colors.disabled;
        }
        return m_colors.normal;
    }

    QIcon m_source;
    QString m_name;
    Colors m_colors;
};

QIcon tintedIcon(const QString &themeName, const QString &fallbackResource, TintedIconEngine::Colors colors)
{
    QIcon source = symbolSource(themeName, fallbackResource);
    // The same names draw the same symbol until the desktop's theme changes.
    const QString name = QIcon::themeName() + QLatin1Char('|') + themeName + QLatin1Char('|') + fallbackResource;
    return QIcon(new TintedIconEngine(std::move(source), name, std::move(colors)));
}

} // namespace

QIcon symbolIcon(const QString &themeName, const QString &fallbackResource, const QColor &normal,
                 const QColor &selected)
{
    return tintedIcon(themeName, fallbackResource,
                      {normal, selected != normal ? std::optional(selected) : std::nullopt, std::nullopt});
}

QIcon buttonSymbolIcon(const QString &themeName, const QString &fallbackResource, const QPalette &palette)
{
    return tintedIcon(themeName, fallbackResource,
                      {palette.color(QPalette::ButtonText), std::nullopt,
                       palette.color(QPalette::Disabled, QPalette::ButtonText)});
}

QPixmap tintedPixmap(const QIcon &icon, const QSize &size, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap = icon.pixmap(size, devicePixelRatio);
    if (pixmap.isNull())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), pixmap.size()), color);
    return pixmap;
}

QPixmap tintedSymbol(const QString &resource, const QSize &size, const QColor &color, qreal devicePixelRatio)
{
    const QString key = QStringLiteral("tarnwick-symbol:%1:%2x%3:%4:%5")
                            .arg(resource)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(color.rgba(), 0, 16)
                            .arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = tintedPixmap(QIcon(resource), size, color, devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace tarnwick::gui
