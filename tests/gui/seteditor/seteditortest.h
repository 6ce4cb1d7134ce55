/*
 * Gives the set editor tests a store on disk with one set, a fake audio device and an undo stack,
 * and builds the editor on it when a test first calls view(). Tests change the store through
 * addSamples, fill or its own methods, then read the result from the widgets or from slots(). The
 * editor is handed the store, the player and the undo stack by reference or pointer, so these have
 * to outlive it; the order of the members and TearDown both keep to that.
 */
#pragma once

#include "audio/previewplayer.h"
#include "gui/seteditor/setview.h"
#include "library/librarystore.h"
#include "support/samplerecord.h"
#include "support/fakeaudiooutput.h"
#include "support/fullset.h"
#include "support/printers.h"
#include "support/storetesting.h"
#include "support/wavfactory.h"
#include "support/widgettesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPointer>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tarnwick::testing {

using SlotList = std::vector<std::optional<QUuid>>;

// A real store in a temporary folder holding one set "Live", a preview
// player on a fake device, the window's undo stack, and the set editor on it.
class SetEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // folder for its store.
        ASSERT_TRUE(m_dir.isValid());
        m_store = std::make_unique<TestStore>(m_dir.filePath(QStringLiteral("Quenlo")));
        m_store->setContent({.sets = {library::SampleSet::make(QStringLiteral("Live"))}});
        m_setID = m_store->sets().front().id;
        m_store->save();
    }

    void TearDown() override
    {
        // The editor goes first, while the store, player and undo stack it refers to still exist;
        // events left in the queue are then handled before those go too.
        m_view.reset();
        QCoreApplication::processEvents();
    }

    static library::Sample record(const QString &name, double duration = 1.0, std::vector<QString> tags = {},
                                  std::optional<QUuid> folder = std::nullopt)
    {
        library::Sample sample = sampleRecord(name, duration, std::move(tags), folder);
        sample.peaks = std::vector<float>(160, 0.4f);
        return sample;
    }

    // Adds samples to the library, in order.
    std::vector<library::Sample> addSamples(const std::vector<library::Sample> &samples)
    {
        // setSamples is given the whole library, so the samples already there are copied first and
        // the new ones follow them.
        std::vector<library::Sample> all = m_store->samples();
        all.insert(all.end(), samples.begin(), samples.end());
        m_store->setSamples(all);
        return samples;
    }

    // The library made of `count` samples "Take count" ... "Take 1", in
    // that order.
    std::vector<library::Sample> setTakes(std::size_t count)
    {
        std::vector<library::Sample> samples;
        samples.reserve(count);
        // With a count of 3, i runs from 0 to 2 and the names come out as Take 3, Take 2, Take 1.
        for (std::size_t i = 0; i < count; ++i)
            samples.push_back(record(QStringLiteral("Take %1").arg(count - i), 1.0, {}, std::nullopt));
        m_store->setSamples(samples);
        return samples;
    }

    // Fills the set's slots as given, every other slot empty.
    void fill(const std::vector<std::pair<int, QUuid>> &filled)
    {
        m_store->restoreSlots(with(filled), m_setID);
    }
    // Builds the list of 100 slots that restoreSlots and the comparisons use; a slot not named
    // stays empty, and if one is named twice the later pair wins. Slot numbers must lie in 0 to
    // 99, as the index is not checked.
    static SlotList with(const std::vector<std::pair<int, QUuid>> &filled)
    {
        SlotList list(100);
        for (const auto &[slot, id] : filled)
            list[size_t(slot)] = id;
        return list;
    }
    // Returns a copy, so later edits do not change it. The set must still be in the store, because
    // the lookup is dereferenced directly.
    SlotList slots() const { return m_store->set(m_setID)->slots; }

    // Builds the editor on the first call and returns the same one afterwards, so `shown` counts
    // only that first time. A test that wants another set must change m_setID before then.
    gui::seteditor::SetView &view(bool shown = true)
    {
        if (!m_view) {
            // Beside the set the test fills, a full set, as users keep one.
            if (!hasFullSet(*m_store))
                m_fullSet = addFullSet(*m_store);
            m_view = std::make_unique<gui::seteditor::SetView>(*m_store, m_player, &m_undo, m_setID,
                                                               [this](const QUuid &id) { m_opened = id; });
            m_view->resize(1100, 760);
            if (shown) {
                m_view->show();
                QApplication::setActiveWindow(m_view.get());
                // EXPECT rather than ASSERT, because a fatal assertion needs a function that
                // returns void.
                EXPECT_TRUE(QTest::qWaitForWindowActive(m_view.get()));
            }
        }
        return *m_view;
    }

    // Declared first and so destroyed last, after the store that keeps its files in it.
    QTemporaryDir m_dir;
    std::unique_ptr<TestStore> m_store;
    QUuid m_setID;
    // Shared with the output inside m_player, whose initialiser uses it, so it has to be declared
    // before the player.
    std::shared_ptr<FakeDevice> m_device = std::make_shared<FakeDevice>();
    audio::PreviewPlayer m_player{std::make_unique<FakeAudioOutput>(m_device)};
    QUndoStack m_undo;
    // The id last passed to the editor's open callback; empty until the editor asks to open a set.
    std::optional<QUuid> m_opened;
    std::unique_ptr<gui::seteditor::SetView> m_view;
    FullSet m_fullSet;
};

} // namespace tarnwick::testing
