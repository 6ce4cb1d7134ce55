/*
 * Exercises the splash overlay, the feedback prompt, the help menu and the about box through real
 * widgets, with clicks and menu triggers standing in for the user. Links are never handed to the
 * desktop: each test that needs an opener passes its own callback, whose return value says whether
 * the link was handled and so picks the path the prompt takes. Message boxes are looked up among
 * the application's top-level widgets by object name, so those names are part of what is tested.
 * The clipboard and the application version are process-wide state, which the tests set before
 * relying on them.
 */
#include "gui/mainwindow/helpcommands.h"
#include "gui/mainwindow/splashoverlay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnwick::gui;
using namespace tarnwick::gui::mainwindow;

TEST(Splash, VersionLineTable)
{
    // The arguments are version, then build. An empty build drops the parentheses altogether,
    // while an empty version falls back to 1.0 and keeps the build, giving "Version 1.0 (9)".
    EXPECT_EQ(splashVersionLine(QStringLiteral("2.1"), QStringLiteral("57")), QStringLiteral("Version 2.1 (57)"));
    EXPECT_EQ(splashVersionLine(QStringLiteral("2.1"), QString()), QStringLiteral("Version 2.1"));
    EXPECT_EQ(splashVersionLine(QString(), QStringLiteral("9")), QStringLiteral("Version 1.0 (9)"));
}

TEST(Splash, ClickHidesAtOnceAndOnlyOnce)
{
    QWidget content;
    content.resize(400, 300);
    // The overlay is a child of content, which deletes it, so the raw pointer stays good only
    // while content lives and the overlay has not been deleted earlier.
    auto *overlay = new SplashOverlay(&content);
    content.show();
    EXPECT_TRUE(overlay->isShowing());
    // The overlay must cover its parent fully, here 0,0 with 400 by 300.
    EXPECT_EQ(overlay->geometry(), content.rect());
    QTest::mouseClick(overlay, Qt::LeftButton);
    EXPECT_FALSE(overlay->isShowing());
    QTest::mouseClick(overlay, Qt::LeftButton); // a second click during the fade changes nothing
    EXPECT_FALSE(overlay->isShowing());
    // Two states are kept apart: isShowing() turns false at the click itself, whereas the widget
    // stays visible until the fade ends, so visibility has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isVisible(); }, 2000));
}

TEST(Splash, HidesByItselfAfterItsTime)
{
    QWidget content;
    content.resize(400, 300);
    auto *splash = new SplashOverlay(&content);
    content.show();
    EXPECT_TRUE(splash->isShowing());
    // Stops 600 ms short of the full time, leaving slack for a wait that overruns. The next wait
    // allows 3000 ms for those last 600, so a slow machine still passes.
    QTest::qWait(SplashOverlay::kShowMilliseconds - 600);
    EXPECT_TRUE(splash->isShowing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !splash->isShowing(); }, 3000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !splash->isVisible(); }, 2000));
}

TEST(Feedback, VersionLineAndMailUrl)
{
    // An empty build shows as "(?)" here, unlike splashVersionLine, which leaves the parentheses
    // out.
    const QString line = FeedbackPrompt::versionLine(QStringLiteral("0.1.0"), QString(), QStringLiteral("Debian GNU/Linux 12"));
    EXPECT_EQ(line, QStringLiteral("Tarnwick 0.1.0 (?), Debian GNU/Linux 12"));
    const QUrl url = FeedbackPrompt::mailUrl(QStringLiteral("help@example.org"), QStringLiteral("Tarnwick 1 (2), X"));
    // Compared in fully encoded form, so the exact escapes count: spaces become %20 and newlines
    // %0A, while parentheses and the comma stay as they are. The body starts with three newlines
    // as room for the user's text, then "--" and the version line.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:help@example.org?subject=Tarnwick%20feedback&body=%0A%0A%0A--%0ATarnwick%201%20(2),%20X"));
}

namespace {

// Visibility is checked as well as the name because a closed box can remain a top-level widget
// until it is deleted. Without that check, a second prompt could be confused with the first.
// Returns null when no such box is open.
QMessageBox *openBox(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->objectName() == QLatin1String(name) && box->isVisible())
            return box;
    return nullptr;
}

// Matches the whole label exactly, including any mnemonic ampersand, and returns null when no
// button fits.
QAbstractButton *button(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

TEST(Feedback, WriteEmailOpensOrFallsBackToCopy)
{
    QWidget window;
    window.show();
    const SupportLinks links{QUrl(QStringLiteral("https://example.org")), QStringLiteral("help@example.org")};
    // The guide address is derived from the website address by adding "/guide", so it needs no
    // setting of its own.
    EXPECT_EQ(links.guide(), QUrl(QStringLiteral("https://example.org/guide")));

    QList<QUrl> opened;
    // show() has to return while the box is still open, since the click comes afterwards. The
    // callback therefore runs later than this call, and what it captures by reference must still
    // exist then.
    FeedbackPrompt::show(&window, links, [&](const QUrl &u) { opened << u; return true; });
    QMessageBox *box = openBox("feedbackAlert");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Feedback is appreciated. Please email comments and questions to help@example.org.\n\n"
                             "Tarnwick is provided for free, so support is limited."));
    button(box, QStringLiteral("Write Email"))->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    // A true result from the opener ends the matter, with no fallback alert.
    EXPECT_EQ(openBox("noEmailAlert"), nullptr);

    // Nothing answers the mail link: the address is copied and the alert says so.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    FeedbackPrompt::show(&window, links, [](const QUrl &) { return false; });
    button(openBox("feedbackAlert"), QStringLiteral("Write Email"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("help@example.org"));
    QMessageBox *noMail = openBox("noEmailAlert");
    ASSERT_NE(noMail, nullptr);
    EXPECT_EQ(noMail->informativeText(),
              QStringLiteral("help@example.org has been copied, so you can paste it into your email."));
    noMail->close();

    // The previous case left the address on the clipboard. Overwriting it makes sure the check
    // below can pass only if this click copies it again.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    FeedbackPrompt::show(&window, links, [](const QUrl &) { return true; });
    button(openBox("feedbackAlert"), QStringLiteral("Copy Address"))->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("help@example.org"));
}

