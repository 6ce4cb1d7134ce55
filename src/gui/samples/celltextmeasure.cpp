#include "gui/samples/celltextmeasure.h"

#include <QTextLayout>
#include <QTextOption>

#include <atomic>
#include <cmath>

namespace tarnwick::gui::samples {

namespace {

std::atomic<quint64> g_measured{0};

} // namespace

quint64 CellTextMeasure::measuredSoFar()
{
    return g_measured.load(std::memory_order_relaxed);
}

int CellTextMeasure::width(const QString &text) const
{
    if (text.isEmpty())
        return 0;
    g_measured.fetch_add(1, std::memory_order_relaxed);
    // One line, as the cells lay it out: its natural width is what they
    // compare with their room before cutting it short.
    QTextOption option;
    option.setWrapMode(QTextOption::ManualWrap);
    QTextLayout layout(text, font);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    qreal natural = 0;
    if (line.isValid()) {
        line.setLineWidth(1e6);
        natural = line.naturalTextWidth();
    }
    layout.endLayout();
    return int(std::ceil(natural)) + margins;
}

CellTextMeasure CellTextMeasure::ownCopy() const
{
    CellTextMeasure copy = *this;
    // A change makes the copy's font data its own, without what this one
    // loaded; the change taken back leaves it the same font.
    copy.font.setKerning(!font.kerning());
    copy.font.setKerning(font.kerning());
    return copy;
}

} // namespace tarnwick::gui::samples
