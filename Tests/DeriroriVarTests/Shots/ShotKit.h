#pragma once
#include "Imaging/ImageWorkPictures.h"
#include "Platform/FilePanels.h"
#include "Session/SessionDelay.h"
#include "Support/EncodedImage.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainter>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

// File panels that wait for the test to answer them.
class HeldPanels final : public FilePanels {
public:
    struct Shown {
        bool save = false;
        Request request;
        Done done;
    };
    void open(const Request &request, Done done) override { shown.append({false, request, std::move(done)}); }
    void save(const Request &request, Done done) override { shown.append({true, request, std::move(done)}); }
    // Answers the oldest panel still up: a chosen file, or nothing for a cancel.
    void answer(const std::optional<QString> &path)
    {
        answer(path ? Answer::chosen(*path) : Answer::cancelled());
    }
    void answer(const Answer &answer)
    {
        Shown first = shown.takeFirst();
        first.done(answer);
    }
    QList<Shown> shown;
};

// Delayed calls that run only when the test says their time has come.
struct HeldDelays {
    struct Call {
        std::chrono::milliseconds delay;
        std::function<void()> run;
    };
    SessionDelay delay()
    {
        return [this](std::chrono::milliseconds after, QObject *, std::function<void()> call) {
            calls.append({after, std::move(call)});
        };
    }
    void runNext() { calls.takeFirst().run(); }
    QList<Call> calls;
};

// A worksheet question as the camera would see it: dark Chinese and digits on white paper.
inline QImage questionPage(int width = 900, int height = 360)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(44);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(40, 110, QStringLiteral("1. 解方程：3x + 5 = 20"));
    painter.drawText(40, 200, QStringLiteral("求 x 的值，并写出过程。"));
    painter.drawText(40, 290, QStringLiteral("2. 计算：12 × 15 − 36 ÷ 4"));
    return page;
}

inline QImage blankPage(int width = 900, int height = 360)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
}

inline QByteArray jpegOf(const QImage &image)
{
    return ImageWork::jpeg(image, 0.9).value_or(QByteArray());
}

