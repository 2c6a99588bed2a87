#pragma once

// The program's command line:
//
//   tolu-cards [--data-dir FOLDER] [--server CONNECTION] [--print-data-dir] [--help] [--version]
//
// Qt's own options (-platform, -style, ...) are taken by the application
// object before these are read.

#include <QString>
#include <QStringList>

class MessageBoxes;
class DataDirectory;

struct StartOptions {
    QString dataDir; // --data-dir: the data folder, as typed; empty for none
    QString server; // --server: a database server's libpq connection string; empty for none
    bool printDataDir = false;
    bool help = false;
    bool version = false;
    QString error; // what is wrong with the command line (Chinese); empty when it is good

    // Whether the program only prints something and ends, without windows.
    bool withoutWindows() const { return printDataDir || help || version; }
};

// Reads the arguments (the first is the program itself).
StartOptions parseStartOptions(const QStringList &arguments);

// Whether the raw command line asks for something that needs no windows, so
// that it can be answered before (and without) a display.
bool asksForNoWindows(int argc, const char *const *argv);

// The help text of --help.
QString usageText();

// Prints what options.withoutWindows() asks for on standard output; the data
// folder is chosen as for a real start (the application object must exist).
// Returns the exit status.
int runWithoutWindows(const StartOptions &options);

// Prints a command-line error and the short usage on standard error; returns
// the exit status for it (2).
int reportCommandLineError(const StartOptions &options);

// Chooses the data folder by the command line and the rule of DataFolder.h,
// makes it ready, and hands it to dataDir. When it cannot be used, says why
// on standard error and in a message box, and returns false: the program then
// ends without having written anything.
bool useDataFolder(const StartOptions &options, DataDirectory &dataDir, MessageBoxes &boxes);
