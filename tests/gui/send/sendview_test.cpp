// The send window over a real store and a transfer session playing to a
// stand-in device that the test pulls by hand.
#include "gui/send/sendview.h"
#include "gui/common/elidedcombobox.h"
#include "gui/common/wheelguard.h"
#include "gui/send/slotselectionsection.h"
#include "gui/send/wavfiledocument.h"

#include "core/session/sessiontesting.h"
#include "library/format.h"
#include "support/desktoplook.h"
#include "support/elidedbox.h"
#include "support/fullset.h"
#include "support/printers.h"
#include "support/storetesting.h"
#include "support/widgettesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::send;
using tarnwick::testing::activateAndWait;
using tarnwick::testing::device;
using tarnwick::testing::FakeBackend;
using tarnwick::testing::FakeSystem;
using tarnwick::testing::focusedName;
using tarnwick::testing::pullUntil;
using tarnwick::testing::runUntil;
using transfer::TransferSession;
using Phase = TransferSession::Phase;

namespace {

TEST(SendViewTexts, ConfirmationPartsAndTimes)
{
    EXPECT_EQ(SendView::confirmTitle({7}), QStringLiteral("Overwrite 1 slot on your Volca?"));
    EXPECT_EQ(SendView::confirmTitle({3, 12}), QStringLiteral("Overwrite 2 slots on your Volca?"));
    EXPECT_EQ(SendView::confirmTitle({}), QStringLiteral("Overwrite 0 slots on your Volca?"));

    struct Case
    {
        std::vector<int> slots;
        std::vector<int> erases;
        QString message;
    };
    const QString tail = QStringLiteral("Protected slots aren't touched. This can't be undone on the device.");
    for (const Case &c : std::vector<Case>{
             {{7}, {}, QStringLiteral("Replaces slots 07. ") + tail},
             {{3, 12}, {0, 1}, QStringLiteral("Replaces slots 03, 12. Erases 2 empty slots. ") + tail},
             {{}, {5}, QStringLiteral("Erases 1 empty slot. ") + tail},
             {{}, {}, tail},
         }) {
        EXPECT_EQ(SendView::confirmMessage(c.slots, c.erases), c.message);
    }

    EXPECT_EQ(SendView::partsText(1), QStringLiteral("1"));
    EXPECT_EQ(SendView::partsText(3), QStringLiteral("3, with a short pause between"));
    EXPECT_DOUBLE_EQ(SendView::secondsLeft(0.25, 40.0), 30.0);
    EXPECT_DOUBLE_EQ(SendView::secondsLeft(1.0, 40.0), 0.0);
    EXPECT_DOUBLE_EQ(SendView::secondsLeft(1.2, 40.0), 0.0);
    EXPECT_EQ(SendView::pairName(0), QStringLiteral("Outputs 1\u20132"));
    EXPECT_EQ(SendView::pairName(3), QStringLiteral("Outputs 7\u20138"));
}

TEST(WAVFileDocument, WritesAByteForByteCopy)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("transfer.wav"));
    QByteArray bytes(300000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QString copy = dir.filePath(QStringLiteral("Live transfer.wav"));
    ASSERT_TRUE(WAVFileDocument{source}.write(copy));
    EXPECT_EQ(tarnwick::testing::readFile(copy), bytes);

    // A source that is gone leaves the destination as it was.
    QFile::remove(source);
    EXPECT_FALSE(WAVFileDocument{source}.write(copy));
    EXPECT_EQ(tarnwick::testing::readFile(copy), bytes);
}

class SendViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        system->listing = transfer::OutputListing{{device(1, "Speakers", 2), device(2, "Interface", 8)}, 1};
    }

    void TearDown() override { view.reset(); }

    SendView &open(const QUuid &setID, std::optional<std::set<int>> preselected = std::nullopt)
    {
        // Beside the set sent, a full set, as users keep one.
        if (!tarnwick::testing::hasFullSet(store))
            fullSet = tarnwick::testing::addFullSet(store);
        view = std::make_unique<SendView>(setID, std::move(preselected), store, std::make_unique<FakeBackend>(system));
        view->show();
        return *view;
    }

    template <typename T>
    T *child(const char *name) const
    {
        return tarnwick::testing::namedChild<T>(view.get(), name);
    }

    bool shown(const char *name) const { return tarnwick::testing::isShownIn(view.get(), name); }
    SlotSelectionSection *slots() const { return view->findChild<SlotSelectionSection *>(); }

    void prepareAndWait()
    {
        child<QPushButton>("prepareButton")->click();
        ASSERT_TRUE(runUntil([&] { return view->session().phase().kind != Phase::preparing; }));
        ASSERT_EQ(view->session().phase().kind, Phase::ready) << view->session().phase().message.toStdString();
    }

    // Presses the send, stop or again button and accepts the confirmation.
    void confirmSend(const char *button)
    {
        child<QPushButton>(button)->click();
        QMessageBox *box = view->confirmation();
        ASSERT_NE(box, nullptr);
        QAbstractButton *send = tarnwick::testing::buttonNamed(box, QStringLiteral("Send to Volca"));
        ASSERT_NE(send, nullptr);
        send->click();
    }

    tarnwick::testing::PrivateSettings settings;
    tarnwick::testing::PrivateTemp temp;
    QTemporaryDir folder;
    tarnwick::testing::TestLibrary store{folder.path()};
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    std::unique_ptr<SendView> view;
    tarnwick::testing::FullSet fullSet;
};

TEST_F(SendViewTest, SlotListProtectedMissingAndTheSummary)
{
    const auto kick = store.addSample(QStringLiteral("Kick"), 66150); // 1.5 s
    const auto snare = store.addSample(QStringLiteral("Snare"), 88200); // 2.0 s
    const auto hat = store.addSample(QStringLiteral("Hat"), 22050); // 0.5 s
    const QUuid missing = QUuid::createUuid();
    const QUuid setID = store.addSet({{3, kick.id}, {12, snare.id}, {20, hat.id}, {40, missing}, {50, kick.id}});
    store.setProtectedSlots({50});

    open(setID, std::set<int>{3, 12, 20, 50});
    SlotSelectionSection *section = slots();
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(shown("emptyHint"));
    for (const int slot : {3, 12, 20, 40, 50})
        EXPECT_NE(section->checkBox(slot), nullptr) << slot;
    // A protected slot shows off and can't be chosen, however the selection holds it.
    EXPECT_FALSE(section->checkBox(50)->isChecked());
    EXPECT_FALSE(section->checkBox(50)->isEnabled());
    EXPECT_NE(view->findChild<QLabel *>(QStringLiteral("protectedNote")), nullptr);
    // "All" and "None" are turned off while sending: they must look it.
    EXPECT_EQ(tarnwick::testing::ownDisabledColors(view.get()), QStringList());
    EXPECT_TRUE(section->checkBox(3)->isChecked());
    EXPECT_FALSE(section->checkBox(40)->isChecked());
    EXPECT_TRUE(section->footer()->text().startsWith(QStringLiteral("3 samples \u00B7 ") +
                                                     QLocale().toString(4.0, 'f', 1) + QStringLiteral(" s of audio.")))
        << section->footer()->text().toStdString();

    // "None", then one slot by its box, then "All" (the missing sample counts with 0 s, the protected one not).
    section->noneButton()->click();
    EXPECT_TRUE(view->session().selectedSlots().empty());
    EXPECT_TRUE(section->footer()->text().startsWith(QStringLiteral("0 samples \u00B7 ")));
    section->checkBox(12)->click();
    EXPECT_EQ(view->session().selectedSlots(), std::set<int>{12});
    EXPECT_TRUE(section->footer()->text().startsWith(QStringLiteral("1 sample \u00B7 ") +
                                                     QLocale().toString(2.0, 'f', 1)));
    section->allButton()->click();
    EXPECT_EQ(view->session().selectedSlots(), (std::set<int>{3, 12, 20, 40}));
    EXPECT_TRUE(section->footer()->text().startsWith(QStringLiteral("4 samples \u00B7 ") +
                                                     QLocale().toString(4.0, 'f', 1)));
    EXPECT_EQ(section->footer()->text(),
              SlotSelectionSection::summary(store, setID, view->session().selectedSlots()));

    // The set deleted meanwhile: the hint and nothing to count.
    store.setSets({});
    EXPECT_EQ(section->checkBox(3), nullptr);
    EXPECT_TRUE(shown("emptyHint"));
    EXPECT_FALSE(shown("slotList"));
    EXPECT_TRUE(section->footer()->text().startsWith(QStringLiteral("0 samples \u00B7 ")));
}

