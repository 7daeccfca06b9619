/*
 * Drives the upload scheduler through its timing rules with a clock that the tests move by hand,
 * so hours of waiting pass at once. Cloud ties the parts together: make() writes the preference
 * file, creates the scheduler and attaches its sources, pumpUntil() steps the clock and calls
 * pump(), and the loopback service keeps the requests that reached it. Except in the thread test,
 * uploads run on the calling thread, so their count and the state can be read straight after a
 * pump. The last tests check preference loading, address building, retry delays and refused
 * addresses without a scheduler.
 */
#include "Cloud/StudyCloudSync.h"

#include "Support/LoopbackHttpServer.h"
#include "Support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QByteArray snapshot = "/v1/study-process/00112233445566778899aabbccddeeff";

QByteArray okReply()
{
    // The path comes without a host: the scheduler puts the base address in front of it, as the
    // cloud_url checks show.
    return "{\"ok\":true,\"path\":\"" + snapshot + "\"}";
}

// The preference file as a switch left it on.
void switchOnBefore(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"continuous\":true}");
}

// A scheduler over a fake clock, uploading to a loopback service on the calling thread.
struct Cloud {
    QTemporaryDir dir;
    LoopbackHttpServer service;
    std::atomic<int> status{200};
    QString redirectTo; // set: every upload is sent there instead
    double now = 1000;
    QList<QJsonObject> events{{{"id", "e1"}, {"kind", "hands"}, {"t", 5.0}}};
    // Declared last, so this reference is released first, while the service, the clock and the
    // events that the callbacks read still exist.
    std::shared_ptr<StudyCloudSync> sync;

    Cloud()
    {
        service.route("POST", "/v1/study-process", [this](const HttpRequest &) {
            if (!redirectTo.isEmpty())
                return HttpResponse::redirect(redirectTo, 302);
            return status == 200 ? HttpResponse::json(200, okReply()) : HttpResponse::text(status, "busy");
        });
    }
    // switchedOn: someone switched continuous sync on in an earlier run.
    void make(bool hasEvents, bool asynchronous = false, bool switchedOn = true)
    {
        if (switchedOn)
            switchOnBefore(prefs());
        StudyCloudSync::Config config;
        config.prefsPath = prefs();
        config.legacyPrefsPath = dir.filePath("sync.json");
        config.baseURL = service.baseUrl() + "/";
        config.hasEvents = hasEvents;
        config.clock = [this] { return now; };
        config.asynchronous = asynchronous;
        sync = StudyCloudSync::create(config);
        // The sources are attached after create(), so the scheduler learns through hasEvents
        // whether a record was stored when it plans its first upload.
        sync->events = [this] { return events; };
        sync->files = [] { return QList<StudyCloudPayload::File>{}; };
    }
    [[nodiscard]] QString prefs() const { return dir.filePath("cloud_sync_prefs.json"); }
    // Pumps every half second up to and including until.
    void pumpUntil(double until)
    {
        // The target must not lie before now, or the step back below would move the clock although
        // nothing was pumped. From 1000, pumpUntil(1001) pumps at 1000, 1000.5 and 1001, reaches
        // 1001.5 and is put back to 1001, so the next call pumps 1001 once more.
        for (; now <= until + 1e-9; now += 0.5)
            sync->pump();
        now -= 0.5;
    }
    [[nodiscard]] qsizetype uploads() const { return service.requests().size(); }
    [[nodiscard]] QString state() const { return sync->status().value("cloud_state").toString(); }
};

}

TEST(StudyCloudSync, AStoredRecordGoesEightSecondsAfterStartAnEmptyOneIsOnlyLookedAt)
{
    struct Case {
        const char *name;
        bool hasEvents;
        double first;
    };
    // The clock starts at 1000. With a stored record the first look comes after 8 s, at 1008;
    // without one it comes after the regular 180 s, at 1180.
    for (const Case &c : {Case{"events stored", true, 1008}, Case{"nothing stored", false, 1180}}) {
        SCOPED_TRACE(c.name);
        Cloud cloud;
        if (!c.hasEvents)
            cloud.events.clear();
        cloud.make(c.hasEvents);
        EXPECT_EQ(cloud.sync->nextFire(), c.first);
        cloud.pumpUntil(c.first - 0.5);
        EXPECT_EQ(cloud.uploads(), 0);
        cloud.pumpUntil(c.first);
        EXPECT_EQ(cloud.uploads(), c.hasEvents ? 1 : 0);
        EXPECT_EQ(cloud.state(), c.hasEvents ? "done" : "idle");
        // The next round is counted from the moment of this one, whether or not anything was sent:
        // 1188 or 1360.
        EXPECT_EQ(cloud.sync->nextFire(), c.first + 180);
    }
}

