#include "gui/common/icons.h"

#include <QPainter>
#include <QPixmapCache>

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

QIcon symbolIcon(const QString &themeName, const QString &fallbackResource, const QColor &normal,
                 const QColor &selected)
{
    const QIcon source = symbolSource(themeName, fallbackResource);
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64}) {
        const QSize size(side, side);
        icon.addPixmap(tintedPixmap(source, size, normal, 1.0), QIcon::Normal);
        if (selected != normal) {
            icon.addPixmap(tintedPixmap(source, size, selected, 1.0), QIcon::Selected);
            icon.addPixmap(tintedPixmap(source, size, selected, 1.0), QIcon::Active);
        }
    }
    return icon;
}

QIcon buttonSymbolIcon(const QString &themeName, const QString &fallbackResource, const QPalette &palette)
{
    const QIcon source = symbolSource(themeName, fallbackResource);
    QIcon icon;
    for (const int side : {16, 24, 32, 48, 64}) {
        const QSize size(side, side);
        icon.addPixmap(tintedPixmap(source, size, palette.color(QPalette::ButtonText), 1.0), QIcon::Normal);
        icon.addPixmap(tintedPixmap(source, size, palette.color(QPalette::Disabled, QPalette::ButtonText), 1.0),
                       QIcon::Disabled);
    }
    return icon;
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
