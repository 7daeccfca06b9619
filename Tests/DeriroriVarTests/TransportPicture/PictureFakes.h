#pragma once
#include "Imaging/ImageWorkPictures.h"
#include "Transport/PendingStill.h"
#include "Transport/QuestionStillFetch.h"
#include "Transport/StillClarityDesk.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// How long a test waits for the still pieces' off-thread work: decoding, turning and cutting
// a full-size still takes seconds on a busy machine. A passing test never waits this long.
constexpr int picturePatienceMs = 120000;

// The session as the still pieces see it: plain fields, and every message meant for the phone.
struct FakePictureSession : StillClarityDesk::Host, QuestionStillFetch::Host {
    bool board = false;
    QString source = QStringLiteral("phone");
    int turn = 0;
    bool mirrorV = false;
    bool mirrorH = false;
    QImage preview;
    QImage clarity;
    QString note;
    PendingStill pending;
    QList<QJsonObject> sent;

    bool phoneBoardActive() const override { return board; }
    QString videoSource() const override { return source; }
    int rotation() const override { return turn; }
    bool flipV() const override { return mirrorV; }
    bool flipH() const override { return mirrorH; }
    QImage frame() const override { return preview; }
    void setClarityImage(const QImage &image) override { clarity = image; }
    void setStillNote(const QString &text) override { note = text; }
    PendingStill &pendingStill() override { return pending; }
    void sendToPhone(const QJsonObject &message) override { sent.append(message); }

    [[nodiscard]] int stillRequests() const
    {
        return int(std::count(sent.begin(), sent.end(), QJsonObject{{QStringLiteral("op"), QStringLiteral("still")}}));
    }
};

// Delays that run only when the test says so, with the time each one asked for.
struct ManualLater {
    std::vector<std::pair<int, std::function<void()>>> waiting;
    QuestionStillFetch::Later hook()
    {
        return [this](int ms, std::function<void()> fn) { waiting.emplace_back(ms, std::move(fn)); };
    }
    void runAll()
    {
        auto due = std::move(waiting);
        waiting.clear();
        for (auto &[ms, fn] : due)
            fn();
    }
};

namespace StillPictures {

// A page of printed lines, as large as the phone's full-resolution still.
inline QImage textPage(QSize size = QSize(4032, 3024))
{
    QImage page(size, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(size.height() / 24);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < 18; ++line)
        painter.drawText(QPoint(size.width() / 12, (line + 2) * size.height() / 21),
                         QStringLiteral("%1. 计算 %2 × %3 = ? 写出过程").arg(line + 1).arg(line * 7 + 3).arg(line + 11));
    return page;
}

inline QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

inline QByteArray jpegOf(const QImage &image, double quality = 0.9)
{
    return ImageWork::jpeg(image, quality).value_or(QByteArray());
}

}