TEST_F(SendViewTest, PrepareNeedsSlotsOrErasingAndPairsFollowTheOutput)
{
    const QUuid setID = store.addSet({});
    open(setID);
    EXPECT_TRUE(shown("emptyHint"));
    auto *prepare = child<QPushButton>("prepareButton");
    EXPECT_FALSE(prepare->isEnabled());
    child<QCheckBox>("eraseEmptySlots")->click();
    EXPECT_TRUE(view->session().eraseEmptySlots());
    EXPECT_TRUE(prepare->isEnabled());

    // Two channels: no pair picker; eight: four pairs.
    auto *outputs = child<QComboBox>("outputPicker");
    ASSERT_EQ(outputs->count(), 2);
    EXPECT_EQ(outputs->currentText(), QStringLiteral("Speakers"));
    EXPECT_FALSE(shown("pairPicker"));
    outputs->setCurrentIndex(1);
    Q_EMIT outputs->activated(1);
    EXPECT_EQ(view->session().outputID(), 2u);
    ASSERT_TRUE(shown("pairPicker"));
    auto *pairs = child<QComboBox>("pairPicker");
    ASSERT_EQ(pairs->count(), 4);
    EXPECT_EQ(pairs->itemText(3), QStringLiteral("Outputs 7\u20138"));
    Q_EMIT pairs->activated(2);
    EXPECT_EQ(view->session().outputPair(), 2);

    EXPECT_EQ(child<QPushButton>("testTone")->text(), QStringLiteral("Play Test Tone"));
    auto *quality = child<QComboBox>("qualityPicker");
    EXPECT_EQ(quality->itemText(0), QStringLiteral("16-bit (lossless)"));
    Q_EMIT quality->activated(2);
    EXPECT_EQ(view->session().quality(), 8);
}

TEST_F(SendViewTest, ConfirmSendStopResumeAndFinish)
{
    const auto kick = store.addSample(QStringLiteral("Kick"), 900, 0.6f);
    const auto snare = store.addSample(QStringLiteral("Snare"), 20000, -0.4f);
    const QUuid setID = store.addSet({{4, kick.id}, {9, snare.id}});
    open(setID);
    EXPECT_FALSE(shown("lastSent"));

    prepareAndWait();
    EXPECT_EQ(child<QLabel>("partsValue")->text(), QStringLiteral("2, with a short pause between"));
    EXPECT_EQ(child<QLabel>("transferTime")->text(), library::Format::clock(view->session().streamSeconds()));

    // Sending asks first; the question names both slots.
    child<QPushButton>("sendButton")->click();
    QMessageBox *box = view->confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Overwrite 2 slots on your Volca?"));
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("Replaces slots 04, 09.")));
    box->reject();
    EXPECT_EQ(view->session().phase().kind, Phase::ready);

    confirmSend("sendButton");
    ASSERT_EQ(view->session().phase().kind, Phase::playing);
    // While playing the window stays and nothing can change under the send.
    EXPECT_FALSE(child<QPushButton>("doneButton")->isEnabled());
    view->reject();
    EXPECT_TRUE(view->isVisible());
    EXPECT_FALSE(child<QComboBox>("qualityPicker")->isEnabled());
    EXPECT_FALSE(child<QComboBox>("outputPicker")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("testTone")->isEnabled());
    EXPECT_FALSE(slots()->checkBox(4)->isEnabled());
    EXPECT_FALSE(slots()->allButton()->isEnabled());
    EXPECT_TRUE(child<QLabel>("timeLeft")->text().startsWith(QStringLiteral("Sending\u2026 ")));

    // Into the second part, then stopped: resume names it.
    std::vector<float> heard;
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return view->session().currentPart() == 1; }));
    EXPECT_TRUE(child<QLabel>("playingPart")->text().startsWith(QStringLiteral("Part 2 of 2: ")));
    child<QPushButton>("stopButton")->click();
    ASSERT_EQ(view->session().phase().kind, Phase::stopped);
    EXPECT_EQ(child<QPushButton>("resumeButton")->text(), QStringLiteral("Resume from Part 2"));
    EXPECT_TRUE(child<QLabel>("stoppedAt")->text().startsWith(QStringLiteral("Stopped at part 2 of 2: ")));
    EXPECT_TRUE(child<QPushButton>("doneButton")->isEnabled());

    // Resuming plays at once, without asking.
    child<QPushButton>("resumeButton")->click();
    EXPECT_EQ(view->confirmation(), nullptr);
    ASSERT_EQ(view->session().phase().kind, Phase::playing);
    EXPECT_EQ(view->session().currentPart(), 1);
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return view->session().phase().kind != Phase::playing; }));
    ASSERT_EQ(view->session().phase().kind, Phase::finished);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("lastSent"); }));
    EXPECT_TRUE(child<QLabel>("lastSent")->text().startsWith(QStringLiteral("Last sent ")));

    // "Send Again" asks and plays from the first part.
    confirmSend("sendAgain");
    ASSERT_EQ(view->session().phase().kind, Phase::playing);
    EXPECT_EQ(view->session().currentPart(), 0);

    // Closing the window (not by the user while playing) stops the send and
    // deletes the prepared files.
    const QString stream = *view->session().streamURL();
    view.reset();
    EXPECT_FALSE(QFile::exists(stream));
    EXPECT_TRUE(temp.transferFolders().isEmpty());
}

