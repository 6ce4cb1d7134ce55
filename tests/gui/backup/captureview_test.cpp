// The backup window over a real store, a real capture session on the JACK
// test server and a stand-in device client.
#include "gui/backup/captureview.h"
#include "gui/backup/levelmeter.h"
#include "gui/common/elidedcombobox.h"
#include "gui/common/formsection.h"

#include "audio/previewplayer.h"
#include "capture/capturesession.h"
#include "capture/midioutput.h"
#include "library/librarystore.h"

#include "support/desktoplook.h"
#include "support/elidedbox.h"
#include "support/samplerecord.h"
#include "support/fakeaudiooutput.h"
#include "support/jackdevice.h"
#include "support/jacktestkit.h"
#include "support/printers.h"
#include "support/storetesting.h"
#include "support/widgettesting.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::gui::backup;
using tarnwick::testing::activateAndWait;
using tarnwick::testing::focusedName;
using capture::CaptureSession;

namespace {

// Full scale is amplitude 1.0, and the fill is linear in decibels: (dB + 60) / 60, held between 0
// and 1. So -3 dB fills 57/60, while 2.0, about +6 dB, still fills no more than 1. Zero and
// negative levels have no logarithm and are spoken as "silent"; -70 dB leaves the bar just as
// empty but keeps its number.
TEST(LevelMeter, FillColourAndSpokenValue)
{
    struct Case
    {
        float level;
        double fill;
        LevelMeter::Zone zone;
        QString spoken;
    };
    // Turns decibels into the linear amplitude that LevelMeter takes: at(-12.0) is about 0.251.
    const auto at = [](double db) { return float(std::pow(10.0, db / 20.0)); };
    // The spoken number drops its fraction towards zero, so -6.7 dB is "-6 dB" and 2.0, about 6.02
    // dB, is "6 dB". The zones are pinned as green at -12 dB, yellow from -6.7 to -3 dB and red at
    // 0 dB; where the colour turns between those points is left open.
    const std::vector<Case> cases = {
        {0.0f, 0.0, LevelMeter::Zone::green, QStringLiteral("silent")},
        {-0.5f, 0.0, LevelMeter::Zone::green, QStringLiteral("silent")},
        {0.5f, (20 * std::log10(0.5) + 60) / 60, LevelMeter::Zone::yellow, QStringLiteral("-6 dB")},
        {1.0f, 1.0, LevelMeter::Zone::red, QStringLiteral("0 dB")},
        {2.0f, 1.0, LevelMeter::Zone::red, QStringLiteral("6 dB")},
        {at(-3.0), 57.0 / 60.0, LevelMeter::Zone::yellow, QStringLiteral("-3 dB")},
        {at(-12.0), 48.0 / 60.0, LevelMeter::Zone::green, QStringLiteral("-12 dB")},
        {at(-6.7), 53.3 / 60.0, LevelMeter::Zone::yellow, QStringLiteral("-6 dB")},
        {at(-70.0), 0.0, LevelMeter::Zone::green, QStringLiteral("-70 dB")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_NEAR(LevelMeter::fillFraction(c.level), c.fill, 1e-4);
        EXPECT_EQ(LevelMeter::zone(c.level), c.zone);
        EXPECT_EQ(LevelMeter::accessibleValue(c.level), c.spoken);
    }
    // The same level worked out by hand, without the table's formula: 20 * log10(0.5) is about
    // -6.02, and 53.98 / 60 is about 0.8997, so the tolerance has to be wider than in the loop.
    EXPECT_NEAR(LevelMeter::fillFraction(0.5f), 0.9, 0.005);

    LevelMeter meter;
    EXPECT_EQ(meter.accessibleName(), QStringLiteral("Input level"));
    // The level reaches assistive technology through the accessible description, which has to say
    // something before the first setLevel().
    EXPECT_EQ(meter.accessibleDescription(), QStringLiteral("silent"));
    meter.setLevel(0.5f);
    EXPECT_EQ(meter.accessibleDescription(), QStringLiteral("-6 dB"));
}

TEST(CaptureViewTexts, InstructionsAndTakeSummary)
{
    // Without a channel the text can only say "select a part". The slot is padded to two digits,
    // so 3 reads "03". The whole text is pinned here; the check with a channel needs only the
    // opening sentence, where the channel appears.
    EXPECT_EQ(CaptureView::instructions(3, std::nullopt),
              QStringLiteral("On the Volca, select a part and turn SAMPLE until the display shows 03. Keep the part's "
                             "settings neutral (speed centered, start 0, length max, hi cut open, attack 0, decay "
                             "max, reverb and reverse off) so the recording matches the stored sample."));
    EXPECT_TRUE(CaptureView::instructions(42, 10).startsWith(
        QStringLiteral("On the Volca, select the part on MIDI channel 10 and turn SAMPLE until the display shows 42.")));

    struct Case
    {
        float peakDB;
        QString peak;
    };
    // The peak arrives in decibels and is rounded to the nearest whole number, halves away from
    // zero: -6.4 gives "-6" but -6.5 gives "-7". LevelMeter::accessibleValue cuts the fraction off
    // instead, so the two texts can differ by one for the same level.
    for (const Case &c : std::vector<Case>{{-0.5f, QStringLiteral("-1")},
                                           {-6.4f, QStringLiteral("-6")},
                                           {-6.5f, QStringLiteral("-7")},
                                           {0.0f, QStringLiteral("0")}}) {
        SCOPED_TRACE(c.peakDB);
        const QString summary = CaptureView::takeSummary(1.25, c.peakDB);
        // Only the end of the summary is compared, so how the 1.25 is written is not pinned by
        // this test.
        EXPECT_TRUE(summary.endsWith(QStringLiteral(" \u00B7 peak ") + c.peak + QStringLiteral(" dBFS")))
            << summary.toStdString();
    }
}

// A four-second-long cosine burst the stand-in device plays on a Note On.
std::vector<float> knownSound()
{
    // One period is 100 samples, which makes this 110 whole periods and one sample more, so the
    // first and the last sample both sit on a crest. The peak of 0.5 is about -6.02 dB and gives
    // the "peak -6 dBFS" that the review test looks for; another amplitude here would change that
    // text.
    std::vector<float> result(110 * 100 + 1);
    for (size_t i = 0; i < result.size(); ++i)
        result[i] = 0.5f * float(std::cos(2 * std::numbers::pi * double(i) / 100.0));
    return result;
}

class CaptureViewTest : public ::testing::Test
{
protected:
    // A fatal failure in here makes gtest skip the test's body but still run TearDown(), which is
    // fine because resetting an empty pointer does nothing.
    void SetUp() override
    {
        ASSERT_TRUE(tarnwick::testing::jackServerAnswers());
        ASSERT_TRUE(settingsFolder.isValid());
        ASSERT_TRUE(libraryFolder.isValid());
        // The names, the format and the path together decide which file a default-constructed
        // QSettings opens. They have to be set before the first such object, or the tests would
        // read and write the settings of the user running them.
        QCoreApplication::setOrganizationName(QStringLiteral("TarnwickTests"));
        QCoreApplication::setApplicationName(QStringLiteral("backupsheet"));
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
        QSettings().clear();
        store = std::make_unique<tarnwick::testing::TestStore>(libraryFolder.path());
        player = std::make_unique<audio::PreviewPlayer>(
            std::make_unique<tarnwick::testing::FakeAudioOutput>(fakeDevice));
    }

    // The view is built on references to the store and the player, so it has to go before either
    // of them.
    void TearDown() override
    {
        view.reset();
        player.reset();
        store.reset();
    }

    void openDevice(int outputs)
    {
        QString error;
        device = tarnwick::testing::JackTestDevice::open(QStringLiteral("vol"),
                                                         {.audioOutputs = outputs}, &error);
        ASSERT_TRUE(device) << error.toStdString();
        device->setSound(outputs - 1, knownSound());
    }

    // Builds and shows the view under a JACK name of its own. The returned reference, and the
    // pointers child() gives, are good only until the view is reset or open() is called again.
    CaptureView &open(int slot, std::optional<QUuid> setID)
    {
        view = std::make_unique<CaptureView>(slot, setID, *store, *player, nullptr,
                                             tarnwick::testing::uniqueJackName("bak"));
        view->show();
        return *view;
    }

    // Finds a widget of the open view by its object name, so renaming one in the view breaks these
    // tests at run time and not when they are compiled.
    template <typename T>
    T *child(const char *name) const
    {
        return tarnwick::testing::namedChild<T>(view.get(), name);
    }

    bool shown(const char *name) const { return tarnwick::testing::isShownIn(view.get(), name); }

    // Joins the non-empty labels below the named row with a bar. A comparison with a plain
    // sentence therefore also checks that only one label in the row has text.
    QString text(const char *name) const
    {
        QWidget *row = child<QWidget>(name);
        QStringList texts;
        for (QLabel *label : row->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts << label->text();
        return texts.join(QLatin1Char('|'));
    }

    // The folders are declared first so that they are destroyed last, after the store and the view
    // that work in them.
    QTemporaryDir settingsFolder;
    QTemporaryDir libraryFolder;
    std::shared_ptr<tarnwick::testing::FakeDevice> fakeDevice = std::make_shared<tarnwick::testing::FakeDevice>();
    std::unique_ptr<tarnwick::testing::TestStore> store;
    std::unique_ptr<audio::PreviewPlayer> player;
    std::unique_ptr<tarnwick::testing::JackTestDevice> device;
    std::unique_ptr<CaptureView> view;
};

library::Sample sampleNamed(const QString &name)
{
    return tarnwick::testing::sampleRecord(name);
}

TEST_F(CaptureViewTest, SlotSetAndTriggerRowsFollowTheChoices)
{
    const library::Sample kick = sampleNamed(QStringLiteral("Kick"));
    store->setSamples({kick});
    const QUuid live = store->createSet(QStringLiteral("Live"));
    ASSERT_TRUE(store->assign(kick.id, 5, live, false));
    store->createSet(QStringLiteral("Studio"));

    CaptureView &sheet = open(3, std::nullopt);
    auto *sets = child<QComboBox>("setPicker");
    // One entry more than the store has sets, for the "None" at the top; that is also why "Live"
    // has to be found at index 1 or later.
    ASSERT_EQ(sets->count(), int(store->sets().size()) + 1);
    EXPECT_EQ(sets->currentText(), QStringLiteral("None"));
    const int liveIndex = sets->findText(QStringLiteral("Live"));
    ASSERT_GE(liveIndex, 1);
    EXPECT_EQ(sets->itemText(liveIndex + 1), QStringLiteral("Studio"));
    EXPECT_FALSE(shown("replaceWarning"));
    EXPECT_EQ(child<QPushButton>("captureButton")->text(), QStringLiteral("Capture Slot 03"));
    EXPECT_EQ(child<QLineEdit>("nameField")->placeholderText(), QStringLiteral("Volca slot 03 backup"));

    // The set whose slot 5 holds a sample warns once the slot is 5.
    sets->setCurrentIndex(liveIndex);
    // QComboBox emits activated() only when a user chooses an entry, not from setCurrentIndex(),
    // so the test emits it by hand to stand for the choice.
    Q_EMIT sets->activated(liveIndex);
    EXPECT_EQ(sheet.setID(), live);
    // Slot 3 of "Live" is still free, so choosing the set alone gives no warning; it takes the set
    // and slot 5 together.
    EXPECT_FALSE(shown("replaceWarning"));
    // Unlike the combo box, a spin box emits valueChanged() from setValue() too, so nothing has to
    // be emitted by hand here.
    child<QSpinBox>("slotStepper")->setValue(5);
    EXPECT_EQ(sheet.session().slot(), 5);
    EXPECT_TRUE(shown("replaceWarning"));
    EXPECT_EQ(text("replaceWarning"), QStringLiteral("This set has \u201CKick\u201D in slot 05. Saving replaces it."));
    EXPECT_EQ(child<QPushButton>("captureButton")->text(), QStringLiteral("Capture Slot 05"));
    EXPECT_EQ(child<QLineEdit>("nameField")->placeholderText(), QStringLiteral("Volca slot 05 backup"));
    EXPECT_EQ(child<QLabel>("instructions")->text(), CaptureView::instructions(5, std::nullopt));
    EXPECT_TRUE(child<QLabel>("saveNote")->text().contains(QStringLiteral("protects slot 05 and")));

    // Without a trigger no MIDI steppers; with one, both, and the channel in the instructions.
    EXPECT_EQ(child<QComboBox>("triggerPicker")->itemText(0), QStringLiteral("I'll press the part myself"));
    EXPECT_FALSE(shown("midiChannelStepper"));
    EXPECT_FALSE(shown("midiNoteStepper"));
    // The trigger is set on the session and not through the picker, so this also checks that the
    // view follows a change it did not make itself.
    sheet.session().setMidiDestinationID(1234);
    EXPECT_TRUE(shown("midiChannelStepper"));
    EXPECT_TRUE(shown("midiNoteStepper"));
    child<QSpinBox>("midiChannelStepper")->setValue(10);
    EXPECT_EQ(sheet.session().midiChannel(), 10);
    // QSpinBox::text() includes the prefix, so the caption is part of the stepper's own text. The
    // channel is the same number in the stepper, the session and the instructions, with no shift
    // to a count from zero.
    EXPECT_EQ(child<QSpinBox>("midiChannelStepper")->text(), QStringLiteral("MIDI channel: 10"));
    EXPECT_EQ(child<QLabel>("instructions")->text(), CaptureView::instructions(5, 10));

    // Typing a name reaches the session.
    QTest::keyClicks(child<QLineEdit>("nameField"), QStringLiteral("Hat"));
    EXPECT_EQ(sheet.session().name(), QStringLiteral("Hat"));
}

TEST_F(CaptureViewTest, InputChannelsOfTheChosenInput)
{
    struct Case
    {
        int outputs;
        bool picker;
    };
    // Four channels need a picker to choose between them; a single one leaves nothing to choose,
    // so the picker stays hidden.
    for (const Case &c : std::vector<Case>{{4, true}, {1, false}}) {
        SCOPED_TRACE(c.outputs);
        openDevice(c.outputs);
        CaptureView &sheet = open(0, std::nullopt);
        auto *inputs = child<QComboBox>("inputPicker");
        const int index = inputs->findText(device->name());
        ASSERT_GE(index, 0);
        inputs->setCurrentIndex(index);
        Q_EMIT inputs->activated(index);
        ASSERT_TRUE(sheet.session().inputID());
        EXPECT_EQ(shown("inputChannelPicker"), c.picker);
        auto *channels = child<QComboBox>("inputChannelPicker");
        if (c.picker) {
            ASSERT_EQ(channels->count(), 4);
            EXPECT_EQ(channels->itemText(0), QStringLiteral("Input 1"));
            EXPECT_EQ(channels->itemText(3), QStringLiteral("Input 4"));
            // The session counts channels from zero and the labels from one, so index 2 is the
            // entry "Input 3".
            Q_EMIT channels->activated(2);
            EXPECT_EQ(sheet.session().inputChannel(), 2);
        }
        // Both rounds open a client under the same name, so the first has to be gone before the
        // next openDevice(). The view goes before the device it listens to.
        view.reset();
        device.reset();
    }
}

TEST_F(CaptureViewTest, CaptureReviewSaveAndCloseWithATakeUnderReview)
{
    openDevice(2);
    QSettings settings;
    // Written before the view opens, because the session takes its input and its trigger from
    // these keys; no picker is touched in this test. QSettings objects for the same file share
    // their values within a process, so no sync() is needed.
    settings.setValue(CaptureSession::inputNameKey, device->name());
    settings.setValue(CaptureSession::midiDestinationKey, capture::MIDIOutput::destinationID(device->midiPortName()));
    const QUuid live = store->createSet(QStringLiteral("Live"));

    CaptureView &sheet = open(3, live);
    EXPECT_EQ(child<QComboBox>("setPicker")->currentText(), QStringLiteral("Live"));
    sheet.session().setInputChannel(1);
    EXPECT_FALSE(shown("savedSlots"));

    // Clicks the capture button and runs the event loop until the take is up for review, for 20
    // seconds at most. It returns false rather than asserting, so that the ASSERT in the test's
    // body ends the whole test and can add the session's error.
    const auto captureAndReview = [&] {
        QTest::mouseClick(child<QPushButton>("captureButton"), Qt::LeftButton);
        return QTest::qWaitFor(
            [&] { return std::holds_alternative<CaptureSession::Review>(sheet.session().phase()); }, 20000);
    };
    ASSERT_TRUE(captureAndReview()) << sheet.session().errorMessage().value_or(QString()).toStdString();
    // The slot is locked while a take is under review, so the take is saved to the slot it was
    // captured for; it is free again once the take is saved.
    EXPECT_FALSE(child<QSpinBox>("slotStepper")->isEnabled());
    EXPECT_TRUE(child<QLabel>("takeSummary")->text().contains(QStringLiteral(" \u00B7 peak -6 dBFS")))
        << child<QLabel>("takeSummary")->text().toStdString();

    // Play and stop follow the preview player.
    auto *play = child<QPushButton>("playTake");
    EXPECT_EQ(play->text(), QStringLiteral("Play"));
    play->click();
    // The take is played under the session's takeID(), which is how the button can tell its own
    // playback from another preview.
    EXPECT_EQ(player->playingID(), sheet.session().takeID());
    EXPECT_EQ(play->text(), QStringLiteral("Stop"));

    // Saving stops the preview and lists the slot in the footer.
    child<QPushButton>("saveTake")->click();
    // Checked without waiting: the preview has to stop within the click itself, while the saving
    // may finish later and gets up to 10 seconds.
    EXPECT_FALSE(player->playingID());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.session().savedSlots().empty(); }, 10000));
    EXPECT_TRUE(shown("savedSlots"));
    EXPECT_EQ(text("savedSlots"), QStringLiteral("Saved: 03"));
    ASSERT_EQ(store->samples().size(), 1u);
    // The only sample in the library is also the one in slot 3 of the set the view was opened
    // with, so saving both stored and assigned it.
    EXPECT_EQ(store->sample(3, live), store->samples().front());
    EXPECT_TRUE(child<QSpinBox>("slotStepper")->isEnabled());

