#pragma once
#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

// Within 30 of each other in red, green and blue.
inline bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 && std::abs(a.blue() - b.blue()) < 30;
}

// Pixels near this colour on a grid of step pixels inside the rectangle.
inline int pixelsNear(const QImage &image, const QColor &colour, const QRect &area, int step = 4)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); y += step) {
        for (int x = area.left(); x <= area.right(); x += step) {
            if (near(image.pixelColor(x, y), colour))
                ++n;
        }
    }
    return n;
}
