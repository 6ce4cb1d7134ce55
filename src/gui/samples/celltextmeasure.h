#pragma once

#include <QFont>
#include <QString>

namespace tarnwick::gui::samples {

// How wide a table cell must be to show a text whole: the text laid out in
// the table's font as its cells lay it out, and the style's margins around
// it, taken once on the GUI thread. A value, so that a worker measures as
// the table draws.
struct CellTextMeasure
{
    QFont font;
    int margins = 0;

    // 0 for an empty text.
    int width(const QString &text) const;
    // The same measure with a font that shares nothing with this one's: a
    // font caches what it loaded for the thread that used it last, so each
    // thread measures with its own.
    CellTextMeasure ownCopy() const;
    // Texts measured so far in this process, by any measure (for tests: what
    // a change costs is the texts it measures).
    static quint64 measuredSoFar();
    bool operator==(const CellTextMeasure &) const = default;
};

} // namespace tarnwick::gui::samples
