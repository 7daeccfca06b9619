#pragma once
#include "Support/Printers.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace PictureRig {

// Keeps a grab in VOZE_KEEP_GRABS (when set) to be looked at.
inline void keep(const QImage &image, const QString &name)
{
    const QString folder = qEnvironmentVariable("VOZE_KEEP_GRABS");
    if (!folder.isEmpty())
        image.save(folder + u'/' + name + QStringLiteral(".png"));
}

// The grabbed pixel at a point of the scene (logical points).
inline QColor at(const QImage &image, QPointF point)
{
    const QPointF p = point * image.devicePixelRatio();
    return image.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
}

// Every channel within tolerance.
inline bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline std::string text(QColor c)
{
    return c.name().toStdString();
}

inline QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Black and white squares of cell pixels, black first.
inline QImage checkerboard(QSize size, int cell)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, ((x / cell + y / cell) % 2) ? 0xffffffff : 0xff000000);
    return image;
}

// An offscreen window of a fixed size and a telling colour (so "nothing drawn" shows).
class ItemWindow {
public:
    explicit ItemWindow(QSize size, QColor back = QColor(40, 90, 160), const QString &name = {})
    {
        window.setObjectName(name);
        window.setColor(back);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    [[nodiscard]] QQuickItem *root() { return window.contentItem(); }
    QImage grab(const QString &name)
    {
        QImage image = window.grabWindow();
        keep(image, name);
        return image;
    }

    QQuickWindow window;
};

} // namespace PictureRig
