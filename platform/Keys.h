#pragma once

// Keys as the windows' KeyPress handlers receive them: the character code a
// key types, Enter (Return or the keypad's Enter) as 13.

#include <QKeyEvent>

constexpr int keyAsciiEnter = 13;

// The character code that a key press brings to a KeyPress handler; 0 for a
// key that types no character (arrows, Shift, function keys).
inline int keyAscii(const QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return keyAsciiEnter;
    return event->text().isEmpty() ? 0 : event->text().at(0).unicode();
}
