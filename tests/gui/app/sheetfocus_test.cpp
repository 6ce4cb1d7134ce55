// Every sheet opens with its focus where the wheel changes nothing, so that a
// user scrolling it changes no setting until they click or tab to one.
#include "apptest.h"

#include "gui/common/wheelguard.h"
#include "gui/mainwindow/requestpresenters.h"

#include "support/wavfactory.h"
#include "support/widgettesting.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QWheelEvent>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

using SheetFocusTest = tarnwick::testing::AppTest;

// Reduces the different kinds of picker to a string, so one comparison before and after a notch
// serves them all: the shown text for combo and spin boxes, the number for sliders.
QString valueOf(QWidget *picker)
{
    if (auto *combo = qobject_cast<QComboBox *>(picker))
        return combo->currentText();
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(picker))
        return spin->text();
    if (auto *slider = qobject_cast<QAbstractSlider *>(picker))
        return QString::number(slider->value());
    return {};
}

// One notch of a mouse wheel over the middle of `widget`, as the window
// system delivers it.
void notch(QWidget *widget, int delta)
{
    const QPoint at = widget->rect().center();
    // A real wheel event goes to the innermost widget under the pointer, such as the line edit
    // inside a spin box. `childAt` gives null where no child lies there, and the widget itself is
    // then the target.
    QWidget *under = widget->childAt(at);
    QWidget *target = under ? under : widget;
    // The event needs the position in the target's own coordinates. For a 100×24 widget the centre
    // is (49, 11); a child placed at (2, 2) gets (47, 9).
    const QPoint local = target->mapFrom(widget, at);
    // The angle is in eighths of a degree, so a delta of 120 is the usual 15° notch; negative
    // turns towards the user.
    QWheelEvent wheel(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Marks the event as coming from the window system. Qt lets such a wheel event give focus to a
    // widget whose focus policy accepts the wheel, which a plain synthetic event wouldn't do.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
}

// One row for each sheet under test: `request` brings it up through the store, and `sheet` fetches
// the dialog afterwards.
struct Sheet
{
    const char *name;
    std::function<void()> request;
    std::function<QDialog *()> sheet;
    // True once the sheet shows what it opens on.
    std::function<bool(QDialog *)> ready;
};

} // namespace

TEST_F(SheetFocusTest, EverySheetOpensWhereTheWheelChangesNothing)
{
    start();
    withFullSet();
    MainWindow *window = openWindow();
    activate(window);
    RequestPresenters &presenters = app().presenters();
    const QUuid setID = store().sets().front().id;
    // A filled slot, for the send sheet's list.
    QTemporaryDir importFolder;
    // A quiet sine at a quarter of full scale, advancing 0.05 radians a frame, so one period takes
    // about 126 frames.
    const auto tone = [](qint64 frame, int) { return float(0.25 * std::sin(double(frame) * 0.05)); };
    const QString kick = tarnwick::testing::writeAudio(path(QStringLiteral("Kick.wav")), 900, {}, tone);
    tarnwick::testing::wait(store().importFiles({kick}));
    // Confirms that exactly one sample was added before the next line takes the last one as the
    // imported kick.
    ASSERT_EQ(store().samples().size(), 1u + tarnwick::testing::kFullSetSamples);
    store().assign(store().samples().back().id, 2, setID);
    // Gives the folder import something to find, as its sheet counts as ready only once the review
    // is showing.
    tarnwick::testing::writeAudio(importFolder.filePath(QStringLiteral("Tom.wav")), 400, {}, tone);
    const auto always = [](QDialog *) { return true; };
    const std::vector<Sheet> sheets = {
        {"SendView", [&] { store().setSendRequest(library::SendRequest{.setID = setID, .slots = std::nullopt}); },
         [&] { return presenters.sendSheet(); }, always},
        {"CaptureView", [&] { store().setBackupRequest(library::BackupRequest{.slot = 3}); },
         [&] { return presenters.backupSheet(); }, always},
        {"FolderImportView",
         [&] { store().setFolderImportRequest(library::FolderImportRequest{.url = importFolder.path()}); },
         [&] { return presenters.folderImportSheet(); },
         [](QDialog *sheet) {
             const QWidget *review = sheet->findChild<QWidget *>(QStringLiteral("FolderImportReview"));
             return review && review->isVisible();
         }},
        {"audioImporter", [&] { store().setImporterPresented(true); }, [&] { return presenters.audioImporter(); },
         always},
    };
    for (const Sheet &each : sheets) {
        SCOPED_TRACE(each.name);
        each.request();
        QDialog *sheet = each.sheet();
        ASSERT_NE(sheet, nullptr);
        // `QApplication::focusWidget()` reports focus in the active window, so the sheet has to be
        // active before it is asked.
        activate(sheet);
        ASSERT_TRUE(QTest::qWaitFor([&] { return each.ready(sheet); }, 5000));
        QCoreApplication::processEvents();

        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // Focus left behind in the main window would pass the guard check below without saying
        // anything about the sheet.
        EXPECT_EQ(focus->window(), sheet);
        EXPECT_FALSE(WheelGuard::isGuarded(focus))
            << "opens focused on " << focus->metaObject()->className() << " " << focus->objectName().toStdString();

        // A notch down and one up over each picker, as a user scrolling the
        // sheet would turn them.
        for (QWidget *picker : sheet->findChildren<QWidget *>()) {
            // Hidden and disabled pickers are skipped, as a user couldn't scroll over them to any
            // effect.
            if (!WheelGuard::isGuarded(picker) || !picker->isVisible() || !picker->isEnabled())
                continue;
            const QString before = valueOf(picker);
            notch(picker, -120);
            // Checked after each notch rather than once at the end: a spin box going from 5 to 4
            // and back to 5 would look untouched. Trying both directions also covers a picker at
            // one end of its range.
            EXPECT_EQ(valueOf(picker), before) << picker->objectName().toStdString();
            notch(picker, 120);
            EXPECT_EQ(valueOf(picker), before) << picker->objectName().toStdString();
        }
        // Closes this sheet before the next one is requested, so that it can't hold the focus the
        // next round looks at.
        sheet->reject();
        QCoreApplication::processEvents();
    }
}
