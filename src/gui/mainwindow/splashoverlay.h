#pragma once

#include <QWidget>

class QPropertyAnimation;

namespace tarnwick::gui::mainwindow {

// The "Version ..." line of the launch card: the short version, and the build
// in parentheses when there is one; "1.0" stands in for a missing version.
QString splashVersionLine(const QString &shortVersion, const QString &build);

// The launch card itself: icon, name, subtitle, wordmark and version.
class SplashView : public QWidget
{
    Q_OBJECT
public:
    explicit SplashView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Covers its parent's content for 1.8 s, or until clicked, then fades out in
// 0.45 s. Each window has its own; it never shows again once hidden.
class SplashOverlay : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kShowMilliseconds = 1800;
    static constexpr int kFadeMilliseconds = 450;

    explicit SplashOverlay(QWidget *content);

    bool isShowing() const { return m_showing; }
    void hide();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool m_showing = true;
    QPropertyAnimation *m_fade = nullptr;
};

} // namespace tarnwick::gui::mainwindow
