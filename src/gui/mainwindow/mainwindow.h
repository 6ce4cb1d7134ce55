#pragma once

#include <QMainWindow>

namespace tarnwick::gui {

class SplashOverlay;

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    SplashOverlay *splash() const { return m_splash; }

private:
    SplashOverlay *m_splash = nullptr;
};

} // namespace tarnwick::gui
