#include "gui/sidebar/sectionheader.h"

#include "gui/sidebar/sidebaricons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace tarnwick::gui {

namespace {

constexpr int kButtonSide = 22;

QToolButton *makeButton(const QString &help, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(kButtonSide, kButtonSide);
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

} // namespace

SectionHeader::SectionHeader(const QString &title, const QString &help, std::optional<Secondary> secondary,
                             std::function<void()> action, QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 6, 0);
    layout->setSpacing(2);
    m_title = new QLabel(title, this);
    m_title->setFont(titleFont(font()));
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, titleColor(this->palette()));
    m_title->setPalette(palette);
    layout->addWidget(m_title, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (secondary) {
        m_secondary = makeButton(secondary->help, this);
        m_secondary->setObjectName(QStringLiteral("secondaryButton"));
        m_secondaryTheme = secondary->themeIcon;
        m_secondaryResource = secondary->resource;
        connect(m_secondary, &QToolButton::clicked, this, [run = secondary->action] { run(); });
        layout->addWidget(m_secondary, 0, Qt::AlignVCenter);
    }
    m_plus = makeButton(help, this);
    m_plus->setObjectName(QStringLiteral("plusButton"));
    connect(m_plus, &QToolButton::clicked, this, [run = std::move(action)] { run(); });
    layout->addWidget(m_plus, 0, Qt::AlignVCenter);
    updateIcons();
}

QString SectionHeader::title() const
{
    return m_title->text();
}

QFont SectionHeader::titleFont(const QFont &base)
{
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

QColor SectionHeader::titleColor(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55);
    return color;
}

void SectionHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

void SectionHeader::updateIcons()
{
    const QColor color = titleColor(palette());
    m_plus->setIcon(sidebarSymbol(QStringLiteral("list-add-symbolic"), QStringLiteral(":/sidebar/assets/plus.svg"),
                                  color, color));
    if (m_secondary)
        m_secondary->setIcon(sidebarSymbol(m_secondaryTheme, m_secondaryResource, color, color));
}

} // namespace tarnwick::gui
