#pragma once

#include <QMainWindow>

namespace tarnwick::gui::mainwindow {

class ContentView;
class EditCommands;
class QuenloApp;
class SplashOverlay;

// One window of the application: its menus over a ContentView.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr QSize kDefaultSize{1320, 860};
    static constexpr QSize kMinimumContentSize{960, 600};
    // Where the frame of the last window closed is kept, for the next one.
    static constexpr const char *kFrameKey = "mainWindow.frame";

    explicit MainWindow(QuenloApp &app, QWidget *parent = nullptr);

    ContentView *content() const { return m_content; }
    SplashOverlay *splash() const;
    EditCommands *editCommands() const { return m_edit; }

    // Moves and shrinks the window, frame and all, into `available` (a
    // screen's room without panels), never below its minimum size.
    void fitInto(const QRect &available);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeOnScreen();
    // No other main window is shown.
    bool isLastOpen() const;

    QuenloApp &m_app;
    ContentView *m_content = nullptr;
    bool m_placed = false;
    EditCommands *m_edit = nullptr;
};

} // namespace tarnwick::gui::mainwindow
