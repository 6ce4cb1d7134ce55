#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

// Small pieces the source screens share.
namespace tarnwick::gui::sources {

// The platform's "nothing to show" view: a large dimmed symbol, a title and
// an optional description, centred; callers may add buttons below.
class ContentUnavailable : public QWidget
{
    Q_OBJECT
public:
    ContentUnavailable(const QString &title, const QIcon &symbol, const QString &description,
                       QWidget *parent = nullptr);
    QString title() const;
    QString description() const;
    // Adds a widget under the description, centred.
    void addAction(QWidget *widget);

private:
    QLabel *m_title = nullptr;
    QLabel *m_description = nullptr;
    QVBoxLayout *m_column = nullptr;
};

// The accent-coloured frame drawn over a screen while files are dragged
// over it; clicks and drops pass through it.
class DropHighlight : public QWidget
{
    Q_OBJECT
public:
    explicit DropHighlight(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The dimmed colour of secondary text.
QColor secondaryColor(const QWidget *widget);
void makeSecondary(QWidget *widget);
// Digits of equal width, for numbers that change in place.
QFont monospacedDigits(const QFont &base);
// A borderless toolbar button showing its symbol only.
QToolButton *toolButton(const QString &label, const QString &theme, const QString &fallback, const QString &help,
                        QWidget *parent);
// A symbol of the theme or one of our drawings, in the widget's text colour.
QIcon sourceSymbol(const QString &theme, const QString &fallback, const QWidget *widget);

} // namespace tarnwick::gui::sources
