/*
 * Runs whole questions through AskPipeline and checks what the pupil sees, what goes over the wire
 * and what the trace records. A test builds an AskRig, scripts the replies of its provider and of
 * the shared Gateway, and calls ask; the pipeline then fills the bubbles in the ChatState, tries a
 * backup where one is open to it, and may ask again for a longer answer. A finished text answer is
 * filed and then read aloud, while a question that failed outright goes back to the input. Replies
 * have to be set before the ask that uses them.
 */
#include "AskRig.h"

#include "Capture/GradeNotices.h"
#include "Chat/ChatPlain.h"
#include "Chat/PromptLock.h"
#include "Chat/TutorLength.h"
#include "Chat/ReplyLengthGate.h"
#include "Drawer/ChatActions.h"
#include "Drawer/ConversationArchive.h"
#include "Records/HistoryItem.h"
#include "Records/KeyStore.h"
#include "Services/CapabilityStore.h"
#include "Services/SharedDefaults.h"
#include "Support/ChatRoute.h"
#include "Support/Printers.h"
#include "Support/SelfSignedHttps.h"
#include "Support/Text.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

namespace {

// restoreText repeats the question because that is what the pipeline puts back into the input when
// an ask fails or is refused; the tests on failure read it there.
AskRequest plain(const QString &user)
{
    AskRequest r;
    r.user = user;
    r.restoreText = user;
    return r;
}

// A tutoring answer long enough for the length gate.
QString longAnswer()
{
    // One sentence has 28 characters, so six make 168, above the floor of 100 that the length
    // tests below put under the minimum. A shorter reply would bring a second request and upset
    // the tests that count them.
    return QStringLiteral("我们先看已知条件：三角形的两条直角边分别是 3 和 4。").repeated(6);
}
}

TEST(AskPipeline, StreamedPiecesLandInTheAnswerBubble)
{
    AskRig rig;
    // Emoji with a skin tone, a flag and a combining accent arrive split across pieces.
    const QStringList pieces{QStringLiteral("先看👍🏽"), QStringLiteral("题目 e\u0301 🇨🇳。"), longAnswer()};
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(pieces[0]), sse(pieces[1]), sse(pieces[2]), streamDone}, 20));
    // messagesChanged may also fire when the text stays as it was, so only a new, non-empty text
    // is kept. What remains is the order of texts that the pupil could have seen.
    QStringList seen;
    QObject::connect(rig.store->chat(), &ChatState::messagesChanged, [&] {
        const ChatMessage &m = rig.chat.messages().last();
        if (m.role == ChatRole::Assistant && !m.text.isEmpty() && (seen.isEmpty() || seen.last() != m.text))
            seen.append(m.text);
    });
    rig.ask(plain(QStringLiteral("3x+5=20 怎么解？")));

    const QString whole = pieces.join(QString());
    ASSERT_EQ(rig.chat.messages().size(), 2);
    const ChatMessage &question = rig.chat.messages().first();
    EXPECT_EQ(question.role, ChatRole::User);
    EXPECT_EQ(question.text, QStringLiteral("3x+5=20 怎么解？"));
    const ChatMessage &answer = rig.answer();
    EXPECT_EQ(answer.text, whole);
    EXPECT_FALSE(answer.streaming);
    // The answer can be complete before the reveal has caught up, so the count is only bounded
    // here; revealAll further down brings it to the full number.
    EXPECT_LE(answer.revealCount, AnswerReveal::characters(whole));
    // A loaded machine may hand two pieces over at once; the bubble still only ever shows whole pieces.
    const QStringList steps{pieces[0], pieces[0] + pieces[1], whole};
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.last(), whole);
    // Each text must be one of the three whole prefixes and stand later in that list than the one
    // before it. Going from the first straight to the third passes; a split emoji is in no step
    // and fails.
    for (int i = 0; i < seen.size(); ++i) {
        EXPECT_TRUE(steps.contains(seen[i])) << "a broken piece showed: " << seen[i].toStdString();
        if (i > 0) {
            EXPECT_GT(steps.indexOf(seen[i]), steps.indexOf(seen[i - 1]));
        }
    }
    EXPECT_FALSE(rig.chat.solving());
    EXPECT_TRUE(rig.statuses.contains(QStringLiteral("已送到对话框"))) << rig.statuses.join(u'|').toStdString();
    EXPECT_TRUE(rig.chat.chatOpen());

    const QStringList trace = rig.trace();
    // A blank system text becomes the built-in tutoring prompt, whose length rule the line reports.
    const int rule = TutorLength::containsRule(PromptLock::system(QString())) ? 1 : 0;
    EXPECT_TRUE(trace.contains(QStringLiteral("status chat send rule=%1 grade=0 visual=0").arg(rule)));
    // The one stream line reports the first piece: two Chinese characters and a thumb with its
    // skin tone are 3 characters as seen, though 6 UTF-16 units. Later pieces must add no further
    // line.
    EXPECT_EQ(trace.filter(QStringLiteral("status chat stream chars=")), QStringList{QStringLiteral("status chat stream chars=3")});
    EXPECT_TRUE(trace.contains(QStringLiteral("status chat done chars=%1 err=0 svg=0 page=0 url=").arg(Text::graphemeCount(whole))));
    EXPECT_EQ(rig.spoken, QStringList{Text::trimmed(ChatPlain::sanitize(whole))});
    EXPECT_EQ(rig.archived, 1);

    rig.revealAll();
    EXPECT_EQ(rig.answer().revealCount, AnswerReveal::characters(whole));

    ASSERT_EQ(rig.providerRequests().size(), 1);
    const HttpRequest sent = rig.providerRequests().first();
    EXPECT_EQ(sent.header("authorization"), "Bearer sk-own");
    EXPECT_EQ(bodyOf(sent).value("max_tokens").toInt(), SharedDefaults::replyMaxTokens());
}

