#pragma once

#include "gui/common/screenheader.h"

#include <QStyledItemDelegate>
#include <QWidget>

class QLabel;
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

// A table's cells as the style paints them, with secondary text kept
// readable on a selected row; one column shows no text, only the cell's
// background under what paintColumn draws.
class DrawnColumnDelegate : public QStyledItemDelegate
{
public:
    DrawnColumnDelegate(int column, QObject *parent);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    virtual void paintColumn(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const = 0;

private:
    int m_column;
};

// Digits of equal width, for numbers that change in place.
QFont monospacedDigits(const QFont &base);
// A symbol of the theme or one of our drawings, in the widget's text colour.
QIcon sourceSymbol(const QString &theme, const QString &fallback, const QWidget *widget);

} // namespace tarnwick::gui::sources
