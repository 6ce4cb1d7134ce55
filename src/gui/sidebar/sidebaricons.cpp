#include "gui/sidebar/sidebaricons.h"

#include "gui/common/icons.h"

namespace tarnwick::gui {

QIcon sidebarSymbol(const QString &themeName, const QString &resource, const QColor &normal, const QColor &selected)
{
    const QIcon source = themeIcon(themeName, resource);
    QIcon icon;
    for (const int side : {16, 24, 32, 48}) {
        const QSize size(side, side);
        icon.addPixmap(tintedPixmap(source, size, normal, 1.0), QIcon::Normal);
        icon.addPixmap(tintedPixmap(source, size, selected, 1.0), QIcon::Selected);
        icon.addPixmap(tintedPixmap(source, size, selected, 1.0), QIcon::Active);
    }
    return icon;
}

QIcon sidebarRowIcon(SidebarModel::Kind kind, const QColor &normal, const QColor &selected)
{
    using Kind = SidebarModel::Kind;
    switch (kind) {
    case Kind::allSamples:
        return sidebarSymbol(QStringLiteral("audio-x-generic-symbolic"), QStringLiteral(":/sidebar/assets/waveform.svg"),
                             normal, selected);
    case Kind::sources:
        // No theme has a recording-under-a-lens symbol: always ours.
        return sidebarSymbol(QString(), QStringLiteral(":/sidebar/assets/sourceaudio.svg"), normal, selected);
    case Kind::folder:
        return sidebarSymbol(QStringLiteral("folder-symbolic"), QStringLiteral(":/sidebar/assets/folder.svg"), normal,
                             selected);
    case Kind::tag:
        return sidebarSymbol(QString(), QStringLiteral(":/sidebar/assets/tag.svg"), normal, selected);
    case Kind::set:
        return sidebarSymbol(QStringLiteral("view-app-grid-symbolic"), QStringLiteral(":/sidebar/assets/set.svg"),
                             normal, selected);
    case Kind::import:
        return sidebarSymbol(QStringLiteral("package-x-generic-symbolic"), QStringLiteral(":/sidebar/assets/import.svg"),
                             normal, selected);
    case Kind::header:
        break;
    }
    return {};
}

} // namespace tarnwick::gui
