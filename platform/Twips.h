#pragma once

#include <QRect>

// Window geometry is given in twips, 1/1440 inch: 15 twips to a pixel at
// 96 dpi. Qt scales logical pixels on high-dpi screens itself.
constexpr int twips(int t) { return (t >= 0 ? t + 7 : t - 7) / 15; }

inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}
