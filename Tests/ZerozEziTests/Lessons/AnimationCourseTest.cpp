/*
 * Covers a lesson page's way through the animation course: the prompts that ask for it, the
 * account settings that shape it, the cues it posts back and the gate those cues must pass. A cue
 * is parsed leniently, written to a Markdown file for the day and answered with JSON that tells
 * the page to go on, even when the record can't be written. Settings are fetched from loopback
 * servers, so the tests see which requests went out and with which headers. The chosen voice is
 * shared by the whole run, so a test that changes it has to put it back.
 */
#include "Lessons/AnimationCourse.h"
#include "Lessons/AnimationCueGate.h"
#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using AnimationCourse::Config;
using AnimationCourse::Cue;

QString readText(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

std::optional<Config> fetchNow(const QString &base, const QString &token, int timeoutMs = AnimationCourse::configTimeoutMs)
{
    return runTask(AnimationCourse::fetchConfig(HttpClient(), base, token, timeoutMs));
}

// Restores the run's shared voice after a test changed it.
struct VoiceGuard {
    // Read when the guard is made, so the guard must come before the first setVoice of a test.
    QString saved = AnimationCourse::voice();
    ~VoiceGuard() { AnimationCourse::setVoice(saved); }
};

} // namespace

TEST(AnimationCourse, PromptsSpellTheLessonRules)
{
    const QString open = AnimationCourse::systemPrompt(true);
    EXPECT_EQ(open.count(u'\n'), 4);
    EXPECT_TRUE(open.startsWith(QStringLiteral("你是zu的动画助手。只输出一个完整 HTML 页面")));
    EXPECT_TRUE(open.contains(QStringLiteral("<section class=\"rodaza-slide\" data-title=\"不超过8个字\" data-speech=\"这一页要念的讲解文案\">。\n")));
    EXPECT_TRUE(open.endsWith(QStringLiteral("data-speech 只放这一页要念的短句。")));
    EXPECT_EQ(AnimationCourse::systemPrompt(false), open + QStringLiteral("\n不要写出最终数值、选项或填空答案。"));

    EXPECT_EQ(AnimationCourse::userPrompt("讲解", "补充", "off"),
              QStringLiteral("讲解\n补充\n\n不要加入问答、填空、选择或拖拽。只做逐步讲解。"));
    // The switch is matched exactly: "Off" isn't "off" and so gets the interactive wording. The
    // empty second part still keeps its line, hence three breaks in a row.
    const QString interactive = AnimationCourse::userPrompt("讲解", "", "Off");
    EXPECT_TRUE(interactive.startsWith(QStringLiteral("讲解\n\n\n可以按题目难度加入网页互动")));
    EXPECT_TRUE(interactive.endsWith(QStringLiteral("不要为了给出答案而专门加一段互动。")));
}

TEST(AnimationCourse, SettingsReaderNormalises)
{
    struct Case {
        const char *name;
        QByteArray body;
        Config expected;
    };
    // An object under data wins over the top level, as in the second row, where account beats
    // local; when data is something else, the top level is read. Unknown or wrongly typed values
    // fall back one by one, so a bad voice leaves interaction off intact.
    const Case cases[] = {
        {"data object with unknown values", R"({"data":{"voice":"robot","interaction":"always","stepwise":false}})", Config()},
        {"data object", R"({"data":{"voice":"account","interaction":"off"},"voice":"local"})", Config("account", "off")},
        {"top level when data is not an object", R"({"data":"x","voice":"local","interaction":"off"})", Config("local", "off")},
        {"voice of the wrong type", R"({"voice":1,"interaction":"off"})", Config("system", "off")},
        {"not JSON", "<html>", Config()},
        {"an array", "[1]", Config()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnimationCourse::parseConfig(c.body), c.expected);
    }
    // The first row above sends stepwise as false and still equals the default; here it is seen to
    // stay true beside other settings.
    EXPECT_TRUE(Config("local", "off").stepwise);
    EXPECT_EQ(Config("Local", "OFF"), Config());
}