TEST(AskPipeline, AFailedModelFallsBackToTheGatewayWithTheWeeklyKey)
{
    AskRig rig;
    rig.provider.route("POST", chatPath, HttpResponse::json(500, "{\"error\":{\"message\":\"upstream down\"}}"));
    Gateway::instance().answer([](const HttpRequest &) { return HttpResponse::sse({sse(longAnswer()), "data: [DONE]\n\n"}); });
    // The status line is replaced as the ask goes on, so each value is collected as it changes;
    // the line that announces the switch need not be the last one.
    QStringList statuses;
    QObject::connect(rig.store->chat(), &ChatState::statusLineChanged, [&] { statuses.append(rig.chat.statusLine()); });
    // The Gateway is one instance shared by the tests, so its count may not start at zero and only
    // the difference belongs to this test.
    const qsizetype before = Gateway::instance().seen();
    AskRequest r = plain(QStringLiteral("这题怎么做？"));
    r.jpeg = QByteArray("\xff\xd8question", 10);
    rig.ask(r);

    ASSERT_EQ(Gateway::instance().seen(), before + 1);
    const HttpRequest backup = Gateway::instance().requests().last();
    EXPECT_EQ(backup.header("authorization"), "Bearer wk-1");
    // The backup is a different service with its own key. The pupil's key must appear neither in
    // the header, checked above, nor in the body.
    EXPECT_FALSE(backup.body.contains("sk-own"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("改试 ") + ModelBook::presets().first().name));
    EXPECT_EQ(rig.answer().text, longAnswer());
    EXPECT_TRUE(rig.statuses.contains(QStringLiteral("已送到对话框"))) << rig.statuses.join(u'|').toStdString();
}

TEST(AskPipeline, WhenEveryModelFailsTheBubbleSaysSo)
{
    // The ping in the reply below is a comment line in server-sent events, as it starts with a
    // colon, so it opens the stream without counting as a first token. The text after it is held
    // back for 3000 ms, longer than the rig's quick limits wait.
    AskRig rig;
    // The provider answers, then sends nothing past its first-token watchdog; the gateway refuses.
    rig.provider.route("POST", chatPath,
                       HttpResponse{HttpResponse::Kind::Stream, 200, {{"Content-Type", "text/event-stream"}}, {},
                                    {{": ping\n\n", 0}, {sse(QStringLiteral("太晚了")), 3000}}});
    Gateway::instance().answer([](const HttpRequest &) { return HttpResponse::json(500, "{}"); });
    rig.ask(plain(QStringLiteral("这题怎么做？")));

    const QString line = rig.answer().text;
    EXPECT_TRUE(line.startsWith(QStringLiteral("「localhost · own-model」现在不能用："))) << line.toStdString();
    EXPECT_EQ(rig.chat.statusLine(), line);
    EXPECT_FALSE(rig.answer().streaming);
    EXPECT_EQ(rig.chat.input(), QStringLiteral("这题怎么做？")); // the pupil's words come back
    EXPECT_TRUE(rig.spoken.isEmpty());
    const QStringList trace = rig.trace();
    EXPECT_TRUE(trace.contains(QStringLiteral("status chat unavailable model=custom backups=1 route=localhost · own-model")));
    // An answer that failed is not measured for length, or the gate would ask for a longer version
    // of an error line.
    EXPECT_TRUE(trace.contains(QStringLiteral("status chat length skip lecture=1 err=1 proof=0")));
    EXPECT_FALSE(trace.filter(QStringLiteral("status chat fail kind=other head=")).isEmpty());
}

// The pupil's own key at a vendor of its own, saved under the built-in preset as the first-run
// sheet saves it: whatever the vendor refuses with, the failure names that vendor and model in
// the bubble, the status line and the trace, never the gateway's label.
TEST(AskPipeline, AFailureAtThePupilsOwnVendorNamesThatVendorAndModel)
{
    struct Case {
        const char *name;
        int status;
    };
    const Case cases[] = {{"the key refused", 401}, {"too many questions", 429}, {"the vendor broken", 500}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        // The preset id is the built-in one while the address and key stay those of the rig's own
        // provider. The name shown has to come from the host and model in use, not from the
        // preset.
        rig.store->records()->editSettings([](DeskSettings &s) {
            s.modelPreset = ModelBook::presets().first().id;
            s.modelName = QStringLiteral("deepseek-chat");
        });
        rig.provider.route("POST", chatPath, HttpResponse::json(c.status, "{}"));
        rig.ask(plain(QStringLiteral("这题怎么做？")));

        const QString line = rig.answer().text;
        EXPECT_TRUE(line.startsWith(QStringLiteral("「localhost · deepseek-chat」现在不能用："))) << line.toStdString();
        EXPECT_FALSE(line.contains(ModelBook::presets().first().name)) << line.toStdString();
        EXPECT_EQ(rig.chat.statusLine(), line);
        // No backup is counted here: with the built-in preset chosen, the gateway's model is not
        // offered as a second try, unlike for a custom one.
        EXPECT_TRUE(rig.trace().contains(
            QStringLiteral("status chat unavailable model=deepseek backups=0 route=localhost · deepseek-chat")))
            << rig.trace().filter(QStringLiteral("unavailable")).join(u'\n').toStdString();
    }
}