TEST(Feedback, HelpItemsNeedTheirBuildAddresses)
{
    QWidget window;
    QMenu menu;
    QList<QUrl> opened;
    // With no addresses set, the entries stay in place but disabled, so the positions checked
    // below are fixed. Separators count as actions too: guide, website, separator, feedback,
    // separator, about makes six.
    addHelpCommands(&menu, &window, SupportLinks{}, [&](const QUrl &u) { opened << u; return true; });
    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), 6);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Tarnwick &Guide"));
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), QStringLiteral("Send &Feedback…"));
    EXPECT_FALSE(actions[3]->isEnabled());
    // Without any address the menu still has one working item.
    EXPECT_TRUE(actions[4]->isSeparator());
    EXPECT_EQ(actions[5]->text(), QStringLiteral("&About Tarnwick"));
    EXPECT_TRUE(actions[5]->isEnabled());

    QMenu full;
    addHelpCommands(&full, &window, SupportLinks{QUrl(QStringLiteral("https://example.org")), QStringLiteral("a@b.c")},
                    [&](const QUrl &u) { opened << u; return true; });
    full.actions()[0]->trigger();
    full.actions()[1]->trigger();
    // Both menus append to the same list, but nothing in the first was triggered, so it holds just
    // these two, in trigger order: the guide, then the website itself.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.org/guide")), QUrl(QStringLiteral("https://example.org"))}));
}

TEST(About, TextNamesVersionSystemAndTheAddressesSet)
{
    // With neither address set, the text ends after the version paragraph, and no empty third
    // paragraph is added.
    const QString bare = AboutBox::text(SupportLinks{}, QStringLiteral("Version 0.1.0"), QStringLiteral("Debian GNU/Linux 12"));
    const QString p = QStringLiteral("<p style=\"white-space:nowrap\">");
    EXPECT_EQ(bare, p + QStringLiteral("A sample library for the Volca Sample</p>") + p
                        + QStringLiteral("Version 0.1.0<br>Running on Debian GNU/Linux 12</p>"));

    // The ampersand in the query and the angle brackets in the system name below check the HTML
    // escaping. "&c=2" must become "&amp;c=2" in both the link target and its visible text, and
    // "<System>" must appear as literal text, not be taken for a tag.
    const SupportLinks links{QUrl(QStringLiteral("https://example.org/a?b=1&c=2")), QStringLiteral("help@example.org")};
    const QString full = AboutBox::text(links, QStringLiteral("Version 2.1 (57)"), QStringLiteral("<System>"));
    EXPECT_EQ(full, p + QStringLiteral("A sample library for the Volca Sample</p>") + p
                        + QStringLiteral("Version 2.1 (57)<br>Running on &lt;System&gt;</p>") + p
                        + QStringLiteral("Website: <a href=\"https://example.org/a?b=1&amp;c=2\">https://example.org/a?b=1&amp;c=2</a>"
                                         "<br>Feedback: <a href=\"mailto:help@example.org\">help@example.org</a></p>"));

    // Only the address that is set shows.
    const QString mailOnly = AboutBox::text(SupportLinks{QUrl(), QStringLiteral("a@b.c")}, QStringLiteral("V"), QStringLiteral("S"));
    EXPECT_FALSE(mailOnly.contains(QStringLiteral("Website")));
    EXPECT_TRUE(mailOnly.contains(QStringLiteral("Feedback: ")));
}

TEST(About, TheMenuItemOpensTheBox)
{
    // The application version is global to the process, so the old value is kept and put back at
    // the end for tests that run later.
    const QString version = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    QWidget window;
    window.show();
    QMenu menu;
    addHelpCommands(&menu, &window, SupportLinks{}, [](const QUrl &) { return true; });
    // Found by object name among the menu's descendants, so addHelpCommands must both name the
    // action and parent it under the menu.
    QAction *about = menu.findChild<QAction *>(QStringLiteral("helpAbout"));
    ASSERT_NE(about, nullptr);
    about->trigger();
    QMessageBox *box = openBox("aboutBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Tarnwick"));
    EXPECT_EQ(box->text(), QStringLiteral("<b>Tarnwick</b>"));
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("Version 9.8.7"))) << box->informativeText().toStdString();
    // The informative text is HTML, so the system name has to be escaped before the comparison.
    EXPECT_TRUE(box->informativeText().contains(QSysInfo::prettyProductName().toHtmlEscaped()));
    EXPECT_FALSE(box->informativeText().contains(QStringLiteral("Website")));
    box->close();
    // Waits until no visible about box is left, so none carries over into whatever runs next.
    ASSERT_TRUE(QTest::qWaitFor([] { return openBox("aboutBox") == nullptr; }));
    QCoreApplication::setApplicationVersion(version);
}
