#pragma once

#include <QWidget>

namespace tarnwick::gui {

// Stands in for a screen of the detail column that isn't built yet: its
// title, centred.
class PlaceholderScreen : public QWidget
{
    Q_OBJECT
public:
    PlaceholderScreen(const QString &title, QWidget *parent = nullptr);
    QString title() const { return m_title; }

private:
    QString m_title;
};

} // namespace tarnwick::gui
