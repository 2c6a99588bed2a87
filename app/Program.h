#pragma once

#include "platform/Seams.h"

class Form1;

// The program's windows wired together: the login window first, the card
// window after a successful login.
class Program {
public:
    explicit Program(const Seams &seams)
        : m_seams(seams)
    {
    }

    // Loads the login window (running its start-up checks) and shows it.
    Form1 *start();

private:
    Seams m_seams;
};

// The program's name, version and maker, as the platform shows them.
void setApplicationIdentity();
