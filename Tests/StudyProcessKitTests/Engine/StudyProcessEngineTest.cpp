#include "Companion/CompanionVoice.h"
#include "Engine/StudyProcessEngine.h"
#include "Watch/StudyProcessFingerprint.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <map>
#include <vector>

namespace {

constexpr quint64 pageA = 0x0123456789abcdefULL;
constexpr quint64 pageB = ~pageA;
constexpr quint64 pageC = pageA ^ 0xffffffff00000000ULL;

QByteArray photoOf(quint64 fingerprint)
{
    return "jpeg:" + StudyProcessFingerprint::hashKey(fingerprint).toLatin1();
}

// One desk driving one engine in a temporary study folder. Page reads run at once on the
// ticking thread (after the tick), random draws are fixed, line picks take the first line.
struct Desk {
    QTemporaryDir dir;
    double draw = 0.99; // no coin, no learned line
    std::shared_ptr<StudyProcessEngine> engine;
    std::optional<quint64> page = pageA; // what the camera shows; none: no photo
    bool paper = true;
    int photos = 0;
    QList<StudyTalkTurn> turns;
    // Work for the background kept here instead of run at once, while set.
    bool holdBackground = false;
    std::vector<std::function<void()>> held;

    Desk()
    {
        StudyProcessEngine::Options options;
        options.random = [this] { return draw; };
        options.voiceNext = [](int) { return 0; };
        options.zone = QTimeZone::utc();
        options.background = [this](std::function<void()> job) {
            if (holdBackground)
                held.push_back(std::move(job));
            else
                job();
        };
        options.log.writeDelayMs = 0;
        engine = StudyProcessEngine::create(dir.path(), options);
    }

    void tick(double now, int hands, std::optional<QList<bool>> pointing = std::nullopt, bool enabled = true,
              bool idle = true)
    {
        StudyProcessEngine::Tick t;
        t.now = now;
        t.enabled = enabled;
        t.idle = idle;
        t.handCount = hands;
        t.hasPaper = paper;
        t.warp = [this]() -> std::optional<StudyShot> {
            ++photos;
            if (!page)
                return std::nullopt;
            return StudyShot{*page, photoOf(*page)};
        };
        t.turns = turns;
        t.pointing = std::move(pointing);
        engine->tick(t);
    }
    // Ticks every step seconds from from up to and including to.
    void ticks(double from, double to, int hands, std::optional<QList<bool>> pointing = std::nullopt, double step = 0.5)
    {
        for (double now = from; now <= to + 1e-9; now += step)
            tick(now, hands, pointing);
    }

