#pragma once

#include <QComboBox>

namespace tarnwick::gui {

// A combo box that may be narrower than its longest choice: the closed box
// shows as much of its text as fits, with an ellipsis where text was left
// out, never a letter cut in half. The whole text stays its accessible
// value and its tool tip while part of it is hidden.
class ElidedComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ElidedComboBox(QWidget *parent = nullptr);

    // The text the closed box draws at its present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    QString shownText(const QStyleOptionComboBox &option) const;
};

} // namespace tarnwick::gui
