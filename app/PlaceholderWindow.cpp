/*
 * Sets up an empty main window with the program's title and starting size.
 */
#include "app/PlaceholderWindow.h"
PlaceholderWindow::PlaceholderWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral(u"Tolu积分卡管理系统"));
    resize(333, 293);
}
