// Writes the program's data files (the database and the login picture) into
// a folder, as the program's first start does, so that the start-up
// benchmark's program starts without asking anything.
//
//   tolu-startup-prepare <folder>

#include "auth/LoginPicture.h"
#include "data/TemplateDatabase.h"
#include "platform/DataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tolu-startup-prepare <folder>\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QString reason;
    for (const auto &[bytes, name] :
        {std::pair{templateDatabase(), databaseFileName()}, std::pair{loginPicture(), pictureFileName()}}) {
        const QString path = QDir(dir).filePath(name);
        QFile::remove(path);
        if (!writeNewFile(path, bytes, &reason)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(reason));
            return 1;
        }
    }
    return 0;
}
