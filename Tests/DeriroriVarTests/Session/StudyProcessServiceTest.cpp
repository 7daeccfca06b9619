/*
 * Drives the study service through a whole session and checks its recorded events, snapshots,
 * photo uploads, coach line, web page and cloud sync. Study opens a session with fixed settings.
 * Tests put frames, hands and messages into the session's state objects, and those that need time
 * to pass call run(), which moves both clocks and then ticks the service. Tests of the record or
 * the page call start() first, while the snapshot and coach tests do without it. Results are read
 * back from the engine's events, the page server or loopback HTTP servers that keep the requests
 * they get.
 */
#include "Study/StudyProcessService.h"

#include "Companion/CompanionVoice.h"
#include "Session/ChatState.h"
#include "Session/HandsState.h"
#include "Session/LinkState.h"
#include "Session/RecordsState.h"
#include "Session/VoiceState.h"
#include "Log/StudyProcessLogStore.h"
#include "Support/Files.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/SessionKit.h"

#include <QFont>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// A hand with every joint found, fanned out around (x, 0.6).
Hand21 handAt(double x, double confidence = 1.0)
{
    QHash<VisionJointName, HandJoint> joints;
    int i = 0;
    for (VisionJointName name : VisionJointNames::allCases()) {
        // Every joint gets a place, so the hand is complete: x cycles through five columns 0.01
        // apart, and y falls by 0.02 from 0.8 with each joint.
        joints.insert(name, HandJoint{x + 0.01 * (i % 5), 0.8 - 0.02 * i, confidence});
        ++i;
    }
    return *Hand21::fromJoints(joints, QStringLiteral("right"));
}

// n messages, the pupil's and the tutor's by turns: "第0句", "第1句", …
QList<ChatMessage> byTurns(int n)
{
    QList<ChatMessage> messages;
    for (int i = 0; i < n; ++i) {
        ChatMessage m;
        // Even indexes are the pupil's and odd ones the tutor's, so message 1 is an assistant
        // turn; the snapshot test relies on that.
        m.role = i % 2 ? ChatRole::Assistant : ChatRole::User;
        m.text = QStringLiteral("第%1句").arg(i);
        messages << m;
    }
    return messages;
}

// A desk seen from above: a white sheet with a maths exercise in Chinese on a dark table.
QImage mathsDesk()
{
    QImage desk(1280, 960, QImage::Format_RGB32);
    desk.fill(QColor(70, 60, 50));
    QPainter p(&desk);
    // The crop test expects a photo of about this size, 880 x 720, so the two must change
    // together.
    p.fillRect(QRect(200, 120, 880, 720), Qt::white);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(44);
    p.setFont(font);
    p.setPen(Qt::black);
    const QStringList lines{QStringLiteral("已知三角形的面积是24平方厘米，"), QStringLiteral("底是8厘米，求它的高。"),
                            QStringLiteral("解方程：2x + 3 = 11"), QStringLiteral("计算：12 × 5 - 18 ÷ 3")};
    // The four baselines fall at 240, 350, 460 and 570, all inside the sheet, which spans 120 to
    // 840.
    int y = 240;
    for (const QString &line : lines) {
        p.drawText(QPoint(260, y), line);
        y += 110;
    }
    return desk;
}

