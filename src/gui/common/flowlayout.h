#pragma once

#include <QLayout>
#include <QList>

#include <vector>

namespace tarnwick::gui {

// Wraps its children into rows, left to right, each at its ideal size;
// children are top-aligned in their row and nothing is stretched.
class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    struct Row
    {
        std::vector<int> indices;
        qreal width = 0;
        qreal height = 0;

        bool operator==(const Row &) const = default;
    };

    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    // Turns ideal sizes into rows; a child wider than maxWidth gets a row of
    // its own, and a row exactly maxWidth wide is not broken.
    static std::vector<Row> arrange(const std::vector<QSizeF> &sizes, qreal maxWidth, qreal spacing);
    static QSizeF sizeThatFits(const std::vector<QSizeF> &sizes, qreal maxWidth, qreal spacing);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    std::vector<QSizeF> idealSizes() const;
    qreal gap() const;

    QList<QLayoutItem *> m_items;
};

} // namespace tarnwick::gui
