#include "app/FirstPaintExit.h"
#include "app/Program.h"
#include "platform/SystemSeams.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setApplicationIdentity();
    exitAfterFirstPaintIfAsked(app);

    SystemSeams real;
    Program program(real.seams());
    program.start();
    return app.exec();
}
