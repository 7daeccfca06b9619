/*
 * Drives gateway speech against a scripted HTTP gateway. The fixture tests start a reading
 * directly and poll the status line, because the outcome arrives after start() returns. The cue
 * tests swap the speech parts for recorders with setParts() before they call cue(), so long holds
 * and waits are compared as numbers instead of being sat through. The trace lines and the
 * gateway's request list then show which road was taken.
 */
#include "CloudVoice.h"
#include "VoiceDesk.h"
#include "Support/Json.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

class CloudVoiceTest : public ::testing::Test, public CloudVoice {};

} // namespace

TEST_F(CloudVoiceTest, WithoutAWeeklyKeyNothingIsAsked)
{
    open(false, false);
    cloud->start(QStringLiteral("读一句。"), 1.5, QUuid::createUuid(), false);
    // The result is reported later, so the checks below mean something only once this line has
    // appeared.
    ASSERT_TRUE(runUntil([&] { return status() == GatewaySpeech::noKeyLine; }));
    EXPECT_FALSE(session->voice()->speaking());
    EXPECT_EQ(trace("verorezari"), QStringList{"status verorezari skip no-key"});
    // An empty list shows that the reading ended before any HTTP request, not that a request
    // failed.
    EXPECT_TRUE(gateway.requests().isEmpty());
}

TEST_F(CloudVoiceTest, AnErrorReplyIsNotReadAndTheRequestIsTheGatewaysForm)
{
    gateway.route("POST", "/v1/audio/speech", HttpResponse::json(401, unauthorized));
    open(false);
    const QUuid bubble = QUuid::createUuid();
    cloud->start(QStringLiteral("三加四等于七。"), 1.25, bubble, false);
    // Read without waiting: start() puts up the reading line itself, before the refusal can be
    // handled.
    EXPECT_EQ(status(), "VerorEzari 朗读中");
    ASSERT_TRUE(runUntil([&] { return status() == "VerorEzari 没有读出来"; }));
    EXPECT_FALSE(session->voice()->speaking());
    EXPECT_EQ(trace("verorezari fail"), QStringList{"status verorezari fail"});
    // Exactly one request also shows that the 401 is not retried, and it guards the first() below
    // against an empty list.
    ASSERT_EQ(gateway.requests().size(), 1);
    const HttpRequest asked = gateway.requests().first();
    EXPECT_EQ(asked.header("authorization"), "Bearer sk-week-7781");
    EXPECT_EQ(asked.header("content-type"), "application/json");
    // A body that does not parse becomes an empty object, so the checks below fail as plain
    // mismatches.
    const QJsonObject body = Json::parseObject(asked.body).value_or(QJsonObject());
    EXPECT_EQ(body.value("input").toString(), "三加四等于七。");
    EXPECT_EQ(body.value("voice").toString(), "clone");
    EXPECT_EQ(body.value("speed").toDouble(), 1.25);
    EXPECT_EQ(body.value("response_format").toString(), "wav");
    EXPECT_FALSE(body.value("model").toString().isEmpty());
    EXPECT_TRUE(traceLines(kit.env).filter("sk-week").isEmpty()) << "the key never reaches the trace";
}

