#pragma once

// What a combo box draws of a text too long for it: cut within the room its
// style gives the text, ending in an ellipsis.

#include "gui/common/elidedcombobox.h"

#include <QChar>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::testing {

inline int comboTextRoom(const QComboBox *box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
}

// A plain box draws its whole text.
inline QString comboShownText(const QComboBox *box)
{
    const auto *elided = qobject_cast<const gui::ElidedComboBox *>(box);
    return elided ? elided->shownText() : box->currentText();
}

// `what` names the box in the message when its text fits after all, which
// would leave the case testing nothing.
inline void expectCutWithEllipsis(const QComboBox *box, const std::string &what)
{
    const int room = comboTextRoom(box);
    const QString whole = box->currentText();
    const QString shown = comboShownText(box);
    if (box->fontMetrics().horizontalAdvance(whole) <= room) {
        ADD_FAILURE() << "the text is too long for " << what;
        return;
    }
    EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), room) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1))) << shown.toStdString();
}

// A box whose room may or may not hold its text: drawn whole where it fits,
// else cut as above. Whether it was cut.
inline bool expectWholeOrCutWithEllipsis(const QComboBox *box)
{
    const int room = comboTextRoom(box);
    const QString whole = box->currentText();
    const QString shown = comboShownText(box);
    EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), room) << shown.toStdString();
    if (box->fontMetrics().horizontalAdvance(whole) <= room) {
        EXPECT_EQ(shown, whole);
        return false;
    }
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1))) << shown.toStdString();
    return true;
}

} // namespace tarnwick::testing
