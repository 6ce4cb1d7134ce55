#include "gui/common/elidedcombobox.h"

#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>

namespace tarnwick::gui {

ElidedComboBox::ElidedComboBox(QWidget *parent)
    : QComboBox(parent)
{
}

QString ElidedComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return shownText(option);
}

QString ElidedComboBox::shownText(const QStyleOptionComboBox &option) const
{
    // An editable box shows its text in its line edit, which scrolls.
    if (isEditable() || option.currentText.isEmpty())
        return option.currentText;
    // Where the style draws the label: the edit field less the icon beside
    // the text and the pixel the common style keeps clear on either side.
    int room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width() - 2;
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(room, 0));
}

void ElidedComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    option.currentText = shownText(option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool ElidedComboBox::event(QEvent *event)
{
    // The whole text of a cut choice, where no tool tip of its own is set.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        const QString whole = currentText();
        if (shownText() != whole) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), whole, this);
            return true;
        }
    }
    return QComboBox::event(event);
}

} // namespace tarnwick::gui