    // Slot 12 next; the footer lists both in order.
    child<QSpinBox>("slotStepper")->setValue(12);
    ASSERT_TRUE(captureAndReview());
    child<QPushButton>("saveTake")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.session().savedSlots().size() == 2; }, 10000));
    EXPECT_EQ(text("savedSlots"), QStringLiteral("Saved: 03, 12"));

    // A third take, playing, when the window closes: the preview stops and the file goes.
    ASSERT_TRUE(captureAndReview());
    // The path is copied while the take is still under review, because the file has to be looked
    // up again after the window has closed.
    const QString take = *sheet.session().takeURL();
    ASSERT_TRUE(QFile::exists(take));
    play->click();
    ASSERT_TRUE(player->playingID());
    child<QPushButton>("doneButton")->click();
    // Closing only hides the sheet. The fixture still owns it, so the reference stays good here.
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(player->playingID());
    // The file may go a little after the window closes, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(take); }, 5000));
    // Still the two saved samples: closing drops the third take and does not store it.
    EXPECT_EQ(store->samples().size(), 2u);
}

// Under a desktop's larger font the sheet grows with its texts: with a take
// in review ("Play", its length and peak, "Retake", "Save to Library" on one
// row) it needs no sideways scrolling, and its sections' boxes and the take's
// row end inside it.
TEST_F(CaptureViewTest, ATakeInReviewFitsTheSheetAtTheDesktopsFontSize)
{
    openDevice(2);
    QSettings settings;
    settings.setValue(CaptureSession::inputNameKey, device->name());
    settings.setValue(CaptureSession::midiDestinationKey, capture::MIDIOutput::destinationID(device->midiPortName()));
    for (const qreal points : {12.0, 14.0}) {
        const tarnwick::testing::DesktopLook look{points, tarnwick::testing::palettes().front()};
        SCOPED_TRACE(look.name());
        // Made before open() so that the sheet is laid out under this look from the start. It
        // lasts to the end of the round, past the view.reset() that closes the sheet.
        const tarnwick::testing::WearingLook wearing(look);
        CaptureView &sheet = open(3, std::nullopt);
        sheet.session().setInputChannel(1);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QTest::mouseClick(child<QPushButton>("captureButton"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return std::holds_alternative<CaptureSession::Review>(sheet.session().phase()); }, 20000))
            << sheet.session().errorMessage().value_or(QString()).toStdString();
        // Lets the layout settle after the phase change, as Qt does part of that work in posted
        // events; the widths below would otherwise be those from before the review row appeared.
        QTest::qWait(50);

        auto *scroll = sheet.findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        // The viewport's width and not the sheet's, since a frame or a vertical scroll bar takes
        // some of it away.
        const int room = scroll->viewport()->width();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
            << "the sheet, " << sheet.width() << " px wide, scrolls sideways: its form needs "
            << scroll->widget()->minimumSizeHint().width() << " px of " << room;
        EXPECT_LE(scroll->widget()->width(), room) << "the form, cards and margins, is no wider than the sheet";
        // Gives the x just past the widget's last pixel, in the viewport's coordinates: a widget
        // 200 px wide that starts at 10 gives 210, and it fits as long as that is no more than the
        // room. QWidget::mapTo() needs the viewport to be an ancestor of the widget.
        const auto rightEdge = [&](const QWidget *widget) {
            return widget->mapTo(scroll->viewport(), QPoint(widget->width(), 0)).x();
        };
        for (const FormSection *section : sheet.findChildren<FormSection *>()) {
            SCOPED_TRACE(section->title().toStdString());
            EXPECT_LE(rightEdge(section), room) << "the section's box ends inside the sheet";
        }
        for (const char *name : {"playTake", "takeSummary", "saveTake"}) {
            SCOPED_TRACE(name);
            const QWidget *widget = child<QWidget>(name);
            EXPECT_LE(rightEdge(widget), room) << "the take's row ends inside the sheet";
        }
        // Ending inside the sheet is not enough, because a label squeezed by its neighbours would
        // pass that and still cut its text. So its width is also compared with what the text takes
        // in its font.
        const QLabel *summary = child<QLabel>("takeSummary");
        EXPECT_GE(summary->width(), summary->fontMetrics().horizontalAdvance(summary->text()))
            << summary->text().toStdString() << " shows whole";
        view.reset();
    }
}

