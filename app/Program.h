#pragma once

#include "platform/Seams.h"

#include <QStringList>

#include <memory>

class Form1;
class TerminationSignals;

// The program's windows wired together: the login window first, the card
// window after a successful login.
class Program {
public:
    explicit Program(const Seams &seams);
    ~Program();

    // Loads the login window (running its start-up checks) and shows it.
    Form1 *start();

    // From now on the program ends as if its windows were closed when it is
    // told to end: by SIGTERM, SIGINT or SIGHUP (on Unix), see endUnattended;
    // and at the end of the desktop session the session manager's request
    // to save stores a pending edit, see storePendingUnattended.
    void endWhenTold();

    // Stores a pending edit or new card of the card window as far as the
    // database accepts it, without asking anything (nobody may be there to
    // answer), and says on standard error what could not be stored. Returns
    // those lines.
    QStringList storePendingUnattended();

    // storePendingUnattended, then the program leaves its event loops
    // (every one: an open message box or modal window gives way too, as if
    // it had been dismissed) and main() closes the windows.
    void endUnattended();
    // Whether endUnattended has run: main() then starts no event loop.
    bool ending() const { return m_ending; }

private:
    Seams m_seams;
    std::unique_ptr<TerminationSignals> m_signals;
    bool m_ending = false;
};

// The program's name, version and maker, as the platform shows them.
void setApplicationIdentity();

// Deletes the windows still open when the event loop has ended (the
// program was told to end, or 退出程序 was chosen), so that each closes
// what it holds.
void deleteRemainingWindows();
