/*
 * Follows a spoken sentence from the voice controller to the tutor and checks each way it can be
 * diverted: translated first, taken as a command, held back, or recognised as a key to install.
 * One server route plays both the tutor and the translator, told apart by the stream flag in the
 * request body. The rig points the controller at its own models and preferences file, sends
 * sentences through it, and sorts the recorded requests by the same flag. Status lines are checked
 * both as the final line and in the history, because some are soon replaced.
 */
#include "../Ask/AskRig.h"

#include "Account/SkillKeyInstall.h"
#include "Chat/ChatPlain.h"
#include "Composer/PendingShotState.h"
#include "Dialog/DialogSkills.h"
#include "Drawer/DrawerActions.h"
#include "Orientation/OrientWatch.h"
#include "Speech/PreparedVoice.h"
#include "Support/ChatRoute.h"
#include "Support/Printers.h"
#include "Voice/VoiceLanguage.h"

#include <gtest/gtest.h>

namespace {

QString preparedAnswer()
{
    // The sentence has 23 characters, so six repeats give 138.
    return QStringLiteral("先想一想：八个苹果平均分成两份，每一份有几个？").repeated(6);
}

// Builds the smallest non-streamed chat completion these tests need: one choice holding one
// assistant message.
QByteArray completion(const QString &text)
{
    const QJsonObject message{{"role", "assistant"}, {"content", text}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}}).toJson(QJsonDocument::Compact);
}

// A session whose tutor streams one long answer to every question and answers a translation
// request (not streamed) with what the test sets.
struct VoiceRig : AskRig {
    VoiceRig()
    {
        // The handler reads the translation member when a request arrives, not when the route is
        // set, so a test can change the reply after the rig is built.
        provider.route("POST", chatPath, [this](const HttpRequest &request) {
            if (!bodyOf(request).value("stream").toBool())
                return translation;
            return HttpResponse::sse({sse(preparedAnswer()), QByteArray("data: [DONE]\n\n")});
        });
        voice.setModels(&models);
        // Members are initialised before the constructor body runs, so the path is ready here.
        // translateOn() writes to this same file, which is how its setting reaches the controller.
        voice.setPrefsPath(prefs);
        QObject::connect(&pipeline, &AskPipeline::misTouchNoted, [this] { ++misTouches; });
    }
    void translateOn() const { VoiceLanguage::save(true, VoiceLanguage::replyZh, prefs); }
    void say(const QString &text) { runTask(voice.sendPreparedVoice(text)); }
    // The tutor's questions, without the translation requests.
    [[nodiscard]] QList<HttpRequest> questions() const
    {
        // A body without a stream flag reads as false and is counted under translations().
        QList<HttpRequest> asked;
        for (const HttpRequest &r : providerRequests())
            if (bodyOf(r).value("stream").toBool())
                asked.append(r);
        return asked;
    }
    [[nodiscard]] QList<HttpRequest> translations() const
    {
        QList<HttpRequest> asked;
        for (const HttpRequest &r : providerRequests())
            if (!bodyOf(r).value("stream").toBool())
                asked.append(r);
        return asked;
    }
    [[nodiscard]] QString userBubble() const
    {
        // Searches from the end, so the latest user message wins; without one the result is an
        // empty string.
        for (auto it = chat.messages().crbegin(); it != chat.messages().crend(); ++it)
            if (it->role == ChatRole::User)
                return it->text;
        return {};
    }

    PreparedVoice &voice = *store->controller<PreparedVoice>();
    QString prefs = kit.env.root() + QStringLiteral("/speech_prefs.json");
    // A usable English reply by default, so a test that sets nothing still has a valid translation
    // to serve.
    HttpResponse translation = HttpResponse::json(200, completion(QStringLiteral("What is eight divided by two?")));
    int misTouches = 0;
};
}