TEST(StudyCloudSync, NothingLeavesTheMachineBeforeSomeoneSwitchesItOn)
{
    Cloud cloud;
    cloud.make(true, false, false);
    EXPECT_EQ(cloud.sync->status().value("continuous_sync"), false);
    EXPECT_EQ(cloud.sync->nextFire(), std::nullopt);
    // A stored record, fresh changes, an hour of pumps: not one byte goes out.
    cloud.pumpUntil(1020);
    cloud.sync->noteDirty();
    cloud.pumpUntil(4600);
    EXPECT_EQ(cloud.uploads(), 0);
    EXPECT_FALSE(QFile::exists(cloud.prefs())) << "not switching is no choice to write down";

    const QJsonObject on = cloud.sync->toggle();
    EXPECT_EQ(on.value("continuous_sync"), true);
    EXPECT_EQ(cloud.uploads(), 1) << "the switch sends at once";
    EXPECT_TRUE(StudyCloudSync::loadFlag(cloud.prefs(), std::nullopt));
}

TEST(StudyCloudSync, ChangesInARowMakeOneUploadEightSecondsAfterTheLast)
{
    Cloud cloud;
    cloud.make(false);
    for (int i = 0; i < 3; ++i) {
        cloud.sync->noteDirty();
        // The argument is computed before the call, so each round moves the clock by exactly 2 s.
        // The next change then falls inside the 8 s wait of the one before and pushes the upload
        // back.
        cloud.pumpUntil(cloud.now + 2);
    }
    // Changes at 1000, 1002 and 1004: one upload at 1012.
    cloud.pumpUntil(1011.5);
    EXPECT_EQ(cloud.uploads(), 0);
    // Eighteen more seconds bring no second upload, so the one at 1012 has used up all three
    // changes.
    cloud.pumpUntil(1030);
    ASSERT_EQ(cloud.uploads(), 1);
    const HttpRequest sent = cloud.service.requests().first();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_TRUE(sent.header("content-type").startsWith("multipart/form-data; boundary=")) << sent.header("content-type").toStdString();
    EXPECT_TRUE(sent.body.contains("\"kind\":\"hands\""));
    EXPECT_EQ(cloud.sync->status(), (QJsonObject{{"continuous_sync", true}, {"cloud_state", "done"},
                                                  {"cloud_url", cloud.service.baseUrl() + QString::fromLatin1(snapshot)}}));
}

TEST(StudyCloudSync, AChangeSoonAfterAnUploadWaitsForTheTwoMinuteGap)
{
    Cloud cloud;
    cloud.make(true);
    cloud.pumpUntil(1008);
    ASSERT_EQ(cloud.uploads(), 1);
    cloud.now = 1038;
    cloud.sync->noteDirty();
    // The change at 1038 would be due at 1046, but the upload at 1008 keeps the next one back
    // until 1008 + 120 = 1128. The later of the two times counts.
    cloud.pumpUntil(1046);
    EXPECT_EQ(cloud.uploads(), 1);
    EXPECT_EQ(cloud.sync->nextFire(), 1128.0);
    cloud.pumpUntil(1128);
    EXPECT_EQ(cloud.uploads(), 2);
}

TEST(StudyCloudSync, FailuresBackOffAndASuccessOrSwitchingOnResetsTheStreak)
{
    Cloud cloud;
    cloud.status = 500;
    cloud.make(true);
    QList<double> sentAt;
    cloud.pumpUntil(1008);
    sentAt << cloud.now;
    // Each failed upload doubles the wait, up to 600 s. Counting from the first failure at 1008,
    // the attempts come at 1128, 1368, 1848, 2448 and 3048.
    for (double wait : {120, 240, 480, 600, 600}) {
        EXPECT_EQ(cloud.sync->nextFire(), cloud.now + wait);
        cloud.pumpUntil(cloud.now + wait - 0.5);
        EXPECT_EQ(cloud.uploads(), sentAt.size());
        cloud.pumpUntil(cloud.now + 0.5);
        sentAt << cloud.now;
        EXPECT_EQ(cloud.uploads(), sentAt.size());
        EXPECT_EQ(cloud.state(), "error");
    }
    EXPECT_EQ(cloud.sync->failStreak(), 6);
    EXPECT_EQ(cloud.sync->status().value("cloud_url").toString(), "");

    cloud.status = 200;
    cloud.pumpUntil(cloud.now + 600);
    EXPECT_EQ(cloud.state(), "done");
    EXPECT_EQ(cloud.sync->failStreak(), 0);

    cloud.status = 500;
    cloud.sync->noteDirty();
    // The success was at 3648, so the gap holds this change until 3768, where it fails. The retry
    // would be at 3888, past the end of this pump at 3848, which leaves the streak at exactly 1.
    cloud.pumpUntil(cloud.now + 200);
    EXPECT_EQ(cloud.sync->failStreak(), 1);
    // Off and on again: sent at once, the streak forgotten before it.
    cloud.sync->setContinuous(false);
    // Taken after switching off, so the single upload counted below belongs to switching on, which
    // waits for neither the gap nor the retry delay.
    const qsizetype before = cloud.uploads();
    cloud.status = 200;
    cloud.sync->setContinuous(true);
    EXPECT_EQ(cloud.uploads(), before + 1);
    EXPECT_EQ(cloud.sync->failStreak(), 0);
    // The snapshot address of the last success stays through failures.
    EXPECT_EQ(cloud.sync->status().value("cloud_url").toString(), cloud.service.baseUrl() + QString::fromLatin1(snapshot));
}

