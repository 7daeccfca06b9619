#pragma once
#include "../../ZerozEziTests/Gestures/HandScript.h"

#include "Ask/AskPipeline.h"
#include "Capture/BoxSolving.h"
#include "Capture/PinchBoxIntake.h"
#include "Capture/QuestionCutting.h"
#include "Capture/QuestionPicture.h"
#include "Clients/CapabilityRoute.h"
#include "Clients/ModelClient.h"
#include "Session/SessionDelay.h"
#include "Support/ChatRequests.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"
#include "Transport/QuestionStillFetch.h"

#include <QDateTime>
#include <QImage>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <vector>

// How long a test waits for a question's way (a still cut, text recognised, the model asked) on a
// busy machine, where a full-size still alone takes seconds; a passing test never waits so long.
constexpr int patienceMs = 120000;

// Time that moves only when the test moves it: the wall clock and the monotonic clock together.
struct WallClock {
    QDateTime start = QDateTime(QDate(2026, 12, 14), QTime(3, 0), Qt::UTC);
    qint64 ms = 0;
    Clock clock{[this] { return start.addMSecs(ms); }, [this] { return ms; }};
    [[nodiscard]] QDateTime at(double seconds) const { return start.addMSecs(qRound64(seconds * 1000)); }
    WallClock() = default;
    WallClock(const WallClock &) = delete; // clock reads this very object
    WallClock &operator=(const WallClock &) = delete;
};

// Delays that run only when the test says so.
struct HeldDelays {
    std::vector<std::function<void()>> waiting;
    SessionDelay delay()
    {
        return [this](std::chrono::milliseconds, QObject *, std::function<void()> call) {
            waiting.push_back(std::move(call));
        };
    }
    QuestionStillFetch::Later later()
    {
        return [this](int, std::function<void()> call) { waiting.push_back(std::move(call)); };
    }
    void runAll()
    {
        auto due = std::move(waiting);
        waiting.clear();
        for (auto &call : due)
            call();
    }
};

class USBMux;

// A session on a throwaway home with a clock of the test's own, its question features, and a
// loopback model provider of the pupil's own key ("sk-own") that every ask and cut goes to.
// Delays (the hands-drop commit, the still's time limit) wait for the test.
struct PinchRig {
    // usb: the usbmuxd client the session's stream reaches the phone through, when there is one.
    explicit PinchRig(USBMux *usb = nullptr);
    ~PinchRig();

    // One detection's hands at t seconds after the start; the clock moves there first.
    void hands(const QList<Hand21> &hands, double t);
    // The trace lines that begin with prefix, "status " left off.
    [[nodiscard]] QStringList trace(const QString &prefix = QString()) const;
    // Shows a live camera picture as the board would.
    void showLivePicture(const QImage &picture);
    // Every chat request the provider received.
    [[nodiscard]] QList<HttpRequest> asks() const { return provider.requests(); }
    // Waits until the provider has seen n requests and the answer ended.
    bool asked(int n);

    WallClock wall;
    SessionKit kit;
    LoopbackHttpServer provider;
    std::unique_ptr<SessionStore> store;
    std::unique_ptr<CapabilityRoute> route;
    std::unique_ptr<ModelClient> models;
    HeldDelays delays;
    PinchBoxIntake *intake = nullptr;
    BoxSolving *solving = nullptr;
    QuestionCutting *cutting = nullptr;
    QuestionPicture *pictures = nullptr;
    // False triggers kept, and crops staged for the composer.
    [[nodiscard]] qint64 misTouches() const { return store->hands()->misTouchCount(); }
    [[nodiscard]] QStringList stagings() const { return trace(QStringLiteral("shot stage begin")); }
};

namespace PinchPictures {
// A white page of printed Chinese exercise lines.
[[nodiscard]] QImage textPage(QSize size);
[[nodiscard]] QImage filled(QSize size, Qt::GlobalColor colour);
[[nodiscard]] QByteArray jpegOf(const QImage &picture);
}

// A streamed chat answer holding text.
[[nodiscard]] HttpResponse answerWith(const QString &text);
