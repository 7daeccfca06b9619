#pragma once
#include "Gestures/Hand21.h"
#include "Orientation/CameraPoseCheck.h"
#include "Orientation/OrientWatch.h"
#include "Pose/OCRTextBox.h"
#include "Session/SessionStore.h"
#include "Support/Clock.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QSettings>

#include <atomic>
#include <memory>

// Wall and monotonic time that move together, only when the test moves them.
struct Timeline {
    std::atomic<qint64> ms{1'000'000};
    QDateTime base = QDateTime(QDate(2026, 12, 14), QTime(3, 0), Qt::UTC);
    Clock clock{[this] { return base.addMSecs(ms.load()); }, [this] { return ms.load(); }};
    void advanceMs(qint64 step) { ms += step; }
    [[nodiscard]] QDateTime now() const { return base.addMSecs(ms.load()); }
    Timeline() = default;
    Timeline(const Timeline &) = delete; // the clock reads this very object
    Timeline &operator=(const Timeline &) = delete;
};

namespace PoseKit {

// A hand with every joint found, fanned out around the wrist at (x, y).
inline Hand21 handAt(double x, double y)
{
    QHash<VisionJointName, HandJoint> joints;
    int i = 0;
    for (VisionJointName name : VisionJointNames::allCases()) {
        joints.insert(name, HandJoint{x + 0.01 * (i % 5), y - 0.01 * i, 1.0});
        ++i;
    }
    joints[VisionJointName::Wrist] = HandJoint{x, y, 1.0};
    return *Hand21::fromJoints(joints, QStringLiteral("right"));
}

// A picture of one grey level: its brightness mark is that level.
inline QImage grey(int level, int width = 320, int height = 240)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(level, level, level));
    return image;
}

// n confident text lines reading at angle degrees.
inline QList<OCRTextBox> lines(int n, double angle, double confidence = 0.9)
{
    QList<OCRTextBox> boxes;
    for (int k = 0; k < n; ++k)
        boxes.append({0.5, 0.1 + 0.05 * k, 0.4, 0.03, angle, confidence, QStringLiteral("第%1行").arg(k)});
    return boxes;
}

}

// A session on a throwaway home whose clock the test moves, with the user defaults in that
// home too; nothing booted, no phone app launched.
class PoseSession {
public:
    PoseSession()
    {
        const QString config = kit.env.home() + QStringLiteral("/.config");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
        SessionStore::Config c = kit.config();
        c.clock = time.clock;
        // No phone app is started: a launch of the real tool would answer after the test.
        c.phoneConnect.launch = [](const PhoneAppLaunch::Request &, bool, QObject *,
                                   std::function<void(const PhoneWakeLaunch::Outcome &)>) {};
        store = kit.open(std::move(c));
        check = store->controller<CameraPoseCheck>();
        watch = store->controller<OrientWatch>();
    }

    void setFrame(const QImage &picture) { store->link()->setFrame(picture); }
    void edit(const std::function<void(DeskSettings &)> &fn) { store->records()->editSettings(fn); }
    [[nodiscard]] const DeskSettings &settings() const { return store->records()->settings(); }
    [[nodiscard]] QString status() const { return store->chat()->statusLine(); }
    // Trace lines that start with "status <prefix>", without "status ".
    [[nodiscard]] QStringList trace(const QString &prefix) const
    {
        QStringList found;
        for (const QString &line : traceLines(kit.env)) {
            if (line.startsWith(QStringLiteral("status ") + prefix))
                found << line.mid(7);
        }
        return found;
    }
    // Runs a check and waits until it has ended.
    [[nodiscard]] bool runCheck()
    {
        check->runCameraPoseDetect();
        return runUntil([this] { return !store->link()->cameraPoseBusy(); }, 120000);
    }

    SessionKit kit;
    Timeline time;
    std::unique_ptr<SessionStore> store;
    CameraPoseCheck *check = nullptr;
    OrientWatch *watch = nullptr;
};