// With the catalogue on, a valid weekly key puts the gateway before the pupil's own vendor:
// when the gateway fails, the failure names the gateway's model wherever it is told, never the
// pupil's, whose vendor was not asked.
TEST(AskPipeline, AFailureAtTheGatewayNamesTheSystemModelNotThePupils)
{
    AskRig rig;
    rig.kit.env.set("RODAZA_CAP_HUB", QStringLiteral("1"));
    Gateway::instance().answer([](const HttpRequest &) { return HttpResponse::json(500, "{}"); });
    const qsizetype before = Gateway::instance().seen();
    rig.ask(plain(QStringLiteral("这题怎么做？")));

    ASSERT_GT(Gateway::instance().seen(), before);
    // The count taken before the ask is also the index of its first request: with 4 seen earlier,
    // this one stands at position 4. A further request is allowed, so the check above asks only
    // for more than before.
    EXPECT_EQ(Gateway::instance().requests().at(before).header("authorization"), "Bearer wk-1");
    EXPECT_TRUE(rig.providerRequests().isEmpty());
    const QString system = ModelBook::presets().first().name;
    const QString line = rig.answer().text;
    EXPECT_TRUE(line.startsWith(QStringLiteral("「") + system + QStringLiteral("」现在不能用："))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("own-model"))) << line.toStdString();
    EXPECT_EQ(rig.chat.statusLine(), line);
    // Chained filters keep the lines that hold both parts, which leaves the number after backups=
    // open while the model and the route are still pinned.
    EXPECT_FALSE(rig.trace().filter(QStringLiteral("status chat unavailable model=custom backups=")).filter(
                     QStringLiteral(" route=") + system).isEmpty())
        << rig.trace().filter(QStringLiteral("unavailable")).join(u'\n').toStdString();
}

// The pupil's own vendor behind a certificate no one trusts: nothing reaches it, and the bubble
// and the status line say that the certificate is not trusted and the key was not sent, as the
// key card's test says it, not that the network failed.
TEST(AskPipeline, AnUntrustedCertificateAtTheVendorIsToldAsSuch)
{
    const QString untrusted = QStringLiteral("服务商的 HTTPS 证书不受信任，没有连上，Key 没有发出");
    struct Case {
        const char *name;
        QString preset;
        int backups;
    };
    const Case cases[] = {
        {"a custom model, its backup broken too", QStringLiteral("custom"), 1},
        {"the built-in preset with the pupil's own key", ModelBook::presets().first().id, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SelfSignedHttps school("127.0.0.4");
        ASSERT_TRUE(school.isReady());
        AskRig rig;
        rig.store->records()->editSettings([&](DeskSettings &s) {
            s.modelPreset = c.preset;
            s.modelBase = school.baseUrl() + QStringLiteral("/v1");
        });
        // The custom model has a gateway backup, so that has to fail as well for a failure line to
        // appear. The built-in preset counts no backup.
        Gateway::instance().answer([](const HttpRequest &) { return HttpResponse::json(500, "{}"); });
        rig.ask(plain(QStringLiteral("这题怎么做？")));

        const QString line = rig.answer().text;
        EXPECT_TRUE(line.startsWith(QStringLiteral("「127.0.0.4 · own-model」现在不能用：") + untrusted))
            << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("网络"))) << line.toStdString();
        EXPECT_EQ(rig.chat.statusLine(), line);
        EXPECT_TRUE(ChatPlain::retryable(line));
        // The handshake fails before any HTTP request, and the key travels in a request header, so
        // zero requests means that it was not sent.
        EXPECT_EQ(school.requests(), 0);
        EXPECT_FALSE(rig.trace().filter(QStringLiteral("status chat unavailable model=%1 backups=%2 route=127.0.0.4 · own-model")
                                            .arg(c.preset)
                                            .arg(c.backups))
                         .isEmpty())
            << rig.trace().filter(QStringLiteral("unavailable")).join(u'\n').toStdString();
    }
}

// The pupil's own key is in a keyring that has not answered yet: the question is not told that
// there is no key. It waits, saying why and how the keyring opens, and goes once the key comes:
// one question, one answer, and nothing sent before.
TEST(AskPipeline, AQuestionAskedWhileTheKeyringIsSilentGoesOnceTheKeyComes)
{
    AskRig rig;
    rig.weekly.value = {};
    // The order matters: the key is stored while the keyring still answers, then the keyring goes
    // silent, and last the copy in memory is cleared so that the pipeline has to ask for it.
    ASSERT_TRUE(runTask(rig.kit.secrets->write(KeyStore::service, KeyStore::account, QStringLiteral("sk-own"))));
    rig.kit.secrets->setSilent(true);
    rig.store->start().apiKey.clear();
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(longAnswer()), streamDone}));
    // ask returns while the question is still held, which is why the waiting bubble can be read
    // straight after it.
    rig.ask(plain(QStringLiteral("这题怎么做？")));

    EXPECT_TRUE(rig.providerRequests().isEmpty());
    ASSERT_EQ(rig.chat.messages().size(), 2);
    EXPECT_EQ(rig.chat.messages().first().text, QStringLiteral("这题怎么做？"));
    const QString waiting = rig.answer().text;
    EXPECT_TRUE(waiting.contains(QStringLiteral("密钥环")) && waiting.contains(QStringLiteral("解锁")))
        << waiting.toStdString();
    EXPECT_NE(waiting, ChatPlain::noKeyLine);
    EXPECT_EQ(rig.chat.statusLine(), waiting);
    // user=6 is the length of the question, five Chinese characters and a question mark. That line
    // belongs to a pupil who has no key, and must not appear while the keyring's answer is merely
    // outstanding.
    EXPECT_FALSE(rig.trace().contains(QStringLiteral("status chat no-key user=6 retryable=1")));

    rig.kit.secrets->setSilent(false);
    // A held answer is not the pupil's turn: it leaves the held questions once it is whole.
    ASSERT_TRUE(runUntil([&] { return rig.providerRequests().size() == 1 && !rig.pipeline.holdsQuestion(); }))
        << rig.answer().text.toStdString();
    EXPECT_EQ(rig.providerRequests().first().header("authorization"), "Bearer sk-own");
    ASSERT_EQ(rig.chat.messages().size(), 2);
    EXPECT_EQ(rig.chat.messages().first().text, QStringLiteral("这题怎么做？"));
    EXPECT_EQ(rig.answer().text, longAnswer());
    EXPECT_TRUE(rig.statuses.contains(QStringLiteral("已送到对话框"))) << rig.statuses.join(u'|').toStdString();
    // Gives events still queued a chance to run, so a second send of the held question would show
    // in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.providerRequests().size(), 1);
}

