#pragma once

#include "platform/Seams.h"

// Opens an address in the desktop's default browser by starting the
// desktop's opener as a detached process: it never waits for the browser.
class DesktopLauncher : public Launcher {
public:
    // program: the opener to start with the address as its one argument;
    // the desktop's own opener when empty.
    explicit DesktopLauncher(QString program = QString());

    bool open(const QString &address, QString *reason) override;

private:
    QString m_program;
};
