#pragma once

// The About window: borderless, dragged by its background, closed by its
// "确定" label; its link label opens the maker's home page.

#include "platform/Seams.h"

#include <QWidget>

class GuanYu1 : public QWidget {
    Q_OBJECT
public:
    GuanYu1(const Seams &seams, QWidget *owner);

    // Shows the one About window, modeless and owned by owner (creating it
    // on first use, bringing the open one forward otherwise). Returns it.
    static GuanYu1 *showOwnedBy(const Seams &seams, QWidget *owner);
};
