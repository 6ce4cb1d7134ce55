#pragma once

#include <QRectF>
#include <QString>

#include <vector>

class QWidget;

namespace tarnwick::gui {

// A text as a widget draws it: the characters painted (an ellipsis where the
// painter was given one) and the line they take, in the widget's
// coordinates. Whatever clips it, the whole line is here.
struct DrawnText
{
    QString text;
    QRectF rect;
};

// The texts the widget and its children paint, as they paint them now: for
// the end-to-end probe and the tests, which judge what the user reads rather
// than what the code meant to show.
std::vector<DrawnText> drawnTexts(QWidget &widget);

} // namespace tarnwick::gui
