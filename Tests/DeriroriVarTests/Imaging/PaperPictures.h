#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>
#include <QStringList>

// Paper as the desk camera sees it, for the text-reading tests and the benchmark: Chinese
// question text in Noto CJK on off-white paper with a little grain, so that even an empty
// crop makes a JPEG of a few kilobytes.
namespace PaperPictures {

inline const QColor paper(244, 242, 236);
inline const QColor ink(30, 30, 40);

inline const QStringList questions{
    QStringLiteral("1. 一根绳子长 12 米，用去 1/3，还剩多少米？"),
    QStringLiteral("2. 一个长方形长 8 厘米，宽 5 厘米，面积是多少？"),
    QStringLiteral("3. 小明有 15 本书，送给同学 6 本，还有几本？"),
    QStringLiteral("4. 计算：25 × 4 + 36 ÷ 6 = ?"),
    QStringLiteral("5. 一辆汽车每小时行 60 千米，3 小时行多少千米？"),
};

inline QFont cjk(int pixelSize)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);
    return font;
}

// Paper of the given size with seeded grain (a few levels either way).
inline QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator grain(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int d = int(grain.bounded(7)) - 3;
            line[x] = qRgb(paper.red() + d, paper.green() + d, paper.blue() + d);
        }
    }
    return image;
}

// Lines of text 40 pixels high, one every 64 pixels, starting at (left, 80).
inline QImage questionCrop(const QStringList &lines, int width = 960, int left = 40)
{
    QImage image = blank(width, 80 + 64 * int(lines.size()));
    QPainter painter(&image);
    painter.setFont(cjk(40));
    painter.setPen(ink);
    for (int k = 0; k < lines.size(); ++k)
        painter.drawText(left, 80 + 64 * k, lines[k]);
    return image;
}

// An exercise-book crop: ruled lines and a margin, no writing.
inline QImage ruledCrop(int width = 960, int height = 320)
{
    QImage image = blank(width, height);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(150, 170, 210), 2));
    for (int y = 40; y < height; y += 48)
        painter.drawLine(0, y, width, y);
    painter.setPen(QPen(QColor(220, 120, 120), 2));
    painter.drawLine(80, 0, 80, height);
    return image;
}

// A 960 x 640 page of five questions.
inline QImage page()
{
    QImage image = blank(960, 640);
    QPainter painter(&image);
    painter.setFont(cjk(34));
    painter.setPen(ink);
    for (int k = 0; k < questions.size(); ++k)
        painter.drawText(40, 90 + 110 * k, questions[k]);
    return image;
}

// A 1280 x 720 wooden desk with a white shape on it, drawn by draw(painter).
template <typename Draw>
QImage desk(Draw draw)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(120, 92, 64));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(236, 234, 228));
    draw(painter);
    painter.end();
    return image;
}

// The desk with a sheet at the given corners and a few lines of text on it.
inline QImage sheetOnDesk(const QPolygonF &corners)
{
    QImage image = desk([&](QPainter &p) { p.drawPolygon(corners); });
    QPainter painter(&image);
    const QRectF inside = corners.boundingRect().adjusted(60, 60, -60, -60);
    painter.setPen(ink);
    painter.setFont(cjk(24));
    for (int k = 0; k < 3; ++k)
        painter.drawText(inside.topLeft() + QPointF(0, 40.0 * (k + 1)), questions[k].left(12));
    return image;
}

}
