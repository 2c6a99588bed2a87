#pragma once

// The real seams of the running program: Qt message boxes, the desktop's
// browser, the system clock and the folder of the program file.

#include "platform/DesktopLauncher.h"
#include "platform/QtMessageBoxes.h"
#include "platform/Seams.h"

class SystemClock : public Clock {
public:
    QDateTime now() const override;
};

class ProgramDirectory : public AppDirectory {
public:
    QString path() const override;
};

// All real seams together, handing out the bundle that windows take.
// Lives as long as the program's windows (in main()).
struct SystemSeams {
    QtMessageBoxes boxes;
    DesktopLauncher launcher;
    SystemClock clock;
    ProgramDirectory appDir;
    WindowRegistry windows;

    Seams seams() { return Seams { boxes, launcher, clock, appDir, windows }; }
};
