/*
 * Covers a window's content with a launch card that takes itself away. SplashOverlay lays a
 * SplashView over the content, follows its size through an event filter, and starts to fade on a
 * timer or a click, whichever comes first. SplashView paints the gradient itself and leaves the
 * rest to labels built once in its constructor.
 */
#include "gui/mainwindow/splashoverlay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick::gui::mainwindow {

// "1.2" with build "34" gives "Version 1.2 (34)"; an empty version with the same build gives
// "Version 1.0 (34)".
QString splashVersionLine(const QString &shortVersion, const QString &build)
{
    const QString version = shortVersion.isEmpty() ? QStringLiteral("1.0") : shortVersion;
    if (build.isEmpty())
        return QStringLiteral("Version ") + version;
    // One arg() call fills both places, so a "%2" inside the version would stay as text.
    return QStringLiteral("Version %1 (%2)").arg(version, build);
}

namespace {

QPixmap renderSvg(const QString &resource, QSize size, qreal ratio)
{
    QSvgRenderer renderer(resource);
    // The pixmap holds device pixels: 136 × 136 at ratio 2 becomes 272 × 272, yet is laid out as
    // 136 × 136. With the ratio set before the painter starts, drawing goes by the logical size.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QLabel *textLabel(const QString &text, qreal pointSize, int weight, qreal alpha, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    // The style sheet takes alpha from 0 to 255: 0.6 becomes 153, 0.4 becomes 102.
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, %1); background: transparent;")
                             .arg(qRound(alpha * 255)));
    return label;
}

} // namespace

SplashView::SplashView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, false);
    const qreal ratio = devicePixelRatioF();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(0);
    // Together with the equal stretch at the end, this centres the column vertically.
    layout->addStretch(1);

    auto *icon = new QLabel(this);
    // SplashOverlay::hide() finds the icon by this name.
    icon->setObjectName(QStringLiteral("splashIcon"));
    icon->setPixmap(renderSvg(QStringLiteral(":/common/assets/splashicon.svg"), QSize(136, 136), ratio));
    icon->setAlignment(Qt::AlignHCenter);
    auto *shadow = new QGraphicsDropShadowEffect(icon);
    shadow->setColor(QColor(0, 0, 0, qRound(0.35 * 255)));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    icon->setGraphicsEffect(shadow);
    layout->addWidget(icon);

    layout->addSpacing(18);
    layout->addWidget(textLabel(QCoreApplication::translate("Splash", "Tarnwick"), 32, QFont::DemiBold, 1.0, this));
    layout->addSpacing(4);
    layout->addWidget(textLabel(QCoreApplication::translate("Splash", "A sample library for the Volca Sample"), 15,
                                QFont::Normal, 0.6, this));
    layout->addSpacing(44);

    auto *wordmark = new QLabel(this);
    QPixmap mark = renderSvg(QStringLiteral(":/common/assets/ostrelwordmark.svg"), QSize(90, 18), ratio);
    {
        // Drawn as a template: one colour, white at 85 %.
        QPainter painter(&mark);
        // SourceIn keeps the shape's coverage and replaces its colour: a fully covered pixel gets
        // alpha 217, a half covered one about half that, an empty one stays clear. The braces end
        // the painter before the pixmap is used.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(mark.rect(), QColor(255, 255, 255, qRound(0.85 * 255)));
    }
    wordmark->setPixmap(mark);
    wordmark->setAlignment(Qt::AlignHCenter);
    wordmark->setAccessibleName(QStringLiteral("Ostrel"));
    layout->addWidget(wordmark);

    layout->addSpacing(14);
    // The application's version is read once, so it has to be set before the card is built.
    layout->addWidget(textLabel(splashVersionLine(QCoreApplication::applicationVersion(), QStringLiteral(TARNWICK_BUILD)),
                                10, QFont::Normal, 0.4, this));
    layout->addStretch(1);
}

void SplashView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Made anew at each paint, so the gradient always spans the current height.
    QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
    gradient.setColorAt(0, QColor::fromRgbF(0.23f, 0.24f, 0.27f));
    gradient.setColorAt(1, QColor::fromRgbF(0.105f, 0.11f, 0.13f));
    painter.fillRect(rect(), gradient);
}

SplashOverlay::SplashOverlay(QWidget *content)
    : QWidget(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SplashView(this));
    setGeometry(content->rect());
    content->installEventFilter(this);
    // Children the content gets later are stacked above the card until the next resize raises it
    // again.
    raise();

    // The timer belongs to this widget: a window closed first takes it along.
    QTimer::singleShot(kShowMilliseconds, this, &SplashOverlay::hide);
}

void SplashOverlay::hide()
{
    // Lets only the first call through: the timer running out after a click changes nothing. The
    // flag falls when the fade starts, not when it ends.
    if (!m_showing)
        return;
    m_showing = false;
    // Qt can't paint a graphics effect inside another one: the icon's shadow
    // goes as the card starts to fade.
    if (auto *icon = findChild<QLabel *>(QStringLiteral("splashIcon")))
        icon->setGraphicsEffect(nullptr);
    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    m_fade = new QPropertyAnimation(effect, "opacity", this);
    m_fade->setDuration(kFadeMilliseconds);
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    m_fade->setEasingCurve(QEasingCurve::OutCubic);
    // Named with its class on purpose: a plain hide() would be this one, which returns at once as
    // m_showing is already false.
    connect(m_fade, &QPropertyAnimation::finished, this, [this] { QWidget::hide(); });
    m_fade->start();
}

bool SplashOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    // The resize is only watched, not taken, so the content still handles it.
    return QWidget::eventFilter(watched, event);
}

void SplashOverlay::mousePressEvent(QMouseEvent *event)
{
    // The click is the card's: it never reaches the content below.
    event->accept();
    // During the fade a click is still taken, but starts nothing new.
    hide();
}

} // namespace tarnwick::gui::mainwindow
