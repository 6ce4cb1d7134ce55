#include "gui/seteditor/slotclipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUuid>

namespace tarnwick::gui::seteditor::SlotClipboard {

namespace {

struct State
{
    std::vector<library::SlotClip> clips;
    // The token of the last copy; empty before the first.
    QByteArray token;
    // The token was still on the clipboard when it last changed.
    bool onClipboard = false;
    bool watching = false;
};

State &state()
{
    static State s;
    return s;
}

bool clipboardHoldsToken()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Only the list of types is asked for when the copy is someone else's.
    return data && !state().token.isEmpty() && data->hasFormat(QLatin1String(kTokenType))
        && data->data(QLatin1String(kTokenType)) == state().token;
}

// The clipboard has no change count: the flag follows its change notices
// instead of asking the clipboard's owner on every query.
void watchClipboard()
{
    State &s = state();
    if (s.watching)
        return;
    s.watching = true;
    QClipboard *clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard,
                     [] { state().onClipboard = clipboardHoldsToken(); });
}

} // namespace

void put(std::vector<library::SlotClip> clips, const QString &text)
{
    watchClipboard();
    State &s = state();
    s.clips = std::move(clips);
    s.token = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QLatin1String(kTokenType), s.token);
    QGuiApplication::clipboard()->setMimeData(data);
    s.onClipboard = clipboardHoldsToken();
}

const std::vector<library::SlotClip> &clips()
{
    return state().clips;
}

bool isCurrent()
{
    return state().onClipboard && !state().clips.empty();
}

} // namespace tarnwick::gui::seteditor::SlotClipboard