TEST(StudyCloudSync, ARedirectIsNotFollowedAndCountsAsAFailure)
{
    LoopbackHttpServer elsewhere;
    // This server would answer with a full success, so following the redirect would show as state
    // done and as a request here.
    elsewhere.route("*", "/v1/study-process", HttpResponse::json(200, okReply()));
    Cloud cloud;
    cloud.redirectTo = elsewhere.baseUrl() + QStringLiteral("/v1/study-process");
    cloud.make(true);
    cloud.pumpUntil(1008);
    EXPECT_EQ(cloud.uploads(), 1);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_EQ(cloud.state(), "error");
    EXPECT_EQ(cloud.sync->failStreak(), 1);
    EXPECT_EQ(cloud.sync->nextFire(), 1008 + 120);
}

TEST(StudyCloudSync, SwitchingOnSendsAtOnceEvenAnEmptyRecordAndIsRemembered)
{
    Cloud cloud;
    cloud.events.clear();
    {
        // An old file that says off, with no new one beside it: the scheduler starts off, and
        // switching on must later win over it.
        QFile legacy(cloud.dir.filePath("sync.json"));
        ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
        legacy.write("{\"continuous\":false}");
    }
    cloud.make(false, false, false);
    EXPECT_EQ(cloud.sync->nextFire(), std::nullopt);
    cloud.pumpUntil(2000);
    EXPECT_EQ(cloud.uploads(), 0);

    const QJsonObject on = cloud.sync->toggle();
    EXPECT_EQ(on, (QJsonObject{{"ok", true}, {"continuous_sync", true}, {"state", "done"},
                               {"url", cloud.service.baseUrl() + QString::fromLatin1(snapshot)}}));
    ASSERT_EQ(cloud.uploads(), 1);
    // Periodic rounds skip an empty record, but switching on sends it as an empty list.
    EXPECT_TRUE(cloud.service.requests().first().body.contains("[]"));
    QFile saved(cloud.prefs());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "{\"continuous\":true}");
    EXPECT_EQ(saved.permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(StudyCloudSync::loadFlag(cloud.prefs(), cloud.dir.filePath("sync.json")));

    // Off: nothing more is planned; the state word stays.
    const QJsonObject off = cloud.sync->toggle();
    EXPECT_EQ(off.value("continuous_sync"), false);
    EXPECT_EQ(off.value("state"), "done");
    EXPECT_EQ(cloud.sync->nextFire(), std::nullopt);
    cloud.sync->noteDirty();
    // Past both the 8 s wait and the 180 s round, so either one still planned would have shown up
    // as a second upload.
    cloud.pumpUntil(cloud.now + 400);
    EXPECT_EQ(cloud.uploads(), 1);
}

TEST(StudyCloudSync, SwitchedOffDuringAnUploadItFinishesButPlansNoOther)
{
    QTemporaryDir dir;
    std::shared_ptr<StudyCloudSync> sync;
    double now = 50;
    StudyCloudSync::Config config;
    config.prefsPath = dir.filePath("cloud_sync_prefs.json");
    switchOnBefore(config.prefsPath);
    config.baseURL = QStringLiteral("https://study.example.cn");
    config.hasEvents = true;
    config.clock = [&now] { return now; };
    config.asynchronous = false;
    // The transport replaces the network, so the host is never contacted. It runs inside pump() on
    // the same thread and calls back into the scheduler. sync is taken by reference because it is
    // assigned only after the config is filled.
    config.transport = [&sync](const StudyCloudHTTPRequest &request) {
        EXPECT_EQ(request.url, "https://study.example.cn/v1/study-process");
        sync->setContinuous(false); // the parent's tap arrives meanwhile
        return StudyCloudHTTPResponse{200, okReply()};
    };
    sync = StudyCloudSync::create(config);
    sync->events = [] { return QList<QJsonObject>{{{"kind", "page"}}}; };
    now = 58;
    sync->pump();
    EXPECT_EQ(sync->status().value("cloud_state"), "done");
    EXPECT_EQ(sync->status().value("continuous_sync"), false);
    // A finished upload normally plans the next round; here the switch was off by then, so nothing
    // is planned.
    EXPECT_EQ(sync->nextFire(), std::nullopt);
}

