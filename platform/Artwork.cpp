#include "platform/Artwork.h"

#include <QPixmap>

QIcon programIcon() { return QIcon(programIconPath()); }

QIcon cardWindowIcon() { return QIcon(cardWindowIconPath()); }

QCursor handCursor()
{
    return QCursor(QPixmap(handCursorPath()), handCursorHotSpot.x(), handCursorHotSpot.y());
}
