#pragma once
#include <QMainWindow>
// Stand-in main window until the real windows are built.
class PlaceholderWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PlaceholderWindow(QWidget *parent = nullptr);
};
