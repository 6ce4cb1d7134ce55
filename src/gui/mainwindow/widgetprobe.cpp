/*
 * Answers questions about the running application's widgets over a local socket, one line of JSON
 * for each request line, so that a test can look at the interface from another process.
 * startFromEnvironment() opens the server only if an environment variable holds an absolute path;
 * serve() cuts a connection's input into lines, and answer() picks a helper by the first word. The
 * helpers look widgets up by object name among the visible ones and give screen places in global
 * coordinates. They read widgets and send them no input.
 */
#include "gui/mainwindow/widgetprobe.h"

#include "gui/common/drawntexts.h"
#include "gui/common/elidedcombobox.h"
#include "gui/common/elidedlabel.h"
#include "gui/common/tagchip.h"
#include "gui/common/wheelguard.h"
#include "gui/mainwindow/errorbanner.h"
#include "gui/seteditor/setview.h"
#include "gui/seteditor/slotcell.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace tarnwick::gui::mainwindow {

namespace {

// A request longer than this is not ours: the connection is dropped.
constexpr qsizetype kMaximumRequest = 4096;

// In the order x, y, width, height; a default rectangle gives four zeros, which is how "nothing
// shown" reads in the replies.
QJsonArray rectArray(const QRect &rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

QRect shownPart(const QWidget *widget)
{
    const QRect part = widget->visibleRegion().boundingRect();
    // Left before the translation, so a widget with no visible part gives zeros, not an empty
    // rectangle at its own position.
    if (part.isEmpty())
        return {};
    // The region is in the widget's own coordinates. A widget at x 200 whose first 30 pixels are
    // scrolled out of sight is reported as starting at 230.
    return part.translated(widget->mapToGlobal(QPoint(0, 0)));
}

QJsonObject describe(const QWidget *widget)
{
    // An empty object stands for "none", so callers can pass on what Qt gives for the active
    // window or the focus without a test.
    if (!widget)
        return {};
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    QJsonObject described{
        {QStringLiteral("class"), QString::fromLatin1(widget->metaObject()->className())},
        {QStringLiteral("name"), widget->objectName()},
        {QStringLiteral("title"), widget->window()->windowTitle()},
        {QStringLiteral("window"), widget->window()->objectName()},
        {QStringLiteral("x"), origin.x()},
        {QStringLiteral("y"), origin.y()},
        {QStringLiteral("w"), widget->width()},
        {QStringLiteral("h"), widget->height()},
        {QStringLiteral("enabled"), widget->isEnabled()},
        {QStringLiteral("focus"), widget->hasFocus()},
        // A control the wheel changes once focused.
        {QStringLiteral("picker"), WheelGuard::isGuarded(widget)},
        // The part not cut off by its parents (a scrolled list, a window's
        // edge), in the same coordinates.
        {QStringLiteral("seen"), rectArray(shownPart(widget))},
        {QStringLiteral("maxw"), widget->maximumWidth()},
    };
    // A slot tile: where it draws its sample's name, and the room inside its
    // padding.
    if (const auto *tile = qobject_cast<const seteditor::SlotCell *>(widget)) {
        // Both rectangles are in the tile's own coordinates until moved by its global origin.
        described[QStringLiteral("text")] = rectArray(tile->nameRect().translated(origin));
        described[QStringLiteral("area")] = rectArray(tile->textArea().translated(origin));
    }
    // A label that cuts its text short, and the whole text.
    if (const auto *elided = qobject_cast<const ElidedLabel *>(widget)) {
        described[QStringLiteral("elided")] = elided->isElided();
        described[QStringLiteral("full")] = elided->fullText();
    }
    if (const auto *chip = qobject_cast<const TagChip *>(widget))
        described[QStringLiteral("tag")] = chip->tag();
    return described;
}

// The visible widgets named so, in every visible window.
QList<QWidget *> visibleNamed(const QString &name)
{
    QList<QWidget *> found;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        // findChildren() searches below a widget and doesn't return the widget itself, so the
        // window's own name is compared separately.
        if (top->objectName() == name)
            found.append(top);
        for (QWidget *child : top->findChildren<QWidget *>(name))
            if (child->isVisible())
                found.append(child);
    }
    return found;
}

// Null when nothing visible has the name. Windows come in the order Qt lists them, which isn't
// their stacking, so a name used in two open windows is no sure way to reach a particular one.
QWidget *firstNamed(const QString &name)
{
    const QList<QWidget *> found = visibleNamed(name);
    return found.isEmpty() ? nullptr : found.front();
}

// Finds the first item whose whole displayed text is equal to the one given, or an invalid index.
// It goes down the rows in order, and with two items called "Kick" the upper one wins. Only rows
// the model already reports are searched; none are fetched.
QModelIndex findText(const QAbstractItemModel &model, const QModelIndex &parent, const QString &text)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            if (index.data(Qt::DisplayRole).toString() == text)
                return index;
        }
        // A row's own cells come before anything below it. Children are looked for under column 0
        // only, where tree models usually keep them.
        const QModelIndex child = findText(model, model.index(row, 0, parent), text);
        if (child.isValid())
            return child;
    }
    return {};
}