TEST_F(SendViewTest, FailuresShowVerbatimAndClosingDiscardsThePreparation)
{
    // A slot whose sample is gone from the library: chosen, yet nothing to send.
    const QUuid lost = store.addSet({{4, QUuid::createUuid()}});
    open(lost);
    EXPECT_EQ(view->session().selectedSlots(), std::set<int>{4});
    child<QPushButton>("prepareButton")->click();
    ASSERT_TRUE(runUntil([&] { return view->session().phase().kind == Phase::failed; }));
    EXPECT_EQ(child<QLabel>("failureMessage")->text(), QStringLiteral("Nothing selected to send."));
    EXPECT_TRUE(shown("tryAgain"));
    view.reset();

    // A prepared transfer is deleted when the window closes by "Done".
    const auto kick = store.addSample(QStringLiteral("Kick"), 900, 0.6f);
    open(store.addSet({{4, kick.id}}));
    prepareAndWait();
    const QString stream = *view->session().streamURL();
    ASSERT_TRUE(QFile::exists(stream));
    child<QPushButton>("doneButton")->click();
    EXPECT_FALSE(view->isVisible());
    EXPECT_FALSE(QFile::exists(stream));
    EXPECT_TRUE(temp.transferFolders().isEmpty());
}

// Twelve filled slots: every row shows in full, with its duration, in every
// phase up to a finished send, at the default size and at the smallest; the
// sheet scrolls as a whole, and its main actions can be scrolled into view.
TEST_F(SendViewTest, EveryRowShowsInEveryPhaseAndTheSheetScrolls)
{
    std::map<int, QUuid> filled;
    for (int slot = 0; slot < 12; ++slot)
        filled[slot * 3] = store.addSample(QStringLiteral("Sample %1").arg(slot), 441).id;
    const QUuid setID = store.addSet(filled);
    open(setID);
    const QSize defaultSize = view->size();
    QScrollArea *sheet = view->findChild<QScrollArea *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(slots()->findChildren<QScrollArea *>(), QList<QScrollArea *>()) << "no scroller inside the list";

    // Seen in full once the sheet is scrolled to it.
    const auto seenInFull = [&](QWidget *widget) {
        sheet->ensureWidgetVisible(widget, 0, 0);
        QCoreApplication::processEvents();
        return widget->isVisible() && widget->height() > 0 && widget->visibleRegion().boundingRect() == widget->rect();
    };
    const auto checkRows = [&](const char *phase, const char *action) {
        for (const QSize size : {defaultSize, view->minimumSize()}) {
            SCOPED_TRACE(phase);
            SCOPED_TRACE(size.height());
            view->resize(size);
            // The layout settles within a few passes of the event loop.
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::processEvents();
            for (const auto &[slot, id] : filled) {
                QCheckBox *box = slots()->checkBox(slot);
                ASSERT_NE(box, nullptr) << slot;
                QWidget *row = box->parentWidget();
                EXPECT_TRUE(seenInFull(row)) << "slot " << slot << ": " << row->height() << " high, "
                                             << row->visibleRegion().boundingRect().height() << " seen";
                // The slot number and the duration are never cut; the name
                // gives way (it is elided).
                for (QLabel *label : row->findChildren<QLabel *>()) {
                    if (label->isVisible() && label->sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) {
                        EXPECT_GE(label->width(), label->sizeHint().width())
                            << "slot " << slot << " " << label->text().toStdString();
                    }
                }
            }
            EXPECT_TRUE(seenInFull(child<QPushButton>(action))) << action;
            EXPECT_TRUE(child<QPushButton>("doneButton")->visibleRegion().boundingRect() ==
                        child<QPushButton>("doneButton")->rect());
        }
        EXPECT_GT(sheet->verticalScrollBar()->maximum(), 0) << "the sheet scrolls at its smallest";
    };

    checkRows("idle", "prepareButton");
    prepareAndWait();
    checkRows("ready", "sendButton");
    confirmSend("sendButton");
    std::vector<float> heard;
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return view->session().phase().kind != Phase::playing; }));
    ASSERT_EQ(view->session().phase().kind, Phase::finished);
    checkRows("finished", "sendAgain");
}

