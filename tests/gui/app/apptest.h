#pragma once

#include "gui/mainwindow/contentview.h"
#include "gui/mainwindow/mainwindow.h"
#include "gui/mainwindow/previouslibraryoffer.h"
#include "gui/mainwindow/quenloapp.h"
#include "library/librarystore.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "support/fullset.h"
#include "support/printers.h"
#include "support/storetesting.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarnwick::testing {

// The application over a store in a temporary folder, with its user settings
// in that folder too, never the user's own.
class AppTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QCoreApplication::setOrganizationName(QStringLiteral("TarnwickTests"));
        QCoreApplication::setApplicationName(QStringLiteral("app-tests"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("settings")));
        // The backup and send windows these tests open look for sound
        // devices; they find none here, so the tests never share the JACK
        // test server with the sound tests.
        qputenv("JACK_DEFAULT_SERVER", "tarnwick-app-tests-without-sound");
        qputenv("JACK_NO_START_SERVER", "1");
    }

    void TearDown() override
    {
        m_app.reset();
        QCoreApplication::processEvents();
    }

    QString libraryPath() const { return m_dir.filePath(QStringLiteral("Quenlo")); }
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Starts the application; the earlier-library offer counts as made unless
    // a test wants to see it.
    gui::mainwindow::QuenloApp &start(bool offerAlreadyMade = true,
                          library::LibraryStore::Loading loading = library::LibraryStore::Loading::now)
    {
        if (offerAlreadyMade)
            QSettings().setValue(gui::mainwindow::PreviousLibraryOffer::kOfferedKey, true);
        auto store = std::make_unique<TestStore>(libraryPath(), loading);
        m_store = store.get();
        m_app = std::make_unique<gui::mainwindow::QuenloApp>(std::move(store));
        return *m_app;
    }

    gui::mainwindow::MainWindow *openWindow()
    {
        gui::mainwindow::MainWindow *window = m_app->openWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        return window;
    }

    void activate(QWidget *window)
    {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }

    // A full set beside what the test made, once, as users keep one: for
    // the tests where sets take part, after start().
    void withFullSet()
    {
        if (!hasFullSet(*m_store))
            m_fullSet = addFullSet(*m_store);
    }

    TestStore &store() { return *m_store; }
    gui::mainwindow::QuenloApp &app() { return *m_app; }

    QTemporaryDir m_dir;
    std::unique_ptr<gui::mainwindow::QuenloApp> m_app;
    TestStore *m_store = nullptr;
    FullSet m_fullSet;
};

} // namespace tarnwick::testing
