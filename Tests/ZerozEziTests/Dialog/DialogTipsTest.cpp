#include "Dialog/DialogSkills.h"

#include "Support/Printers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using DialogSkills::Action;
using DialogSkills::TipState;
namespace TextScale = DialogSkills::TextScale;

namespace {

const QTimeZone shanghai(QByteArrayLiteral("Asia/Shanghai"));
// 2026-03-02 10:00 in Shanghai.
constexpr double morning = 1772416800.0;
constexpr double day = 86400.0;

qint64 first(qint64) { return 0; }

TEST(TipStateJson, RoundTripKeepsEveryMember)
{
    TipState s = TipState::fresh(1700000000.5);
    s.questions = 21;
    s.turn = 7;
    s.enabled = false;
    s.shown = {{"model", 2}, {"want-grade", 1}};
    s.lastTurn = {{"model", 6}};
    s.used = {"grade", "style"};
    s.shownDay = {{"model", 20513}};
    const QByteArray json = s.toJson();
    EXPECT_EQ(TipState::fromJson(json), s);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(o.keys(), (QStringList{"enabled", "installedAt", "lastTurn", "questions", "shown", "shownDay", "turn", "used"}));
    // A fresh state writes its empty members too.
    EXPECT_EQ(QJsonDocument::fromJson(TipState::fresh(5).toJson()).object().size(), 8);
}

TEST(TipStateJson, MissingMembersDefaultWrongTypesAreUnreadable)
{
    const auto empty = TipState::fromJson("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, TipState{});
    EXPECT_TRUE(empty->enabled);

    struct Case {
        const char *name;
        QByteArray json;
    };
    const Case unreadable[] = {
        {"not json", "tips"},
        {"array", "[]"},
        {"questions as text", R"({"questions":"3"})"},
        {"turn not whole", R"({"turn":2.5})"},
        {"enabled as number", R"({"enabled":1})"},
        {"installedAt as text", R"({"installedAt":"1700000000"})"},
        {"shown as array", R"({"shown":[]})"},
        {"lastTurn value text", R"({"lastTurn":{"a":"1"}})"},
        {"used holds a number", R"({"used":["a",1]})"},
        {"shownDay null value", R"({"shownDay":{"a":null}})"},
    };
    for (const auto &c : unreadable) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TipState::fromJson(c.json), std::nullopt);
    }
}

TEST(TipPicking, TipsOffStillCountTheTurn)
{
    TipState s = TipState::fresh(0);
    s.enabled = false;
    EXPECT_EQ(DialogSkills::pickTip(s, "reply", "动画", true, "socratic", morning, first, shanghai), std::nullopt);
    EXPECT_EQ(s.turn, 1);
    EXPECT_TRUE(s.shown.isEmpty());
}

TEST(TipPicking, StatedWishWinsAndIsRecorded)
{
    TipState s = TipState::fresh(0);
    // The reply walks through steps, so the generic animation tip is a candidate too.
    const QString reply = QStringLiteral("第一步先画三角形，第二步量角，然后求面积");
    const auto c = DialogSkills::candidates(reply, QStringLiteral("能用动画讲吗"), false, "socratic");
    ASSERT_GE(c.size(), 2);
    EXPECT_EQ(c.at(0).tip.id, QStringLiteral("want-animation"));
    EXPECT_EQ(c.at(1).tip.id, QStringLiteral("animation"));
    EXPECT_DOUBLE_EQ(c.at(1).weight, 0.8); // f + g beyond 3 is capped

    const auto tip = DialogSkills::pickTip(s, reply, QStringLiteral("能用动画讲吗"), false, "socratic", morning, first, shanghai);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->id, QStringLiteral("want-animation"));
    EXPECT_EQ(tip->action, (Action{"animation", ""}));
    EXPECT_EQ(s.shown.value("want-animation"), 1);
    EXPECT_EQ(s.lastTurn.value("want-animation"), 1);
    EXPECT_EQ(s.shownDay.value("want-animation"), DialogSkills::dayOf(morning, shanghai));
}

TEST(TipPicking, ModelTipOncePerLocalDay)
{
    TipState s = TipState::fresh(0);
    const auto pickAt = [&](double now) {
        return DialogSkills::pickTip(s, "好的", "嗯", true, "minimal", now, first, shanghai)->id;
    };
    EXPECT_EQ(pickAt(morning), QStringLiteral("model"));
    EXPECT_NE(pickAt(morning + 60), QStringLiteral("model"));
    // 23:59 the same local day, then 00:01 the next one (UTC has not changed day yet).
    EXPECT_NE(pickAt(morning + 14 * 3600 - 60), QStringLiteral("model"));
    EXPECT_EQ(pickAt(morning + 14 * 3600 + 60), QStringLiteral("model"));
}

TEST(TipPicking, UsedCommandsWeighAFifthButWishesDoNot)
{
    TipState s = TipState::fresh(0);
    DialogSkills::markUsed(s, "grade");
    const auto c = DialogSkills::candidates("", QStringLiteral("帮我批改"), false, "minimal");
    // Effective weights are computed inside pickTip; check them through the choice: the wish
    // still wins at 2.0 even though "grade" is used.
    EXPECT_EQ(DialogSkills::pickTip(s, "", QStringLiteral("帮我批改"), false, "minimal", morning, first, shanghai)->id,
              QStringLiteral("want-grade"));
    // Without the wish, the three best are next(0.36), frame(0.35), esc(0.34); grade (0.054) is out.
    QStringList drawn;
    for (qint64 p : {0, 1, 2, 3, 7}) {
        TipState t = s;
        drawn << DialogSkills::pickTip(t, "", "", false, "minimal", morning, [p](qint64) { return p; }, shanghai)->id;
    }
    EXPECT_EQ(drawn, (QStringList{"next", "frame", "esc", "next", "frame"}));
    EXPECT_FALSE(c.isEmpty());
}