// A route that goes to the gateway and fails there is the gateway's failure: the line and the
// trace name 「系统大模型」, once, with route=, and no backup goes to the gateway again.
TEST(AskPipeline, AFailureOnTheGatewayNamesTheSystemModelOnce)
{
    struct Case {
        const char *name;
        bool weeklyKey;
        bool picture;   // past a model of the pupil's own without vision
        bool retryHelps;
    };
    const Case cases[] = {
        {"a picture past a model without vision, no weekly key", false, true, false},
        {"the gateway refusing with the weekly key", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        rig.kit.env.set("RODAZA_CAP_HUB", QStringLiteral("1"));
        if (!c.weeklyKey)
            rig.weekly.value = {};
        if (c.picture) {
            // A chosen model with its own key, as an account's model comes: no key of the desk's.
            CapabilityStore &catalogue = rig.kit.services->capabilityStore();
            // Loaded, changed and saved as a whole, so the rest of the document is kept. The entry
            // has vision 0, which is what turns the picture away from it, and a key of its own in
            // place of the desk's.
            CapabilityStore::Doc doc = runTask(catalogue.load());
            doc.personal = {{{"id", "mine"}, {"capability", "llm"}, {"name", "Mine"},
                             {"baseUrl", rig.provider.baseUrl() + "/v1"}, {"model", "own-model"}, {"local", "1"},
                             {"vision", "0"}, {"apiKey", "sk-mine"}}};
            // These calls give a value that is false on success. The entry is saved before it is
            // selected, since the selection names it as personal: and its id.
            ASSERT_FALSE(runTask(catalogue.save(doc)));
            ASSERT_FALSE(runTask(catalogue.setSelected(CapabilityKind::Llm, QStringLiteral("personal:mine"))));
            ASSERT_FALSE(runTask(catalogue.setPicked(CapabilityKind::Llm, true)));
            rig.store->start().apiKey.clear();
        }
        Gateway::instance().answer([](const HttpRequest &) { return HttpResponse::json(500, "{}"); });
        AskRequest r = plain(QStringLiteral("这题怎么做？"));
        if (c.picture)
            r.jpeg = QByteArray("\xff\xd8question", 10);
        rig.ask(r);

        // Neither case asks the provider: the picture cannot go to a model without vision, and
        // otherwise the gateway comes first.
        EXPECT_TRUE(rig.providerRequests().isEmpty());
        const QString system = ModelBook::presets().first().name;
        const QString line = rig.answer().text;
        EXPECT_TRUE(line.startsWith(QStringLiteral("「") + system + QStringLiteral("」现在不能用："))) << line.toStdString();
        // Exactly one mention, because the gateway is the first choice here and must not be listed
        // again as its own backup.
        EXPECT_EQ(line.count(QStringLiteral("「") + system + QStringLiteral("」")), 1) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("备用模型"))) << line.toStdString();
        // Trying again may help against a refusal by the server; with no weekly key it would fail
        // the same way, so the line must not suggest it.
        EXPECT_EQ(line.contains(QStringLiteral("重试")), c.retryHelps) << line.toStdString();
        EXPECT_TRUE(rig.trace().contains(QStringLiteral("status chat unavailable model=custom backups=0 route=") + system))
            << rig.trace().filter(QStringLiteral("unavailable")).join(u'\n').toStdString();
    }
}

// The pupil's own vendor fails in a way a later retry may mend while the system backup has no
// weekly key: the line tells the pupil to 重试, and the bubble offers it.
TEST(AskPipeline, AFailureARetryMayMendOffersItWhenTheBackupHasNoKey)
{
    struct Case {
        const char *name;
        HttpResponse reply;
    };
    const Case cases[] = {
        {"too many questions", HttpResponse::json(429, "{}")},
        {"the vendor broken", HttpResponse::json(500, "{}")},
        {"the vendor busy", HttpResponse::json(503, "{}")},
        {"the vendor unreachable", HttpResponse::close()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        // Taking the weekly key away rules out the system backup, so the outcome rests on the
        // vendor's failure alone.
        rig.weekly.value = {};
        rig.provider.route("POST", chatPath, c.reply);
        rig.ask(plain(QStringLiteral("这题怎么做？")));

        const QString line = rig.answer().text;
        EXPECT_TRUE(line.startsWith(QStringLiteral("「localhost · own-model」现在不能用："))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("点「重试」"))) << line.toStdString();
        const QStringList failed = rig.trace().filter(QStringLiteral("status chat fail kind="));
        ASSERT_EQ(failed.size(), 1) << rig.trace().join(u'\n').toStdString();
        EXPECT_TRUE(failed.first().endsWith(QStringLiteral(" retryable=1"))) << failed.first().toStdString();
    }
}