// A session with the study service on loopback, a wall clock the test moves and page reads
// done at once after each tick.
struct Study {
    SessionKit kit;
    std::atomic<qint64> wallMs{1'765'600'000'000};
    std::atomic<qint64> uptimeMs{50'000};
    // Declared after the kit and both clocks, so it is destroyed before them: the session's clock
    // functions read these members through this.
    std::unique_ptr<SessionStore> session;
    StudyProcessService *service = nullptr;
    QList<QUrl> opened;

    explicit Study(std::function<void(StudyProcessService::Config &)> adjust = {})
    {
        auto config = kit.config();
        config.clock = Clock{[this] { return QDateTime::fromMSecsSinceEpoch(wallMs, QTimeZone::utc()); },
                             [this] { return uptimeMs.load(); }};
        StudyProcessService::Config &study = config.study;
        study.tickMs = 0;
        // Uploads finish inside the call that starts them, so a test can count the cloud's
        // requests on the very next line.
        study.asynchronousUploads = false;
        // The job runs inside the call that hands it over, so its events are there as soon as
        // run() returns.
        study.engine.background = [](std::function<void()> job) { job(); };
        // A fixed value keeps any choice the engine makes by chance the same from run to run.
        study.engine.random = [] { return 0.99; };
        study.openUrl = [this](const QUrl &url) { opened << url; };
        // Runs after the defaults above, so a test can override any of them, and before the
        // session is opened, because the service is built from this config.
        if (adjust)
            adjust(study);
        session = kit.open(config);
        service = session->controller<StudyProcessService>();
    }
    // Ticks every half second for the given seconds.
    void run(double seconds)
    {
        // The clocks move before each tick, so run(1.5) ticks at 0.5, 1.0 and 1.5 s. A time that
        // is no multiple of 0.5 is rounded up: run(0.7) would tick twice.
        for (double s = 0; s < seconds; s += 0.5) {
            wallMs += 500;
            uptimeMs += 500;
            service->tick();
        }
    }
    [[nodiscard]] QList<QJsonObject> events(const QString &kind) const
    {
        // Keeps the engine's order and returns copies, so a list fetched earlier does not follow
        // later changes; tests call this again after each run().
        QList<QJsonObject> out;
        for (const QJsonObject &e : service->engine()->publicEvents())
            if (e.value("kind").toString() == kind)
                out << e;
        return out;
    }
};

}

TEST(StudyProcessService, APageOfChineseMathsIsCroppedReadAndLabelledWithItsSubject)
{
    Study study;
    study.service->start();
    ASSERT_TRUE(study.service->pageReady());
    EXPECT_EQ(study.service->statusNote(), "学习过程页已在局域网开着");

    study.session->link()->setFrame(mathsDesk());
    // The hand list and the hand count are separate state and neither setter is relied on to
    // update the other, so tests set both.
    study.session->hands()->setHands({handAt(0.1), handAt(0.8)});
    study.session->hands()->setHandCount(2);
    // Two hands held for more than 0.6 s start a run, and the run's first look keeps the page.
    study.run(1.5);
    EXPECT_TRUE(study.service->companionRecording());
    EXPECT_FALSE(study.service->companionLine().isEmpty());

    const QList<QJsonObject> pages = study.events(QStringLiteral("page"));
    // Three ticks saw the same sheet, yet it is kept as one page event.
    ASSERT_EQ(pages.size(), 1);
    const QString text = pages[0].value("text").toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("正在看 数学 · "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("三角形"))) << text.toStdString();
    // The photo is the sheet, not the whole desk.
    const auto photo = study.service->engine()->log().jpeg(pages[0].value("image_id").toString());
    ASSERT_TRUE(photo);
    const QImage sheet = QImage::fromData(*photo);
    // The whole desk would be 1280 x 960, far outside the 40 pixels allowed here for where the
    // crop finds the sheet's edges.
    EXPECT_NEAR(sheet.width(), 880, 40);
    EXPECT_NEAR(sheet.height(), 720, 40);
    EXPECT_EQ(study.service->engine()->subject(), "数学");
}

TEST(StudyProcessService, ThePhonesOwnBoardDisablesTheRecordAtTheFirstTick)
{
    Study study;
    study.service->start();
    study.session->hands()->setHands({handAt(0.1), handAt(0.8)});
    study.session->hands()->setHandCount(2);
    study.run(2);
    ASSERT_TRUE(study.service->companionRecording());
    ASSERT_FALSE(study.service->companionLine().isEmpty());
    EXPECT_TRUE(study.events(QStringLiteral("hands")).size() == 1 && study.events(QStringLiteral("hands"))[0].value("live").toBool());

    // Switched on before the record ends, so that the sync is already running when the closed
    // event is stored.
    study.service->sync()->setContinuous(true); // its first try finds no service
    study.session->link()->setPhoneBoardActive(true);
    // Exactly one tick: the board has to take effect at the first one after it becomes active.
    study.run(0.5);
    EXPECT_FALSE(study.service->companionRecording());
    EXPECT_EQ(study.service->companionLine(), "");
    const QList<QJsonObject> hands = study.events(QStringLiteral("hands"));
    // The live event seen above is closed in place and not followed by a second one. Its "live"
    // key is then gone altogether, not set to false.
    ASSERT_EQ(hands.size(), 1);
    EXPECT_FALSE(hands[0].contains("live"));
    // Five ticks have passed, at 0.5 to 2.5 s after the start, and 2.0 s is the span from the
    // first to the last.
    EXPECT_EQ(hands[0].value("duration").toDouble(), 2.0);
    // A new stored event tells the cloud sync: its next look is 8 s away.
    EXPECT_EQ(study.service->sync()->nextFire(), double(study.uptimeMs) / 1000.0 + 8);
}

