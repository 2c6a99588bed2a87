#pragma once

// Where the program keeps its data files. The program and the command-line
// tools share this rule, so that both find the same database:
//
// 1. a folder named on the command line (--data-dir), as given;
// 2. otherwise the folder of the program file, when the user can write
//    there (a copy in a folder of one's own, the build folder, a USB stick):
//    the data lives beside the program, as it always has;
// 3. otherwise (an installed program) the user's data folder
//    (QStandardPaths::AppDataLocation).

#include <QString>

struct DataFolder {
    enum Source { CommandLine, BesideProgram, UserData };
    QString path;
    Source source = BesideProgram;
};

// Chooses the folder by the rule above. requested is the folder named on the
// command line (empty for none); programFolder the folder of the program
// file. Only chooses: nothing is created or checked beyond writability.
DataFolder chooseDataFolder(const QString &requested, const QString &programFolder);