// Each phase that takes the focused button away hands the focus to the main
// button of the phase that follows, never to a device picker the wheel
// would turn: Cancel while capturing, the capture button after it, "Save to
// Library" on a take, the capture button again once it is saved or dropped.
TEST_F(CaptureViewTest, EveryPhaseHandsTheFocusToItsMainButton)
{
    openDevice(2);
    QSettings settings;
    settings.setValue(CaptureSession::inputNameKey, device->name());
    settings.setValue(CaptureSession::midiDestinationKey, capture::MIDIOutput::destinationID(device->midiPortName()));
    CaptureView &sheet = open(3, std::nullopt);
    sheet.session().setInputChannel(1);
    // The focus checks need an active window. An ASSERT inside a helper function only leaves that
    // helper, so this wrapper is what ends the test when the activation fails.
    ASSERT_NO_FATAL_FAILURE(activateAndWait(view.get()));

    // Makes a condition for qWaitFor() from a phase. Only the type of the argument counts and its
    // value is never compared, so Recording{} stands for a recording at whatever progress.
    const auto phaseIs = [&](auto phase) {
        return [&sheet, phase] { return std::holds_alternative<decltype(phase)>(sheet.session().phase()); };
    };
    // Space on a button, as a keyboard user presses it.
    const auto press = [](QPushButton *button) {
        // The button is given the focus first, because the handover is about what happens when the
        // focused button goes away. Space clicks a button on its release, and keyClick() sends
        // both the press and the release.
        ASSERT_NE(button, nullptr);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
    };
    // Looked up by its text once, before the capture starts; findChildren() also finds widgets
    // that are hidden at the time.
    QPushButton *cancel = nullptr;
    for (QPushButton *button : view->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(focusedName(view.get()), "captureButton") << "at the start";

    // Without a trigger the capture waits for a sound that doesn't come, so
    // the stand-in plays nothing into the next one.
    const std::optional<qint32> trigger = sheet.session().midiDestinationID();
    // The trigger has to be there to be put back later. An empty one would leave the captures
    // below waiting for a sound as well.
    ASSERT_TRUE(trigger);
    sheet.session().setMidiDestinationID(std::nullopt);
    press(child<QPushButton>("captureButton"));
    ASSERT_TRUE(QTest::qWaitFor(phaseIs(CaptureSession::Recording{}), 5000));
    EXPECT_EQ(focusedName(view.get()), "cancelCapture") << "while capturing";
    press(cancel);
    ASSERT_TRUE(QTest::qWaitFor(phaseIs(CaptureSession::Ready{}), 5000));
    EXPECT_EQ(focusedName(view.get()), "captureButton") << "after Cancel";

    // A take: its review, then dropped by Retake.
    sheet.session().setMidiDestinationID(trigger);
    press(child<QPushButton>("captureButton"));
    ASSERT_TRUE(QTest::qWaitFor(phaseIs(CaptureSession::Review{}), 20000))
        << sheet.session().errorMessage().value_or(QString()).toStdString();
    EXPECT_EQ(focusedName(view.get()), "saveTake") << "on a take";
    QPushButton *retake = nullptr;
    for (QPushButton *button : view->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Retake"))
            retake = button;
    press(retake);
    // Checked without waiting: Retake has to return to Ready within the key press itself.
    ASSERT_TRUE(phaseIs(CaptureSession::Ready{})());
    EXPECT_EQ(focusedName(view.get()), "captureButton") << "after Retake";

    // A take saved.
    press(child<QPushButton>("captureButton"));
    ASSERT_TRUE(QTest::qWaitFor(phaseIs(CaptureSession::Review{}), 20000));
    press(child<QPushButton>("saveTake"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.session().savedSlots().empty(); }, 10000));
    // A listed slot and the return to Ready are waited for separately, so the test does not depend
    // on which comes first.
    ASSERT_TRUE(QTest::qWaitFor(phaseIs(CaptureSession::Ready{}), 5000));
    EXPECT_EQ(focusedName(view.get()), "captureButton") << "once saved";
}

} // namespace

