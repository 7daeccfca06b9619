#include "CheckupRig.h"

#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

using Status = CheckRow::Status;

// An answer held back until the test lets it go.
HttpResponse heldAnswer(const QByteArray &json, std::shared_ptr<std::atomic<bool>> release)
{
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n";
    HttpResponse held;
    held.kind = HttpResponse::Kind::Raw;
    held.chunks = {{head + json, 0, [release] { return release->load(); }}};
    return held;
}

TEST(CheckupRun, ModelFollowUpAgainstTheProvider)
{
    struct Case {
        const char *name;
        HttpResponse answer;
        Status status;
        QString detail;
    };
    const Case cases[] = {
        {"200 with text", HttpResponse::json(200, R"({"choices":[{"message":{"content":"pong"}}]})"), Status::Healthy,
         QStringLiteral("模型有响应")},
        {"200 without text", HttpResponse::json(200, R"({"choices":[]})"), Status::Problem,
         QStringLiteral("模型没有返回文字")},
        {"401", HttpResponse::json(401, R"({"error":{"message":"Incorrect API key provided."}})"), Status::Problem,
         QStringLiteral("模型连不上")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CheckupRig rig;
        rig.provider.route("POST", "/v1/chat/completions", c.answer);
        rig.provider.route("GET", "/v1/models", HttpResponse::json(401, "{}"));
        ASSERT_TRUE(rig.runToEnd());

        EXPECT_EQ(rig.row(QStringLiteral("model")).status, c.status);
        EXPECT_EQ(rig.row(QStringLiteral("model")).detail, c.detail);
        EXPECT_EQ(rig.provider.requests().value(0).header("authorization"), "Bearer sk-own");
        EXPECT_EQ(rig.row(QStringLiteral("network")).status, Status::Healthy);
        EXPECT_EQ(rig.row(QStringLiteral("network")).detail, QStringLiteral("192.168.1.20 · 外网可达 · 系统代理未开"));
        // Three publications: every row checking, the first pass with the model still out, the
        // follow-up.
        ASSERT_EQ(rig.published.size(), 3);
        for (const CheckRow &r : rig.published[0])
            EXPECT_EQ(r.status, Status::Running) << r.id.toStdString();
        EXPECT_EQ(rig.published[1].value(6).status, Status::Running);
        EXPECT_EQ(rig.published[1].value(6).id, QStringLiteral("model"));
        EXPECT_TRUE(rig.store->records()->checkupRan());
        EXPECT_EQ(*rig.micOpens, 1);
    }
}

TEST(CheckupRun, ASecondRunSupersedesTheFirst)
{
    CheckupRig rig;
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> asked{0};
    // The first run's model answer is held back (and empty); the second's comes at once.
    rig.provider.route("POST", "/v1/chat/completions", [&](const HttpRequest &) {
        if (asked++ == 0)
            return heldAnswer(R"({"choices":[]})", release);
        return HttpResponse::json(200, R"({"choices":[{"message":{"content":"pong"}}]})");
    });
    rig.run->runCheckup();
    ASSERT_TRUE(runUntil([&] { return asked.load() == 1; }));
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_EQ(rig.row(QStringLiteral("model")).status, Status::Healthy);
    const qsizetype seen = rig.published.size();

    // The first run's answer arrives late: it changes nothing.
    release->store(true);
    (void)runUntil([] { return false; }, 400);
    EXPECT_EQ(rig.published.size(), seen);
    EXPECT_EQ(rig.row(QStringLiteral("model")).status, Status::Healthy);
    EXPECT_FALSE(rig.store->records()->checkupBusy());
}

TEST(CheckupRun, WhatTheRunLeavesAlone)
{
    // A clock past 2032 asks no model; the phone route leaves the microphone shut.
    CheckupRig rig([](SessionStore::Config &config) {
        const QDateTime later(QDate(2033, 3, 1), QTime(9, 0), Qt::UTC);
        config.clock.wall = [later] { return later; };
    });
    rig.store->records()->editSettings([](DeskSettings &s) { s.asrRoute = QStringLiteral("phone"); });
    ASSERT_TRUE(rig.runToEnd());
    EXPECT_TRUE(rig.provider.requests().isEmpty());
    EXPECT_EQ(rig.row(QStringLiteral("model")).detail, QStringLiteral("时间不对，不再连接"));
    EXPECT_EQ(rig.row(QStringLiteral("clock")).status, Status::Problem);
    EXPECT_EQ(*rig.micOpens, 0);
    // The follow-up has nothing to ask: its rows are those of the first pass.
    EXPECT_EQ(rig.published.size(), 2);
    EXPECT_FALSE(rig.store->records()->checkupBusy());
}

// A model on this computer is asked whatever the network check finds: the network row says
// what that check found, the model row what the model answered.
TEST(CheckupRun, AModelOnThisComputerIsAskedWithoutTheNetwork)
{
    struct Case {
        const char *name;
        const char *base; // %1: the provider's port
        bool localNetwork;
        bool serviceAnswers;
        QString network;
    };
    // The rig's service is at 127.0.0.1 too, so the model is named as localhost: a base on the
    // service's own host would be taken for the service.
    const Case cases[] = {
        {"no local network, the model at localhost", "http://localhost:%1/v1", false, true,
         QStringLiteral("只有本机地址 · 系统代理未开")},
        {"the service out of reach", "http://LOCALHOST:%1/v1", true, false,
         QStringLiteral("无法连接（本机地址 192.168.1.20） · 系统代理未开")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CheckupRig rig;
        rig.provider.route("POST", "/v1/chat/completions",
                           HttpResponse::json(200, R"({"choices":[{"message":{"content":"pong"}}]})"));
        if (!c.localNetwork) {
            rig.probes.hosts = [] { return QStringList{QStringLiteral("127.0.0.1")}; };
            rig.run->setProbes(rig.probes);
        }
        if (!c.serviceAnswers)
            rig.service.stop();
        rig.store->records()->editSettings([&](DeskSettings &s) {
            s.modelBase = QString::fromLatin1(c.base).arg(rig.provider.port());
        });
        ASSERT_TRUE(rig.runToEnd());
        EXPECT_EQ(rig.row(QStringLiteral("network")).status, Status::Problem);
        EXPECT_EQ(rig.row(QStringLiteral("network")).detail, c.network);
        EXPECT_EQ(rig.row(QStringLiteral("model")).status, Status::Healthy);
        EXPECT_EQ(rig.row(QStringLiteral("model")).detail, QStringLiteral("模型有响应"));
        EXPECT_EQ(rig.provider.requests().size(), 1);
    }
}

// The reading row is named as the hardware card names it, and its detail says the voice's
// language as the voice page does, never the speech engine's code for it.
TEST(CheckupRun, TheReadingRowNamesTheVoicesLanguage)
{
    struct Case {
        const char *name;
        QString voice;
        Status status;
        QString detail;
    };
    const Case cases[] = {
        {"Mandarin", QStringLiteral("cmn"), Status::Healthy, QStringLiteral("电脑朗读（普通话）")},
        {"Cantonese by its path", QStringLiteral("sit/yue"), Status::Healthy, QStringLiteral("电脑朗读（粤语）")},
        {"no Chinese voice", QString(), Status::Problem, QStringLiteral("朗读没就绪")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CheckupRig rig;
        rig.provider.route("POST", "/v1/chat/completions", HttpResponse::json(401, "{}"));
        rig.probes.chineseVoice = [voice = c.voice] { return voice; };
        rig.run->setProbes(rig.probes);
        rig.store->records()->editSettings([](DeskSettings &s) { s.ttsRoute = QStringLiteral("computer"); });
        ASSERT_TRUE(rig.runToEnd());
        const CheckRow reading = rig.row(QStringLiteral("tts"));
        EXPECT_EQ(reading.title, QStringLiteral("朗读"));
        EXPECT_EQ(reading.status, c.status);
        EXPECT_EQ(reading.detail, c.detail);
        EXPECT_EQ(rig.row(QStringLiteral("speaker")).detail, c.detail);
        for (const CheckRow &row : rig.store->records()->checkup()) {
            EXPECT_FALSE(row.title.contains(QStringLiteral("TTS"))) << row.id.toStdString();
            EXPECT_FALSE(!c.voice.isEmpty() && row.detail.contains(c.voice.section(u'/', -1))) << row.id.toStdString();
        }
    }
}

// No sound server answers and the kernel lists no playback device: espeak-ng would exit 0
// after its audio errors, and the rows about reading aloud must not call that healthy.
TEST(CheckupRun, TheReadingRowsAreNotHealthyWithNothingToPlayOn)
{
    CheckupRig rig;
    rig.kit.env.set("PULSE_SERVER", QStringLiteral("unix:") + rig.kit.env.root() + QStringLiteral("/no-sound-server"));
    rig.provider.route("POST", "/v1/chat/completions", HttpResponse::json(401, "{}"));
    rig.probes.chineseVoice = [] { return QStringLiteral("cmn"); };
    const QString noDevice = rig.kit.env.root() + QStringLiteral("/no-pcm-list");
    rig.probes.soundOutput = [noDevice] { return CheckupProbes::soundOutputFound(noDevice); };
    rig.run->setProbes(rig.probes);
    rig.store->records()->editSettings([](DeskSettings &s) { s.ttsRoute = QStringLiteral("computer"); });
    ASSERT_TRUE(rig.runToEnd());
    for (const char *id : {"tts", "speaker"}) {
        SCOPED_TRACE(id);
        const CheckRow row = rig.row(QString::fromLatin1(id));
        EXPECT_EQ(row.status, Status::Problem);
        EXPECT_EQ(CheckupEngine::label(row.status), QStringLiteral("有问题"));
        EXPECT_EQ(row.detail, QStringLiteral("没有找到扬声器，电脑读了也听不见"));
    }
}

TEST(CheckupRun, TheMicrophoneFact)
{
    struct Case {
        const char *name;
        bool listening = false;
        DeskAuth auth = DeskAuth::Authorized;
        int opens;
        QString detail;
    };
    const Case cases[] = {
        {"opened once on a worker", false, DeskAuth::Authorized, 1, QStringLiteral("电脑麦克风（Desk Mic）")},
        {"in use by the desk: not opened again", true, DeskAuth::Authorized, 0,
         QStringLiteral("电脑麦克风（Desk Mic）")},
        {"refused", false, DeskAuth::Denied, 0, QStringLiteral("没有麦克风权限")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CheckupRig rig;
        rig.provider.route("POST", "/v1/chat/completions", HttpResponse::json(401, "{}"));
        rig.store->voice()->setListening(c.listening);
        rig.store->start().microphoneAuth = c.auth;
        ASSERT_TRUE(rig.runToEnd());
        EXPECT_EQ(*rig.micOpens, c.opens);
        EXPECT_EQ(rig.row(QStringLiteral("mic")).detail, c.detail);
    }
}

} // namespace
