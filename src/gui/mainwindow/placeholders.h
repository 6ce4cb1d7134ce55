#pragma once

#include <QDialog>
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

// Stands in for a sheet that isn't built yet: its title and a Close button.
class PlaceholderSheet : public QDialog
{
    Q_OBJECT
public:
    PlaceholderSheet(const QString &title, const QString &detail, QWidget *parent = nullptr);
};

} // namespace tarnwick::gui