    // The events as written to disk.
    [[nodiscard]] QList<QJsonObject> stored(const QString &kind = {}) const
    {
        (void)engine->log().waitForWrites();
        QFile file(dir.filePath(QStringLiteral("events.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QJsonObject> out;
        for (const QJsonValue &v : QJsonDocument::fromJson(file.readAll()).object().value("events").toArray()) {
            if (kind.isEmpty() || v.toObject().value("kind").toString() == kind)
                out << v.toObject();
        }
        return out;
    }
    [[nodiscard]] QString ticker(double now) const { return engine->hud(now).ticker; }
};

const QList<bool> pointingHand{true};
const QList<bool> plainHand{false};
const QList<bool> noHands{};

}

TEST(StudyProcessEngine, HandsOnThePageBecomeOneSpanWithALiveEntryWhileOpen)
{
    Desk desk;
    desk.paper = false;
    desk.tick(99.5, 0);
    desk.ticks(100, 112, 1);

    // While the span is open the public list ends with the live entry, never stored.
    const QList<QJsonObject> live = desk.engine->publicEvents();
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live.last(), (QJsonObject{{"id", "hands-live"}, {"kind", "hands"}, {"t", 112.0}, {"duration", 12.0},
                                        {"text", "手还在画面里 12 秒"}, {"live", true}}));
    EXPECT_TRUE(desk.stored().isEmpty());

    desk.tick(112.5, 0);
    const QList<QJsonObject> hands = desk.stored();
    ASSERT_EQ(hands.size(), 1);
    EXPECT_EQ(hands[0].value("kind").toString(), "hands");
    EXPECT_EQ(hands[0].value("t").toDouble(), 100.0);
    EXPECT_EQ(hands[0].value("t_end").toDouble(), 112.5);
    EXPECT_EQ(hands[0].value("duration").toDouble(), 12.5);
    EXPECT_EQ(hands[0].value("text").toString(), "手在画面里 12 秒");
    EXPECT_EQ(hands[0].value("id").toString().size(), 32);
    EXPECT_EQ(desk.engine->publicEvents(), desk.stored());

    // A busy desk (answering) ends the span as well.
    desk.ticks(200, 203.5, 1);
    desk.tick(204, 1, std::nullopt, true, false);
    EXPECT_EQ(desk.stored("hands").last().value("duration").toDouble(), 4.0);
}

TEST(StudyProcessEngine, KeepsEachNewPageAsAPhotoAndLabelsItWithItsText)
{
    Desk desk;
    const std::map<QByteArray, QString> texts{
        {photoOf(pageA), "已知  方程\n2x + 3 = 7，求 x"},
        {photoOf(pageB), "今天天气很好 我们一起去公园玩了很久 然后回家吃饭 晚上早早睡觉 明天还要上学呢 大家都很开心"},
        {photoOf(pageC), " \n "},
    };
    desk.engine->setPageText([&texts](const QByteArray &jpeg) { return texts.at(jpeg); });
    // A first hand forces a baseline photo; a page is kept once per segment, and one within
    // 16 bits of a kept page counts as that page.
    const std::map<double, quint64> shown{{0, pageA}, {1.5, pageA}, {3, pageB}, {4.5, pageC}, {6, pageA}};
    for (double now = 0; now <= 7; now += 0.5) {
        if (shown.count(now))
            desk.page = shown.at(now);
        desk.tick(now, 1);
    }

    const QList<QJsonObject> pages = desk.stored("page");
    ASSERT_EQ(pages.size(), 3);
    const QList<double> times{0, 3, 4.5};
    const QList<quint64> prints{pageA, pageB, pageC};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].value("t").toDouble(), times[i]);
        EXPECT_EQ(pages[i].value("hash").toString(), StudyProcessFingerprint::hashKey(prints[i]));
        const QString id = pages[i].value("image_id").toString();
        EXPECT_TRUE(StudyProcessLogStore::isHexID(id)) << id.toStdString();
        EXPECT_EQ(desk.engine->log().jpeg(id), photoOf(prints[i]));
    }
    EXPECT_EQ(pages[0].value("text").toString(), "正在看 数学 · 已知 方程 2x + 3 = 7，求 x");
    EXPECT_EQ(pages[1].value("text").toString(), "纸页 · 今天天气很好 我们一起去公园玩了很久 然后回家吃饭 晚上早早睡觉 明天还要上学呢…");
    EXPECT_FALSE(pages[2].contains("text"));
    EXPECT_EQ(desk.engine->subject(), "数学");
    EXPECT_EQ(QDir(desk.dir.filePath("pages")).entryList(QDir::Files).size(), 3);
}

TEST(StudyProcessEngine, AMissingPhotoIsTriedAgainAfterASecondAndKeepsItsForcedSample)
{
    Desk desk;
    desk.page.reset();
    desk.tick(0, 1);
    EXPECT_EQ(desk.photos, 1);
    desk.page = pageA;
    desk.tick(0.5, 1);
    EXPECT_EQ(desk.photos, 1);
    desk.tick(1.0, 1);
    EXPECT_EQ(desk.photos, 2);
    // The forced baseline keeps the page though nothing changed on it.
    ASSERT_EQ(desk.stored("page").size(), 1);
    EXPECT_EQ(desk.stored("page")[0].value("t").toDouble(), 1.0);
}

TEST(StudyProcessEngine, APhotoThatCannotBeWrittenLeavesNoEventAndThePageCanBeKeptLater)
{
    Desk desk;
    const QString pages = desk.dir.filePath("pages");
    ASSERT_TRUE(QDir(pages).removeRecursively());
    QFile blocker(pages);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    desk.tick(0, 1);
    EXPECT_TRUE(desk.stored("page").isEmpty());

    ASSERT_TRUE(QFile::remove(pages));
    ASSERT_TRUE(QDir().mkdir(pages));
    desk.page = pageB;
    desk.tick(1.5, 1);
    desk.page = pageA;
    desk.tick(3, 1);
    const QList<QJsonObject> kept = desk.stored("page");
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[1].value("hash").toString(), StudyProcessFingerprint::hashKey(pageA));
}