QJsonObject itemRect(const QString &viewName, const QString &text)
{
    auto *view = qobject_cast<QAbstractItemView *>(firstNamed(viewName));
    if (!view || !view->model())
        return {{QStringLiteral("error"), QStringLiteral("no such view")}};
    // The search starts at the view's root, so a view that shows one branch of a model isn't
    // answered from another.
    const QModelIndex index = findText(*view->model(), view->rootIndex(), text);
    const QRect rect = index.isValid() ? view->visualRect(index) : QRect();
    // A text that isn't in the model and an item the view gives no rectangle, such as one in a
    // collapsed tree branch, get the same answer.
    if (rect.isEmpty())
        return {{QStringLiteral("error"), QStringLiteral("no such item shown")}};
    // Item rectangles count from the viewport's corner; mapping through the view itself would be
    // off by its frame and headers.
    const QPoint origin = view->viewport()->mapToGlobal(rect.topLeft());
    return {{QStringLiteral("x"), origin.x()},
            {QStringLiteral("y"), origin.y()},
            {QStringLiteral("w"), rect.width()},
            {QStringLiteral("h"), rect.height()}};
}

// The columns of the table named so: each one's title, width, and the widths
// its widest shown cell and its title need, and the texts its header section
// draws (those whose middle is in it) with where each starts and ends;
// whether the table scrolls sideways, and how far down it is scrolled of how
// far it can be.
QJsonObject columns(const QString &name)
{
    auto *table = qobject_cast<QTableView *>(firstNamed(name));
    if (!table || !table->model())
        return {{QStringLiteral("error"), QStringLiteral("no such table")}};
    QHeaderView *header = table->horizontalHeader();
    // Taken once for the whole header and then sorted into its columns below.
    const std::vector<DrawnText> drawn = drawnTexts(*header);
    QJsonArray found;
    for (int column = 0; column < header->count(); ++column) {
        // Counted from the header's viewport, so a column that begins left of the scrolled part
        // has a negative position.
        const int at = header->sectionViewportPosition(column);
        QJsonArray shown;
        // The upper bound is left out, so a text falls into one column at most: a section at 100,
        // 80 wide, takes middles from 100 to 179, and 180 belongs to the next.
        for (const DrawnText &text : drawn)
            if (text.rect.center().x() >= at && text.rect.center().x() < at + header->sectionSize(column))
                shown.append(QJsonObject{{QStringLiteral("text"), text.text},
                                         {QStringLiteral("from"), text.rect.left()},
                                         {QStringLiteral("to"), text.rect.right()}});
        // QTableView makes sizeHintForColumn() protected while its base class has it public, hence
        // the cast; being virtual, the call still reaches the table's own.
        found.append(QJsonObject{
            {QStringLiteral("title"), table->model()->headerData(column, Qt::Horizontal).toString()},
            {QStringLiteral("w"), header->sectionSize(column)},
            {QStringLiteral("cells"), static_cast<QAbstractItemView *>(table)->sizeHintForColumn(column)},
            {QStringLiteral("heading"), header->sectionSizeHint(column)},
            {QStringLiteral("at"), at},
            {QStringLiteral("drawn"), shown},
        });
    }
    // A table whose rows all fit gives 0 for both "down" and "downmost".
    return {{QStringLiteral("columns"), found},
            {QStringLiteral("room"), table->viewport()->width()},
            {QStringLiteral("scrolls"), table->horizontalScrollBar()->isVisible()},
            {QStringLiteral("down"), table->verticalScrollBar()->value()},
            {QStringLiteral("downmost"), table->verticalScrollBar()->maximum()}};
}

