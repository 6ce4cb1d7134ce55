#pragma once

#include <QWidget>

#include <functional>

class QDialog;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QToolButton;

// Pieces the library's list screens share: their header, toolbar buttons,
// search field, drop frame and the dialogs they ask with.
namespace tarnwick::gui {

// The accent-coloured frame drawn over a screen while files are dragged
// over it; clicks and drops pass through it. It watches the screen's drag
// events itself: only files from outside the application are taken, and the
// files of a drop go to `dropped`.
class DropHighlight : public QWidget
{
    Q_OBJECT
public:
    DropHighlight(QWidget *screen, std::function<void(const QStringList &paths)> dropped);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void dragEnter(QDragEnterEvent *event);
    void dragMove(QDragMoveEvent *event);
    // The files dropped, the drop accepted; none when it was ignored.
    QStringList drop(QDropEvent *event);
    // Covers the screen again after it changed size.
    void fit();
    void setTargeted(bool targeted);

    std::function<void(const QStringList &paths)> m_dropped;
    bool m_targeted = false;
};

// The dimmed colour of secondary text.
QColor secondaryColor(const QWidget *widget);
void makeSecondary(QWidget *widget);
// A borderless toolbar button showing its symbol, and its label beside it
// `withText`; the symbol is dimmed while the button is disabled.
QToolButton *toolButton(const QString &label, const QString &theme, const QString &fallback, const QString &help,
                        QWidget *parent, bool withText = false);

// A list screen's header row: the title over the count, a stretch, then the
// busy bar shown while importing; callers add their buttons to the row.
struct ScreenHeader
{
    QWidget *widget = nullptr;
    QHBoxLayout *row = nullptr;
    QLabel *title = nullptr;
    QLabel *subtitle = nullptr;
    QProgressBar *progress = nullptr;
};
ScreenHeader makeScreenHeader(const QString &objectName, QWidget *parent);
// The header's search field, spaced from the buttons before it.
QLineEdit *addSearchField(const ScreenHeader &header);

// A window-modal warning asking to delete; callers add the buttons.
QMessageBox *makeDeleteDialog(const QString &text, const QString &informative, QWidget *parent);
// A window-modal prompt for one line of text, not opened yet: the title
// as a heading, the message (none when empty), the field and Cancel beside
// the accept button, which hands the field's text to onAccept and closes.
struct TextPrompt
{
    QDialog *dialog = nullptr;
    QLineEdit *field = nullptr;
};
TextPrompt makeTextPrompt(const QString &objectName, const QString &title, const QString &message,
                          const QString &fieldName, const QString &fieldLabel, const QString &acceptLabel,
                          std::function<void(const QString &)> onAccept, QWidget *parent);
// The "New Tag" prompt, opened window-modal: the message (none when empty)
// over the tag field; Add hands the field's text to onAdd.
QDialog *openNewTagDialog(const QString &message, std::function<void(const QString &)> onAdd, QWidget *parent);

} // namespace tarnwick::gui
