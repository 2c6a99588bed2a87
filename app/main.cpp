#include "app/FirstPaintExit.h"
#include "app/Program.h"
#include "app/StartOptions.h"
#include "platform/SystemSeams.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    setApplicationIdentity();
    // --help, --version and --print-data-dir are answered without windows,
    // so that they work without a display (over ssh, in scripts).
    if (asksForNoWindows(argc, argv)) {
        QCoreApplication core(argc, argv);
        const StartOptions options = parseStartOptions(QCoreApplication::arguments());
        if (options.error.isEmpty())
            return runWithoutWindows(options);
        // Otherwise it may be one of Qt's own options, which only the
        // application object below knows.
    }

    QApplication app(argc, argv);
    exitAfterFirstPaintIfAsked(app);
    const StartOptions options = parseStartOptions(QCoreApplication::arguments());
    if (!options.error.isEmpty())
        return reportCommandLineError(options);
    if (options.withoutWindows())
        return runWithoutWindows(options);

    SystemSeams real;
    if (!useDataFolder(options, real.appDir, real.boxes))
        return 1;
    Program program(real.seams());
    program.endWhenTold();
    program.start();
    // Told to end while the start-up asked its questions: no event loop.
    const int code = program.ending() ? 0 : app.exec();
    deleteRemainingWindows();
    return code;
}
