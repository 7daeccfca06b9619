#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPoint>

// Desk frames for the hand tests and the benchmark. No package ships a photo of a hand; the
// colour emoji font's raised hand in a medium skin tone is the nearest honest stand-in.
namespace DeskPictures {

inline const QColor desk(196, 170, 130);

inline QImage emptyDesk()
{
    QImage frame(1280, 720, QImage::Format_RGB888);
    frame.fill(desk);
    return frame;
}

// A 1280x720 desk with the raised-hand emoji centred at each point, size pixels tall.
inline QImage deskWithHands(const QList<QPoint> &centres, int size = 300)
{
    QImage frame = emptyDesk();
    QPainter painter(&frame);
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(size);
    painter.setFont(font);
    for (const QPoint &c : centres)
        painter.drawText(QRect(c.x() - size, c.y() - size, 2 * size, 2 * size), Qt::AlignCenter,
                         QString::fromUtf8("\xF0\x9F\x96\x90\xF0\x9F\x8F\xBD"));
    return frame;
}

}