// The width the item of this text in the view named so needs from the
// view's left edge, and the room the view has.
QJsonObject itemFit(const QString &viewName, const QString &text)
{
    auto *view = qobject_cast<QAbstractItemView *>(firstNamed(viewName));
    if (!view || !view->model())
        return {{QStringLiteral("error"), QStringLiteral("no such view")}};
    const QModelIndex index = findText(*view->model(), view->rootIndex(), text);
    // Only a text that isn't found is an error here; unlike itemRect(), an item without a
    // rectangle is still measured, from 0.
    if (!index.isValid())
        return {{QStringLiteral("error"), QStringLiteral("no such item shown")}};
    // The left edge brings in a tree's indentation: an item that starts at 40 and wants 150 needs
    // 190, and is cut short in a room of 180.
    return {{QStringLiteral("needs"), view->visualRect(index).left() + view->sizeHintForIndex(index).width()},
            {QStringLiteral("room"), view->viewport()->width()}};
}

QJsonObject selection(const QString &name)
{
    QWidget *widget = firstNamed(name);
    // The set editor keeps a selection of its own and is asked first; it answers with a count of
    // slots alone.
    if (auto *editor = qobject_cast<seteditor::SetView *>(widget))
        return {{QStringLiteral("slots"), int(editor->selectedSlots().size())}};
    auto *view = qobject_cast<QAbstractItemView *>(widget);
    if (!view || !view->model() || !view->selectionModel())
        return {{QStringLiteral("error"), QStringLiteral("no such view")}};
    // A view that selects whole rows lists one index for each column: three rows of four columns
    // come as twelve indexes and count as three.
    QSet<int> rows;
    for (const QModelIndex &index : view->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    // Where the current item is, in view or not, and the part of the screen
    // the view shows items in.
    const QRect current = view->visualRect(view->currentIndex());
    // "rows" counts the direct children of the view's root. Without a current item its text is
    // empty and its place is sent as zeros, since an invalid rectangle isn't moved to the screen.
    return {{QStringLiteral("rows"), view->model()->rowCount(view->rootIndex())},
            {QStringLiteral("selected"), int(rows.size())},
            {QStringLiteral("current"), view->currentIndex().data(Qt::DisplayRole).toString()},
            {QStringLiteral("currentAt"),
             rectArray(current.isValid() ? current.translated(view->viewport()->mapToGlobal(QPoint(0, 0))) : QRect())},
            {QStringLiteral("view"),
             rectArray(QRect(view->viewport()->mapToGlobal(QPoint(0, 0)), view->viewport()->size()))}};
}

QJsonObject value(const QString &name)
{
    QWidget *widget = firstNamed(name);
    // The value is added to the usual description. For a name that isn't found the description is
    // empty and each cast below fails, so the reply holds nothing but the error.
    QJsonObject answer = describe(widget);
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        answer[QStringLiteral("value")] = combo->currentText();
        // The width its text takes, and the room the box shows it in.
        QStyleOptionComboBox option;
        // QComboBox's own initStyleOption() is protected, so the option is filled by hand. The
        // frame has to be given, since a style may take its width off the text field.
        option.initFrom(combo);
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        answer[QStringLiteral("needs")] = combo->fontMetrics().horizontalAdvance(combo->currentText());
        answer[QStringLiteral("room")] =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
        // The text the closed box draws, and the width that takes.
        const auto *elided = qobject_cast<ElidedComboBox *>(combo);
        // A plain combo box can't be asked what it draws, so its full text is taken and "shown"
        // equals "value".
        const QString shown = elided ? elided->shownText() : combo->currentText();
        answer[QStringLiteral("shown")] = shown;
        answer[QStringLiteral("shownNeeds")] = combo->fontMetrics().horizontalAdvance(shown);
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
        // A string, with any prefix and suffix; the slider below answers with a number.
        answer[QStringLiteral("value")] = spin->text();
    } else if (auto *slider = qobject_cast<QAbstractSlider *>(widget)) {
        answer[QStringLiteral("value")] = slider->value();
    } else if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        answer[QStringLiteral("value")] = line->text();
        answer[QStringLiteral("cursor")] = line->cursorPosition();
        // The width its text takes (its prompt while it is empty), and the
        // room inside its frame beside the buttons it shows, less the
        // text's own margins.
        const QString shown = line->text().isEmpty() ? line->placeholderText() : line->text();
        QStyleOptionFrame option;
        option.initFrom(line);
        const QRect contents = line->style()->subElementRect(QStyle::SE_LineEditContents, &option, line);
        int left = contents.left();
        // QRect::right() is the last pixel inside, so one is added: from here on the difference of
        // the two edges is a width.
        int right = contents.right() + 1;
        for (const QToolButton *side : line->findChildren<QToolButton *>()) {
            if (!side->isVisible())
                continue;
            // A button in the left half moves the left edge inwards, another the right edge, and
            // the innermost one wins.
            if (side->geometry().center().x() < line->width() / 2)
                left = std::max(left, side->geometry().right() + 1);
            else
                right = std::min(right, side->geometry().left());
        }
        answer[QStringLiteral("needs")] = line->fontMetrics().horizontalAdvance(shown);
        // With edges at 2 and 198 and a button that starts at 174, the room is 174 - 2 - 4 = 168.
        answer[QStringLiteral("room")] = right - left - 2 * 2;
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        // A button that can't be checked answers false.
        answer[QStringLiteral("value")] = button->isChecked();
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        // The text as it was set, markup included.
        answer[QStringLiteral("value")] = label->text();
    } else if (auto *banner = qobject_cast<ErrorBanner *>(widget)) {
        answer[QStringLiteral("value")] = banner->text();
    } else {
        answer[QStringLiteral("error")] = QStringLiteral("no value");
    }
    return answer;
}

