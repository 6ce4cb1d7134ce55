#pragma once

// A desktop's font size and colours, set on the whole application for the
// length of a scope: the larger fonts users pick (qt6ct's "Sans Serif" 12 and
// 14) on a light and on a dark palette.

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <string>
#include <vector>

namespace tarnwick::testing {

struct DesktopLook
{
    qreal points;
    bool dark;

    std::string name() const
    {
        return QStringLiteral("%1 pt, %2").arg(points).arg(dark ? QStringLiteral("dark") : QStringLiteral("light")).toStdString();
    }

    QPalette palette() const
    {
        // A desktop theme's colours: window, lists, alternate rows, text and
        // selection.
        const auto make = [](QRgb window, QRgb base, QRgb alternate, QRgb text, QRgb highlight) {
            QPalette p;
            for (const auto group : {QPalette::Active, QPalette::Inactive}) {
                p.setColor(group, QPalette::Window, QColor(window));
                p.setColor(group, QPalette::Base, QColor(base));
                p.setColor(group, QPalette::AlternateBase, QColor(alternate));
                p.setColor(group, QPalette::WindowText, QColor(text));
                p.setColor(group, QPalette::Text, QColor(text));
                p.setColor(group, QPalette::ButtonText, QColor(text));
                p.setColor(group, QPalette::Button, QColor(window));
                p.setColor(group, QPalette::Highlight, QColor(highlight));
                p.setColor(group, QPalette::HighlightedText, Qt::white);
                QColor secondary(text);
                secondary.setAlphaF(0.6);
                p.setColor(group, QPalette::PlaceholderText, secondary);
            }
            return p;
        };
        return dark ? make(0x353535, 0x2d2d2d, 0x353535, 0xeeeeec, 0x15539e)
                    : make(0xf6f5f4, 0xffffff, 0xf4f4f4, 0x2e3436, 0x3584e4);
    }
};

// Every larger font on a light and on a dark palette.
inline std::vector<DesktopLook> largerFontLooks()
{
    return {{12, false}, {12, true}, {14, false}, {14, true}};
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
        QApplication::setPalette(look.palette());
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
