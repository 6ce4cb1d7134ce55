#include "gui/common/dragimage.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace tarnwick::gui;

TEST(DragImage, CompactAndBesideThePointer)
{
    QWidget source;
    const QPixmap one = dragImage(QStringLiteral("Kick"), 1, &source);
    const QPixmap three = dragImage(QStringLiteral("Kick"), 3, &source);
    const QPixmap longName = dragImage(QString(300, QLatin1Char('W')), 1200, &source);
    ASSERT_FALSE(one.isNull());
    // The count makes room for its badge; a long name is cut short, so the
    // image stays narrower than the sidebar's narrowest width.
    EXPECT_GT(three.deviceIndependentSize().width(), one.deviceIndependentSize().width());
    EXPECT_LT(longName.deviceIndependentSize().width(), 190);
    EXPECT_LE(one.deviceIndependentSize().height(), 30);
    // The pointer is outside the image, above and left of it.
    const QPoint hotSpot = dragImageHotSpot();
    EXPECT_LT(hotSpot.x(), 0);
    EXPECT_LT(hotSpot.y(), 0);
}