TEST(StudyCloudSync, UploadsRunOnAThreadOfTheirOwn)
{
    Cloud cloud;
    std::atomic<bool> arrived{false};
    std::atomic<bool> answer{false};
    LoopbackHttpServer slow;
    slow.route("POST", "/v1/study-process", [&](const HttpRequest &) {
        arrived = true;
        while (!answer)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return HttpResponse::json(200, okReply());
    });
    // However the test ends, the service answers, so that it can stop.
    const std::shared_ptr<void> release(nullptr, [&answer](void *) { answer = true; });
    // asynchronous keeps its default here, and that default moves the upload off the calling
    // thread.
    StudyCloudSync::Config config;
    config.prefsPath = cloud.prefs();
    switchOnBefore(config.prefsPath);
    config.baseURL = slow.baseUrl();
    config.hasEvents = true;
    config.clock = [&cloud] { return cloud.now; };
    auto sync = StudyCloudSync::create(config);
    sync->events = [&cloud] { return cloud.events; };
    cloud.now = 1008;
    sync->pump();
    // The pump came back while the service still holds the upload.
    ASSERT_TRUE(runUntil([&] { return arrived.load(); }));
    EXPECT_EQ(sync->status().value("cloud_state"), "uploading");
    answer = true;
    ASSERT_TRUE(runUntil([&] { return sync->status().value("cloud_state") == "done"; }));
}

TEST(StudyCloudSync, PreferenceFiles)
{
    struct Case {
        const char *name;
        // nullopt means the file is not written at all, which differs from a file with bad
        // content: only a missing new file lets the legacy one decide.
        std::optional<QByteArray> prefs;
        std::optional<QByteArray> legacy;
        bool on;
    };
    const QList<Case> cases{
        {"none", std::nullopt, std::nullopt, false},
        {"off", "{\"continuous\":false}", std::nullopt, false},
        {"on", "{\"continuous\":true}", std::nullopt, true},
        {"a string counts as off", "{\"continuous\":\"true\"}", "{\"continuous\":true}", false},
        {"not JSON", "continuous=true", std::nullopt, false},
        {"the key missing", "{}", std::nullopt, false},
        {"legacy on", std::nullopt, "{\"continuous\":true}", true},
        {"legacy off", std::nullopt, "{\"continuous\":false}", false},
        {"new file wins over legacy", "{\"continuous\":false}", "{\"continuous\":true}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const auto write = [&dir](const QString &name, const std::optional<QByteArray> &bytes) {
            if (!bytes)
                return;
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*bytes);
        };
        write("cloud_sync_prefs.json", c.prefs);
        write("sync.json", c.legacy);
        EXPECT_EQ(StudyCloudSync::loadFlag(dir.filePath("cloud_sync_prefs.json"), dir.filePath("sync.json")), c.on);
    }
}

TEST(StudyCloudSync, UploadAddressAndRefusedTransports)
{
    for (const char *base : {"https://a.example.cn", "https://a.example.cn/", "https://a.example.cn//", " https://a.example.cn/ \n"})
        EXPECT_EQ(StudyCloudSync::endpoint(QString::fromLatin1(base)), "https://a.example.cn/v1/study-process") << base;
    EXPECT_EQ(StudyCloudSync::retryDelay(1), 120);
    EXPECT_EQ(StudyCloudSync::retryDelay(3), 480);
    // Doubling again would give 960; the delay stops at 600.
    EXPECT_EQ(StudyCloudSync::retryDelay(4), 600);

    // Plain http off this machine, other schemes and no address at all never reach the wire.
    for (const char *url : {"http://192.0.2.1/v1/study-process", "ftp://a.example.cn/v1/study-process", "/v1/study-process", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(StudyCloudHTTP::send({QString::fromLatin1(url), "x", "text/plain"}), StudyCloudHTTPResponse{});
    }
}
