// The built desk on an X server of the test's own, with thousands of questions a quit left held
// for a locked keyring (a stand-in Secret Service on a session bus of the test's own, silent
// until the test lets it answer) and a model stand-in that takes its time over each answer.
#include "DeriroriVarTests/ShellInstance/DeskRun.h"
#include "DeriroriVarTests/Ask/HeldFileWords.h"
#include "DeriroriVarTests/ShellTray/XScreen.h"

#include "Ask/AskPipeline.h"
#include "Records/ChatRole.h"
#include "Records/DeskSettings.h"
#include "Records/HistoryItem.h"
#include "Support/ChatRoute.h"
#include "Support/FileChecks.h"
#include "Support/Json.h"
#include "Support/LongReply.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/Printers.h"
#include "Support/SilentSecretService.h"
#include "Support/Xdotool.h"
#include "VoiceRoute/TranscriptRole.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace {

#define SKIP_WITHOUT_DESK()                                                                                            \
    if (const QString missing = missingForDesk(); !missing.isEmpty())                                                  \
    GTEST_SKIP() << missing.toStdString()

constexpr int heldCount = 2000;
// The composer's field and the button row under it stand this far above the window's bottom.
constexpr int composerFromBottom = 120;
constexpr int buttonsFromBottom = 76;

QString dataRoot(const TestEnvironment &env)
{
    return env.dataHome() + QStringLiteral("/Zizivizo");
}

QString heldQuestion(int n)
{
    return QStringLiteral("第%1题：一个长方形的长是 %2 厘米，宽比长少 3 厘米，它的周长是多少？").arg(n).arg(n % 97 + 5);
}

// An answer long enough for the length gate.
const QString answerWords = QStringLiteral("解答：") + QStringLiteral("先想清楚题目问的是什么，再列出算式一步一步地算，最后把结果代回去检查一遍。").repeated(4);

// The desk's own files: past its setup guide, asking the model stand-in at modelPort with a key
// of its own, and heldCount questions held at the last quit.
void prepareHome(const TestEnvironment &env, quint16 modelPort)
{
    QJsonObject settings = DeskSettings::defaults({}).toJson();
    settings.insert(QStringLiteral("modelPreset"), QStringLiteral("custom"));
    settings.insert(QStringLiteral("modelBase"), QStringLiteral("http://localhost:%1/v1").arg(modelPort));
    settings.insert(QStringLiteral("modelName"), QStringLiteral("own-model"));
    settings.insert(QStringLiteral("alwaysRead"), false);
    ASSERT_TRUE(QDir().mkpath(dataRoot(env)));
    QFile::setPermissions(dataRoot(env), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.writeFile(QStringLiteral("home/.local/share/Zizivizo/settings.json"), Json::write(settings));
    env.writeFile(QStringLiteral("home/.local/share/Zizivizo/setup_guide.json"), R"({"done":true})");
    const QString key = env.writeFile(QStringLiteral("home/.local/share/Zizivizo/model.key"), "sk-own\n");
    QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
    QJsonArray questions;
    for (int n = 1; n <= heldCount; ++n)
        questions.append(QJsonObject{{QStringLiteral("user"), heldQuestion(n)}, {QStringLiteral("visual"), QString()}});
    env.writeFile(QStringLiteral("home/.local/share/Zizivizo/") + AskPipeline::heldFileName,
                  QJsonDocument(QJsonObject{{QStringLiteral("questions"), questions}}).toJson(QJsonDocument::Compact));
}

// The desk window on the screen, found by its name; 0 while there is none.
quint32 deskWindow(XScreen &screen)
{
    const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                 QStringLiteral("^voze( v.*)?$")});
    for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
        if (screen.width(id.toUInt()) > 200)
            return id.toUInt();
    }
    return 0;
}