TEST(AskPipeline, AnAnswerCutShortKeepsItsTextAndSaysSo)
{
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        QString notice;   // the line under the kept text
        bool failed;
    };
    // The JSON stands in a raw string, where an escaped line end would stay two characters, so the
    // line ends come from an ordinary literal joined to it. The blank line they make is what ends
    // a server-sent event.
    const QByteArray errorEvent = R"(data: {"error":{"message":"upstream overloaded"}})" "\n\n";
    const QByteArray lengthEnd = R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})" "\n\n";
    // The three endings differ in whether the stream ended properly. An error event and a line
    // broken off inside its JSON, with no end marker, are failures; finish_reason length followed
    // by the marker is a regular end that only needs a notice.
    const Case cases[] = {
        {"an error event in the stream", {sse(longAnswer()), errorEvent, streamDone}, ChatPlain::cutOffLine, true},
        {"a line cut short", {sse(longAnswer()), R"(data: {"choices":[{"delta":{"content":"再)"}, ChatPlain::cutOffLine, true},
        {"the token limit", {sse(longAnswer()), lengthEnd, streamDone}, ChatPlain::lengthCutLine, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        rig.provider.route("POST", chatPath, HttpResponse::sse(c.pieces));
        const qsizetype gatewayBefore = Gateway::instance().seen();
        rig.ask(plain(QStringLiteral("这题怎么做？")));

        // The broken last line adds nothing to the text: what had come whole is kept, then a blank
        // line and the notice.
        EXPECT_EQ(rig.answer().text, longAnswer() + QStringLiteral("\n\n") + c.notice);
        // A kept answer is read aloud next, and the rig's missing voice then takes the line.
        if (c.failed) {
            EXPECT_EQ(rig.chat.statusLine(), c.notice);
        }
        EXPECT_EQ(ChatPlain::retryable(rig.answer().text), c.failed);
        // What the provider did answer is not thrown away for a backup model.
        EXPECT_EQ(Gateway::instance().seen(), gatewayBefore);
        EXPECT_EQ(rig.spoken.isEmpty(), c.failed);
        const QStringList trace = rig.trace();
        EXPECT_EQ(trace.filter(QStringLiteral("status chat done ")).value(0).contains(QStringLiteral(" err=1 ")), c.failed)
            << trace.join(u'|').toStdString();
        // The reveal must reach the end of the notice too, not stop at the last of the model's
        // words.
        rig.revealAll();
        EXPECT_EQ(rig.answer().revealCount, AnswerReveal::characters(rig.answer().text));
    }
}

TEST(AskPipeline, AnEmpty200IsAFailureWithItsRetry)
{
    AskRig rig;
    // HTTP 200 with a comment line and the end marker but no text. The gateway's reply below holds
    // no answer either, so a good status code alone must not pass for success.
    rig.provider.route("POST", chatPath, HttpResponse::sse({": ping\n\n", streamDone}));
    Gateway::instance().answer([](const HttpRequest &) { return HttpResponse::json(200, "{}"); });
    rig.ask(plain(QStringLiteral("这题怎么做？")));

    EXPECT_TRUE(rig.answer().text.contains(ChatPlain::emptyModelLine)) << rig.answer().text.toStdString();
    // Its sentences stand apart.
    EXPECT_TRUE(rig.answer().text.contains(ChatPlain::emptyModelLine + QStringLiteral("。备用模型也没有接通")))
        << rig.answer().text.toStdString();
    EXPECT_TRUE(ChatPlain::retryable(rig.answer().text));
    EXPECT_NE(rig.chat.statusLine(), QStringLiteral("已送到对话框"));
    EXPECT_EQ(rig.chat.input(), QStringLiteral("这题怎么做？"));
    EXPECT_FALSE(rig.trace().filter(QStringLiteral("status chat done ")).value(0).contains(QStringLiteral(" err=0 ")));
}

TEST(AskPipeline, TheFailureLineQuotesThePupilsOwnModelAndNamesTheBackupsFailureAsTheBackups)
{
    for (const int status : {500, 413}) {
        SCOPED_TRACE(status);
        AskRig rig;
        rig.provider.route("POST", chatPath, HttpResponse::json(status, "{}"));
        Gateway::instance().answer([](const HttpRequest &) { return HttpResponse::json(401, "{}"); });
        rig.ask(plain(QStringLiteral("这题怎么做？")));
        EXPECT_EQ(rig.answer().text,
                  ChatPlain::unavailableLine(QStringLiteral("localhost · own-model"), ChatPlain::httpReason(status), 1,
                                             ModelBook::presets().first().name, ChatPlain::httpReason(401)));
    }
}

TEST(AskPipeline, AShortTutoringAnswerIsExpandedOnce)
{
    AskRig rig;
    const QString shortAnswer = QString(60, u'想');
    // The counter picks the reply, and it is atomic so that the handler may run on a thread other
    // than the test's.
    std::atomic<int> calls{0};
    rig.provider.route("POST", chatPath, [&](const HttpRequest &) {
        // Both the first answer and the expansion come back short.
        ++calls;
        return HttpResponse::sse({sse(calls == 1 ? shortAnswer : QString(70, u'再')), "data: [DONE]\n\n"});
    });
    rig.ask(plain(QStringLiteral("讲讲这题")));

    // Two requests although the second reply, at 70 characters, is still below the minimum of at
    // least 100: the gate asks once more and then takes what it gets.
    ASSERT_EQ(rig.providerRequests().size(), 2);
    const int minimum = std::max(SharedDefaults::companionMinChars(), 100);
    EXPECT_EQ(userTextOf(rig.providerRequests()[1]),
              ReplyLengthGate::expandAsk(shortAnswer, minimum, SharedDefaults::companionMaxChars()));
    EXPECT_EQ(rig.answer().text, QString(70, u'再'));
    // The count is full without revealAll: an expanded answer replaces the one already shown and
    // is not uncovered again from the start.
    EXPECT_EQ(rig.answer().revealCount, 70);
    const QStringList trace = rig.trace();
    EXPECT_TRUE(trace.contains(QStringLiteral("status chat short chars=60 expand=1")));
    EXPECT_TRUE(trace.contains(QStringLiteral("status chat expand done chars=70")));
    EXPECT_EQ(trace.filter(QStringLiteral("status chat done ")).size(), 1);
}

// The line the desk puts under an answer stopped at the token limit is not counted as the
// model's words, nor handed back to be rewritten.
TEST(AskPipeline, TheLengthGateCountsOnlyTheModelsWords)
{
    AskRig rig;
    // 85 is under the minimum, so the gate must act. Were the notice below the text counted as
    // well, the trace would show more than 85 and the request would quote it back to the model.
    const QString cut = QString(85, u'想');
    const QByteArray limitEnd = R"(data: {"choices":[{"delta":{},"finish_reason":"length"}]})" "\n\n";
    std::atomic<int> calls{0};
    rig.provider.route("POST", chatPath, [&](const HttpRequest &) {
        return ++calls == 1 ? HttpResponse::sse({sse(cut), limitEnd, streamDone})
                            : HttpResponse::sse({sse(QString(120, u'再')), streamDone});
    });
    rig.ask(plain(QStringLiteral("讲讲这题")));

    const QStringList trace = rig.trace();
    EXPECT_TRUE(trace.contains(QStringLiteral("status chat length check chars=85 min=%1 lecture=1")
                                   .arg(std::max(SharedDefaults::companionMinChars(), 100))))
        << trace.filter(QStringLiteral("length")).join(u'|').toStdString();
    ASSERT_EQ(rig.providerRequests().size(), 2);
    const int minimum = std::max(SharedDefaults::companionMinChars(), 100);
    EXPECT_EQ(userTextOf(rig.providerRequests()[1]),
              ReplyLengthGate::expandAsk(cut, minimum, SharedDefaults::companionMaxChars()));
    EXPECT_EQ(rig.answer().text, QString(120, u'再'));
}

TEST(AskPipeline, ARewriteThatDoesNotComeWholeLeavesTheFirstAnswerAsItWas)
{
    const QByteArray errorEvent = R"(data: {"error":{"message":"upstream overloaded"}})" "\n\n";
    struct Case {
        const char *name;
        HttpResponse rewrite;
        QString reason;      // the trace's word for why the first answer stayed
        bool stop = false;   // the pupil presses Stop while the rewrite streams
    };
    // The second piece waits 3000 ms, which holds the rewrite open long enough for Stop to land in
    // the middle of it.
    HttpResponse slow = HttpResponse::sse({sse(QString(18, u'再')), sse(QString(40, u'再')), streamDone});
    slow.chunks[1].delayMs = 3000;
    // The first two rewrites begin to stream and then break, the 429 never starts, and the last is
    // stopped by the pupil; the reason in the trace tells these apart as cut, error and stopped.
    const Case cases[] = {
        {"an error event", HttpResponse::sse({sse(QString(18, u'再')), errorEvent, streamDone}), "cut"},
        {"cut without its end marker", HttpResponse::sse({sse(QString(18, u'再')), sse(QString(9, u'再'))}), "cut"},
        {"a 429", HttpResponse::json(429, R"({"error":{"message":"rate limit"}})"), "error"},
        {"stopped", slow, "stopped", true},
    };
    const QString first = QString(60, u'想');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        std::atomic<int> calls{0};
        const HttpResponse whole = HttpResponse::sse({sse(first), streamDone});
        rig.provider.route("POST", chatPath, [&](const HttpRequest &) { return ++calls == 1 ? whole : c.rewrite; });
        QStringList shown;
        QObject::connect(rig.store->chat(), &ChatState::messagesChanged, [&] {
            if (rig.chat.messages().size() == 2 && (shown.isEmpty() || shown.last() != rig.answer().text))
                shown.append(rig.answer().text);
        });
        const qsizetype gatewayBefore = Gateway::instance().seen();
        // The ask is kept as a task instead of being awaited at once, so that the test can press
        // Stop while it runs.
        QCoro::Task<> running = rig.pipeline.ask(plain(QStringLiteral("讲讲这题")));
        if (c.stop) {
            // The second request at the provider means that the first answer is complete and the
            // rewrite has begun; Stop before that would end the first answer instead.
            ASSERT_TRUE(runUntil([&] { return rig.providerRequests().size() == 2; }));
            rig.store->controller<ChatActions>()->stopSolving();
            EXPECT_TRUE(rig.provider.waitForClientCloses(1, 1000));
        }
        runTask(std::move(running));

        // Never replaced, not even for a moment, and never marked.
        EXPECT_EQ(rig.answer().text, first);
        EXPECT_EQ(shown.last(), first);
        EXPECT_FALSE(rig.answer().streaming);
        const QStringList trace = rig.trace();
        EXPECT_TRUE(trace.contains(QStringLiteral("status chat expand keep reason=") + c.reason)) << trace.join(u'|').toStdString();
        EXPECT_TRUE(trace.filter(QStringLiteral("status chat expand done")).isEmpty());
        EXPECT_EQ(Gateway::instance().seen(), gatewayBefore); // a rewrite never fails over
        if (c.stop) {
            EXPECT_EQ(rig.chat.statusLine(), ChatActions::stoppedStatus);
            continue;
        }
        // The first answer ended well, and is told and read as such (the rig's missing voice
        // then takes the status line).
        EXPECT_TRUE(rig.statuses.contains(QStringLiteral("已送到对话框"))) << rig.statuses.join(u'|').toStdString();
        EXPECT_EQ(rig.statuses.filter(QStringLiteral("HTTP 429")), QStringList());
        EXPECT_EQ(rig.statuses.filter(ChatPlain::cutOffLine), QStringList());
        EXPECT_TRUE(trace.contains(QStringLiteral("status chat done chars=60 err=0 svg=0 page=0 url=")))
            << trace.join(u'|').toStdString();
        EXPECT_EQ(rig.spoken, QStringList{first});
        EXPECT_FALSE(ChatPlain::retryable(rig.answer().text));
    }
}