TEST(StudyProcessEngine, RunsStartOnTheKeyGestureCountQuestionsAndSayGoodbyeAfterThreeMinutes)
{
    Desk desk;
    // A plain hand after a long absence greets; no run, so no page is sampled, but the hand
    // span and the questions are noted.
    desk.turns = {{"u1", "user", "这题怎么做？", false}};
    desk.ticks(0, 24.5, 1, plainHand);
    EXPECT_FALSE(desk.ticker(0).isEmpty());
    EXPECT_TRUE(desk.stored("page").isEmpty());
    EXPECT_EQ(desk.photos, 0);

    // The pointing hand held 0.6 s starts the run with its line, the greeting having ended.
    desk.tick(25, 1, pointingHand);
    desk.tick(25.5, 1, pointingHand);
    EXPECT_FALSE(desk.engine->recording());
    desk.tick(26, 1, pointingHand);
    EXPECT_TRUE(desk.engine->recording());
    EXPECT_EQ(desk.engine->hud(26).ticker, CompanionVoice::startLines.first());
    EXPECT_EQ(desk.engine->run().start, 26.0);
    EXPECT_EQ(desk.stored("page").size(), 1);

    // Questions asked during the run count once each; the one asked before never does; a
    // streaming turn counts when it is done.
    desk.turns << StudyTalkTurn{"u2", "user", "第二题呢", false} << StudyTalkTurn{"a2", "assistant", "先看条件", false}
               << StudyTalkTurn{"u3", "user", "第三题", false} << StudyTalkTurn{"u4", "user", "第四", true};
    desk.ticks(26.5, 30, 1, pointingHand);
    EXPECT_EQ(desk.engine->run().questions, 2);
    desk.turns.last().streaming = false;
    desk.ticks(30.5, 40, 1, pointingHand);
    EXPECT_EQ(desk.engine->run().questions, 3);

    // Gone for more than 30 s ends a short run without a farewell.
    desk.ticks(40.5, 70.5, 0, noHands);
    EXPECT_FALSE(desk.engine->recording());
    EXPECT_EQ(desk.engine->run().start, std::nullopt);
    EXPECT_EQ(desk.ticker(70.5), "");
    // Between runs the last run's counts stay as they were.
    desk.turns << StudyTalkTurn{"u5", "user", "还有一题", false};
    desk.ticks(71, 72, 1, plainHand);
    EXPECT_EQ(desk.engine->run().questions, 3);

    // A run of four minutes says goodbye with its minutes.
    desk.ticks(200, 201, 1, pointingHand);
    ASSERT_TRUE(desk.engine->recording());
    desk.ticks(201.5, 440, 1, pointingHand);
    desk.ticks(440.5, 471, 0, noHands);
    EXPECT_FALSE(desk.engine->recording());
    EXPECT_EQ(desk.ticker(471), "辛苦啦，这次学了 4 分钟，歇一歇吧～");
    EXPECT_EQ(desk.engine->run().questions, 0);
}

TEST(StudyProcessEngine, AnIdleDeskWithoutTheGestureNeverStartsARunButStillRecordsHands)
{
    Desk desk;
    // Pointing while busy (an answer streaming) is no key gesture.
    for (double now = 0; now <= 5; now += 0.5)
        desk.tick(now, 1, pointingHand, true, false);
    EXPECT_FALSE(desk.engine->recording());
    desk.ticks(5.5, 8, 1, pointingHand);
    EXPECT_TRUE(desk.engine->recording());
}

