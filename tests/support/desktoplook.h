#pragma once

// A desktop's font size and colours, set on the whole application for the
// length of a scope: the larger fonts users pick (qt6ct's "Sans Serif" 12 and
// 14) under each of the light and dark test palettes.

#include "support/testpalettes.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QString>

#include <string>
#include <vector>

namespace tarnwick::testing {

struct DesktopLook
{
    qreal points;
    NamedPalette colours;

    std::string name() const
    {
        return QStringLiteral("%1 pt, %2").arg(points).arg(QString::fromUtf8(colours.name)).toStdString();
    }
};

// Every larger font under every test palette.
inline std::vector<DesktopLook> largerFontLooks()
{
    std::vector<DesktopLook> looks;
    for (const qreal points : {12.0, 14.0})
        for (const NamedPalette &colours : palettes())
            looks.push_back({points, colours});
    return looks;
}

// Puts the look on the application; the font and colours before come back
// at the end of the scope.
class WearingLook
{
public:
    explicit WearingLook(const DesktopLook &look)
    {
        QFont font(QStringLiteral("Sans Serif"));
        font.setPointSizeF(look.points);
        QApplication::setFont(font);
        QApplication::setPalette(look.colours.palette);
    }
    ~WearingLook()
    {
        QApplication::setFont(m_font);
        QApplication::setPalette(m_palette);
    }
    WearingLook(const WearingLook &) = delete;
    WearingLook &operator=(const WearingLook &) = delete;

private:
    QFont m_font = QApplication::font();
    QPalette m_palette = QApplication::palette();
};

} // namespace tarnwick::testing