TEST(AskPipeline, ADiagramShowsItsDrawingAndNeverItsMarkup)
{
    AskRig rig;
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>勾股</text></svg>");
    // The markup arrives in one piece with words before it, so a bubble that copied the stream
    // would show the tag; every published text is checked for it.
    rig.provider.route("POST", chatPath,
                       HttpResponse::sse({sse(QStringLiteral("好的，")), sse(QStringLiteral("图如下：") + svg), streamDone}, 20));
    QStringList shown;
    QObject::connect(rig.store->chat(), &ChatState::messagesChanged, [&] { shown.append(rig.chat.messages().last().text); });
    QString drawing;
    QObject::connect(&rig.pipeline, &AskPipeline::chatShotRequested,
                     [&](const std::optional<QByteArray> &, const QString &s, bool) { drawing = s; });
    AskRequest r = plain(QStringLiteral("图示讲解"));
    r.visual = QStringLiteral("diagram");
    r.modelUser = QStringLiteral("画一张思维导图");
    rig.ask(r);

    for (const QString &text : shown) {
        EXPECT_FALSE(text.contains(QStringLiteral("<svg"))) << text.toStdString();
    }
    EXPECT_EQ(rig.answer().svg, svg);
    EXPECT_EQ(drawing, svg);
    EXPECT_TRUE(rig.answer().text.isEmpty() || !rig.answer().text.contains(QStringLiteral("<svg")));
    const QJsonObject body = bodyOf(rig.providerRequests().first());
    // A drawing needs room for its markup, so it goes out with longMaxTokens where a plain
    // question has replyMaxTokens.
    EXPECT_EQ(body.value("max_tokens").toInt(), AskPipeline::longMaxTokens);
    EXPECT_TRUE(rig.spoken.isEmpty()); // drawings are not read aloud
}