// A failed translation must not lose the question: in each failing case the original sentence is
// still asked, once, with a status line about the miss.
TEST(PreparedVoice, ASpokenQuestionIsTranslatedWhenAskedTo)
{
    struct Case {
        const char *name;
        bool translate;
        QString said;
        HttpResponse reply;
        QString shown;     // the pupil's bubble
        QString modelText; // what the tutor gets
        bool translated;
        QString note;      // the status line the sentence leaves, before the ask's own
        int translations;
    };
    const QString said = QStringLiteral("八除以二等于几");
    const QString english = QStringLiteral("What is eight divided by two?");
    // In the successful case the reply comes in quotation marks, which must be gone afterwards.
    // The bubble then shows the original and the English on two lines, while the tutor gets the
    // English alone. The first and last cases send no translation request at all: one has the
    // setting off, the other has no Han character.
    const Case cases[] = {
        {"translation off", false, said, {}, said, said, false, {}, 0},
        {"an English reply", true, said, HttpResponse::json(200, completion(QStringLiteral("\"") + english + QStringLiteral("\""))),
         said + u'\n' + english, english, true, {}, 1},
        {"a reply without a Latin letter", true, said, HttpResponse::json(200, completion(QStringLiteral("八除以二"))), said, said,
         false, VoiceLanguage::translateMiss, 1},
        {"the model refuses", true, said, HttpResponse::json(500, R"({"error":"busy"})"), said, said, false,
         VoiceLanguage::translateMiss, 1},
        {"no answer in time", true, said, HttpResponse::stall(), said, said, false, VoiceLanguage::translateMiss, 1},
        {"no Han character: nothing to translate", true, QStringLiteral("what is 8/2"), {}, QStringLiteral("what is 8/2"),
         QStringLiteral("what is 8/2"), false, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRig rig;
        if (c.translate)
            rig.translateOn();
        rig.translation = c.reply;
        // The short limit keeps the case with the stalled reply from holding up the run.
        rig.voice.setTranslateTimeout(0.3);
        // Blanks are added on both sides, while the expected texts have none, so each case also
        // checks that the sentence is trimmed.
        rig.say(QStringLiteral("  ") + c.said + QStringLiteral("\n"));

        EXPECT_EQ(rig.translations().size(), c.translations);
        ASSERT_EQ(rig.questions().size(), 1) << "asked once";
        EXPECT_EQ(userTextOf(rig.questions().first()), c.modelText);
        EXPECT_EQ(rig.userBubble(), c.shown);
        EXPECT_EQ(rig.statuses.contains(PreparedVoice::translatingLine), c.translations > 0);
        EXPECT_EQ(rig.statuses.contains(VoiceLanguage::translateMiss), !c.note.isEmpty());
        // The count is that of the trimmed original, even when the translation is what goes out:
        // 八除以二等于几 gives chars=7 with translated=1.
        EXPECT_TRUE(rig.trace().contains(QStringLiteral("status voice prepared chars=%1 translated=%2")
                                             .arg(c.said.size())
                                             .arg(c.translated ? 1 : 0)));
        if (c.translations > 0) {
            const QJsonObject body = bodyOf(rig.translations().first());
            EXPECT_EQ(body.value("max_tokens").toInt(), 400);
            EXPECT_EQ(body.value("messages").toArray().first().toObject().value("content").toString(),
                      PreparedVoice::translateSystem);
        }
    }
}

// Each case must end with no request and an empty transcript, whichever branch took the sentence.
TEST(PreparedVoice, CommandsAndHeldSentencesNeverBecomeQuestions)
{
    struct Case {
        const char *name;
        QString said;
        bool solving = false;
        bool watchFire = false;
        // The default is the idle line, so a case that names no status, such as the one with only
        // blanks, checks that the line was left as it was.
        std::optional<QString> status = QStringLiteral("空闲"); // the watch writes its own
        std::optional<bool> locked = std::nullopt;
        int misTouches = 0;
        QString traced = {};
        QString seen = {}; // a status line shown on the way
    };
    const Case cases[] = {
        {"lock the direction", QStringLiteral("锁定画面方向"), false, false, PreparedVoice::lockedLine, true},
        {"unlock it", QStringLiteral("取消方向锁定"), false, false, PreparedVoice::unlockedLine, false},
        // Without a picture the direction check answers at once, after the line.
        {"straighten", QStringLiteral("把画面摆正"), false, false, QStringLiteral("没有当前画面，先连接手机预览或打开样张"),
         std::nullopt, 0, {}, PreparedVoice::straightenLine},
        {"the mis-touch watch", QStringLiteral("八除以二等于几"), false, true, std::nullopt, std::nullopt, 1},
        {"an answer is running", QStringLiteral("八除以二等于几"), true, false, PendingShotState::holdSolving, std::nullopt, 0,
         QStringLiteral("status voice prepared held")},
        {"only blanks", QStringLiteral(" \n "), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VoiceRig rig;
        rig.store->records()->editSettings([&](DeskSettings &s) { s.watchFire = c.watchFire; });
        rig.chat.setSolving(c.solving);
        OrientLock &lock = *rig.store->controller<OrientWatch>()->lock();
        // The lock starts in the opposite state from the expected one, so a command that did
        // nothing would fail. For "lock" it starts open, for "unlock" it starts locked; cases
        // without an expectation start locked.
        lock.setLocked(!c.locked.value_or(false));
        rig.say(c.said);
        EXPECT_TRUE(rig.providerRequests().isEmpty());
        EXPECT_TRUE(rig.chat.messages().isEmpty());
        if (c.status)
            EXPECT_EQ(rig.chat.statusLine(), *c.status);
        if (c.locked)
            EXPECT_EQ(lock.isLocked(), *c.locked);
        EXPECT_EQ(rig.misTouches, c.misTouches);
        if (!c.traced.isEmpty())
            EXPECT_TRUE(rig.trace().contains(c.traced));
        // Looks through the history because the line may already have been replaced: straightening
        // shows its own line first and ends on the one about the missing picture.
        if (!c.seen.isEmpty())
            EXPECT_TRUE(rig.statuses.contains(c.seen));
        // The filter includes "chars=", so the "held" trace line of the solving case doesn't match
        // it.
        EXPECT_TRUE(rig.trace().filter(QStringLiteral("voice prepared chars=")).isEmpty());
    }
}

// Enters through the drawer's finish action rather than the voice controller, with the subtitle as
// the text of the turn.
TEST(PreparedVoice, AFinishedTurnGoesOutOnceWithoutAKeyNotice)
{
    VoiceRig rig;
    rig.store->voice()->setListening(true);
    rig.store->voice()->setVoiceSubtitle(QStringLiteral("三加五等于几"));
    rig.store->controller<DrawerActions>()->finishVoice(true);
    ASSERT_TRUE(runUntil([&] { return rig.archived >= 1 && !rig.chat.solving(); }));
    // An extra round of events lets a second, unwanted send show up before the questions are
    // counted.
    QCoreApplication::processEvents();
    ASSERT_EQ(rig.questions().size(), 1);
    EXPECT_EQ(userTextOf(rig.questions().first()), QStringLiteral("三加五等于几"));
    EXPECT_TRUE(rig.chat.chatOpen());
    EXPECT_FALSE(rig.statuses.contains(ChatPlain::noKeyLine));

    // Without a key the question still goes to the ask, which deals with it; the line says so.
    VoiceRig keyless;
    // A key made of blanks counts as no key.
    keyless.store->start().apiKey = QStringLiteral("  ");
    keyless.say(QStringLiteral("三加五等于几"));
    EXPECT_TRUE(keyless.statuses.contains(ChatPlain::noKeyLine));
}

TEST(PreparedVoice, AKeySaidOrTypedWhileListeningIsInstalledNotAsked)
{
    VoiceRig rig;
    LoopbackHttpServer vendor;
    // The 401 reply makes the key check end in a refusal, which is the line the test waits for.
    vendor.route("GET", "/v1/models", HttpResponse::json(401, R"({"error":"bad key"})"));
    // Sends the key check to the loopback server, whichever provider it is asked about.
    rig.store->controller<SkillKeyInstall>()->setAddress(
        [&](const QString &) { return vendor.baseUrl() + QStringLiteral("/v1"); });
    const QString key = QStringLiteral("sk-4f1c9a7e2b6d4c0e8a3f5b7d9e1c2a4b");
    const QString deepSeek = DialogSkills::provider(QStringLiteral("deepseek"))->base;
    rig.store->records()->editSettings([&](DeskSettings &s) { s.modelBase = deepSeek; }); // the pupil's pick
    rig.say(QStringLiteral("我的 key 是 ") + key + QStringLiteral(" 换上它"));
    const QString refused = DialogSkills::rejectedLine(QStringLiteral("DeepSeek"));
    // Two messages are expected: the pupil's sentence and the refusal. Waiting for both covers the
    // check, which runs after the sentence is handled.
    ASSERT_TRUE(runUntil([&] { return rig.chat.messages().size() == 2 && rig.chat.messages().last().text == refused; }));
    EXPECT_TRUE(rig.questions().isEmpty()) << "the tutor never sees the key";
    // The transcript keeps the sentence around the key, but the key itself appears in its masked
    // form.
    EXPECT_EQ(rig.chat.messages().first().text,
              QStringLiteral("我的 key 是 ") + DialogSkills::maskTail(key) + QStringLiteral(" 换上它"));
    EXPECT_EQ(vendor.requests().size(), 1);
}