TEST(CloudCue, ACueHoldsThePageForItsClipAtMostAMinute)
{
    struct Case {
        const char *name;
        HttpResponse reply;
        bool spoken;
        // The length expected from the one sleep call; nullopt means that sleep must not be
        // called.
        std::optional<qint64> heldMs;
        QString traced;
    };
    // The hold follows the clip between two bounds: 3 s gives 3000 ms, 90 s is cut to 60000, and
    // 0.05 s, which is 50 ms, is raised to 200.
    const Case cases[] = {
        {"three seconds", {HttpResponse::Kind::Whole, 200, {}, quietClip(3)}, true, 3000, "status anim tts play item=system:tts bytes="},
        {"ninety seconds", {HttpResponse::Kind::Whole, 200, {}, quietClip(90)}, true, 60000, "status anim tts play"},
        {"a blink", {HttpResponse::Kind::Whole, 200, {}, quietClip(0.05)}, true, 200, "status anim tts play"},
        {"refused", HttpResponse::json(401, unauthorized), false, std::nullopt, "status anim tts fail item=system:tts code="},
        {"not audio", HttpResponse::text(200, "hello"), false, std::nullopt, "status anim tts fail item=system:tts reason=empty"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloudVoice desk;
        desk.gateway.route("POST", "/v1/audio/speech", c.reply);
        desk.open(true);
        std::vector<qint64> held;
        GatewaySpeechParts parts;
        parts.localReady = [] { return false; };
        // Records the hold instead of sleeping, so the 60000 ms row costs no time.
        parts.sleep = [&held](std::chrono::milliseconds ms) { held.push_back(ms.count()); };
        desk.cloud->setParts(parts);
        EXPECT_EQ(desk.cue(QStringLiteral("看这里")), c.spoken);
        // Comparing whole lists also rejects a second hold, and a failed cue must leave the list
        // empty.
        EXPECT_EQ(held, c.heldMs ? std::vector<qint64>{*c.heldMs} : std::vector<qint64>{});
        EXPECT_EQ(desk.trace("anim tts start"), QStringList{"status anim tts start item=system:tts chars=3"});
        EXPECT_EQ(desk.trace(c.traced).size(), 1) << traceLines(desk.kit.env).join('\n').toStdString();
    }
}

TEST(CloudCue, WithTheCatalogueOffTheDeskReadsTheCueAtItsNormalRate)
{
    struct Case {
        const char *name;
        SpeechStart answer;
        bool spoken;
        QString traced;
        // The limits passed to wait, in call order. Without a started voice there is no reading to
        // wait for, so the third is absent.
        std::vector<qint64> waits;
    };
    const Case cases[] = {
        {"a reading longer than the wait", SpeechStart::Started, true,
         "status anim tts local item=system:tts engine=nsspeech start=started", {65000, 30000, 30000}},
        {"no Chinese voice", SpeechStart::NoChineseVoice, false,
         "status anim tts local item=system:tts engine= start=noChineseVoice", {65000, 30000}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        CloudVoice desk;
        desk.open(false);
        // Owned by the reader that the factory builds, and null until cue() runs that factory.
        // Looking at it after cue() relies on the reader still being there.
        FakeVoice *voice = nullptr;
        std::vector<qint64> limits;
        GatewaySpeechParts parts;
        // The fake voice comes first, with an echo of it as the second engine. The reader's
        // scheduling function does nothing, so work it puts off does not run in this test.
        parts.cueReader = [&voice, &c] {
            std::vector<std::unique_ptr<SpeechEngine>> engines;
            auto first = std::make_unique<FakeVoice>();
            voice = first.get();
            voice->answers = {c.answer};
            engines.push_back(std::move(first));
            engines.push_back(std::make_unique<EchoVoice>(*voice));
            return std::make_unique<SpeechReader>(std::move(engines), [](int, QObject *, std::function<void()>) {});
        };
        // The routing and start waits are real; the reading's own wait ends as if its 30 s
        // had passed.
        parts.wait = [&limits](QSemaphore &semaphore, std::chrono::milliseconds limit) {
            // The first two calls really acquire the semaphore, but give up after 10 s instead of
            // 65 or 30. The third returns false without touching it.
            limits.push_back(limit.count());
            return limits.size() == 3 ? false : semaphore.tryAcquire(1, 10000);
        };
        desk.cloud->setParts(parts);
        EXPECT_EQ(desk.cue(QStringLiteral("看这里")), c.spoken);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->rates, QList<double>{1.0}) << "not the pupil's read-aloud rate";
        EXPECT_EQ(limits, c.waits);
        EXPECT_EQ(desk.trace(c.traced).size(), 1) << traceLines(desk.kit.env).join('\n').toStdString();
        EXPECT_TRUE(desk.gateway.requests().isEmpty());
    }
}
