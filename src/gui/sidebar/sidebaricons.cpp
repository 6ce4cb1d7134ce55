/*
 * Picks a sidebar row's symbol by its kind and hands both row colours to symbolIcon(); a kind
 * either names a theme symbol beside the bundled drawing or gives the drawing alone.
 */
#include "gui/sidebar/sidebaricons.h"

#include "gui/common/icons.h"

namespace tarnwick::gui::sidebar {

QIcon sidebarRowIcon(SidebarModel::Kind kind, const QColor &normal, const QColor &selected)
{
    using Kind = SidebarModel::Kind;
    switch (kind) {
    case Kind::allSamples:
        return symbolIcon(QStringLiteral("audio-x-generic-symbolic"), QStringLiteral(":/sidebar/assets/waveform.svg"),
                             normal, selected);
    case Kind::sources:
        // No theme has a recording-under-a-lens symbol: always ours.
        return symbolIcon(QString(), QStringLiteral(":/sidebar/assets/sourceaudio.svg"), normal, selected);
    case Kind::folder:
        return symbolIcon(QStringLiteral("folder-symbolic"), QStringLiteral(":/sidebar/assets/folder.svg"), normal,
                             selected);
    case Kind::tag:
        return symbolIcon(QString(), QStringLiteral(":/sidebar/assets/tag.svg"), normal, selected);
    case Kind::set:
        return symbolIcon(QStringLiteral("view-app-grid-symbolic"), QStringLiteral(":/sidebar/assets/set.svg"),
                             normal, selected);
    case Kind::import:
        return symbolIcon(QStringLiteral("package-x-generic-symbolic"), QStringLiteral(":/sidebar/assets/import.svg"),
                             normal, selected);
    // Headers get a null QIcon. The switch has no default label, so compilers that check enum
    // switches can point out a Kind added without a case.
    case Kind::header:
        break;
    }
    return {};
}

} // namespace tarnwick::gui::sidebar
