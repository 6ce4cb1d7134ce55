#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;

namespace tarnwick::gui::sidebar {

// The header of the Folders and Sets sections: the title, then on the right
// an optional extra button and a plus button.
class SectionHeader : public QWidget
{
    Q_OBJECT
public:
    struct Secondary
    {
        // Theme name and our drawing of the icon.
        QString themeIcon;
        QString resource;
        QString help;
        std::function<void()> action;
    };

    SectionHeader(const QString &title, const QString &help, std::optional<Secondary> secondary,
                  std::function<void()> action, QWidget *parent = nullptr);

    QString title() const;
    QToolButton *plusButton() const { return m_plus; }
    // Null without a secondary button.
    QToolButton *secondaryButton() const { return m_secondary; }

    // The font and colour section titles are drawn in, here and by the rows' delegate.
    static QFont titleFont(const QFont &base);
    static QColor titleColor(const QPalette &palette);

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateIcons();

    QString m_title;
    QToolButton *m_secondary = nullptr;
    QToolButton *m_plus = nullptr;
    QString m_secondaryTheme;
    QString m_secondaryResource;
};

} // namespace tarnwick::gui::sidebar
