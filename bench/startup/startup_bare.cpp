// The start-up benchmark's yardstick: the least a Qt program showing what
// the login window shows does. A window of the login window's size with the
// picture file from the given folder in a label, unscaled from the top-left
// corner, and the window's texts over it in plain labels, a line edit and a
// button (the Chinese text makes Qt load its fonts, as the login window
// does), without any of the program's own work: timed by the program's own
// first-paint code (app/FirstPaintExit):
// with TOLU_FIRST_PAINT_EXIT set it prints "first-paint ..." on standard
// error at its first paint and quits.
//
//   tolu-startup-bare <folder>

#include "app/FirstPaintExit.h"
#include "platform/DataFiles.h"
#include "platform/Twips.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    exitAfterFirstPaintIfAsked(app);
    if (argc != 2)
        return 2;
    QWidget window;
    window.setObjectName(QStringLiteral("bare"));
    // The login window's client size, 5040 by 3015 twips.
    window.setFixedSize(twips(5040), twips(3015));
    QLabel picture(&window);
    const QPixmap pixmap(QDir(QString::fromLocal8Bit(argv[1])).filePath(pictureFileName()));
    if (pixmap.isNull())
        return 1;
    picture.setPixmap(pixmap);
    picture.resize(pixmap.deviceIndependentSize().toSize());
    QVBoxLayout layout(&window);
    for (const char16_t *text :
        {u"请输入管理员密码：", u"密码可视", u"欢迎使用Tolu系列软件", u"Ketra工作室主页"})
        layout.addWidget(new QLabel(QString::fromUtf16(text), &window));
    layout.addWidget(new QLineEdit(&window));
    layout.addWidget(new QPushButton(QStringLiteral(u"登入"), &window));
    window.show();
    return app.exec();
}
