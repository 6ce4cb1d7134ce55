/*
 * Builds the pieces the list screens share and handles files dropped onto those screens. The drop
 * frame filters its screen's events: an accepted drag enter shows it, later moves are answered
 * from that state, and a leave or drop hides it before accepted paths reach the callback. The
 * search field is appended to the row of a header built earlier, so call order sets the order on
 * screen. The dialogs delete themselves when closed; the tag prompt is opened here, the others by
 * their callers.
 */
#include "gui/common/screenheader.h"

#include "gui/common/accent.h"
#include "gui/common/dragpayload.h"
#include "gui/common/enabledcolor.h"
#include "gui/common/fontpoints.h"
#include "gui/common/icons.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::gui {

DropHighlight::DropHighlight(QWidget *screen, std::function<void(const QStringList &paths)> dropped)
    : QWidget(screen)
    , m_dropped(std::move(dropped))
{
    // The frame covers the screen, so it must let the pointer through for the screen to stay the
    // drag's target and the filter to see the events.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("dropHighlight"));
    hide();
    screen->installEventFilter(this);
}

// Returning true keeps a drag event from the screen's own handlers, as the answer is given here; a
// leave or resize passes on so that the screen can react too.
bool DropHighlight::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != parentWidget())
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
        dragEnter(static_cast<QDragEnterEvent *>(event));
        return true;
    case QEvent::DragMove:
        dragMove(static_cast<QDragMoveEvent *>(event));
        return true;
    case QEvent::DragLeave:
        setTargeted(false);
        return false;
    case QEvent::Drop:
        // The frame is already hidden when the callback runs, so a dialog opened from it does not
        // leave the frame showing.
        if (const QStringList paths = drop(static_cast<QDropEvent *>(event)); !paths.isEmpty() && m_dropped)
            m_dropped(paths);
        return true;
    case QEvent::Resize:
        fit();
        return false;
    default:
        return false;
    }
}

void DropHighlight::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr qreal line = 3;
    // A pen is centred on its path, so half the line joins the inset: 4 + 1.5 = 5.5 puts the
    // line's outer edge 4 pixels inside the screen, and the radius 8 - 1.5 = 6.5 rounds that edge
    // by 8.
    const QRectF frame = QRectF(rect()).adjusted(4 + line / 2, 4 + line / 2, -4 - line / 2, -4 - line / 2);
    painter.setPen(QPen(accentColor(palette(), palette().color(QPalette::Base)), line));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 8 - line / 2, 8 - line / 2);
}

void DropHighlight::setTargeted(bool targeted)
{
    m_targeted = targeted;
    fit();
    setVisible(targeted);
    if (targeted)
        raise();
}

void DropHighlight::fit()
{
    // A child's geometry is in its parent's coordinates, so rect(), which starts at 0,0, fits
    // where geometry() would add the screen's own offset.
    setGeometry(parentWidget()->rect());
}