// With devices to send to, the window opens on its first slot's check box,
// where a notch of the wheel changes nothing; "Transfer quality" keeps its
// value under the wheel until the user focuses it.
TEST_F(SendViewTest, OpensOnTheSlotListWhereTheWheelChangesNothing)
{
    gui::WheelGuard::install();
    const auto kick = store.addSample(QStringLiteral("Kick"), 900);
    const QUuid setID = store.addSet({{4, kick.id}, {9, kick.id}});
    open(setID);
    ASSERT_NO_FATAL_FAILURE(activateAndWait(view.get()));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus, slots()->checkBox(4)) << focus->metaObject()->className() << " "
                                            << focus->objectName().toStdString();
    auto *quality = child<QComboBox>("qualityPicker");
    tarnwick::testing::turnWheelOver(quality);
    EXPECT_EQ(quality->currentText(), QStringLiteral("16-bit (lossless)"));
    EXPECT_EQ(view->session().quality(), 16);

    // "Prepare Transfer" hides as the preparation starts: the focus goes on
    // to the page that follows, never to a picker.
    child<QPushButton>("prepareButton")->setFocus(Qt::TabFocusReason);
    prepareAndWait();
    focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_FALSE(WheelGuard::isGuarded(focus)) << focus->objectName().toStdString();
    tarnwick::testing::turnWheelOver(quality);
    EXPECT_EQ(view->session().quality(), 16);
}

