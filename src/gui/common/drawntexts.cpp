/*
 * Collects the texts a widget paints by rendering it onto a device that draws nothing.
 * QWidget::render() sends the painting through TextDevice to its TextEngine, which ignores
 * pictures and paths and records the text items with their rectangles. drawnTexts() then takes the
 * list; device and engine live for that one call.
 */
#include "gui/common/drawntexts.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>

namespace tarnwick::gui {

namespace {

// Paints nothing; keeps the texts.
class TextEngine : public QPaintEngine
{
public:
    // With all features claimed, QPainter has no reason to emulate missing ones by other drawing,
    // which would lose the texts.
    TextEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &) override {}
    void drawTextItem(const QPointF &at, const QTextItem &item) override
    {
        // The point given is on the baseline, so the top lies one ascent above it: y 20 with
        // ascent 12 and descent 4 gives a line from 8 to 24.
        const QRectF line(at.x(), at.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        texts.push_back({item.text(), painter()->transform().mapRect(line)});
    }
    Type type() const override { return QPaintEngine::User; }

    std::vector<DrawnText> texts;
};

// As large as the widget, at its resolution, so fonts in points take the
// sizes they take on its screen.
class TextDevice : public QPaintDevice
{
public:
    explicit TextDevice(const QWidget &widget)
        : m_widget(widget)
    {
    }

    QPaintEngine *paintEngine() const override { return &m_engine; }
    std::vector<DrawnText> &texts() { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_widget.width();
        case PdmHeight:
            return m_widget.height();
        case PdmWidthMM:
            return m_widget.widthMM();
        case PdmHeightMM:
            return m_widget.heightMM();
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return m_widget.logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return m_widget.logicalDpiY();
        case PdmDepth:
            return 32;
        // A ratio of 1 keeps device pixels equal to the widget's own, so the rectangles need no
        // scaling back.
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    const QWidget &m_widget;
    // Mutable because paintEngine() is const but has to hand out an engine that can be written to.
    mutable TextEngine m_engine;
};

} // namespace

std::vector<DrawnText> drawnTexts(QWidget &widget)
{
    TextDevice device(widget);
    widget.render(&device);
    return std::move(device.texts());
}

} // namespace tarnwick::gui
