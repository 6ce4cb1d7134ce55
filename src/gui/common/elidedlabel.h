#pragma once

#include <QLabel>

namespace tarnwick::gui {

// A one-line label that gives way to its neighbours: it shows as much of
// its text as fits, with an ellipsis where text was left out, never a glyph
// cut in half. The whole text stays its accessible name, and its tool tip
// while part of it is hidden.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(Qt::TextElideMode mode, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_full; }
    bool isElided() const { return text() != m_full; }
    // Off where the tool tip says something else than the text.
    void setAutomaticToolTip(bool automatic) { m_automaticToolTip = automatic; }
    // A help text shown as the tool tip, after the whole text while part
    // of it is hidden.
    void setHelp(const QString &help);

    // The width that shows the whole text.
    int wholeWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_full;
    QString m_help;
    Qt::TextElideMode m_mode;
    bool m_automaticToolTip = true;
};

} // namespace tarnwick::gui