// Each phase that takes the focused button away hands the focus to the main
// button of the phase that follows: never to a picker the wheel would turn,
// and never left on "Done", where Space would close the sheet and drop what
// was prepared.
TEST_F(SendViewTest, EveryPhaseHandsTheFocusToItsMainButton)
{
    gui::WheelGuard::install();
    const auto kick = store.addSample(QStringLiteral("Kick"), 900, 0.6f);
    const auto snare = store.addSample(QStringLiteral("Snare"), 20000, -0.4f);
    const QUuid setID = store.addSet({{4, kick.id}, {9, snare.id}});
    // Space on the focused button, as a keyboard user sends it.
    const auto press = [&] {
        QWidget *focus = view->focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key_Space);
    };
    // Space on "Prepare Transfer"; whether the preparation ended in time.
    const auto prepare = [&] {
        child<QPushButton>("prepareButton")->setFocus(Qt::TabFocusReason);
        press();
        return runUntil([&] { return view->session().phase().kind != Phase::preparing; });
    };
    open(setID);
    activateAndWait(view.get());
    ASSERT_TRUE(prepare());
    ASSERT_EQ(view->session().phase().kind, Phase::ready);
    EXPECT_EQ(focusedName(view.get()), "sendButton") << "once prepared";

    // Sending asks first; once confirmed the send plays.
    press();
    QMessageBox *box = view->confirmation();
    ASSERT_NE(box, nullptr);
    tarnwick::testing::buttonNamed(box, QStringLiteral("Send to Volca"))->click();
    activateAndWait(view.get());
    ASSERT_EQ(view->session().phase().kind, Phase::playing);
    EXPECT_EQ(focusedName(view.get()), "stopButton") << "while sending";
    std::vector<float> heard;
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return view->session().currentPart() == 1; }));
    press();
    ASSERT_EQ(view->session().phase().kind, Phase::stopped);
    EXPECT_EQ(focusedName(view.get()), "resumeButton") << "once stopped";
    press();
    ASSERT_EQ(view->session().phase().kind, Phase::playing);
    EXPECT_EQ(focusedName(view.get()), "stopButton") << "once resumed";
    ASSERT_TRUE(pullUntil(*system->device, heard, [&] { return view->session().phase().kind != Phase::playing; }));
    ASSERT_EQ(view->session().phase().kind, Phase::finished);
    EXPECT_EQ(focusedName(view.get()), "sendAgain") << "once finished";

    // A preparation that fails offers to try again.
    view.reset();
    open(store.addSet({{4, QUuid::createUuid()}}));
    activateAndWait(view.get());
    ASSERT_TRUE(prepare());
    ASSERT_EQ(view->session().phase().kind, Phase::failed);
    EXPECT_EQ(focusedName(view.get()), "tryAgain") << "once failed";
}

// A slot's check box has no text, so the style draws no focus frame for it:
// its row shows a ring in the accent colour while the box has the focus, on
// a light palette and on a dark one alike.
TEST_F(SendViewTest, AFocusedSlotRowShowsARing)
{
    const auto kick = store.addSample(QStringLiteral("Kick"), 900);
    const QUuid setID = store.addSet({{4, kick.id}, {9, kick.id}});
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(0x21, 0x1f, 0x1f));
        dark.setColor(group, QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
        dark.setColor(group, QPalette::Base, QColor(0x2a, 0x28, 0x28));
        dark.setColor(group, QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
        dark.setColor(group, QPalette::Button, QColor(0x35, 0x33, 0x33));
        dark.setColor(group, QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
        dark.setColor(group, QPalette::Highlight, QColor(0x12, 0x60, 0x8a));
    }
    const auto luminance = [](QColor color) {
        const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
    };
    const auto contrast = [&](QColor a, QColor b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (const auto &[name, palette] : {std::pair{"light", original}, std::pair{"dark", dark}}) {
        SCOPED_TRACE(name);
        QApplication::setPalette(palette);
        open(setID);
        QApplication::setActiveWindow(view.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        QCheckBox *first = slots()->checkBox(4);
        QWidget *row = first->parentWidget();
        slots()->checkBox(9)->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage before = row->grab().toImage();
        first->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(first->hasFocus());
        const QImage after = row->grab().toImage();
        ASSERT_EQ(before.size(), after.size());

        // The strongest change on each side of the row, beyond the box: a
        // ring goes round the whole row and stands out from what it covers.
        const QRect box = first->geometry();
        double left = 1, right = 1, top = 1, bottom = 1;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                const QColor was = before.pixelColor(x, y), now = after.pixelColor(x, y);
                if (was == now)
                    continue;
                const double change = contrast(was, now);
                if (x < 4 && x < box.left())
                    left = std::max(left, change);
                if (x >= after.width() - 4)
                    right = std::max(right, change);
                if (x > box.right() && y < 4)
                    top = std::max(top, change);
                if (x > box.right() && y >= after.height() - 4)
                    bottom = std::max(bottom, change);
            }
        }
        EXPECT_GE(left, 3.0);
        EXPECT_GE(right, 3.0);
        EXPECT_GE(top, 3.0);
        EXPECT_GE(bottom, 3.0);
        view.reset();
    }
    QApplication::setPalette(original);
}

// The wheel over an unfocused "Transfer quality" scrolls the sheet and
// leaves the quality; focused, the picker takes the wheel.
TEST_F(SendViewTest, TheWheelScrollsPastThePickers)
{
    gui::WheelGuard::install();
    const QUuid setID = store.addSet({});
    open(setID);
    view->resize(view->minimumSize());
    ASSERT_NO_FATAL_FAILURE(activateAndWait(view.get()));
    child<QPushButton>("doneButton")->setFocus(Qt::TabFocusReason);
    auto *quality = child<QComboBox>("qualityPicker");
    ASSERT_FALSE(quality->hasFocus());
    QScrollBar *sheetScroll = quality->parentWidget()->window()->findChild<QScrollArea *>()->verticalScrollBar();
    ASSERT_GT(sheetScroll->maximum(), 0) << "the sheet scrolls at its smallest";
    tarnwick::testing::turnWheelOver(quality);
    EXPECT_EQ(quality->currentText(), QStringLiteral("16-bit (lossless)"));
    EXPECT_EQ(view->session().quality(), 16);
    EXPECT_GT(sheetScroll->value(), 0);

    quality->setFocus(Qt::TabFocusReason);
    tarnwick::testing::turnWheelOver(quality);
    EXPECT_EQ(quality->currentText(), QStringLiteral("12-bit (faster)"));
    EXPECT_EQ(view->session().quality(), 12);
}

} // namespace

