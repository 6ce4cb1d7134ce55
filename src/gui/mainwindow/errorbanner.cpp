/*
 * Paints a translucent red panel with a warning icon and wrapping white text laid over it. The
 * constructor builds both labels, setText() fills one, and idealWidth() measures them with the
 * layout's own margins and spacing. The icon is a bitmap sized from the banner's font, so
 * changeEvent() draws it again when that size may have changed.
 */
#include "gui/mainwindow/errorbanner.h"

#include "gui/common/enabledcolor.h"
#include "gui/common/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace tarnwick::gui::mainwindow {

ErrorBanner::ErrorBanner(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignTop);
    layout->addWidget(m_icon, 0, Qt::AlignTop);

    m_text = new QLabel(this);
    // Plain text keeps a message that contains tags or ampersands from being read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = m_text->palette();
    setEnabledColor(palette, QPalette::WindowText, Qt::white);
    setEnabledColor(palette, QPalette::Text, Qt::white);
    m_text->setPalette(palette);
    layout->addWidget(m_text, 1);

    setAccessibleName(QStringLiteral("Library error"));
    updateIcon();
}

void ErrorBanner::setText(const QString &text)
{
    m_text->setText(text);
    m_text->setAccessibleName(text);
}

QString ErrorBanner::text() const
{
    return m_text->text();
}

// Adds left margin, icon, gap, text and right margin, plus 2 spare pixels: a 16-pixel icon and a
// 200-pixel text give 10 + 16 + 8 + 200 + 10 + 2 = 246.
int ErrorBanner::idealWidth() const
{
    const QMargins margins = layout()->contentsMargins();
    return margins.left() + m_icon->sizeHint().width() + layout()->spacing()
           + m_text->fontMetrics().horizontalAdvance(m_text->text()) + margins.right() + 2;
}

void ErrorBanner::updateIcon()
{
    const int side = fontMetrics().height();
    const QIcon icon = themeIcon(QStringLiteral("dialog-warning-symbolic"), QStringLiteral(":/common/assets/warning.svg"));
    m_icon->setPixmap(tintedPixmap(icon, QSize(side, side), Qt::white, devicePixelRatioF()));
}

void ErrorBanner::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateIcon();
    QWidget::changeEvent(event);
}

void ErrorBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor red(224, 36, 36);
    red.setAlphaF(0.85f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, red);
}

} // namespace tarnwick::gui::mainwindow
