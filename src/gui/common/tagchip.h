#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace tarnwick::gui {

// One tag as a capsule; dashed and dimmed when only some of the samples it
// stands for carry it; with a remove button when given an action.
class TagChip : public QWidget
{
    Q_OBJECT
public:
    TagChip(const QString &tag, bool isPartial, std::function<void()> onRemove, QWidget *parent = nullptr);

    QString tag() const { return m_tag; }
    bool isPartial() const { return m_partial; }
    QToolButton *removeButton() const { return m_remove; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_tag;
    bool m_partial;
    QToolButton *m_remove = nullptr;
};

} // namespace tarnwick::gui
