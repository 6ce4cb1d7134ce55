#pragma once

#include <QLabel>
#include <QWidget>

#include <vector>

class QFrame;
class QHBoxLayout;
class QLayout;
class QVBoxLayout;

namespace tarnwick::gui {

// One section of a grouped form: a header line (the title, then any controls
// added to it at the trailing edge), the section's rows in a framed box, and
// an optional note under the box in the secondary colour.
class FormSection : public QWidget
{
    Q_OBJECT
public:
    explicit FormSection(const QString &title, QWidget *parent = nullptr);

    // Where the section's rows go.
    QVBoxLayout *body() const { return m_body; }
    // Adds a control to the header, after the ones added before.
    void addHeaderWidget(QWidget *widget);
    // Plain text; an empty note hides it.
    void setFooter(const QString &text);
    QLabel *footer() const { return m_footer; }
    QString title() const;

private:
    QLabel *m_title = nullptr;
    QHBoxLayout *m_header = nullptr;
    QFrame *m_box = nullptr;
    QVBoxLayout *m_body = nullptr;
    QLabel *m_footer = nullptr;
};

// Pages of which one shows at a time, as tall as the one shown (a stacked
// widget is as tall as its tallest page and loses wrapped texts' heights).
class PageStack : public QWidget
{
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);

    // A page holding `layout`; hidden until it is made current.
    QWidget *addPage(QLayout *layout);
    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    int count() const { return int(m_pages.size()); }
    QWidget *widget(int index) const { return m_pages.at(std::size_t(index)); }

private:
    QVBoxLayout *m_layout = nullptr;
    std::vector<QWidget *> m_pages;
    int m_current = -1;
};

// A label whose plain text wraps and which asks for the height its text
// needs at the width it was given. A plain wrapping label asks for one line
// and lets only layouts that pass heights for widths give it more; stacks,
// splitters, scroll areas and windows cut its last lines off.
class WrappingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrappingLabel(const QString &text = {}, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The width the layout last gave; -1 before the first layout.
    int m_givenWidth = -1;
};

// Lays a sheet out as a form: a scrolling column of sections over a divider
// and `bottomBar`. Returns the column, to which the caller adds the sections.
QVBoxLayout *layOutFormSheet(QWidget *sheet, QWidget *bottomBar);

// A text that wraps, shown as plain text.
QLabel *wrappedLabel(const QString &text, QWidget *parent);
// The same in the secondary colour.
QLabel *secondaryLabel(const QString &text, QWidget *parent);
// A symbol with a text beside it, both in `color` (the text keeps the
// window's colour when `color` is invalid); the text label is returned through
// `text`.
QWidget *symbolLabel(const QString &themeName, const QString &fallbackResource, const QColor &color, QLabel **text,
                     QWidget *parent);

} // namespace tarnwick::gui
