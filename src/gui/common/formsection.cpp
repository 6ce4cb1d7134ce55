/*
 * Builds the parts of form sheets: titled sections with a framed box, a stack showing one page at
 * a time, a scrolling sheet with a bar fixed below it, and wrapping labels. layOutFormSheet()
 * returns the layout the caller fills with its sections. WrappingLabel carries the text of the
 * other helpers: wrappedLabel() makes one, secondaryLabel() recolours it for section footers, and
 * symbolLabel() sets it beside an icon.
 */
#include "gui/common/formsection.h"

#include "gui/common/enabledcolor.h"
#include "gui/common/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::gui {

FormSection::FormSection(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_header = new QHBoxLayout;
    m_header->setContentsMargins(4, 0, 4, 0);
    m_title = new QLabel(title, this);
    m_title->setTextFormat(Qt::PlainText);
    QFont font = m_title->font();
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    m_header->addWidget(m_title);
    // A section without a title has no header line.
    m_title->setVisible(!title.isEmpty());
    // The stretch comes right after the title, so what addHeaderWidget() appends later lands at
    // the right edge.
    m_header->addStretch(1);
    layout->addLayout(m_header);

    m_box = new QFrame(this);
    m_box->setFrameShape(QFrame::StyledPanel);
    m_box->setFrameShadow(QFrame::Plain);
    // The role only picks the colour; the box paints it because auto fill is on.
    m_box->setBackgroundRole(QPalette::Base);
    m_box->setAutoFillBackground(true);
    m_body = new QVBoxLayout(m_box);
    m_body->setContentsMargins(12, 10, 12, 10);
    m_body->setSpacing(10);
    layout->addWidget(m_box);

    m_footer = secondaryLabel({}, this);
    m_footer->setContentsMargins(4, 0, 4, 0);
    // A hidden widget takes no room in a layout, so a section without a footer has no gap below
    // its box. setFooter() shows it once there is text.
    m_footer->hide();
    layout->addWidget(m_footer);
    setAccessibleName(title);
}

void FormSection::addHeaderWidget(QWidget *widget)
{
    m_header->addWidget(widget);
}

void FormSection::setFooter(const QString &text)
{
    m_footer->setText(text);
    m_footer->setVisible(!text.isEmpty());
}

QString FormSection::title() const
{
    return m_title->text();
}

PageStack::PageStack(QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

// The new page takes over the layout, which must not belong to another widget yet, and loses its
// outer margins. Pages start hidden; while none is current the first is shown at once, so a filled
// stack has a page to show.
QWidget *PageStack::addPage(QLayout *layout)
{
    auto *page = new QWidget(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page->setLayout(layout);
    page->hide();
    m_layout->addWidget(page);
    m_pages.push_back(page);
    if (m_current < 0)
        setCurrentIndex(0);
    return page;
}

void PageStack::setCurrentIndex(int index)
{
    // Asking for the current page or one that doesn't exist changes nothing.
    if (index == m_current || index < 0 || index >= count())
        return;
    // The old page goes before the new one comes, so the layout never has to make room for both.
    if (m_current >= 0)
        m_pages[std::size_t(m_current)]->hide();
    m_current = index;
    m_pages[std::size_t(index)]->show();
}

QVBoxLayout *layOutFormSheet(QWidget *sheet, QWidget *bottomBar)
{
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *scroll = new QScrollArea(sheet);
    // Not a Tab stop of its own: Tab walks its controls, which it scrolls
    // into sight, as a desktop's scrolled forms do.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The form follows the width of the scroll area; otherwise it would keep its own size, and the
    // labels in it would not wrap to the sheet.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *form = new QWidget(scroll);
    auto *sections = new QVBoxLayout(form);
    sections->setContentsMargins(20, 16, 20, 16);
    sections->setSpacing(16);
    scroll->setWidget(form);
    // The stretch gives spare height to the scrolled part, so the divider and the bar stay at the
    // bottom.
    layout->addWidget(scroll, 1);

    auto *divider = new QFrame(sheet);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(bottomBar);
    return sections;
}

WrappingLabel::WrappingLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    // Text with angle brackets is shown as written rather than read as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

// The hint of a wrapping QLabel doesn't go by the width it really has, so a layout could squeeze
// lines out of sight. Once a width is known, the height needed at that width is the least: a hint
// of 32 becomes 64 where the text takes 64.
QSize WrappingLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    if (m_givenWidth > 0)
        size.setHeight(std::max(size.height(), heightForWidth(m_givenWidth)));
    return size;
}

void WrappingLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // A new width may need another number of lines: the layout asks again.
    if (width() != m_givenWidth) {
        // Stored before the layout is told, since minimumSizeHint() reads it when asked again. A
        // resize in height alone doesn't get here, which keeps the new height from setting off
        // another round.
        m_givenWidth = width();
        updateGeometry();
    }
}

QLabel *wrappedLabel(const QString &text, QWidget *parent)
{
    return new WrappingLabel(text, parent);
}

QLabel *secondaryLabel(const QString &text, QWidget *parent)
{
    QLabel *label = wrappedLabel(text, parent);
    // A role instead of a fixed colour, so the label follows its palette.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Returns the row; `text` must not be null and receives the empty label for the caller to fill.
// The label is a child of the row and goes with it.
QWidget *symbolLabel(const QString &themeName, const QString &fallbackResource, const QColor &color, QLabel **text,
                     QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // An invalid colour means none was asked for: the symbol takes the row's text colour, and the
    // text keeps what its palette gives.
    const QColor symbolColor = color.isValid() ? color : row->palette().color(QPalette::WindowText);
    auto *icon = new QLabel(row);
    icon->setPixmap(symbolIcon(themeName, fallbackResource, symbolColor).pixmap(16, 16));
    layout->addWidget(icon, 0, Qt::AlignTop);
    *text = wrappedLabel({}, row);
    // Level with the symbol however many lines the text wraps to.
    (*text)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (color.isValid())
        setEnabledColor(*text, QPalette::WindowText, color);
    layout->addWidget(*text, 1);
    return row;
}

} // namespace tarnwick::gui