// The account token stays on the lesson settings' origin.
TEST(AnimationCourse, SettingsTokenNeverFollowsARedirectToAnotherOrigin)
{
    LoopbackHttpServer elsewhere;
    // This server would answer with valid settings, so a followed redirect would show up as a
    // successful fetch.
    elsewhere.route("*", "/v1/account/animation-config", HttpResponse::json(200, R"({"data":{"voice":"local"}})"));
    LoopbackHttpServer service;
    service.route("GET", "/v1/account/animation-config",
                  HttpResponse::redirect(elsewhere.baseUrl() + "/v1/account/animation-config", 307));
    EXPECT_FALSE(fetchNow(service.baseUrl(), "tok"));
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests().first().header("authorization"), QByteArray("Bearer tok"));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST(AnimationCourse, SettingsRequestGoesOutOnlyWithBaseAndToken)
{
    // Blanks and closing slashes go from the base but its path /api stays. A base or token that
    // trims to nothing counts as missing and gives no address.
    EXPECT_EQ(AnimationCourse::configUrl("  http://h:1/api//  ", " t "), QStringLiteral("http://h:1/api/v1/account/animation-config"));
    EXPECT_FALSE(AnimationCourse::configUrl("http://h", "  "));
    EXPECT_FALSE(AnimationCourse::configUrl(" / ", "t"));

    LoopbackHttpServer server;
    server.route("GET", "/v1/account/animation-config",
                 HttpResponse::json(200, R"({"data":{"voice":"local","interaction":"off"}})"));
    EXPECT_EQ(fetchNow(server.baseUrl() + "/  ", " tok\n"), Config("local", "off"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().at(0).header("authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(server.requests().at(0).header("accept"), QByteArray("application/json"));

    EXPECT_FALSE(fetchNow(server.baseUrl(), ""));
    EXPECT_EQ(server.requests().size(), 1) << "no request without a token";

    LoopbackHttpServer failing;
    failing.route("GET", "/v1/account/animation-config", HttpResponse::json(500, R"({"voice":"local"})"));
    EXPECT_FALSE(fetchNow(failing.baseUrl(), "t"));
    LoopbackHttpServer notText;
    // Bytes that aren't UTF-8 are refused like a failed request, while readable text that isn't
    // JSON, further down, counts as an answer and gives the defaults.
    notText.route("GET", "/v1/account/animation-config", HttpResponse::json(200, "{\"voice\":\"\xFF\xFE\"}"));
    EXPECT_FALSE(fetchNow(notText.baseUrl(), "t"));
    LoopbackHttpServer garbage;
    garbage.route("GET", "/v1/account/animation-config", HttpResponse::text(200, "not json"));
    EXPECT_EQ(fetchNow(garbage.baseUrl(), "t"), Config());
    LoopbackHttpServer stalled;
    stalled.route("GET", "/v1/account/animation-config", HttpResponse::stall());
    EXPECT_FALSE(fetchNow(stalled.baseUrl(), "t", 200)) << "gives up at its time limit";
}

TEST(AnimationCourse, CueReaderNeverFails)
{
    struct Case {
        const char *name;
        QByteArray body;
        Cue expected;
    };
    // The index is cut toward zero and held between 0 and the cap: -3 becomes 0, 2.9 becomes 2 and
    // 1e300 becomes maxCueIndex. 1e999 doesn't fit a double at all and ends at 0, not at the cap.
    // Text in place of a number isn't converted.
    const Case cases[] = {
        {"whole cue", R"({"index":2,"speech":"念","action":"speak","title":"第1步"})", {2, "念", "speak", "第1步"}},
        {"negative index and empty action", R"({"index":-3,"action":""})", {0, "", "翻页", ""}},
        {"fraction toward zero", R"({"index":2.9})", {2, "", "翻页", ""}},
        {"huge index capped", R"({"index":1e300})", {AnimationCourse::maxCueIndex, "", "翻页", ""}},
        {"beyond double range", R"({"index":1e999})", {0, "", "翻页", ""}},
        {"index as text", R"({"index":"4","speech":5})", {0, "", "翻页", ""}},
        {"not JSON", "index=4", {}},
        {"empty", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Cue got = AnimationCourse::parseCue(c.body);
        EXPECT_EQ(got, c.expected);
        EXPECT_LE(got.index, AnimationCourse::maxCueIndex);
    }
}

TEST(AnimationCourse, HandlingRecordsAndAnswers)
{
    TestEnvironment te;
    VoiceGuard guard;
    const QString dir = te.root() + "/anim";
    const QDateTime morning(QDate(2026, 3, 1), QTime(8, 5, 9));
    AnimationCourse::setVoice("martian");
    // The third argument comes back as spoken, and the unknown voice has become system. The index
    // of -3 is held at 0 and recorded as page 1, and the empty action is recorded as 翻页.
    EXPECT_EQ(AnimationCourse::handleCue(R"({"index":-3,"action":"","speech":"先看分母"})", dir, true, morning),
              QByteArray(R"({"ok":true,"spoken":true,"advance":true,"voice":"system"})"));
    AnimationCourse::setVoice("account");
    EXPECT_EQ(AnimationCourse::handleCue("not json", dir, false, morning.addSecs(60)),
              QByteArray(R"({"ok":true,"spoken":false,"advance":true,"voice":"account"})"));

    const QString day = dir + QStringLiteral("/动画讲解/2026-03-01.md");
    // The header appears once, before the first entry. The second entry comes from the body that
    // couldn't be parsed, which is recorded with defaults instead of being dropped.
    EXPECT_EQ(readText(day), QStringLiteral("---\ntype: 动画讲解\ndate: 2026-03-01\n---\n\n"
                                            "## 08:05:09 动画讲解\n\n- 第 1 页\n- 动作：翻页\n- 声音：system\n- 文案：先看分母\n\n"
                                            "## 08:06:09 动画讲解\n\n- 第 1 页\n- 动作：翻页\n- 声音：account\n- 文案：\n\n"));
    // The mask keeps the read bits of group and others, and neither may be set: the record is for
    // its owner.
    EXPECT_EQ(QFileInfo(day).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // A new day starts its own file with its own header.
    EXPECT_EQ(AnimationCourse::record("标题", 4, "s", "next", "local", morning.addDays(1), dir),
              dir + QStringLiteral("/动画讲解/2026-03-02.md"));
    EXPECT_TRUE(readText(dir + QStringLiteral("/动画讲解/2026-03-02.md")).contains(QStringLiteral("date: 2026-03-02\n---\n\n## 08:05:09 标题\n\n- 第 5 页\n- 动作：next")));
}

TEST(AnimationCourse, RecordStopsGrowingAtItsCapAndReportsFileFailures)
{
    TestEnvironment te;
    const QString dir = te.root() + "/anim";
    const QDateTime now(QDate(2026, 3, 1), QTime(9, 0));
    const QString day = *AnimationCourse::record("t", 0, "s", "speak", "system", now, dir);
    QFile f(day);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(QByteArray(AnimationCourse::maxRecordBytes, 'x'));
    f.close();
    const qint64 full = QFileInfo(day).size();
    // Past the cap the path is still returned although nothing is written; nullopt is kept for
    // file failures.
    EXPECT_EQ(AnimationCourse::record("t", 1, "s", "speak", "system", now, dir), day);
    EXPECT_EQ(QFileInfo(day).size(), full);
    EXPECT_EQ(AnimationCourse::handleCue(R"({"index":1})", dir, false, now),
              QByteArray(R"({"ok":true,"spoken":false,"advance":true,"voice":"system"})"));

    // A file where the folder should be: no record, but the page still gets its answer.
    const QString blocked = te.writeFile("blocked/动画讲解", "x");
    EXPECT_FALSE(AnimationCourse::record("t", 0, "s", "speak", "system", now, QFileInfo(blocked).absolutePath()));
    EXPECT_TRUE(AnimationCourse::handleCue("{}", QFileInfo(blocked).absolutePath(), false, now).contains("\"advance\":true"));
}

// Page text reaches the record as one line each: a line break in a cue cannot start an entry
// or a field of its own, and the escapes stay readable.
TEST(AnimationCourse, CueTextCannotForgeEntries)
{
    TestEnvironment te;
    const QString dir = te.root() + "/anim";
    const QDateTime now(QDate(2026, 3, 3), QTime(10, 0));
    // The escapes stand in a raw string, so JSON parsing turns them into real line breaks, except
    // the last, where a doubled backslash yields a backslash and an n.
    const QByteArray forged = R"({"index":0,"title":"通分\r\n## 10:00:01 伪造","action":"speak\n- 声音：account",)"
                              R"("speech":"先看分母\n\n## 09:00:00 伪造\n\n- 第 9 页\u2028- 文案：假\\n"})";
    (void)AnimationCourse::handleCue(forged, dir, false, now);
    const QString day = readText(dir + QStringLiteral("/动画讲解/2026-03-03.md"));
    // Real breaks come out as visible escapes and a backslash from the text is doubled, so a typed
    // backslash and n can still be told from an escaped line break.
    EXPECT_EQ(day, QStringLiteral("---\ntype: 动画讲解\ndate: 2026-03-03\n---\n\n"
                                  "## 10:00:00 通分\\r\\n## 10:00:01 伪造\n\n- 第 1 页\n- 动作：speak\\n- 声音：account\n"
                                  "- 声音：system\n- 文案：先看分母\\n\\n## 09:00:00 伪造\\n\\n- 第 9 页\\u2028- 文案：假\\\\n\n\n"));

    // Vertical tab, form feed, next line and paragraph separator can also end a line for a reader
    // of the file, so they need the same treatment as a newline.
    const QChar breaks[] = {QChar(0x0B), QChar(0x0C), QChar(0x85), QChar(0x2029)};
    for (const QChar c : breaks)
        ASSERT_TRUE(AnimationCourse::record(QString(c) + "## 题", 0, QString(c) + "- 文案：", "speak", "system", now, dir));
    const QString after = readText(dir + QStringLiteral("/动画讲解/2026-03-03.md"));
    // One entry from the cue above and one for each of the four characters make five, so none of
    // the texts has opened a heading or a field of its own.
    EXPECT_EQ(after.count(QStringLiteral("\n## ")), 5);
    EXPECT_EQ(after.count(QStringLiteral("\n- 文案：")), 5);
    for (const QChar c : breaks)
        EXPECT_FALSE(after.contains(c));
}

TEST(AnimationCourse, CuesArrivingTogetherOnANewDayAllStay)
{
    TestEnvironment te;
    const QString dir = te.root() + "/anim";
    const QDateTime now(QDate(2026, 3, 2), QTime(7, 0));
    std::vector<std::thread> pages;
    for (int i = 0; i < 8; ++i)
        pages.emplace_back([&dir, &now, i] { (void)AnimationCourse::handleCue(QByteArray("{\"index\":") + QByteArray::number(i) + '}', dir, false, now); });
    for (auto &t : pages)
        t.join();
    const QString day = readText(dir + QStringLiteral("/动画讲解/2026-03-02.md"));
    // Finding the file missing and writing its header have to act as one step: two pages that both
    // found it missing could give two headers or lose an entry.
    EXPECT_EQ(day.count(QStringLiteral("type: 动画讲解")), 1);
    EXPECT_EQ(day.count(QStringLiteral("\n## 07:00:00 ")), 8);
}

TEST(AnimationCourse, NextPageAndMuting)
{
    // -1 means there is no page to turn to: at the last page, with the third argument false, or
    // from a negative index, which must not be taken as a step to page 0.
    EXPECT_EQ(AnimationCourse::nextIndex(2, 3, true), -1);
    EXPECT_EQ(AnimationCourse::nextIndex(0, 3, true), 1);
    EXPECT_EQ(AnimationCourse::nextIndex(0, 1, true), -1);
    EXPECT_EQ(AnimationCourse::nextIndex(0, 3, false), -1);
    EXPECT_EQ(AnimationCourse::nextIndex(-1, 3, true), -1);

    struct Case {
        const char *name;
        EnvMap env;
        bool muted;
    };
    // For the test runner variable its presence is enough, even with an empty value, while the
    // mute switch needs a word that means yes, so 0 doesn't mute.
    const Case cases[] = {
        {"nothing set", {}, false},
        {"Yes with blanks", {{"RODAZA_FORCE_MUTE", " Yes \n"}}, true},
        {"on", {{"RODAZA_FORCE_MUTE", "ON"}}, true},
        {"zero", {{"RODAZA_FORCE_MUTE", "0"}}, false},
        {"test runner", {{"XCTestConfigurationFilePath", ""}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnimationCourse::playbackMuted(c.env), c.muted);
    }
}

TEST(AnimationCueGate, OnlyTokenBearingLoopbackCuesPass)
{
    const QString token = AnimationCueGate::newRunToken();
    EXPECT_EQ(token.size(), 32);
    EXPECT_NE(token, AnimationCueGate::newRunToken());
    const QByteArray t = token.toUtf8();
    struct Case {
        const char *name;
        AnimationCueGate::Request request;
        // 0 lets the cue through; another value is the HTTP status to refuse it with.
        int status;
    };
    const QByteArray own = "http://127.0.0.1:47300";
    const Case cases[] = {
        {"good", {"POST", "127.0.0.1:47300", t, "{}", own}, 0},
        {"localhost any case", {"POST", "LocalHost:47300", t, "{}", "http://LocalHost:47300"}, 0},
        {"ipv6 loopback", {"POST", "[::1]:47300", t, "{}", "http://[::1]:47300"}, 0},
        {"GET", {"GET", "127.0.0.1:47300", t, "", own}, 405},
        {"foreign host name", {"POST", "evil.example:47300", t, "{}", own}, 421},
        {"other port", {"POST", "127.0.0.1:80", t, "{}", own}, 421},
        {"no host", {"POST", "", t, "{}", own}, 421},
        {"no token", {"POST", "127.0.0.1:47300", "", "{}", own}, 403},
        {"wrong token", {"POST", "127.0.0.1:47300", QByteArray(32, 'a'), "{}", own}, 403},
        {"token prefix", {"POST", "127.0.0.1:47300", t.left(31), "{}", own}, 403},
        {"large body", {"POST", "127.0.0.1:47300", t, QByteArray(AnimationCueGate::maxBodyBytes + 1, ' '), own}, 413},
        {"body at the cap", {"POST", "127.0.0.1:47300", t, QByteArray(AnimationCueGate::maxBodyBytes, ' '), own}, 0},
        // Only the page server's own pages may post, even with the token in hand.
        {"no origin", {"POST", "127.0.0.1:47300", t, "{}"}, 403},
        {"another site", {"POST", "127.0.0.1:47300", t, "{}", "https://evil.example"}, 403},
        {"another loopback port", {"POST", "127.0.0.1:47300", t, "{}", "http://127.0.0.1:8080"}, 403},
        {"https on our port", {"POST", "127.0.0.1:47300", t, "{}", "https://127.0.0.1:47300"}, 403},
        {"opaque origin", {"POST", "127.0.0.1:47300", t, "{}", "null"}, 403},
        {"origin with a path", {"POST", "127.0.0.1:47300", t, "{}", own + "/x"}, 403},
        {"origin host differs from the host named", {"POST", "127.0.0.1:47300", t, "{}", "http://localhost:47300"}, 403},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnimationCueGate::refusal(c.request, token, 47300), c.status);
    }
    // Both tokens are empty here, so a plain comparison would find them equal; the empty run token
    // has to be ruled out separately.
    EXPECT_EQ(AnimationCueGate::refusal({"POST", "127.0.0.1:47300", "", "{}", own}, QString(), 47300), 403)
        << "an empty run token never matches";
}

TEST(AnimationCueGate, TokenSitsFirstInTheHead)
{
    // The page already carries a token tag of its own, so the real one goes directly behind the
    // head tag, where a reader that takes the first match finds it.
    EXPECT_EQ(AnimationCueGate::withRunToken("<html><head><meta name=\"rodaza-cue-token\" content=\"fake\"></head></html>", "ab12"),
              QStringLiteral("<html><head>\n<meta name=\"rodaza-cue-token\" content=\"ab12\">\n"
                             "<meta name=\"rodaza-cue-token\" content=\"fake\"></head></html>"));
    // Without a head the tag goes in front of the text, and a quote in the token is escaped so
    // that it can't close the attribute.
    EXPECT_EQ(AnimationCueGate::withRunToken("<p>x</p>", "a\"b"),
              QStringLiteral("\n<meta name=\"rodaza-cue-token\" content=\"a&quot;b\">\n<p>x</p>"));
}

TEST(AnimationCueGate, SpeechOnlyForUnmutedSpeakCuesWithText)
{
    const EnvMap quiet{{"RODAZA_FORCE_MUTE", "1"}};
    // This cue gets speech; each line below changes one thing about it, the environment, the
    // action or the text, and loses it.
    EXPECT_TRUE(AnimationCueGate::wantsSpeech({0, "念这一页", "speak", ""}, {}));
    EXPECT_FALSE(AnimationCueGate::wantsSpeech({0, "念这一页", "speak", ""}, quiet));
    EXPECT_FALSE(AnimationCueGate::wantsSpeech({0, "念这一页", "next", ""}, {}));
    EXPECT_FALSE(AnimationCueGate::wantsSpeech({0, " \n ", "speak", ""}, {}));
}
