#include "apptest.h"

#include "library/documentsaver.h"

#include <QLabel>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace tarnwick;
using tarnwick::testing::AppTest;
using tarnwick::testing::readFile;

namespace {

using QuittingTest = AppTest;

// Holds each write while `held`.
struct HeldWrites
{
    HeldWrites()
    {
        library::DocumentSaver::setWriteHook([this] {
            while (held.load())
                QThread::msleep(1);
        });
    }
    ~HeldWrites()
    {
        held = false;
        library::DocumentSaver::setWriteHook({});
    }
    std::atomic<bool> held{true};
};

} // namespace

TEST_F(QuittingTest, QuittingWaitsForTheLastSaveWithANoteAfterHalfASecond)
{
    start();
    openWindow();
    const QUuid set = store().createSet(QStringLiteral("Live"));
    store().waitForSaves();
    {
        HeldWrites held;
        store().renameSet(set, QStringLiteral("Live at night"));
        bool noteShown = false;
        QString noteText;
        // Shortly after the half second, the note is up; then the write goes on.
        QTimer::singleShot(700, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->objectName() != QStringLiteral("savingNote") || !widget->isVisible())
                    continue;
                noteShown = widget == app().savingNote();
                for (const QLabel *label : widget->findChildren<QLabel *>())
                    noteText = label->text();
            }
            held.held = false;
        });
        app().finishSaving();
        EXPECT_TRUE(noteShown);
        EXPECT_EQ(noteText, QStringLiteral("Saving the library…"));
        EXPECT_FALSE(store().isSaving());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(app().savingNote());
    }
    EXPECT_TRUE(readFile(store().documentPath()).contains("Live at night"));

    // A save done within half a second shows no note.
    library::DocumentSaver::setWriteHook([] { QThread::msleep(100); });
    store().renameSet(set, QStringLiteral("Live"));
    app().finishSaving();
    library::DocumentSaver::setWriteHook({});
    EXPECT_FALSE(app().savingNote());
    EXPECT_TRUE(readFile(store().documentPath()).contains("\"Live\""));
}
