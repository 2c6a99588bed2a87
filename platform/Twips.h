#pragma once

#include <QRect>

// Window geometry is given in twips, 1/1440 inch: 15 twips to a pixel at
// 96 dpi. Qt scales logical pixels on high-dpi screens itself.
constexpr int twipsPerPixel = 15;

// Twips to the nearest whole pixel.
constexpr int twips(int t)
{
    return (t >= 0 ? t + twipsPerPixel / 2 : t - twipsPerPixel / 2) / twipsPerPixel;
}

inline QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twips(left), twips(top), twips(width), twips(height));
}
