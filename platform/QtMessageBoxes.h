#pragma once

#include "platform/Seams.h"

// Shows the program's messages as real, modal QMessageBoxes. No Qt
// translation is loaded, so the buttons get their Chinese captions here.
class QtMessageBoxes : public MessageBoxes {
public:
    MsgResult show(QWidget *parent, const Message &message) override;
};
