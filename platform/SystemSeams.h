#pragma once

// The real seams of the running program: Qt message boxes, the desktop's
// browser, the system clock and the folder of the data files.

#include "platform/DataFolder.h"
#include "platform/DesktopLauncher.h"
#include "platform/QtMessageBoxes.h"
#include "platform/Seams.h"

class SystemClock : public Clock {
public:
    QDateTime now() const override;
};

// The data folder chosen when the program starts (chooseDataFolder); until
// one is set, the folder of the program file.
class DataDirectory : public AppDirectory {
public:
    QString path() const override;
    QString nameInMessages() const override;
    void setFolder(DataFolder folder) { m_folder = std::move(folder); }
    // The server named on the command line (--server), which goes before
    // the settings file's.
    void setServer(const QString &conninfo) { m_server = conninfo; }
    QString server() const override { return m_server.isEmpty() ? AppDirectory::server() : m_server; }

private:
    DataFolder m_folder;
    QString m_server;
};

// The folder of the program file: the program's own helper executables (the
// old-format reader) are installed beside it.
class ProgramDirectory : public AppDirectory {
public:
    QString path() const override;
};

// A folder chosen by the caller standing in for the program's folder (tests
// and benchmarks run the windows over a folder of their own).
class FixedDirectory : public AppDirectory {
public:
    explicit FixedDirectory(QString path)
        : m_path(std::move(path))
    {
    }
    QString path() const override { return m_path; }

private:
    QString m_path;
};

// All real seams together, handing out the bundle that windows take.
// Lives as long as the program's windows (in main()).
struct SystemSeams {
    QtMessageBoxes boxes;
    DesktopLauncher launcher;
    SystemClock clock;
    DataDirectory appDir;
    WindowRegistry windows;
    ProgramDirectory programFolder;

    Seams seams() { return Seams{boxes, launcher, clock, appDir, windows, programFolder}; }
};
