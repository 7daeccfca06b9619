#pragma once
#include "Imaging/ImageWorkPictures.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>

#include <algorithm>

// The printed page a pupil frames: a heading, the question in two lines of Chinese and a line
// of working space, black on white paper. Drawn to scale at any size, so the phone's preview
// frames and its full-size still show the same page.
namespace QuestionPage {

// Where the question's two lines stand, in picture-normalised coordinates.
inline const QRectF questionArea(0.1, 0.32, 0.8, 0.26);
inline const QString question1 = QStringLiteral("3. 解方程：3x + 5 = 20，求 x 的值。");
inline const QString question2 = QStringLiteral("写出每一步的计算过程。");

[[nodiscard]] inline QImage draw(QSize size)
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    const double w = size.width();
    const double h = size.height();
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(qRound(h * 0.05));
    painter.setFont(font);
    painter.drawText(QRectF(0.1 * w, 0.1 * h, 0.8 * w, 0.1 * h), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("第一单元 练习"));
    font.setPixelSize(qRound(h * 0.07));
    painter.setFont(font);
    const QRectF area(questionArea.x() * w, questionArea.y() * h, questionArea.width() * w, questionArea.height() * h);
    painter.drawText(area.adjusted(0, 0, 0, -area.height() / 2), Qt::AlignLeft | Qt::AlignVCenter, question1);
    painter.drawText(area.adjusted(0, area.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, question2);
    painter.setPen(QPen(Qt::gray, std::max(1.0, h / 400)));
    painter.drawLine(QPointF(0.1 * w, 0.8 * h), QPointF(0.9 * w, 0.8 * h));
    return page;
}

[[nodiscard]] inline QByteArray jpeg(QSize size)
{
    return ImageWork::jpeg(draw(size), 0.9).value_or(QByteArray());
}

// The phone's preview frames and its still of the same page.
inline constexpr QSize previewSize(1600, 900);
inline constexpr QSize stillSize(2560, 1440);

} // namespace QuestionPage
