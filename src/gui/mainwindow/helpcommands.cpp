/*
 * Fills the Help menu and shows the feedback and About boxes behind it. The addresses travel as
 * one SupportLinks value, and URLs leave through the UrlOpener the caller passes in, so the menu
 * code does not depend on how they are opened. Feedback runs from show() to writeEmail(), which
 * builds the message with mailUrl() and falls back to the clipboard when nothing takes it. The
 * boxes are opened without blocking and delete themselves on closing, so their handlers run after
 * the function that made them has returned.
 */
#include "gui/mainwindow/helpcommands.h"

#include "gui/mainwindow/splashoverlay.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QUrlQuery>

namespace tarnwick::gui::mainwindow {

SupportLinks SupportLinks::fromBuild()
{
    SupportLinks links;
    const QString site = QStringLiteral(TARNWICK_SUPPORT_SITE);
    // Without a site, website stays a default QUrl, which is not valid; guide(), the menu and the
    // About text all test for that.
    if (!site.isEmpty())
        links.website = QUrl(site);
    links.feedbackAddress = QStringLiteral(TARNWICK_FEEDBACK_ADDRESS);
    return links;
}

QUrl SupportLinks::guide() const
{
    if (!website.isValid())
        return {};
    QUrl url = website;
    // setPath() replaces the site's whole path rather than adding to it: a site at /app gives
    // /guide, not /app/guide.
    url.setPath(QStringLiteral("/guide"));
    return url;
}

UrlOpener desktopUrlOpener()
{
    return [](const QUrl &url) { return QDesktopServices::openUrl(url); };
}

namespace FeedbackPrompt {

QString versionLine(const QString &shortVersion, const QString &build, const QString &system)
{
    auto orUnknown = [](const QString &value) { return value.isEmpty() ? QStringLiteral("?") : value; };
    // Version "1.2" with an empty build on "Linux" gives "Tarnwick 1.2 (?), Linux". Passing the
    // three values in one arg() call keeps a percent sign in one of them from being taken for a
    // placeholder.
    return QStringLiteral("Tarnwick %1 (%2), %3").arg(orUnknown(shortVersion), orUnknown(build), system);
}

QString versionLine()
{
    return versionLine(QCoreApplication::applicationVersion(), QStringLiteral(TARNWICK_BUILD),
                       QSysInfo::prettyProductName());
}

// In a mailto URL the address is the path and the query items prefill the message. The body starts
// with line breaks, so the user's words go above the "--" and the version line.
QUrl mailUrl(const QString &address, const QString &line)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Tarnwick feedback"));
    query.addQueryItem(QStringLiteral("body"), QStringLiteral("\n\n\n--\n") + line);
    url.setQuery(query);
    return url;
}

namespace {

void copyAddress(const QString &address)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(address);
}

} // namespace

void writeEmail(QWidget *window, const SupportLinks &links, const UrlOpener &open)
{
    const QUrl url = mailUrl(links.feedbackAddress, versionLine());
    // The opener is asked only when the URL is valid, and a true answer ends the job. An invalid
    // URL and a refusal both go on to the clipboard.
    if (url.isValid() && open(url))
        return;
    // Copied before the box is built, since its text tells the user that the address is already
    // there.
    copyAddress(links.feedbackAddress);
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("No email app is set up"),
                                QStringLiteral("No email app is set up"), QMessageBox::Ok, window);
    box->setInformativeText(links.feedbackAddress
                            + QStringLiteral(" has been copied, so you can paste it into your email."));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setObjectName(QStringLiteral("noEmailAlert"));
    box->open();
}

void show(QWidget *window, const SupportLinks &links, const UrlOpener &open)
{
    auto *box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("feedbackAlert"));
    box->setWindowTitle(QStringLiteral("Send Feedback"));
    box->setText(QStringLiteral("Send Feedback"));
    box->setInformativeText(QStringLiteral("Feedback is appreciated. Please email comments and questions to ")
                            + links.feedbackAddress
                            + QStringLiteral(".\n\nTarnwick is provided for free, so support is limited."));
    QPushButton *write = box->addButton(QStringLiteral("Write Email"), QMessageBox::AcceptRole);
    QPushButton *copy = box->addButton(QStringLiteral("Copy Address"), QMessageBox::ActionRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(write);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A window-modal box needs a parent window to block, so without one it blocks the whole
    // application.
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // box->open() returns before a button is pressed, so the handler holds copies of links and
    // open; references to the parameters could dangle by then. Cancel matches neither branch and
    // just closes the box.
    QObject::connect(box, &QMessageBox::buttonClicked, box, [=](QAbstractButton *button) {
        if (button == write)
            writeEmail(window, links, open);
        else if (button == copy)
            copyAddress(links.feedbackAddress);
    });
    box->open();
}

} // namespace FeedbackPrompt

