#pragma once
#include "FakeAdbServer.h"

#include "Guides/StartPageModel.h"
#include "Support/SessionKit.h"

#include <QDateTime>
#include <QSettings>
#include <QSignalSpy>
#include <QTimeZone>

#include <atomic>
#include <memory>
#include <vector>

// A wall clock and a monotonic clock that move together, only when the test moves them.
struct WallClock {
    std::atomic<qint64> ms{0};
    QDateTime base = QDateTime(QDate(2026, 12, 14), QTime(9, 30), Qt::UTC);
    Clock clock{[this] { return base.addMSecs(ms.load()); }, [this] { return 5'000'000 + ms.load(); }};
    void advance(double seconds) { ms += qRound64(seconds * 1000); }
    [[nodiscard]] double seconds() const { return double(base.addMSecs(ms.load()).toMSecsSinceEpoch()) / 1000.0; }
    WallClock() = default;
    WallClock(const WallClock &) = delete;
    WallClock &operator=(const WallClock &) = delete;
};

// A session with its start page over the test's adb server (Debian's adb client talks to it),
// a usbmuxd of the test's choice, remembered phones in a settings file of the test's own, the
// ticks held (the test runs them) and help pages caught instead of opened.
class StartPageKit {
public:
    StartPageKit() { kit.env.set("ANDROID_ADB_SERVER_PORT", QString::number(adb.port())); }

    // usb: the daemon's client the stream desk is given, or none.
    void open(USBMux *usb = nullptr)
    {
        auto config = kit.config();
        config.clock = time.clock;
        config.usb = usb;
        session = kit.open(config);
        page = session->controller<StartPageModel>();
        StartPageHooks hooks;
        hooks.defaults = &defaults;
        hooks.after = [this](std::chrono::milliseconds, QObject *, std::function<void()> call) {
            held.push_back(std::move(call));
        };
        hooks.openUrl = [this](const QUrl &url) { opened << url; };
        page->setHooks(std::move(hooks));
    }
    // Waits for the scan under way, if any.
    [[nodiscard]] bool settled() const
    {
        return runUntil([this] { return !page->looking(); }, 20000);
    }
    // One whole scan.
    [[nodiscard]] bool scan()
    {
        if (!settled())
            return false;
        QSignalSpy done(page, &StartPageModel::scanned);
        page->look();
        return runUntil([&] { return done.count() > 0; }, 20000);
    }
    // A camera picture (not the sample page) lands on the board.
    void cameraPicture(QColor fill = Qt::darkGray)
    {
        QImage camera(64, 48, QImage::Format_RGB32);
        camera.fill(fill);
        session->link()->setUsingSample(false);
        session->link()->setFrame(camera);
    }
    void remember(const QList<StartList::Known> &known)
    {
        defaults.setValue(StartList::storageKey, StartList::encode(known));
    }
    [[nodiscard]] QList<StartList::Known> remembered() const
    {
        return StartList::decode(defaults.value(StartList::storageKey).toByteArray());
    }
    [[nodiscard]] int hostDeviceScans() const { return int(adb.requests().count(QStringLiteral("host:devices"))); }

    SessionKit kit;
    FakeAdbServer adb;
    WallClock time;
    QSettings defaults{kit.env.root() + QStringLiteral("/defaults.ini"), QSettings::IniFormat};
    std::vector<std::function<void()>> held; // the scheduled ticks, in order
    QList<QUrl> opened;
    std::unique_ptr<SessionStore> session;
    StartPageModel *page = nullptr;
};
