#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace tarnwick::gui::seteditor {

// Offers every key press of one window to a handler before the window
// dispatches it, so the set editor's slot keys work wherever the focus is in
// that window. Keys pass untouched while another window is active, a dialog
// is up or text is being edited, and chords (Ctrl+C) played with Caps Lock on. A key the handler takes reaches neither the
// menus' shortcuts nor the focused widget.
class SlotKeyMonitor : public QObject
{
    Q_OBJECT
public:
    struct Handler
    {
        // Whether the handler would take the key, without acting.
        std::function<bool(int key, Qt::KeyboardModifiers)> takes;
        // Acts on a key it takes.
        std::function<void(int key, Qt::KeyboardModifiers)> handle;
    };

    explicit SlotKeyMonitor(QObject *parent = nullptr);
    ~SlotKeyMonitor() override;

    // Watches the keys of `window`'s top-level window; replaces any earlier watch.
    void start(QWidget *window, Handler handler);
    void stop();
    bool isInstalled() const { return m_installed; }

    // The focused widget edits text: a line edit, a text box, a spin box or
    // an editable combo box.
    static bool isEditingText(const QWidget *focus);
    // Caps Lock was on when the key was pressed, as the platform reports it.
    static bool isCapsLockOn(const QKeyEvent &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool offered(QObject *watched, QKeyEvent *key) const;

    QPointer<QWidget> m_window;
    Handler m_handler;
    bool m_installed = false;
};

} // namespace tarnwick::gui::seteditor