TEST(StudyProcessEngine, APageHeldStillThreeMinutesIsADwellAndDuringARunTheCompanionAsks)
{
    struct Case {
        const char *name;
        std::optional<QList<bool>> pointing;
        double at; // 180 s after the first look
        bool stuckLine;
    };
    // With the gesture the watch starts on the tick that starts the run.
    for (const Case &c : {Case{"no run", std::nullopt, 180, false}, Case{"run", pointingHand, 181, true}}) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.ticks(0, 190, 1, c.pointing, 1.0);
        const QList<QJsonObject> dwell = desk.stored("dwell");
        ASSERT_EQ(dwell.size(), 1);
        EXPECT_EQ(dwell[0].value("t").toDouble(), c.at);
        EXPECT_EQ(dwell[0].value("hash").toString(), StudyProcessFingerprint::hashKey(pageA));
        EXPECT_EQ(dwell[0].value("text").toString(), "这一页停得比较久");
        EXPECT_EQ(desk.engine->hud(190).ticker == CompanionVoice::stuckLines.first(), c.stuckLine);
    }
}

TEST(StudyProcessEngine, TheFirstDisabledTickClosesTheSpanEndsTheRunAndQuietsTheHud)
{
    Desk desk;
    desk.ticks(0, 240, 1, pointingHand, 1.0);
    ASSERT_TRUE(desk.engine->recording());

    desk.tick(241, 1, pointingHand, false);
    EXPECT_EQ(desk.engine->hud(241), StudyProcessEngine::Hud{});
    EXPECT_FALSE(desk.engine->recording());
    const QList<QJsonObject> hands = desk.stored("hands");
    ASSERT_EQ(hands.size(), 1);
    EXPECT_EQ(hands[0].value("t_end").toDouble(), 241.0);
    EXPECT_EQ(hands[0].value("duration").toDouble(), 241.0);
    EXPECT_FALSE(desk.engine->enabled());

    // Later disabled ticks only file the talk.
    const QList<QJsonObject> before = desk.stored();
    desk.turns = {{"u1", "user", "还在吗", false}};
    desk.tick(242, 2, pointingHand, false);
    EXPECT_EQ(desk.stored(), before);
    ASSERT_EQ(desk.engine->talkRecords().size(), 1);
    EXPECT_EQ(desk.engine->talkRecords()[0].value("title").toString(), "还在吗");

    // The four-minute run said goodbye as it ended; enabled again, the line shows.
    desk.tick(243, 1, pointingHand);
    EXPECT_EQ(desk.ticker(243), "辛苦啦，这次学了 4 分钟，歇一歇吧～");
}

TEST(StudyProcessEngine, AMilestoneMayAskTheModelForAFreshLine)
{
    struct Case {
        const char *name;
        std::optional<QString> reply;
        bool engineGone;
        bool learned;
    };
    const QString fresh = QStringLiteral("十分钟啦，你坐得真稳，继续加油！");
    for (const Case &c : {Case{"accepted", fresh, false, true}, Case{"nothing", std::nullopt, false, false},
                          Case{"engine gone", fresh, true, false}}) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.draw = 0.1; // the coin says yes
        QStringList asked;
        std::function<void(std::optional<QString>)> answer;
        desk.engine->setCoach([&](const QString &system, const QString &user, auto done) {
            asked << system << user;
            answer = std::move(done);
        });
        desk.ticks(0, 600, 1, pointingHand, 5.0);
        EXPECT_TRUE(asked.isEmpty());
        desk.ticks(605, 620, 1, pointingHand, 5.0);
        ASSERT_EQ(asked.size(), 2);
        EXPECT_EQ(asked[1], CompanionVoice::coachPrompt(CompanionVoice::Ctx{10, 1, 0, 0, 0, true}).second);
        EXPECT_EQ(desk.ticker(620), "");
        ASSERT_TRUE(answer);

        std::weak_ptr<StudyProcessEngine> weak = desk.engine;
        if (c.engineGone)
            desk.engine.reset();
        answer(c.reply);
        if (c.engineGone) {
            EXPECT_TRUE(weak.expired());
            continue;
        }
        const QString said = desk.ticker(620);
        if (c.learned) {
            EXPECT_EQ(said, fresh);
            EXPECT_EQ(desk.engine->pool().lines(), QStringList{fresh});
        } else {
            EXPECT_EQ(said, CompanionVoice::fill(CompanionVoice::minutesLines.first(), {10, 1, 0, 0, 0, true}));
            EXPECT_TRUE(desk.engine->pool().lines().isEmpty());
        }
    }
}