void DropHighlight::dragEnter(QDragEnterEvent *event)
{
    // Rows dragged inside the application carry their library files too;
    // those are never imported again.
    if (event->source() || DragPayload::localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Copy is set whatever action the source proposed, so a file manager offering a move does not
    // take its files as moved away.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    setTargeted(true);
}

void DropHighlight::dragMove(QDragMoveEvent *event)
{
    // Reuses the answer of dragEnter() instead of reading the dragged files again at each move.
    if (!m_targeted) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

QStringList DropHighlight::drop(QDropEvent *event)
{
    // No leave event follows a drop, so the frame has to go here, whether the drop is taken or
    // refused.
    setTargeted(false);
    const QStringList paths = DragPayload::localFiles(event->mimeData());
    if (event->source() || paths.isEmpty()) {
        event->ignore();
        return {};
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return paths;
}

QColor secondaryColor(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

void makeSecondary(QWidget *widget)
{
    // Labels draw with WindowText and line edits with Text, so both roles are dimmed, in a copy
    // that takes effect at setPalette().
    QPalette dim = widget->palette();
    setEnabledColor(dim, QPalette::WindowText, secondaryColor(widget));
    setEnabledColor(dim, QPalette::Text, secondaryColor(widget));
    widget->setPalette(dim);
}

QToolButton *toolButton(const QString &label, const QString &theme, const QString &fallback, const QString &help,
                        QWidget *parent, bool withText)
{
    auto *button = new QToolButton(parent);
    button->setText(label);
    button->setAccessibleName(label);
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setIcon(buttonSymbolIcon(theme, fallback, parent->palette()));
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(withText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    return button;
}

ScreenHeader makeScreenHeader(const QString &objectName, QWidget *parent)
{
    ScreenHeader header;
    header.widget = new QWidget(parent);
    header.widget->setObjectName(objectName);
    header.row = new QHBoxLayout(header.widget);
    header.row->setContentsMargins(16, 10, 10, 10);
    header.row->setSpacing(6);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    header.title = new QLabel(header.widget);
    header.title->setObjectName(QStringLiteral("title"));
    header.title->setTextFormat(Qt::PlainText);
    QFont titleFont = header.title->font();
    // Scaled from the inherited font to follow the desktop's size: 10 points become 13.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    header.title->setFont(titleFont);
    header.subtitle = new QLabel(header.widget);
    header.subtitle->setObjectName(QStringLiteral("subtitle"));
    header.subtitle->setTextFormat(Qt::PlainText);
    makeSecondary(header.subtitle);
    titles->addWidget(header.title);
    titles->addWidget(header.subtitle);
    header.row->addLayout(titles);
    // Takes the spare width, so the bar and the widgets callers append stay at the right end.
    header.row->addStretch(1);

    header.progress = new QProgressBar(header.widget);
    header.progress->setObjectName(QStringLiteral("importProgress"));
    // An empty range makes the bar run as a busy sign without a percentage. Showing and hiding it
    // is left to the caller.
    header.progress->setRange(0, 0);
    header.progress->setTextVisible(false);
    header.progress->setFixedSize(64, 8);
    header.progress->setAccessibleName(QStringLiteral("Importing"));
    header.row->addWidget(header.progress);
    return header;
}

namespace {

// A search field as wide as its prompt needs, within widths given for a
// 13-point font and taken in the font in use: a width in pixels would cut
// the prompt under a desktop's larger font.
class SearchField : public QLineEdit
{
public:
    using QLineEdit::QLineEdit;

    // With an "x" 7 wide and a hint of 159, `around` is 159 - 119 = 40. A prompt 130 wide then
    // needs 171, so a scaled minimum of 180 wins; one 250 wide needs 291, which also lifts a
    // maximum of 260 and fixes the width at 291.
    void fitPrompt()
    {
        // The size hint makes room for 17 "x" beside the field's frame,
        // margins and buttons; the prompt takes the place of those.
        const QFontMetrics metrics = fontMetrics();
        const int around = sizeHint().width() - metrics.horizontalAdvance(QLatin1Char('x')) * 17;
        const int least = std::max(fontPoints(180, font()), around + metrics.horizontalAdvance(placeholderText()) + 1);
        setMinimumWidth(least);
        setMaximumWidth(std::max(fontPoints(260, font()), least));
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLineEdit::changeEvent(event);
        // A new style can change the frame and margins, so it calls for measuring again just as a
        // new font does.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            fitPrompt();
    }
};

} // namespace

QLineEdit *addSearchField(const ScreenHeader &header)
{
    header.row->addSpacing(6);
    auto *search = new SearchField(header.widget);
    search->setObjectName(QStringLiteral("search"));
    search->setPlaceholderText(QStringLiteral("Filter by name or tag"));
    search->setAccessibleName(QStringLiteral("Search"));
    search->setClearButtonEnabled(true);
    QAction *magnifier = search->addAction(symbolIcon(QStringLiteral("edit-find"), QStringLiteral(":/samples/assets/search.svg"),
                                                      secondaryColor(header.widget)),
                                           QLineEdit::LeadingPosition);
    // Screen readers name the symbol's button by its action.
    magnifier->setText(QStringLiteral("Search"));
    // Measured last, because the prompt, clear button and magnifier all count towards the width.
    search->fitPrompt();
    header.row->addWidget(search);
    return search;
}

// Returned unshown so that buttons can be added first; with none, Qt would supply an OK button.
// The pointer must not be used once the box has closed.
QMessageBox *makeDeleteDialog(const QString &text, const QString &informative, QWidget *parent)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(QStringLiteral("deleteDialog"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Delete"));
    box->setText(text);
    box->setInformativeText(informative);
    return box;
}

TextPrompt makeTextPrompt(const QString &objectName, const QString &title, const QString &message,
                          const QString &fieldName, const QString &fieldLabel, const QString &acceptLabel,
                          std::function<void(const QString &)> onAccept, QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    auto *heading = new QLabel(title, dialog);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    layout->addWidget(heading);
    if (!message.isEmpty()) {
        auto *text = new QLabel(message, dialog);
        text->setObjectName(QStringLiteral("message"));
        layout->addWidget(text);
    }
    auto *field = new QLineEdit(dialog);
    field->setObjectName(fieldName);
    field->setPlaceholderText(fieldLabel);
    field->setAccessibleName(fieldLabel);
    field->setMinimumWidth(fontPoints(260, field->font()));
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton *accept = buttons->addButton(acceptLabel, QDialogButtonBox::AcceptRole);
    accept->setDefault(true);
    layout->addWidget(buttons);
    // The connection owns the callback, which runs while the field still exists. It gets the text
    // as typed, even when empty, so checking it is the callback's part.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, field, onAccept = std::move(onAccept)] {
        onAccept(field->text());
        dialog->accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return {dialog, field};
}

QDialog *openNewTagDialog(const QString &message, std::function<void(const QString &)> onAdd, QWidget *parent)
{
    const TextPrompt prompt = makeTextPrompt(QStringLiteral("newTagDialog"), QStringLiteral("New Tag"), message,
                                             QStringLiteral("tag"), QStringLiteral("Tag"), QStringLiteral("Add"),
                                             std::move(onAdd), parent);
    // Returns at once, so the caller gets a dialog still on screen and the tag arrives later
    // through onAdd.
    prompt.dialog->open();
    return prompt.dialog;
}

} // namespace tarnwick::gui