namespace AboutBox {

// Assembles up to three paragraphs: the subtitle, the version with the system, and the addresses.
// With only a website the last holds one line, and with neither address it is left out.
QString text(const SupportLinks &links, const QString &versionLine, const QString &system)
{
    // Lines stay whole: the box grows to the longest instead of folding each.
    const auto line = [](const QString &content) {
        // The content goes in unescaped so that it can carry line breaks and links; callers must
        // escape plain text first.
        return QStringLiteral("<p style=\"white-space:nowrap\">") + content + QStringLiteral("</p>");
    };
    const auto link = [](const QString &target, const QString &shown) {
        // Both parts are escaped, because a quote in the target would end the attribute early and
        // an ampersand could start an entity.
        return QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\">") + shown.toHtmlEscaped()
            + QStringLiteral("</a>");
    };
    QString html = line(QStringLiteral("A sample library for the Volca Sample"))
        + line(versionLine.toHtmlEscaped() + QStringLiteral("<br>Running on ") + system.toHtmlEscaped());
    QStringList addresses;
    if (links.website.isValid()) {
        const QString site = links.website.toString();
        addresses << QStringLiteral("Website: ") + link(site, site);
    }
    if (!links.feedbackAddress.isEmpty())
        addresses << QStringLiteral("Feedback: ") + link(QStringLiteral("mailto:") + links.feedbackAddress,
                                                        links.feedbackAddress);
    if (!addresses.isEmpty())
        html += line(addresses.join(QStringLiteral("<br>")));
    return html;
}

void show(QWidget *window, const SupportLinks &links)
{
    auto *box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setWindowTitle(QStringLiteral("About Tarnwick"));
    box->setTextFormat(Qt::RichText);
    box->setText(QStringLiteral("<b>Tarnwick</b>"));
    box->setInformativeText(text(links,
                                 splashVersionLine(QCoreApplication::applicationVersion(), QStringLiteral(TARNWICK_BUILD)),
                                 QSysInfo::prettyProductName()));
    const QIcon icon = QApplication::windowIcon();
    // Without an application icon the box keeps its default look. The size is in logical pixels:
    // at a ratio of 2 the pixmap asked for is 128 by 128 device pixels.
    if (!icon.isNull())
        box->setIconPixmap(icon.pixmap(QSize(64, 64), box->devicePixelRatioF()));
    box->setStandardButtons(QMessageBox::Close);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
}

} // namespace AboutBox

// The enabled states are worked out once, here, and the handlers keep their own copies of links
// and open. The window is kept as a bare pointer, so it must be null or still exist whenever an
// item is triggered.
void addHelpCommands(QMenu *menu, QWidget *window, const SupportLinks &links, const UrlOpener &open)
{
    QAction *guide = menu->addAction(QStringLiteral("Tarnwick &Guide"));
    guide->setObjectName(QStringLiteral("helpGuide"));
    guide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Question));
    guide->setEnabled(links.guide().isValid());
    QObject::connect(guide, &QAction::triggered, menu, [links, open] { open(links.guide()); });

    QAction *site = menu->addAction(QStringLiteral("Tarnwick &Website"));
    site->setObjectName(QStringLiteral("helpWebsite"));
    site->setEnabled(links.website.isValid());
    QObject::connect(site, &QAction::triggered, menu, [links, open] { open(links.website); });

    menu->addSeparator();

    QAction *feedback = menu->addAction(QStringLiteral("Send &Feedback…"));
    feedback->setObjectName(QStringLiteral("helpFeedback"));
    feedback->setEnabled(!links.feedbackAddress.isEmpty());
    QObject::connect(feedback, &QAction::triggered, menu,
                     [window, links, open] { FeedbackPrompt::show(window, links, open); });

    menu->addSeparator();

    QAction *about = menu->addAction(QStringLiteral("&About Tarnwick"));
    about->setObjectName(QStringLiteral("helpAbout"));
    // On macOS this role lets Qt move the item into the application menu, where About belongs.
    about->setMenuRole(QAction::AboutRole);
    QObject::connect(about, &QAction::triggered, menu, [window, links] { AboutBox::show(window, links); });
}

} // namespace tarnwick::gui::mainwindow
