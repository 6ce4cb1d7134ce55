#pragma once

// Light and dark desktops' colours, for tests of what stays legible under
// each of them.

#include <QColor>
#include <QPalette>

#include <vector>

namespace tarnwick::testing {

struct NamedPalette
{
    const char *name;
    QPalette palette;
};

inline QPalette makePalette(QRgb windowRgb, QRgb baseRgb, QRgb alternateRgb, QRgb textRgb, QRgb highlightRgb)
{
    const QColor window = QColor::fromRgb(windowRgb), base = QColor::fromRgb(baseRgb),
                 alternate = QColor::fromRgb(alternateRgb), text = QColor::fromRgb(textRgb),
                 highlight = QColor::fromRgb(highlightRgb);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, alternate);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        // The text at half strength, as the desktops' own schemes have it.
        QColor placeholder = text;
        placeholder.setAlpha(128);
        p.setColor(group, QPalette::PlaceholderText, placeholder);
    }
    return p;
}

// Light and dark desktops, with the selection colours their themes bring.
inline std::vector<NamedPalette> palettes()
{
    return {
        {"light", makePalette(0xf6f5f4, 0xffffff, 0xf4f4f4, 0x2e3436, 0x3584e4)},
        {"light, pale selection", makePalette(0xefefef, 0xffffff, 0xf7f7f7, 0x000000, 0xa8d0ff)},
        {"dark, dark selection", makePalette(0x353535, 0x2d2d2d, 0x353535, 0xeeeeec, 0x15539e)},
        {"dark, deep selection", makePalette(0x202020, 0x1a1a1a, 0x242424, 0xffffff, 0x2a2a6a)},
        {"dark, bright selection", makePalette(0x31363b, 0x232629, 0x2a2e32, 0xeff0f1, 0x3daee9)},
        {"dark, light alternate rows", makePalette(0x222020, 0x3d3d3d, 0x5c5b5a, 0xffffff, 0x12608a)},
    };
}

} // namespace tarnwick::testing