TEST(StudyProcessEngine, AnIdleDeskLeavesItsRecordOnDiskAlone)
{
    Desk desk;
    for (int i = 0; i < 300; ++i)
        (void)desk.engine->log().add({{"kind", "dwell"}, {"t", 1000.0 + i}, {"text", "这一页停得比较久"}});
    desk.engine->log().flush();
    const QString path = desk.dir.filePath(QStringLiteral("events.json"));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    // Nobody at the desk: ticks twice a second, with and without the key gesture's list.
    desk.paper = false;
    desk.ticks(2000, 2030, 0, noHands);
    desk.ticks(2030.5, 2040, 0);
    ASSERT_TRUE(desk.engine->log().waitForWrites());
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not written again";
    EXPECT_FALSE(desk.engine->log().dirty());

    // Hands come and go: that span is written, by the store's own writer.
    desk.ticks(2040.5, 2050, 1);
    desk.ticks(2050.5, 2052, 0);
    EXPECT_EQ(desk.stored("hands").size(), 1);
    EXPECT_EQ(desk.stored().size(), 301);
}

TEST(StudyProcessEngine, TheLiveSpanSitsInTimeOrderAmongTheStoredEvents)
{
    Desk desk;
    (void)desk.engine->log().add({{"kind", "dwell"}, {"t", 50.0}});
    (void)desk.engine->log().add({{"kind", "dwell"}, {"t", 500.0}}); // a clock that went back
    desk.paper = false;
    desk.ticks(100, 103, 1);
    const QList<QJsonObject> events = desk.engine->publicEvents();
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].value("t").toDouble(), 50.0);
    EXPECT_EQ(events[1].value("id").toString(), QStringLiteral("hands-live"));
    EXPECT_EQ(events[2].value("t").toDouble(), 500.0);
}

// A conversation of thousands of turns is laid out for its record off the ticking thread, from
// the turns as they were at the tick: the record shows them once that is done, and a laying out
// overtaken by newer turns, or by a return to the turns noted before, never shows.
TEST(StudyProcessEngine, ATalkIsLaidOutOffTheTickAndOnlyTheLastTurnsAskedShow)
{
    Desk desk;
    desk.holdBackground = true;
    const auto question = [](int n) { return StudyTalkTurn{QStringLiteral("u%1").arg(n), "user", QStringLiteral("第%1题").arg(n), false}; };
    const auto shown = [&desk] {
        const QList<QJsonObject> records = desk.engine->talkRecords();
        return records.isEmpty() ? -1 : int(records[0].value("messages").toArray().size());
    };
    const auto runHeld = [&desk](bool newestFirst) {
        auto jobs = std::exchange(desk.held, {});
        if (newestFirst)
            std::reverse(jobs.begin(), jobs.end());
        for (auto &job : jobs)
            job();
    };

    desk.turns = {question(1)};
    desk.tick(0, 0);
    EXPECT_EQ(shown(), -1) << "laid out on the tick's thread";
    ASSERT_EQ(desk.held.size(), 1u);
    runHeld(false);
    EXPECT_EQ(shown(), 1);
    desk.tick(0.5, 0);
    EXPECT_TRUE(desk.held.empty()) << "the same turns are laid out once";
    EXPECT_EQ(desk.engine->talkRecords()[0].value("updated_at").toDouble(), 0.5);

    struct Case {
        const char *name;
        bool newestFirst;
    };
    const Case cases[] = {{"done in the order asked", false}, {"the newer done first", true}};
    int n = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        desk.turns << question(++n);
        desk.tick(n, 0);
        desk.turns << question(++n);
        desk.tick(n + 0.5, 0);
        EXPECT_EQ(shown(), n - 2) << "the turns noted before show meanwhile";
        runHeld(c.newestFirst);
        EXPECT_EQ(shown(), n);
    }

    // Back to the turns noted last before the newer ones are laid out.
    const QList<StudyTalkTurn> noted = desk.turns;
    desk.turns << question(++n);
    desk.tick(20, 0);
    desk.turns = noted;
    desk.tick(20.5, 0);
    runHeld(false);
    EXPECT_EQ(shown(), n - 1);
    EXPECT_EQ(desk.engine->talkRecords()[0].value("updated_at").toDouble(), 20.5);
}
