#pragma once

#include <QByteArray>

// The login window's background picture, carried inside the program (a
// 407 x 306 baseline JPEG made by tools/picture) and written out as bjt.jpg
// when it is missing. Empty only if the build left it out.
QByteArray loginPicture();
