#pragma once

// The change-password window.

#include "platform/Seams.h"

#include <QDialog>

class Form3 : public QDialog {
    Q_OBJECT
public:
    explicit Form3(const Seams &seams);

    // Loads the window afresh, shows it modal without an owner and returns
    // when it has been unloaded.
    static void showModal(const Seams &seams);

private:
    Seams m_seams;
};