TEST(TipPicking, AllShownTodayRepeatsTheOldest)
{
    TipState s = TipState::fresh(0);
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(DialogSkills::pickTip(s, "", "", false, "minimal", morning, first, shanghai));
    // Eleven always-tips, each shown once today; the twelfth reply goes back to the first shown.
    const QString firstShown = s.lastTurn.key(1);
    const auto again = DialogSkills::pickTip(s, "", "", false, "minimal", morning, first, shanghai);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, firstShown);
    EXPECT_EQ(s.shown.value(firstShown), 2);
    EXPECT_EQ(s.lastTurn.value(firstShown), 12);
}

TEST(TipPicking, MarkUsedTable)
{
    TipState s;
    DialogSkills::markUsed(s, "length");
    DialogSkills::markUsed(s, "style");
    DialogSkills::markUsed(s, "shortcuts");
    DialogSkills::markUsed(s, "version");
    DialogSkills::markUsed(s, "undo");
    EXPECT_EQ(s.used, (QStringList{"style", "minimal", "keyboard", "shortcuts", "version"}));
}

TEST(TipPicking, HitsDaysAndNewUsers)
{
    EXPECT_EQ(DialogSkills::hits(QStringLiteral("aaaa"), {"aa"}), 2);
    EXPECT_EQ(DialogSkills::hits(QStringLiteral("首先然后然后最后"), {"然后", "最后", "首先"}), 4);
    EXPECT_EQ(DialogSkills::dayOf(-1, QTimeZone::utc()), -1);
    EXPECT_EQ(DialogSkills::dayOf(86399.9, QTimeZone::utc()), 0);
    EXPECT_EQ(DialogSkills::dayOf(16 * 3600, shanghai), 1); // 00:00 next day in +8
    TipState s = TipState::fresh(1000);
    EXPECT_TRUE(DialogSkills::isNewUser(s, 1000 + 30 * day));
    s.questions = 20;
    EXPECT_TRUE(DialogSkills::isNewUser(s, 1000 + 604799));
    EXPECT_FALSE(DialogSkills::isNewUser(s, 1000 + 604800));
}

TEST(TextSize, Commands)
{
    struct Case {
        const char *name;
        QString n;
        std::optional<QString> expected = {};
    };
    const Case cases[] = {
        {"subtitles are not the text", QStringLiteral("字幕太小")},
        {"complaint asks for bigger", QStringLiteral("字太小"), QStringLiteral("up")},
        {"reset", QStringLiteral("字号恢复默认"), QStringLiteral("reset")},
        {"reset word without 字", QStringLiteral("恢复")},
        {"request bigger", QStringLiteral("文字再大一点"), QStringLiteral("up")},
        {"request smaller", QStringLiteral("字小一点"), QStringLiteral("down")},
        {"too big", QStringLiteral("字太大"), QStringLiteral("down")},
        {"恢复 with 字 only goes on", QStringLiteral("字恢复大一点"), QStringLiteral("up")},
        {"15 characters", QStringLiteral("字太小了一二三四五六七八九十一"), std::nullopt},
        {"empty", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = DialogSkills::textSizeAction(c.n);
        EXPECT_EQ(got ? std::optional<QString>(got->arg) : std::nullopt, c.expected);
        if (got) {
            EXPECT_EQ(got->skill, QStringLiteral("text_size"));
        }
    }
}

TEST(TextSize, ScaleArithmetic)
{
    EXPECT_DOUBLE_EQ(TextScale::clamp(2.5), 2.2);
    EXPECT_DOUBLE_EQ(TextScale::clamp(0.3), 0.4);
    EXPECT_DOUBLE_EQ(TextScale::clamp(1.237), 1.24);
    EXPECT_DOUBLE_EQ(TextScale::clamp(std::numeric_limits<double>::quiet_NaN()), 0.4);
    EXPECT_EQ(TextScale::percent(1.15), QStringLiteral("115%"));
    EXPECT_EQ(TextScale::percent(1.0), QStringLiteral("100%"));
    EXPECT_DOUBLE_EQ(TextScale::lineSpacing(15), 7.5);
    EXPECT_DOUBLE_EQ(TextScale::lineSpacing(13.25), 6.6); // 6.625 -> 6.6

    QList<double> up, down;
    for (double x = 1.0, i = 0; i < 7; ++i)
        up << (x = TextScale::next(x, true));
    for (double x = 1.0, i = 0; i < 7; ++i)
        down << (x = TextScale::next(x, false));
    EXPECT_EQ(up, (QList<double>{1.15, 1.32, 1.52, 1.75, 2.01, 2.2, 2.2}));
    EXPECT_EQ(down, (QList<double>{0.87, 0.76, 0.66, 0.57, 0.5, 0.43, 0.4}));
}

} // namespace
