/*
 * Asks for one name in a window-modal dialog and leaves reading it to the caller. A change of the
 * field, typed or made through setText(), first refreshes the confirm button and then goes out as
 * textEdited(). The buttons lead to QDialog's accept() and reject(), so the outcome arrives
 * through finished().
 */
#include "gui/sidebar/namedialog.h"

#include "gui/common/displaytext.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::gui::sidebar {

NameDialog::NameDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("nameDialog"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(12);

    m_title = new QLabel(this);
    QFont font = m_title->font();
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    m_title->setFont(font);
    // The title can hold a name the user typed, so markup in it must show as plain characters.
    m_title->setTextFormat(Qt::PlainText);
    layout->addWidget(m_title);

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("nameField"));
    m_field->setMinimumWidth(280);
    m_field->setPlaceholderText(QStringLiteral("Name"));
    form->addRow(QStringLiteral("Name"), m_field);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(this);
    m_confirm = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    // Return in the field presses this button; while it is disabled, Return does nothing.
    m_confirm->setDefault(true);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        updateConfirm();
        Q_EMIT textEdited(text);
    });
    // The field has not changed yet, so the button's first state is set by hand.
    updateConfirm();
}

void NameDialog::setTitle(const QString &title)
{
    m_title->setText(title);
    setWindowTitle(title);
}

QString NameDialog::title() const
{
    return m_title->text();
}

void NameDialog::setConfirmText(const QString &text)
{
    m_confirm->setText(text);
}

void NameDialog::setText(const QString &text)
{
    // Setting an equal text again would clear the field's undo history. Selecting it all lets
    // typing replace the old name.
    if (m_field->text() != text)
        m_field->setText(text);
    m_field->selectAll();
    updateConfirm();
}

QString NameDialog::text() const
{
    return m_field->text();
}

void NameDialog::updateConfirm()
{
    m_confirm->setEnabled(!isBlank(m_field->text()));
}

} // namespace tarnwick::gui::sidebar
