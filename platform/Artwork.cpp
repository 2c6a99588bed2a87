#include "platform/Artwork.h"

#include <QImageReader>
#include <QPixmap>

// The pictures are read as what they are, XPM, which Qt reads itself:
// otherwise Qt looks for an icon engine for the file and, as no image-format
// plug-in is named for XPM, loads every one of them (SVG, GIF, ICO, JPEG) to
// ask whether it reads the file, which costs the login window about a
// millisecond before it shows. The pixels are the same.
namespace {
QPixmap xpm(const QString &path)
{
    QImageReader reader(path, "xpm");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}
}

QIcon programIcon() { return QIcon(xpm(programIconPath())); }

QIcon cardWindowIcon() { return QIcon(xpm(cardWindowIconPath())); }

QCursor handCursor() { return QCursor(xpm(handCursorPath()), handCursorHotSpot.x(), handCursorHotSpot.y()); }