// A click at x from the window's right edge and y from its bottom.
void clickFromCorner(quint32 window, int fromRight, int fromBottom)
{
    const QString id = QString::number(window);
    int width = 0;
    int height = 0;
    for (const QString &line :
         xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split(u'\n')) {
        if (line.startsWith(QStringLiteral("WIDTH=")))
            width = line.mid(6).toInt();
        if (line.startsWith(QStringLiteral("HEIGHT=")))
            height = line.mid(7).toInt();
    }
    (void)xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(width - fromRight),
                   QString::number(height - fromBottom), QStringLiteral("click"), QStringLiteral("1")});
}

// Which of the model's requests asked text.
qsizetype requestOf(const QList<HttpRequest> &requests, const QString &text, qsizetype from = 0)
{
    for (qsizetype i = from; i < requests.size(); ++i) {
        if (requests[i].body.contains(text.toUtf8()))
            return i;
    }
    return -1;
}

} // namespace

// 2,000 held questions go out once the keyring answers, with the drawer in view. A question the
// pupil types then goes before the rest; Stop stops them, keeps the rest held and says how many;
// sent again, they go on; SIGTERM ends the desk within 2 s, the question under way held again,
// and each of the 2,000 is either answered in the history, once, or still held.
TEST(HeldQuestionsOnX, TwoThousandGoOutAndThePupilComesFirst)
{
    SKIP_WITHOUT_DESK();
    TestEnvironment env;
    XScreen screen;
    ASSERT_FALSE(screen.display().isEmpty()) << "Xvfb did not start";
    env.set("DISPLAY", screen.display());
    SessionBus bus;
    ASSERT_TRUE(bus.up());
    SilentSecretService locked(bus.address());
    ASSERT_TRUE(locked.up());
    LoopbackHttpServer model;
    model.route("POST", chatPath, HttpResponse::sse({LongReply::event(answerWords), streamDone}, 150));
    ASSERT_NO_FATAL_FAILURE(prepareHome(env, model.port()));

    DeskProcess desk(env, bus.address(), screen.display());
    ASSERT_TRUE(desk.start());
    const auto said = [&] {
        const QStringList lines = traceLines(env);
        return desk.output() + "\n--- trace:\n" + lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(u'\n').toStdString();
    };
    const auto waitTraced = [&](const QString &prefix, int limitMs) {
        return runUntil([&] { return !tracedLines(env, prefix).isEmpty() || !desk.running(); }, limitMs)
            && !tracedLines(env, prefix).isEmpty();
    };
    quint32 window = 0;
    ASSERT_TRUE(runUntil([&] { return (window = deskWindow(screen)) != 0 || !desk.running(); }, 60'000)) << said();
    ASSERT_TRUE(waitTraced(QStringLiteral("chat keyring-wait restored=%1").arg(heldCount), 60'000)) << said();
    // The drawer stands still over them before anything is clicked.
    runUntil([] { return false; }, 1500);
    EXPECT_TRUE(model.requests().isEmpty()) << "sent before the keyring answered";

    locked.release();
    ASSERT_TRUE(waitTraced(QStringLiteral("chat keyring-wait over"), 30'000)) << said();
    ASSERT_TRUE(runUntil([&] { return model.requests().size() >= 3; }, 30'000)) << said();

    // The pupil's own question, typed into the drawer and sent with Return.
    const QString mine = QStringLiteral("mine: 12+30=?");
    qsizetype beforeMine = 0;
    const bool mineWent = runUntil([&] {
        (void)xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
        runUntil([] { return false; }, 300);
        clickFromCorner(window, 8 + 130, composerFromBottom);
        runUntil([] { return false; }, 300);
        (void)xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), mine});
        beforeMine = model.requests().size();
        (void)xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        return runUntil([&] { return requestOf(model.requests(), mine) >= 0; }, 3000);
    }, 12'000);
    EXPECT_TRUE(mineWent) << "the pupil's question did not go within 12 s\n" << said();
    if (mineWent) {
        // At most the held answer already asked for when Return came goes between.
        EXPECT_LE(requestOf(model.requests(), mine) - beforeMine, 1) << said();
    }

    // Stop, the last button of the row under the field: nothing more goes, and the drawer says
    // how many wait.
    runUntil([] { return false; }, 600);
    clickFromCorner(window, 60, buttonsFromBottom);
    const bool stopped = waitTraced(QStringLiteral("chat held stop held="), 5000);
    runUntil([] { return false; }, 500);
    EXPECT_TRUE(stopped) << "Stop did not stop the held questions\n" << said();
    runUntil([] { return false; }, 400);
    const qsizetype atStop = model.requests().size();
    runUntil([] { return false; }, 2000);
    EXPECT_EQ(model.requests().size(), atStop) << "held questions went on after Stop";
    if (stopped) {
        const QString line = tracedLines(env, QStringLiteral("chat held stop held=")).last();
        EXPECT_EQ(line.section(u'=', 1).toInt(), heldFileWords(dataRoot(env)).size()) << said();
    }

    // Sent again from the same place, they go on; SIGTERM while one is under way.
    clickFromCorner(window, 60, buttonsFromBottom);
    const qsizetype resumedFrom = model.requests().size();
    EXPECT_TRUE(runUntil([&] { return model.requests().size() >= resumedFrom + 2; }, 10'000))
        << "the held questions did not go on\n" << said();
    const qsizetype underWay = model.requests().size();
    ASSERT_TRUE(runUntil([&] { return model.requests().size() > underWay; }, 10'000)) << said();
    desk.signal(SIGTERM);
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(desk.waitForEnd(20'000)) << "the desk lives on after SIGTERM\n" << said();
    EXPECT_LE(took.elapsed(), 2000) << said();
    EXPECT_EQ(desk.exitCode(), 0) << said();

    // Nothing lost, nothing twice: each question answered in the history once, or still held.
    const QString lastAsked = QString::fromUtf8(model.requests().last().body);
    const QStringList held = heldFileWords(dataRoot(env));
    const QSet<QString> heldSet(held.cbegin(), held.cend());
    EXPECT_EQ(heldSet.size(), held.size()) << "a question is held twice";
    const QList<HistoryItem> history = HistoryItem::loadAll(dataRoot(env), QDateTime::currentDateTimeUtc()).items;
    QStringList withHeld;
    for (const HistoryItem &item : history) {
        if (item.body.contains(heldQuestion(heldCount)) || item.body.contains(heldQuestion(1)))
            withHeld.append(item.body);
    }
    ASSERT_EQ(withHeld.size(), 1) << "the held conversation is filed " << withHeld.size() << " times";
    const QString &body = withHeld.first();
    EXPECT_TRUE(body.contains(mine)) << "the pupil's question is not in the history";
    const QString answered = u'\n' + TranscriptRole::label(ChatRoles::toString(ChatRole::Assistant)) + QStringLiteral("：解答");
    int lost = 0;
    int both = 0;
    int underWayHeld = 0;
    for (int n = 1; n <= heldCount; ++n) {
        const QString q = heldQuestion(n);
        const bool isHeld = heldSet.contains(q);
        const bool isAnswered = body.contains(q + answered);
        lost += !isHeld && !isAnswered ? 1 : 0;
        both += isHeld && isAnswered ? 1 : 0;
        if (lastAsked.contains(q) && isHeld)
            ++underWayHeld;
    }
    EXPECT_EQ(lost, 0) << "questions neither answered nor held";
    EXPECT_EQ(both, 0) << "questions answered and still held";
    EXPECT_EQ(underWayHeld, 1) << "the question under way at SIGTERM is not held again";
    EXPECT_LT(held.size(), heldCount);
    std::cout << "answered " << heldCount - held.size() << ", held " << held.size() << ", SIGTERM to the end "
              << took.elapsed() << " ms\n";
}