TEST(AskPipeline, AnAnimationBecomesALessonPageOnLoopback)
{
    AskRig rig;
    rig.store->pages().start();
    // The port may not be bound yet when start returns, and the address of the lesson page
    // contains it, so the ask has to wait for it.
    ASSERT_TRUE(runUntil([&] { return rig.store->pages().boundPort() != 0; }));
    const QString html = QStringLiteral("<!doctype html><html><head></head><body><p>勾股定理</p></body></html>");
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(html), streamDone}));
    QStringList opened;
    QObject::connect(&rig.pipeline, &AskPipeline::visualPageRequested, [&](const QString &url) { opened.append(url); });
    AskRequest r = plain(QStringLiteral("动画讲解"));
    r.visual = QStringLiteral("animate");
    rig.ask(r);

    const ChatMessage &answer = rig.answer();
    // The bubble gets a fixed line while the HTML goes to the page, whose address is both stored
    // in the bubble and announced once by the signal.
    EXPECT_EQ(answer.text, ChatPlain::animateReady);
    ASSERT_FALSE(answer.pageURL.isEmpty());
    EXPECT_EQ(opened, QStringList{answer.pageURL});
    EXPECT_TRUE(answer.pageURL.startsWith(QStringLiteral("http://127.0.0.1:")));
    EXPECT_EQ(rig.chat.statusLine(), QStringLiteral("动画已生成。"));

    QNetworkAccessManager nam;
    // The caller owns a QNetworkReply, hence the unique_ptr; declared after the manager, it is
    // destroyed first. Fetching the page shows that the address really serves the lesson.
    std::unique_ptr<QNetworkReply> page(nam.get(QNetworkRequest(QUrl(answer.pageURL))));
    ASSERT_TRUE(runUntil([&] { return page->isFinished(); }));
    EXPECT_TRUE(page->readAll().contains("勾股定理"));
}

