#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QMenu;
class QWidget;

namespace tarnwick::gui::mainwindow {

// The maker's addresses, fixed when the application is built. An empty value
// means the build has none, and the commands that need it are disabled.
struct SupportLinks
{
    QUrl website;
    QString feedbackAddress;

    static SupportLinks fromBuild();
    QUrl guide() const;

    bool operator==(const SupportLinks &) const = default;
};

// Opens a URL in the user's default browser or mail program; true when
// something took it.
using UrlOpener = std::function<bool(const QUrl &)>;
UrlOpener desktopUrlOpener();

namespace FeedbackPrompt {

// "Tarnwick <version> (<build>), <operating system>", "?" for a missing value.
QString versionLine(const QString &shortVersion, const QString &build, const QString &system);
QString versionLine();

// The prefilled message: subject, and a body of three empty lines, "--" and
// the version line.
QUrl mailUrl(const QString &address, const QString &versionLine);

// The feedback alert, as a sheet on `window` or application-modal without one.
void show(QWidget *window, const SupportLinks &links, const UrlOpener &open);

// Opens the prefilled message, or copies the address and says so.
void writeEmail(QWidget *window, const SupportLinks &links, const UrlOpener &open);

} // namespace FeedbackPrompt

namespace AboutBox {

// The box's text as rich text: the subtitle, the version line of the launch
// card, the operating system, and the build's addresses when it has them.
QString text(const SupportLinks &links, const QString &versionLine, const QString &system);

// The desktop's "About Tarnwick", as a sheet on `window` or application-modal
// without one.
void show(QWidget *window, const SupportLinks &links);

} // namespace AboutBox

// Fills the Help menu: the guide, the web site, "Send Feedback…" and, as on
// every desktop, "About Tarnwick", which needs no address.
void addHelpCommands(QMenu *menu, QWidget *window, const SupportLinks &links, const UrlOpener &open);

} // namespace tarnwick::gui::mainwindow