// The visible widgets of these classes inside the visible widget named so.
QJsonObject widgetsOf(const QString &name, const QStringList &classes)
{
    QJsonArray found;
    // A name that isn't found gives an empty list, not an error. The root itself isn't listed.
    if (QWidget *root = firstNamed(name))
        for (QWidget *child : root->findChildren<QWidget *>())
            if (child->isVisible())
                for (const QString &className : classes)
                    if (child->inherits(className.toLatin1().constData())) {
                        found.append(describe(child));
                        // Subclasses count as their base class, so a widget can match several of
                        // the names: asked for QAbstractButton and QPushButton, a push button is
                        // still listed once.
                        break;
                    }
    return {{QStringLiteral("widgets"), found}};
}

QJsonObject state()
{
    QJsonObject answer;
    answer[QStringLiteral("active")] = describe(QApplication::activeWindow());
    answer[QStringLiteral("modal")] = describe(QApplication::activeModalWidget());
    // Stays an empty object while no popup is open.
    QJsonObject popup = describe(QApplication::activePopupWidget());
    if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
        const QAction *active = menu->activeAction();
        // With no entry highlighted, the name and text are empty and "activeEnabled" is false.
        popup[QStringLiteral("activeAction")] = active ? active->objectName() : QString();
        popup[QStringLiteral("activeText")] = active ? active->text() : QString();
        popup[QStringLiteral("activeEnabled")] = active && active->isEnabled();
    }
    answer[QStringLiteral("popup")] = popup;
    QJsonArray windows;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible()) {
            QJsonObject window = describe(top);
            // Includes the title bar and borders the window system adds, which the description's
            // own size leaves out. Set against "available", the screen less its panels, it tells
            // whether the window fits.
            window[QStringLiteral("frame")] = rectArray(top->frameGeometry());
            if (const QScreen *screen = top->screen())
                window[QStringLiteral("available")] = rectArray(screen->availableGeometry());
            windows.append(window);
        }
    answer[QStringLiteral("windows")] = windows;
    return answer;
}

} // namespace