TEST(AskPipeline, ADrawingOrLessonThatDidNotComeIsToldAsAFailure)
{
    struct Case {
        const char *name;
        const char *visual;
        QString reply;
        QString line; // what the bubble and the status line say
    };
    // Both replies are complete streams with text in them. They fail because they hold no page or
    // no picture, which the pipeline has to find out from the content.
    const Case cases[] = {
        {"a lesson without its page", "animate", QStringLiteral("这里讲不了动画。"), ChatPlain::animateFailed},
        {"a drawing without its picture", "diagram", QStringLiteral("画不出来。"), ChatPlain::diagramFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        rig.provider.route("POST", chatPath, HttpResponse::sse({sse(c.reply), streamDone}));
        AskRequest r = plain(QStringLiteral("动画讲解"));
        r.visual = QString::fromLatin1(c.visual);
        rig.ask(r);

        EXPECT_EQ(rig.answer().text, c.line);
        EXPECT_EQ(rig.chat.statusLine(), c.line);
        EXPECT_EQ(rig.chat.input(), QStringLiteral("动画讲解"));
        const QStringList trace = rig.trace();
        // chars counts the failure line that the bubble shows and not the model's reply, and err=1
        // marks the ask as failed although the stream ended well.
        EXPECT_EQ(trace.filter(QStringLiteral("status chat done ")).value(0),
                  QStringLiteral("status chat done chars=%1 err=1 svg=0 page=0 url=").arg(Text::graphemeCount(c.line)))
            << trace.join(u'|').toStdString();
        EXPECT_FALSE(trace.filter(QStringLiteral("status chat fail kind=other")).isEmpty());
    }
}

TEST(AskPipeline, NothingChangesAfterAbandonAsk)
{
    // Only the abandon may end this answer: no watchdog fires however slowly the machine runs,
    // and the second piece comes well after the first has shown.
    ModelClient::Limits patient = AskRig::quickLimits();
    patient.firstToken = std::chrono::seconds(30);
    patient.stall = std::chrono::seconds(30);
    AskRig rig(patient);
    HttpResponse slow = HttpResponse::sse({sse(QStringLiteral("第一段")), sse(QStringLiteral("第二段")), streamDone});
    // Without this delay both pieces could arrive before the test gets to abandon the ask, and
    // there would be nothing left to suppress.
    slow.chunks[1].delayMs = 1000;
    rig.provider.route("POST", chatPath, slow);
    QCoro::Task<> running = rig.pipeline.ask(plain(QStringLiteral("问题")));
    ASSERT_TRUE(runUntil([&] { return rig.chat.messages().size() == 2 && !rig.answer().text.isEmpty(); }));
    // Called once the first piece shows. solving is cleared by the call itself, before the task
    // has run out.
    rig.pipeline.abandonAsk();
    EXPECT_FALSE(rig.chat.solving());
    const qsizetype bubbles = rig.chat.messages().size();
    // The abandoned task is still run to its end: it uses the rig, and a late write from it would
    // show in the checks below.
    runTask(std::move(running));

    // The reveal may still show what had arrived; nothing later arrives.
    EXPECT_EQ(rig.chat.messages().size(), bubbles);
    EXPECT_EQ(rig.answer().text, QStringLiteral("第一段"));
    // streaming stays set because the bubble is left just as it was; no ending, neither filing nor
    // reading nor a done line, may follow.
    EXPECT_TRUE(rig.answer().streaming);
    EXPECT_TRUE(rig.trace().filter(QStringLiteral("status chat done")).isEmpty());
    EXPECT_EQ(rig.archived, 0);
    EXPECT_TRUE(rig.spoken.isEmpty());
}

TEST(AskPipeline, ASecondQuestionWhileAnsweringIsRefused)
{
    AskRig rig;
    rig.chat.setSolving(true);
    rig.chat.setSolveQueued(true);
    AskRequest r = plain(QStringLiteral("第二个问题"));
    r.grade = true;
    rig.ask(r);
    EXPECT_TRUE(rig.chat.messages().isEmpty());
    // A refusal adds no bubble and loses nothing: the words go back to the input, the grading gets
    // its failed notice, and the queued flag is cleared so that nothing waits on it.
    EXPECT_EQ(rig.chat.input(), QStringLiteral("第二个问题"));
    EXPECT_EQ(rig.chat.gradeNotice(), GradeNotices::failed);
    EXPECT_FALSE(rig.chat.solveQueued());
    EXPECT_TRUE(rig.providerRequests().isEmpty());
}

TEST(AskPipeline, WithoutAnyKeyTheQuestionAndTheNoKeyLineShow)
{
    AskRig rig;
    rig.store->start().apiKey.clear();
    rig.weekly.value = {};
    rig.ask(plain(QStringLiteral("  这题怎么做？ ")));
    ASSERT_EQ(rig.chat.messages().size(), 2);
    EXPECT_EQ(rig.chat.messages()[0].text, QStringLiteral("这题怎么做？"));
    EXPECT_EQ(rig.chat.messages()[1].text, ChatPlain::noKeyLine);
    EXPECT_EQ(rig.chat.statusLine(), ChatPlain::noKeyLine);
    EXPECT_FALSE(rig.chat.solving());
    EXPECT_TRUE(rig.providerRequests().isEmpty());
    // The six characters are counted after trimming; as typed, with its three blanks, the question
    // has nine.
    EXPECT_FALSE(rig.trace().filter(QStringLiteral("status chat no-key user=6 retryable=")).isEmpty());
}

TEST(AskPipeline, AFollowUpCarriesItsContext)
{
    AskRig rig;
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(longAnswer()), streamDone}));
    ChatMessage earlier = ChatMessage::notice(ChatRole::Assistant, QStringLiteral("先移项。"));
    earlier.local = false;
    rig.chat.setMessages({earlier});
    AskRequest r = plain(QStringLiteral("为什么？"));
    r.contextAnchor = earlier.id;
    rig.ask(r);
    const QString sent = userTextOf(rig.providerRequests().first());
    EXPECT_TRUE(sent.startsWith(QStringLiteral("针对这条继续问：\n"))) << sent.toStdString();
    EXPECT_TRUE(sent.contains(QStringLiteral("先移项。")));
    EXPECT_TRUE(sent.endsWith(QStringLiteral("为什么？")));
    EXPECT_EQ(rig.chat.messages()[1].text, sent); // the bubble shows what was sent
}

// A reading may meet a speech service that never answers, and the desk may then be ended: the
// answered conversation is filed, and on disk, before the reading is asked for.
TEST(AskPipeline, TheAnswerIsOnDiskBeforeItIsReadAloud)
{
    AskRig rig;
    const QString answer = longAnswer();
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(answer), streamDone}, 20));
    auto *archive = rig.store->controller<ConversationArchive>();
    ASSERT_NE(archive, nullptr);
    // Left empty until a reading is asked for, so the comparison with 1 below also fails when none
    // ever is.
    std::optional<int> filedWhenRead;
    QByteArray onDiskWhenRead;
    // Connected without a receiver object, the lambda runs inside the emission, so it reads the
    // count of filed conversations as it stands at the moment the reading is requested.
    QObject::connect(&rig.pipeline, &AskPipeline::speakRequested, [&](const QString &, const QUuid &, bool) {
        filedWhenRead = rig.archived;
        // Filing may leave the write for later; flush brings it to disk before the file is opened.
        archive->flush();
        QFile history(rig.kit.root() + u'/' + HistoryItem::fileName);
        if (history.open(QIODevice::ReadOnly))
            onDiskWhenRead = history.readAll();
    });
    rig.ask(plain(QStringLiteral("直角三角形的斜边是多少？")));
    ASSERT_EQ(rig.spoken.size(), 1);
    EXPECT_EQ(filedWhenRead, 1) << "the conversation is filed before the reading is asked for";
    // Parsing and writing out again turns escaped characters, if the file has them, into plain
    // UTF-8, so the first 20 characters of the answer can be searched for as bytes.
    EXPECT_TRUE(QJsonDocument::fromJson(onDiskWhenRead).toJson().contains(answer.left(20).toUtf8()))
        << "history.json holds the answer as its reading starts: " << onDiskWhenRead.left(200).toStdString();
}
