#include "gui/sources/sourcewidgets.h"

#include "gui/common/icons.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarnwick::gui::sources {

ContentUnavailable::ContentUnavailable(const QString &title, const QIcon &symbol, const QString &description,
                                       QWidget *parent)
    : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("unavailableSymbol"));
    icon->setPixmap(tintedPixmap(symbol, QSize(48, 48), secondaryColor(this), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    m_column->addWidget(icon);
    m_column->addSpacing(8);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("unavailableTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont headingFont = m_title->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.4);
    headingFont.setWeight(QFont::DemiBold);
    m_title->setFont(headingFont);
    m_column->addWidget(m_title);
    m_description = new QLabel(description, this);
    m_description->setObjectName(QStringLiteral("unavailableDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setMaximumWidth(440);
    m_description->setVisible(!description.isEmpty());
    m_description->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    makeSecondary(m_description);
    // Centred by stretches, so the wrapping label gets the whole width it
    // may have and the height its lines need.
    auto *centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addWidget(m_description, 100);
    centred->addStretch(1);
    m_column->addLayout(centred);
    m_column->addStretch(2);
    setAccessibleName(title);
}

QString ContentUnavailable::title() const
{
    return m_title->text();
}

QString ContentUnavailable::description() const
{
    return m_description->text();
}

void ContentUnavailable::addAction(QWidget *widget)
{
    // Above the trailing stretch.
    const int at = m_column->count() - 1;
    m_column->insertSpacing(at, 8);
    m_column->insertWidget(at + 1, widget, 0, Qt::AlignHCenter);
}

DropHighlight::DropHighlight(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("dropHighlight"));
    hide();
}

void DropHighlight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal line = 3;
    const QRectF frame = QRectF(rect()).adjusted(4 + line / 2, 4 + line / 2, -4 - line / 2, -4 - line / 2);
    painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), line));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 8 - line / 2, 8 - line / 2);
}

QColor secondaryColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

void makeSecondary(QWidget *widget)
{
    QPalette dim = widget->palette();
    dim.setColor(QPalette::WindowText, secondaryColor(widget));
    dim.setColor(QPalette::Text, secondaryColor(widget));
    widget->setPalette(dim);
}

QFont monospacedDigits(const QFont &base)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(base.pointSizeF());
    return font;
}

QIcon sourceSymbol(const QString &theme, const QString &fallback, const QWidget *widget)
{
    return symbolIcon(theme, fallback, widget->palette().color(QPalette::ButtonText));
}

QToolButton *toolButton(const QString &label, const QString &theme, const QString &fallback, const QString &help,
                        QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(label);
    button->setAccessibleName(label);
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setIcon(sourceSymbol(theme, fallback, parent));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

} // namespace tarnwick::gui::sources
