#pragma once

// The program's own pictures, embedded in the program: the window icons
// and the hand pointer of the link labels.

#include <QCursor>
#include <QIcon>
#include <QPoint>

// The program's icon (a points card and a coin), shown by the login and
// change-password windows. 32 x 32, 16 colours.
QIcon programIcon();

// The card records window's own icon (a card-file box). 32 x 32, 16 colours.
QIcon cardWindowIcon();

// The hand with a pointing finger shown over link labels: 32 x 32, black
// and white, hot spot at the fingertip.
QCursor handCursor();
constexpr QPoint handCursorHotSpot(5, 0);

// Resource paths of the pictures above, for code that needs the images.
inline QString programIconPath() { return QStringLiteral(":/artwork/program.xpm"); }
inline QString cardWindowIconPath() { return QStringLiteral(":/artwork/cards.xpm"); }
inline QString handCursorPath() { return QStringLiteral(":/artwork/hand.xpm"); }