// At the desktop's larger fonts a set of a name too long for the sheet, made
// while it shows, is shown in the set picker cut short with an ellipsis,
// never a letter cut in half.
TEST_F(CaptureViewTest, ASetTooLongForThePickerEndsInAnEllipsis)
{
    const QString longName =
        QStringLiteral("Saturday Night Live Set With A Long Name For The Old Rehearsal Room, Second Evening");
    // Counts the rounds in which the name was really cut short. A name that fitted at both sizes
    // would pass the loop without testing the ellipsis.
    int cut = 0;
    for (const qreal points : {12.0, 14.0}) {
        SCOPED_TRACE(points);
        const tarnwick::testing::WearingLook look({points, tarnwick::testing::palettes().front()});
        open(3, std::nullopt);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The second is named apart from the first.
        const QUuid set = store->createSet(longName);
        // Read back from the store, because the store outlives the round and names the second set
        // differently from what was asked for.
        const QString name = store->set(set)->name;
        auto *sets = child<QComboBox>("setPicker");
        // Entries carry the set's id as their data, so the set made after the view opened has to
        // be in the picker by now. Only the displayed text matters here, so activated() is not
        // emitted.
        sets->setCurrentIndex(sets->findData(set));
        ASSERT_EQ(sets->currentText(), name);
        QCoreApplication::processEvents();
        if (tarnwick::testing::expectWholeOrCutWithEllipsis(sets))
            ++cut;
        view.reset();
    }
    EXPECT_GT(cut, 0) << "the name is too long for the sheet";
}
