/*
 * Shows a title alone, centred in a word-wrapped, muted label, and keeps the same text as the
 * accessible name.
 */
#include "gui/mainwindow/placeholders.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

QLabel *heading(const QString &text, qreal grow, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain text keeps a title with markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // Scales the inherited size: 10 points grown by 1.6 gives 16.
    font.setPointSizeF(font.pointSizeF() * grow);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

PlaceholderScreen::PlaceholderScreen(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    auto *layout = new QVBoxLayout(this);
    QLabel *label = heading(title, 1.6, this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    setAccessibleName(title);
}

} // namespace tarnwick::gui