TEST(StudyProcessService, ReadsTheSessionIntoOneSnapshot)
{
    Study study;
    ChatState &chat = *study.session->chat();
    QList<ChatMessage> messages = byTurns(7);
    struct Case {
        const char *name;
        int streamingIndex; // -1: none
        bool recent;
    };
    // Only the last six messages count as recent. Of seven, index 0 is just outside that window
    // and index 1 is the oldest one inside it.
    for (const Case &c : {Case{"none", -1, false}, Case{"seventh from last", 0, false}, Case{"sixth from last", 1, true},
                          Case{"last", 6, true}}) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so the streaming mark of one case does not carry over into
        // the next.
        QList<ChatMessage> these = messages;
        if (c.streamingIndex >= 0)
            these[c.streamingIndex].streaming = true;
        chat.setMessages(these);
        EXPECT_EQ(study.service->snapshot().recentStreaming, c.recent);
    }
    chat.setMessages(messages);
    // The middle hand has confidence 0 in every joint and plays the one the detector lost.
    study.session->hands()->setHands({handAt(0.1), handAt(0.5, 0.0), handAt(0.8)});
    study.session->hands()->setHandCount(3);
    const StudyDeskSnapshot s = study.service->snapshot();
    // The hand the detector lost counts, but gives no pointing entry.
    EXPECT_EQ(s.handCount, 3);
    EXPECT_EQ(s.pointing.size(), 2);
    ASSERT_EQ(s.turns.size(), 7);
    EXPECT_EQ(s.turns[1].role, "assistant");
    EXPECT_EQ(s.turns[1].text, "第1句");
    // Turn ids are the message's UUID without braces and in upper case; the comparisons in the
    // next test build them the same way.
    EXPECT_EQ(s.turns[1].id, messages[1].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(s.frame);
}

