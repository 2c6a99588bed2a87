#pragma once

// Where the program keeps its data files. The program and the command-line
// tools share this rule, so that both find the same database:
//
// 1. a folder named on the command line (--data-dir), as given;
// 2. otherwise the folder of the program file, when the user can write
//    there (a copy in a folder of one's own, the build folder, a USB stick),
//    or when the database already lies there: the data lives beside the
//    program, as it always has. An installed program's folder (/usr/bin,
//    with the desktop entry in /usr/share/applications) is not taken
//    even when the user may write there (root);
// 3. otherwise (an installed program) the user's data folder
//    (QStandardPaths::AppDataLocation; on Linux ~/.local/share/tolu-cards,
//    see Identity.h).
//
// A database beside a program in a folder that cannot be written (a
// write-protected USB stick) keeps the program folder as the data folder:
// the user is told that it cannot be written, rather than the program
// quietly starting over with an empty database somewhere else.

#include <QString>

struct DataFolder {
    enum Source { CommandLine, BesideProgram, UserData };
    QString path;
    Source source = BesideProgram;
};

// Chooses the folder by the rule above. requested is the folder named on the
// command line (empty for none); programFolder the folder of the program
// file. Only chooses: nothing is created, and nothing is checked beyond
// writability and the presence of the database.
DataFolder chooseDataFolder(const QString &requested, const QString &programFolder);

// Makes the chosen folder ready to hold the data files. The user's data
// folder is created when it is missing (with the folders above it); a folder
// named on the command line or the program's folder must exist already.
// Returns an empty string when the folder is ready; otherwise one Chinese
// sentence that names the folder and says what is wrong (it does not exist,
// it is not a folder, it cannot be created, it cannot be written). Nothing
// is written when it fails.
QString prepareDataFolder(const DataFolder &folder);
