#pragma once

#include <QMainWindow>

namespace tarnwick::gui {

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

    explicit MainWindow(QuenloApp &app, QWidget *parent = nullptr);

    ContentView *content() const { return m_content; }
    SplashOverlay *splash() const;
    EditCommands *editCommands() const { return m_edit; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ContentView *m_content = nullptr;
    EditCommands *m_edit = nullptr;
};

} // namespace tarnwick::gui
