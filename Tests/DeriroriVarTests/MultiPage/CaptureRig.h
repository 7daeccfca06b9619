#pragma once
#include "../Imaging/PaperPictures.h"

#include "Capture/MultiShot.h"
#include "Session/SessionStore.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QDateTime>
#include <QPointer>
#include <QTimeZone>

#include <chrono>
#include <memory>

// The capture's tick timer, fired by the test: one tick per call while the capture holds it.
struct HandTicker {
    struct Handle : QObject {
        std::function<void()> call;
    };
    [[nodiscard]] MultiShot::Repeat repeat()
    {
        return [this](std::chrono::milliseconds every, QObject *, std::function<void()> call) {
            auto handle = std::make_unique<Handle>();
            handle->call = std::move(call);
            live = handle.get();
            interval = every;
            ++made;
            return handle;
        };
    }
    [[nodiscard]] bool running() const { return !live.isNull(); }
    void fire() const
    {
        if (live)
            live->call();
    }
    QPointer<Handle> live;
    std::chrono::milliseconds interval{0};
    int made = 0;
};

// Homework pages as the desk camera sees them: a sheet on the desk with three questions and a
// figure whose place differs from page to page, so that no two pages look alike.
namespace CapturePages {
inline const QStringList questions = PaperPictures::questions + QStringList{
    QStringLiteral("6. 把 48 个苹果平均分给 6 个小朋友，每人几个？"),
    QStringLiteral("7. 一个正方形的边长是 9 分米，周长是多少？"),
    QStringLiteral("8. 学校买来 5 箱粉笔，每箱 24 盒，一共多少盒？"),
    QStringLiteral("9. 妈妈买了 3 千克苹果，每千克 8 元，付了多少元？"),
};

// Page k (from 0).
inline QImage page(int k)
{
    QImage image = PaperPictures::desk([](QPainter &p) { p.drawRect(QRectF(70, 30, 1140, 660)); });
    QPainter painter(&image);
    painter.setFont(PaperPictures::cjk(30));
    painter.setPen(PaperPictures::ink);
    const bool textBelow = k % 2 == 1;
    for (int j = 0; j < 3; ++j)
        painter.drawText(130, (textBelow ? 430 : 110) + 70 * j, questions[(k + j) % questions.size()]);
    // The figure: a dark block in one of four columns, above or below the text; eight pages
    // look different, the ninth like the first.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 70));
    painter.drawRect(QRectF(130 + 250 * ((k / 2) % 4), textBelow ? 90 : 400, 220, 240));
    return image;
}

// A hand sweeping over the sheet while the page turns.
inline QImage turning(int k)
{
    QImage image = page(k);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 28, 20));
    painter.drawEllipse(QRectF(200, 0, 900, 720));
    return image;
}

// The sheet with its lines running on past the picture's right edge.
inline QImage cutRight()
{
    QImage image = PaperPictures::blank(1280, 720);
    QPainter painter(&image);
    painter.setFont(PaperPictures::cjk(44));
    painter.setPen(PaperPictures::ink);
    for (int j = 0; j < 4; ++j)
        painter.drawText(560, 160 + 120 * j, questions[j]);
    return image;
}

inline QImage blankSheet()
{
    return PaperPictures::blank(1280, 720);
}
}

// A session whose capture ticks by hand on a clock of the test's own; text checks run in the
// real recogniser.
struct CaptureRig {
    CaptureRig()
    {
        auto config = kit.config();
        config.clock = Clock{[this] { return now; }, [this] { return now.toMSecsSinceEpoch(); }};
        store = kit.open(config);
        capture = store->controller<MultiShot>();
        capture->setRepeat(ticker.repeat());
    }

    // The board picture.
    void show(const QImage &picture) { store->link()->setFrame(picture); }
    // One timer step: the clock moves on by the tick's 0.25 s, then the tick runs.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            now = now.addMSecs(MultiShot::tickInterval.count());
            ticker.fire();
        }
    }
    // The capture's trace lines so far.
    [[nodiscard]] QStringList captureTrace() const { return traceLines(kit.env).filter(QStringLiteral("status multishot")); }
    // Waits until the shots in flight have been judged: `count` add or reject lines in all.
    [[nodiscard]] bool judged(qsizetype count) const
    {
        return runUntil(
            [&] {
                const QStringList lines = captureTrace();
                return lines.filter(QStringLiteral("multishot add")).size()
                           + lines.filter(QStringLiteral("multishot reject")).size()
                       >= count;
            },
            60000);
    }
    [[nodiscard]] const MultiShotState &state() const { return store->hands()->multiShot(); }
    [[nodiscard]] QString status() const { return store->chat()->statusLine(); }

    QDateTime now{QDate(2026, 3, 14), QTime(8, 30), Qt::UTC};
    SessionKit kit;
    HandTicker ticker;
    std::unique_ptr<SessionStore> store;
    MultiShot *capture = nullptr;
};
