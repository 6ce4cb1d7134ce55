/*
 * Runs WheelGuard against real Qt controls in a shown scroll area. Each case builds one control,
 * turns the wheel over it without focus and then with it, and compares the control's value and the
 * scroll bar each time. The order matters, since the focused half is measured from the position
 * that the unfocused half scrolled to.
 */
#include "gui/common/wheelguard.h"

#include "support/widgettesting.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick::gui;

// A drop-down, a spin box and a slider in a form taller than its scroll area:
// the wheel over one the user hasn't focused scrolls the form and leaves the
// control as it was; once focused, the control takes the wheel.
TEST(WheelGuard, UnfocusedControlsPassTheWheelToTheScrollArea)
{
    WheelGuard::install();
    WheelGuard::install();
    // The guard is a child of the application object, so a second one from the repeated call would
    // be found here.
    EXPECT_EQ(qApp->findChildren<WheelGuard *>().size(), 1) << "installed once";

    struct Case
    {
        const char *name;
        std::function<QWidget *(QWidget *parent)> make;
        std::function<int(QWidget *)> value;
    };
    const std::vector<Case> cases = {
        {"drop-down",
         [](QWidget *parent) {
             auto *combo = new QComboBox(parent);
             combo->addItems({QStringLiteral("16-bit (lossless)"), QStringLiteral("12-bit (faster)"),
                              QStringLiteral("8-bit (fastest)")});
             return combo;
         },
         [](QWidget *w) { return static_cast<QComboBox *>(w)->currentIndex(); }},
        {"spin box",
         [](QWidget *parent) {
             auto *spin = new QSpinBox(parent);
             spin->setRange(0, 99);
             // The middle of the range, so that a turn either way can change the value.
             spin->setValue(50);
             return spin;
         },
         [](QWidget *w) { return static_cast<QSpinBox *>(w)->value(); }},
        {"slider",
         [](QWidget *parent) {
             auto *slider = new QSlider(Qt::Horizontal, parent);
             slider->setRange(0, 99);
             slider->setValue(50);
             return slider;
         },
         [](QWidget *w) { return static_cast<QSlider *>(w)->value(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QScrollArea area;
        area.resize(300, 200);
        area.setWidgetResizable(true);
        auto *form = new QWidget;
        auto *column = new QVBoxLayout(form);
        // The window's first focus goes to a text field, as in a sheet.
        column->addWidget(new QLineEdit(form));
        column->addSpacing(100);
        QWidget *control = c.make(form);
        column->addWidget(control);
        // Makes the form far taller than the 200 of the area, so there is something to scroll.
        column->addSpacing(800);
        // The scroll area takes ownership of the form, and with it of the controls inside.
        area.setWidget(form);
        area.show();
        QApplication::setActiveWindow(&area);
        // A widget has focus only in an active window, so the focus checks below would mean
        // nothing before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
        ASSERT_FALSE(control->hasFocus());
        EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus) << "Tab and click focus it, the wheel doesn't";

        const int before = c.value(control);
        tarnwick::testing::turnWheelOver(control);
        EXPECT_EQ(c.value(control), before);
        EXPECT_FALSE(control->hasFocus());
        EXPECT_GT(area.verticalScrollBar()->value(), 0) << "the form scrolled";

        // Taken again because the first turn moved the form; the second must leave it exactly
        // here.
        const int scrolled = area.verticalScrollBar()->value();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        tarnwick::testing::turnWheelOver(control);
        EXPECT_NE(c.value(control), before) << "a focused control takes the wheel";
        EXPECT_EQ(area.verticalScrollBar()->value(), scrolled);
    }
}
