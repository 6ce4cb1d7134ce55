// Alerts and small dialogs open centred over the window that asked, inside
// the screen, wide enough for their title.
#include "apptest.h"

#include "gui/mainwindow/requestpresenters.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

#include <functional>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

namespace {

using DialogPlaceTest = tarnwick::testing::AppTest;

QString describe(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QMessageBox *question(QWidget *over, const QString &title)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Cancel | QMessageBox::Ok, over);
    box->setInformativeText(QStringLiteral("This cannot be undone."));
    return box;
}

QDialog *naming(QWidget *over, const QString &title)
{
    auto *dialog = new QDialog(over);
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->addWidget(new QLineEdit(dialog));
    column->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog));
    return dialog;
}

// The title as the window manager shows it, in bold, beside a symbol and
// three buttons about as wide as the title is high.
int titleWidth(const QWidget &dialog)
{
    QFont font = dialog.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    const QString shown = dialog.windowTitle() + QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    return metrics.horizontalAdvance(shown) + 4 * metrics.height();
}

// Checks `dialog`, open now over `over`: centred on it, inside the screen,
// as wide as its title needs.
void expectPlaced(QWidget *dialog, QWidget *over)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QTest::qWait(20);
    const QRect available = dialog->screen()->availableGeometry();
    const QRect outer = dialog->frameGeometry();
    const QPoint offset = outer.center() - over->frameGeometry().center();
    EXPECT_LE(std::abs(offset.x()), 8) << describe(outer).toStdString() << " over "
                                       << describe(over->frameGeometry()).toStdString();
    EXPECT_LE(std::abs(offset.y()), 40) << describe(outer).toStdString() << " over "
                                        << describe(over->frameGeometry()).toStdString();
    EXPECT_TRUE(available.contains(outer)) << describe(outer).toStdString();
    EXPECT_GE(dialog->width(), std::min(titleWidth(*dialog), available.width())) << dialog->windowTitle().toStdString();
}

} // namespace

TEST_F(DialogPlaceTest, OpensCentredOverTheWindowThatAsked)
{
    start();
    // A window off the screen's middle, with room on every side.
    QWidget asker;
    QWidget *window = &asker;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    window->resize(560, 380);
    window->move(available.topLeft() + QPoint(180, 150));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    activate(window);

    const QString longTitle = QStringLiteral("Overwrite 8 slots on your Volca?");
    struct Case
    {
        const char *what;
        std::function<QWidget *(QWidget *)> make;
    };
    const std::vector<Case> cases = {
        {"an alert", [&](QWidget *over) { return question(over, longTitle); }},
        {"an alert with a short title", [](QWidget *over) { return question(over, QStringLiteral("Delete")); }},
        {"a naming dialog", [](QWidget *over) { return naming(over, QStringLiteral("New Folder")); }},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.what);
        auto *dialog = static_cast<QDialog *>(each.make(window));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
        expectPlaced(dialog, window);
        // The same dialog once more, its window moved meanwhile.
        dialog->hide();
        window->move(window->pos() - QPoint(60, 40));
        QTest::qWait(20);
        dialog->open();
        SCOPED_TRACE("shown again");
        expectPlaced(dialog, window);
        dialog->reject();
        delete dialog;
        QCoreApplication::processEvents();
    }

    // An alert of the application's own: the import failures, over the
    // main window.
    window = openWindow();
    activate(window);
    store().setImportErrors({QStringLiteral("kick.wav: not an audio file")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app().presenters().importErrorsAlert() != nullptr; }));
    expectPlaced(app().presenters().importErrorsAlert(), window);
    app().presenters().importErrorsAlert()->accept();
    QCoreApplication::processEvents();
}

TEST_F(DialogPlaceTest, AnAlertOverADialogIsCentredOverThatDialog)
{
    start();
    QWidget window;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    window.resize(700, 500);
    window.move(available.topLeft() + QPoint(20, 30));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    activate(&window);
    auto *sheet = naming(&window, QStringLiteral("Send to Volca"));
    sheet->resize(480, 300);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // The sheet moved away from its window's middle, as a user drags it.
    sheet->move(available.topLeft() + QPoint(300, 260));
    QTest::qWait(20);
    auto *box = question(sheet, QStringLiteral("Overwrite 8 slots on your Volca?"));
    box->setWindowModality(Qt::WindowModal);
    box->open();
    expectPlaced(box, sheet);
    box->reject();
    delete box;
    sheet->reject();
    delete sheet;
}
