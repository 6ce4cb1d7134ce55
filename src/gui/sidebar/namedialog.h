#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnwick::gui::sidebar {

// A small alert that asks for one name: its title, a "Name" field, the
// confirm button (disabled while the name is blank) and "Cancel".
class NameDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NameDialog(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setConfirmText(const QString &text);
    void setText(const QString &text);
    QString text() const;

    QLineEdit *field() const { return m_field; }
    QPushButton *confirmButton() const { return m_confirm; }
    QPushButton *cancelButton() const { return m_cancel; }

Q_SIGNALS:
    void textEdited(const QString &text);

private:
    void updateConfirm();

    QLabel *m_title = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_confirm = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tarnwick::gui::sidebar