// Gives null when the variable is unset, empty or holds a relative path, and also when listening
// fails; the application then runs on without a probe. Otherwise the parent owns the result.
WidgetProbe *WidgetProbe::startFromEnvironment(QObject *parent)
{
    const QString path = qEnvironmentVariable("TARNWICK_E2E_PROBE");
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return nullptr;
    auto *probe = new WidgetProbe(parent);
    // Lets only the user who runs the process connect. It has to be set before listen(), as the
    // option is applied when the socket is made.
    probe->m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // An existing file at the path is left alone: listen() fails on it.
    if (!probe->m_server->listen(path)) {
        qWarning("The test probe can't listen on %s", qPrintable(path));
        delete probe;
        return nullptr;
    }
    return probe;
}

WidgetProbe::WidgetProbe(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Takes every connection that waits at the moment, not just one for each signal.
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
}

void WidgetProbe::serve(QLocalSocket *socket)
{
    // The socket is a child of the server and would otherwise stay until the probe itself goes.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is both context and capture, so the handler ends with it. answer() needs no probe
    // object and keeps nothing between requests.
    connect(socket, &QLocalSocket::readyRead, socket, [socket] {
        // One signal may bring several lines or a part of one. "pi" waits in the buffer until "ng"
        // and the line end arrive, and is then answered as one ping.
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine(kMaximumRequest).trimmed();
            socket->write(answer(line) + '\n');
        }
        // What is left here has no line end yet, so the limit applies to one unfinished line and
        // not to many short ones sent together.
        if (socket->bytesAvailable() > kMaximumRequest)
            socket->abort();
    });
}

QByteArray WidgetProbe::answer(const QByteArray &request)
{
    // The first word is the verb, the second an object name, and the rest is one text: "item
    // sampleList Kick 01" looks for "Kick 01" in sampleList. Runs of spaces shrink to one. Missing
    // words read as empty, so a blank line ends as an unknown request.
    const QStringList words = QString::fromUtf8(request).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = words.value(0);
    const QString name = words.value(1);
    const QString rest = words.mid(2).join(QLatin1Char(' '));
    QJsonObject reply;
    if (verb == QLatin1String("ping")) {
        reply[QStringLiteral("ok")] = true;
    } else if (verb == QLatin1String("find")) {
        QJsonArray found;
        for (QWidget *widget : visibleNamed(name))
            found.append(describe(widget));
        reply[QStringLiteral("widgets")] = found;
    } else if (verb == QLatin1String("item")) {
        reply = itemRect(name, rest);
    } else if (verb == QLatin1String("fits")) {
        reply = itemFit(name, rest);
    } else if (verb == QLatin1String("columns")) {
        reply = columns(name);
    } else if (verb == QLatin1String("focus")) {
        reply = describe(QApplication::focusWidget());
        QStringList path;
        // Built from the focused widget outwards. parentWidget() also leads from a dialog to the
        // window it belongs to, so that window's names come first; a widget without a name leaves
        // an empty part between two slashes. Without focus the path is empty.
        for (QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
            path.prepend(widget->objectName());
        reply[QStringLiteral("path")] = path.join(QLatin1Char('/'));
    } else if (verb == QLatin1String("selection")) {
        reply = selection(name);
    } else if (verb == QLatin1String("value")) {
        reply = value(name);
    } else if (verb == QLatin1String("widgets")) {
        // The class names are separated by commas alone; a space beside a comma would become part
        // of the name and match nothing.
        reply = widgetsOf(name, rest.split(QLatin1Char(','), Qt::SkipEmptyParts));
    } else if (verb == QLatin1String("state")) {
        reply = state();
    } else {
        reply[QStringLiteral("error")] = QStringLiteral("unknown request");
    }
    // Compact form has no line breaks, and those inside strings are escaped, so the one serve()
    // adds marks the end of the reply.
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

} // namespace tarnwick::gui::mainwindow
