#pragma once

#include <QMainWindow>

namespace tarnwick::gui {

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
};

} // namespace tarnwick::gui