// At the desktop's larger font a full set's names, too long for their rows,
// give way in their middle: each keeps its start and the number that tells
// it from its siblings, with an ellipsis where text was left out and no
// letter cut, at the window's first size and at its smallest.
TEST_F(SendViewTest, ALongSlotNameGivesWayInItsMiddle)
{
    const tarnwick::testing::WearingLook look({14, tarnwick::testing::palettes().front()});
    std::map<int, QUuid> filled;
    const QString kit =
        QStringLiteral("Vintage Drum Machine Collection Analog Analog Analog Analog Analog Analog snare ");
    for (int slot = 0; slot < 100; ++slot)
        filled[slot] = store.addSample(kit + QString::number(slot), 441).id;
    const QUuid setID = store.addSet(filled);
    open(setID);
    for (const QSize size : {view->size(), view->minimumSize()}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        view->resize(size);
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        int cut = 0;
        for (const auto &[slot, id] : filled) {
            QCheckBox *box = slots()->checkBox(slot);
            ASSERT_NE(box, nullptr) << slot;
            // The row's name is the label that gives way to the others.
            QLabel *name = nullptr;
            for (QLabel *label : box->parentWidget()->findChildren<QLabel *>())
                if (label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                    name = label;
            ASSERT_NE(name, nullptr) << slot;
            const QString whole = store.sample(id)->name;
            const QString shown = name->text();
            const bool fits = name->fontMetrics().horizontalAdvance(shown) <= name->contentsRect().width();
            EXPECT_TRUE(fits) << "slot " << slot << ": “" << shown.toStdString() << "” in "
                              << name->contentsRect().width() << " px";
            if (shown == whole)
                continue;
            ++cut;
            const QString number = QString::number(slot);
            EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.endsWith(QStringLiteral(" ") + number) &&
                        shown.startsWith(QStringLiteral("Vin")))
                << "slot " << slot << ": “" << shown.toStdString() << "”";
            EXPECT_EQ(name->toolTip(), whole) << slot;
        }
        EXPECT_GT(cut, 0) << "the names are too long for the rows";
    }
}

// At the desktop's larger font an output of a name too long for the sheet is
// shown cut short with an ellipsis, never a letter cut in half, at the
// window's first size and at its smallest.
TEST_F(SendViewTest, AnOutputTooLongForThePickerEndsInAnEllipsis)
{
    const tarnwick::testing::WearingLook look({14, tarnwick::testing::palettes().front()});
    system->listing = transfer::OutputListing{
        {device(1, "alsa_output.usb-Focusrite_Scarlett_2i2_USB-00.analog-stereo, Scarlett 2i2 USB Analog Stereo", 2),
         device(2, "Interface", 8)},
        1};
    const auto kick = store.addSample(QStringLiteral("Kick"), 900);
    open(store.addSet({{4, kick.id}}));
    auto *picker = child<QComboBox>("outputPicker");
    ASSERT_NE(picker, nullptr);
    for (const QSize size : {view->size(), view->minimumSize()}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        view->resize(size);
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        tarnwick::testing::expectCutWithEllipsis(picker, "the picker");
    }
}
