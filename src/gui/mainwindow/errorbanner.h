#pragma once

#include <QWidget>

class QLabel;

namespace tarnwick::gui::mainwindow {

// A library error laid over the bottom of the window: a warning symbol and
// the text, white on red. It has no button; it goes when its error does.
class ErrorBanner : public QWidget
{
    Q_OBJECT
public:
    explicit ErrorBanner(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    // The width that shows the text on one line.
    int idealWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateIcon();

    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
};

} // namespace tarnwick::gui::mainwindow
