/*
 * Draws a section's title by hand and lays its buttons out at the right, behind a stretch.
 * titleColor() gives the colour for both the title and the icons. titleFont() and titleColor() are
 * static so that SidebarDelegate can paint the titles of rows without a header widget in the same
 * look.
 */
#include "gui/sidebar/sectionheader.h"

#include "gui/common/icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace tarnwick::gui::sidebar {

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
    // Tab reaches the button but a click does not focus it, so clicking leaves the keyboard focus
    // where it was.
    button->setFocusPolicy(Qt::TabFocus);
    button->setCursor(Qt::ArrowCursor);
    return button;
}

} // namespace

SectionHeader::SectionHeader(const QString &title, const QString &help, std::optional<Secondary> secondary,
                             std::function<void()> action, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 6, 0);
    layout->setSpacing(2);
    // The title is painted rather than held in a label, so assistive tools get it from here.
    setAccessibleName(title);
    layout->addStretch(1);
    if (secondary) {
        m_secondary = makeButton(secondary->help, this);
        m_secondary->setObjectName(QStringLiteral("secondaryButton"));
        // Kept because updateIcons() makes the icon again whenever the palette changes.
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
    return m_title;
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
    // Between the text and the background, solid, whatever the row's state.
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor back = palette.color(QPalette::Active, QPalette::Window);
    // Takes 11 parts text to 9 parts background per channel, in whole numbers: black text (0) on
    // white (255) gives 2295 / 20 = 114, white on black gives 2805 / 20 = 140.
    const auto mix = [](int a, int b) { return (a * 11 + b * 9) / 20; };
    return QColor(mix(text.red(), back.red()), mix(text.green(), back.green()), mix(text.blue(), back.blue()));
}

void SectionHeader::paintEvent(QPaintEvent *)
{
    // The title is drawn as the painted section titles are, so all five match.
    QPainter painter(this);
    painter.setFont(titleFont(font()));
    painter.setPen(titleColor(palette()));
    // The insets equal the layout's margins, so the title and the buttons centre on the same line.
    const QRect text = rect().adjusted(8, 4, -6, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_title);
}

void SectionHeader::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are made in a fixed colour and must be made again, while the title picks up the
    // new palette at its next paint.
    if (event->type() == QEvent::PaletteChange)
        updateIcons();
}

void SectionHeader::updateIcons()
{
    const QColor color = titleColor(palette());
    m_plus->setIcon(symbolIcon(QStringLiteral("list-add-symbolic"), QStringLiteral(":/sidebar/assets/plus.svg"), color));
    if (m_secondary)
        m_secondary->setIcon(symbolIcon(m_secondaryTheme, m_secondaryResource, color));
}

} // namespace tarnwick::gui::sidebar