// The turns of a snapshot are made again only for the messages that changed since the last
// one; whatever changed, they are the turns of the messages as they are now.
TEST(StudyProcessService, EachSnapshotsTurnsAreTheConversationAsItIsNow)
{
    Study study;
    ChatState &chat = *study.session->chat();
    QList<ChatMessage> messages = byTurns(8);
    // The snapshot taken right after this gives the first case turns to reuse; without it every
    // turn would be new.
    chat.setMessages(messages);
    (void)study.service->snapshot();
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    // The cases build on each other, each changing the list the one before left: 8 messages for
    // the first three, then 7, and none after the last. Their order matters.
    const Case cases[] = {
        {"nothing", [] {}},
        {"the last one edited where it stands", [&chat] { chat.editMessage(chat.messages().size() - 1, [](ChatMessage &m) { m.text += QStringLiteral("，还有"); }); }},
        {"one in the middle streams", [&chat] { chat.editMessage(3, [](ChatMessage &m) { m.streaming = true; }); }},
        {"one in the middle sent and gone",
         [&chat] {
             QList<ChatMessage> next = chat.messages();
             next.removeAt(2);
             chat.setMessages(next);
         }},
        {"one in the middle replaced by another with the same text",
         [&chat] {
             QList<ChatMessage> next = chat.messages();
             ChatMessage again = next[4];
             // Role and text stay the same, so only the id tells the two apart; turns matched by
             // text alone would keep the old id.
             again.id = QUuid::createUuid();
             next[4] = again;
             chat.setMessages(next);
         }},
        {"one appended and the first gone",
         [&chat] {
             QList<ChatMessage> next = chat.messages();
             next.removeFirst();
             // One leaves and one joins, so the length stays 7 while every remaining message moves
             // up a place. Comparing lengths would miss this change.
             next.append(ChatMessage::notice(ChatRole::Assistant, QStringLiteral("问题先留着")));
             chat.setMessages(next);
         }},
        {"a new conversation", [&chat] { chat.setMessages({}); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const QList<StudyTalkTurn> turns = study.service->snapshot().turns;
        QList<StudyTalkTurn> now;
        for (const ChatMessage &m : chat.messages())
            now << StudyTalkTurn{m.id.toString(QUuid::WithoutBraces).toUpper(), ChatRoles::toString(m.role), m.text, m.streaming};
        EXPECT_EQ(turns, now);
    }

    // Thousands at once (questions held at the last quit) are made off the main thread; the
    // turns made before stand until they are, and a list changed meanwhile is made again.
    QList<ChatMessage> many;
    // Three times the number made at once, so this list has to take the slower way. The last case
    // above left the conversation empty, which is why the old turns show as an empty list below.
    for (int i = 0; i < 3 * int(StudyProcessService::turnsAtOnce); ++i)
        many << ChatMessage::notice(ChatRole::User, QStringLiteral("第%1题").arg(i));
    const auto turnsOf = [](const QList<ChatMessage> &messages) {
        QList<StudyTalkTurn> out;
        for (const ChatMessage &m : messages)
            out << StudyTalkTurn{m.id.toString(QUuid::WithoutBraces).toUpper(), ChatRoles::toString(m.role), m.text, m.streaming};
        return out;
    };
    chat.setMessages(many);
    EXPECT_TRUE(study.service->snapshot().turns.isEmpty()) << "the turns of the conversation before";
    // Changes the list before the first batch has been taken over, so turns made for the longer
    // list must not be shown as the answer.
    many.removeFirst();
    chat.setMessages(many);
    EXPECT_TRUE(study.service->snapshot().turns.isEmpty());
    // Each poll takes a new snapshot. The first turns to appear must already match the shortened
    // list, as the next line checks.
    ASSERT_TRUE(runUntil([&] { return !study.service->snapshot().turns.isEmpty(); }, 10000));
    EXPECT_EQ(study.service->snapshot().turns, turnsOf(many));
    // The list is still long but only one message differs, so the size of the change decides, not
    // the length of the conversation.
    chat.editMessage(many.size() - 1, [](ChatMessage &m) { m.text = QStringLiteral("最后一题"); });
    EXPECT_EQ(study.service->snapshot().turns, turnsOf(chat.messages())) << "a change after them is made at once";
}

TEST(StudyProcessService, UploadPhotosFitTheBudgetNewestFirstAndComeOutOldestFirst)
{
    const auto event = [](const QString &id) { return QJsonObject{{"kind", "page"}, {"image_id", id}}; };
    struct Case {
        const char *name;
        // A size of 0 means the event names a photo that the store does not hold.
        QList<QPair<QString, qint64>> photos; // oldest first
        QStringList sent;
    };
    // Three photos of 100,000 bytes fit together, but 60,000 on top of 300,000 does not. The limit
    // for a single photo lies higher, since 300,000 bytes pass as the first one.
    const QList<Case> cases{
        {"a newest photo over 1 MB is skipped", {{"aa", 100'000}, {"bb", 1'200'000}}, {"aa"}},
        {"the first photo may be large, the next must fit", {{"aa", 60'000}, {"bb", 300'000}}, {"bb"}},
        {"small photos until the budget", {{"aa", 100'000}, {"bb", 100'000}, {"cc", 100'000}, {"dd", 100'000}},
         {"bb", "cc", "dd"}},
        {"a missing photo is passed over", {{"aa", 10}, {"gone", 0}, {"cc", 10}}, {"aa", "cc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QJsonObject> events;
        QHash<QString, QByteArray> store;
        for (const auto &[id, size] : c.photos) {
            events << event(id);
            if (size > 0)
                store.insert(id, QByteArray(size, 'j'));
        }
        // Where "cc" is stored, its place comes from its newest sighting: the third case gives bb,
        // cc, dd although cc is also the oldest event. Where it is not stored, it is passed over
        // like any missing photo.
        events.prepend(event("cc")); // seen again: sent once
        const auto sent = StudyProcessService::uploadPhotos(events, [&store](const QString &id) {
            return store.contains(id) ? std::optional<QByteArray>(store.value(id)) : std::nullopt;
        });
        QStringList ids;
        for (const auto &f : sent)
            ids << f.first;
        EXPECT_EQ(ids, c.sent);
    }
}

TEST(StudyProcessService, TheCoachLineComesFromTheModelTrimmed)
{
    LoopbackHttpServer model;
    std::atomic<int> answer{0};
    model.route("POST", "/v1/chat/completions", [&answer](const HttpRequest &) {
        // The doubled backslash sends a JSON escape, which becomes a line break only once the JSON
        // is parsed. A raw line break here would split the event's data line.
        const QByteArray text = answer == 0 ? "  \\n再坚持一下，你已经很专注了！\\n " : "   ";
        return HttpResponse::sse({"data: {\"choices\":[{\"delta\":{\"content\":\"" + text + "\"}}]}\n\n", "data: [DONE]\n\n"});
    });
    Study study;
    study.session->records()->editSettings([&model](DeskSettings &s) {
        s.modelBase = model.baseUrl() + QStringLiteral("/v1");
        s.modelName = QStringLiteral("coach-model");
    });
    study.session->start().apiKey = QStringLiteral("sk-study");
    // The pupil's own provider at that base: the route sends the call there.
    CapabilityStore &catalogue = study.kit.services->capabilityStore();
    CapabilityStore::Doc doc = runTask(catalogue.load());
    doc.personal = {{{"id", "mine"}, {"capability", "llm"}, {"name", "Mine"}, {"baseUrl", model.baseUrl() + "/v1"},
                     {"model", "coach-model"}, {"local", "1"}, {"vision", "0"}, {"apiKey", "sk-study"}}};
    // These calls give back an error if they fail, so false means success. The provider is saved
    // before it is selected, because "personal:mine" refers to the entry with the id "mine" in
    // this document.
    ASSERT_FALSE(runTask(catalogue.save(doc)));
    ASSERT_FALSE(runTask(catalogue.setSelected(CapabilityKind::Llm, QStringLiteral("personal:mine"))));
    ASSERT_FALSE(runTask(catalogue.setPicked(CapabilityKind::Llm, true)));

    EXPECT_EQ(runTask(study.service->coachLine(QStringLiteral("系统"), QStringLiteral("用户"))),
              QStringLiteral("再坚持一下，你已经很专注了！"));
    ASSERT_EQ(model.requests().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(model.requests().first().body).object();
    EXPECT_EQ(body.value("model").toString(), "coach-model");
    EXPECT_EQ(body.value("max_tokens").toInt(), 80);
    EXPECT_EQ(model.requests().first().header("authorization"), "Bearer sk-study");
    // From here the model answers with spaces only. Nothing is left after trimming, and the caller
    // gets no line at all instead of an empty one.
    answer = 1;
    EXPECT_EQ(runTask(study.service->coachLine(QStringLiteral("系统"), QStringLiteral("用户"))), std::nullopt);
}

TEST(StudyProcessService, StartsOnceOpensThePageAndSaysWhenNoPortIsFree)
{
    {
        Study study;
        study.service->start();
        const auto engine = study.service->engine();
        study.service->start();
        // A second start() while the page is up keeps the running engine, and with it the record
        // so far.
        EXPECT_EQ(study.service->engine(), engine);
        study.service->openPage();
        ASSERT_EQ(study.opened.size(), 1);
        // advertisedURL() can hold several addresses, one to a line; the first is the one opened.
        EXPECT_EQ(study.opened[0].toString(), study.service->server()->advertisedURL().section(u'\n', 0, 0));
        EXPECT_TRUE(study.opened[0].path().contains(study.service->server()->token()));
        EXPECT_EQ(study.service->statusNote(), "已打开学习过程页");

        // Off until someone switches it on; the page's switch reaches the cloud sync through
        // the server.
        EXPECT_EQ(study.service->sync()->status().value("continuous_sync"), false);
        QProcess curl;
        // The address ends in a slash after the token, so the route name is simply appended. curl
        // gives up after 5 s, well within the 10 s wait below.
        curl.start("curl", {"-s", "--max-time", "5", "-X", "POST", study.opened[0].toString() + "sync"});
        // This wait does not run the test thread's event loop, so the server has to answer without
        // it.
        ASSERT_TRUE(curl.waitForFinished(10000));
        EXPECT_EQ(QJsonDocument::fromJson(curl.readAllStandardOutput()).object().value("continuous_sync"), true);
        EXPECT_EQ(study.service->sync()->status().value("continuous_sync"), true);
    }
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    // The range ends before endPort, so it holds just the one port that the listener above keeps
    // busy for the rest of the test.
    Study study([port = taken.serverPort()](StudyProcessService::Config &c) {
        c.firstPort = port;
        c.endPort = port + 1;
    });
    study.service->start();
    EXPECT_FALSE(study.service->pageReady());
    EXPECT_EQ(study.service->statusNote(), "学习过程端口未就绪");
    const auto first = study.service->engine();
    ASSERT_TRUE(first);
    // With no page up, openPage() tries to start again. The port is still taken, so the note
    // changes and no address is opened.
    study.service->openPage();
    EXPECT_EQ(study.service->statusNote(), "局域网地址还没就绪");
    EXPECT_TRUE(study.opened.isEmpty());
    // Every start after a failed one builds the record anew over the same folder.
    EXPECT_NE(study.service->engine(), first);
}

TEST(StudyProcessService, ThePageKeepsItsAddressAcrossStartsUntilItIsRenewed)
{
    QTemporaryDir root;
    const auto atRoot = [&root](StudyProcessService::Config &c) { c.root = root.path(); };
    QString first;
    {
        // The inner scope closes the first session before the second opens over the same folder,
        // so the token can only come from what was stored there.
        Study study(atRoot);
        study.service->start();
        first = study.service->server()->token();
    }
    Study again(atRoot);
    again.service->start();
    EXPECT_EQ(again.service->server()->token(), first) << "a bookmark or printed code still leads there";
    // The token is part of the address and the address alone opens the page, so the file holding
    // it must not be readable by other users.
    EXPECT_EQ(QFile(root.filePath("page_token")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);

    const auto status = [](const QString &address) {
        QProcess curl;
        curl.start("curl", {"-s", "-o", "/dev/null", "--max-time", "5", "-w", "%{http_code}", address + "status"});
        curl.waitForFinished(10000);
        // Without an answer curl prints 000, which becomes 0 and so matches neither of the codes
        // expected below.
        return curl.readAllStandardOutput().toInt();
    };
    const QString before = again.service->server()->advertisedURL().section(u'\n', 0, 0);
    EXPECT_EQ(status(before), 200);
    // The server keeps running, so old and new address can be compared without a restart.
    again.service->renewPageAddress();
    const QString after = again.service->server()->advertisedURL().section(u'\n', 0, 0);
    EXPECT_NE(after, before);
    EXPECT_EQ(status(before), 404) << "the old address stops working";
    EXPECT_EQ(status(after), 200);
    // The new token must also reach the file, or the next start would bring the old address back.
    EXPECT_EQ(again.service->server()->token(), QString::fromLatin1(Files::readAll(root.filePath("page_token")).bytes.trimmed()));
}

TEST(StudyProcessService, AStoredRecordDoesNotGoToTheCloudUnlessSwitchedOn)
{
    QTemporaryDir root;
    {
        // Leaves one event in the folder and closes the store again before the service opens it,
        // so there is something to upload from the start.
        StudyProcessLogStore log(root.path());
        (void)log.add({{"kind", "page"}, {"t", 1.0}});
    }
    LoopbackHttpServer cloud;
    cloud.route("POST", "/v1/study-process", HttpResponse::json(200, R"({"ok":true,"path":"/v1/study-process/00112233445566778899aabbccddeeff"})"));
    Study study([&](StudyProcessService::Config &c) {
        c.root = root.path();
        c.publicBase = cloud.baseUrl();
    });
    study.service->start();
    // Sixty ticks over 30 s, well past the 8 s the sync waits after a new event, so a sync that
    // was on would have sent something.
    study.run(30);
    EXPECT_TRUE(cloud.requests().isEmpty());
    (void)study.service->sync()->toggle();
    // No tick follows the switch, so turning the sync on sends the stored record within the call
    // itself.
    EXPECT_EQ(cloud.requests().size(), 1);
}
