/*
 * Exercises the action that puts the last answered question to the other of two models. findRetry
 * reads the transcript and returns the question, its picture and the target model, or nothing;
 * switchModelRetry sends that on, or leaves a status line when it refuses. The request tests run
 * on AskRig with a canned answer stream: they set the transcript, trigger the action, wait with
 * settled and then look at what was sent and shown. The last test reaches the same action through
 * the drawer and the keyboard.
 */
#include "../Ask/AskRig.h"

#include "Ask/AnswerAgain.h"
#include "Board/KeyboardShortcuts.h"
#include "Drawer/TranscriptViewState.h"
#include "Imaging/ImageWorkPictures.h"
#include "Speech/DialogSkillsControl.h"
#include "Support/ChatRequests.h"
#include "Support/ChatRoute.h"
#include "Support/Printers.h"

#include <QImage>
#include <QKeyEvent>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Long enough that the length gate asks for nothing more.
const QString longAnswer = QStringLiteral("换个角度：先移项。").repeated(15);

ChatMessage bubble(ChatRole role, const QString &text, const QString &modelTag = {})
{
    ChatMessage m;
    m.role = role;
    m.text = text;
    m.modelTag = modelTag;
    return m;
}

// Without an image the question is text only; an empty text with an image stands for a picture
// sent on its own.
ChatMessage asked(const QString &text, std::optional<QByteArray> image = std::nullopt)
{
    ChatMessage m = bubble(ChatRole::User, text);
    m.image = std::move(image);
    return m;
}

ChatMessage answered(const QString &text, const QString &modelTag = {})
{
    return bubble(ChatRole::Assistant, text, modelTag);
}

QByteArray pagePicture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::white);
    return *ImageWork::jpeg(image, 0.8);
}

// Requests to other paths are left out, so counts and first() in the tests refer to chat calls
// alone.
QList<HttpRequest> chatRequests(const AskRig &rig)
{
    QList<HttpRequest> out;
    for (const HttpRequest &r : rig.providerRequests()) {
        if (r.path() == chatPath)
            out.append(r);
    }
    return out;
}

// A request can be on record while its answer is still arriving, so the count alone would let a
// test read a half-filled transcript. One request too many also makes this false, since the count
// must match exactly. last() needs a transcript that is not empty.
bool settled(const AskRig &rig, qsizetype requests)
{
    return chatRequests(rig).size() == requests && !rig.chat.solving() && !rig.chat.messages().last().streaming;
}

} // namespace

TEST(AnswerAgain, FindsTheLastAnsweredQuestionAndTheOtherModel)
{
    const QByteArray picture("jpeg");
    struct Case {
        const char *name;
        QList<ChatMessage> messages;
        std::optional<AnswerAgain::Retry> expected;
    };
    // The first answered case shows two clean-ups: the question loses its outer blanks and line
    // break, and the tag " DeepSeek-Chat " matches in spite of blanks and capitals, so the target
    // is verivazu-9b. Other tags and an empty tag lead to deepseek-chat. In the blank-answer case
    // the later question c has no usable answer, so the result is a, whose tag x sends it to
    // deepseek-chat.
    const Case cases[] = {
        {"an empty transcript", {}, std::nullopt},
        {"a deepseek answer in any case goes to the service's model",
         {asked(QStringLiteral("  3x+5=20 怎么解\n")), answered(QStringLiteral("先移项。"), QStringLiteral(" DeepSeek-Chat "))},
         AnswerAgain::Retry{QStringLiteral("3x+5=20 怎么解"), std::nullopt, QStringLiteral("verivazu-9b")}},
        {"any other tag goes to deepseek",
         {asked(QStringLiteral("a")), answered(QStringLiteral("b"), QStringLiteral("verivazu-9b"))},
         AnswerAgain::Retry{QStringLiteral("a"), std::nullopt, QStringLiteral("deepseek-chat")}},
        {"no tag goes to deepseek",
         {asked(QStringLiteral("a")), answered(QStringLiteral("b"))},
         AnswerAgain::Retry{QStringLiteral("a"), std::nullopt, QStringLiteral("deepseek-chat")}},
        {"a desk notice after the answer is skipped",
         {asked(QStringLiteral("a")), answered(QStringLiteral("b"), QStringLiteral("deepseek-chat")),
          ChatMessage::notice(ChatRole::Assistant, QStringLiteral("💡 Tips：说「换成极简风格」"))},
         AnswerAgain::Retry{QStringLiteral("a"), std::nullopt, QStringLiteral("verivazu-9b")}},
        {"an answer whose text sanitises to nothing is skipped",
         {asked(QStringLiteral("a")), answered(QStringLiteral("b"), QStringLiteral("x")), asked(QStringLiteral("c")),
          answered(QStringLiteral("  \n"))},
         AnswerAgain::Retry{QStringLiteral("a"), std::nullopt, QStringLiteral("deepseek-chat")}},
        {"a picture-only question keeps its picture",
         {asked(QString(), picture), answered(QStringLiteral("b"))},
         AnswerAgain::Retry{QString(), picture, QStringLiteral("deepseek-chat")}},
        {"the desk's own user bubbles are not questions",
         {asked(QStringLiteral("a")), ChatMessage::notice(ChatRole::User, QStringLiteral("换成极简风格")),
          answered(QStringLiteral("b"))},
         AnswerAgain::Retry{QStringLiteral("a"), std::nullopt, QStringLiteral("deepseek-chat")}},
        {"only notices and parent bubbles",
         {ChatMessage::notice(ChatRole::User, QStringLiteral("帮助")),
          ChatMessage::notice(ChatRole::Assistant, QStringLiteral("可以这样说")), bubble(ChatRole::Parent, QStringLiteral("好"))},
         std::nullopt},
        {"an answer with no question before it", {answered(QStringLiteral("b")), asked(QStringLiteral("a"))}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerAgain::findRetry(c.messages), c.expected);
    }
}

// The same question goes to the other model, which only this answer names: the model header,
// no follow-up context, the picture along, no setting changed, the old answer kept.
TEST(AnswerAgain, AsksTheSameQuestionOfTheOtherModel)
{
    AskRig rig;
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(longAnswer), "data: [DONE]\n\n"}));
    const QByteArray picture = pagePicture();
    const ChatMessage question = asked(QStringLiteral("3x+5=20 怎么解"), picture);
    const ChatMessage old = answered(QStringLiteral("想一想 5 该去哪边？"), QStringLiteral("deepseek-chat"));
    rig.chat.setMessages({question, old});
    // A follow-up is pending on the old answer. The exact match on the user text below would fail
    // if its context were added to the question.
    rig.chat.setFollowID(old.id);
    auto &skills = *rig.store->controller<DialogSkillsControl>();
    // This is a local copy, so it has to be written back. With tips on, a usage tip follows the
    // new answer and makes up the fifth message counted below.
    DialogSkills::TipState tips = skills.tips();
    tips.enabled = true;
    skills.setTips(tips);

    rig.store->controller<AnswerAgain>()->switchModelRetry();
    // Stops the test if the exchange does not finish, because first() and the indexed messages
    // below depend on it.
    ASSERT_TRUE(runUntil([&rig] { return settled(rig, 1); }));

    EXPECT_TRUE(rig.statuses.contains(QStringLiteral("换 verivazu-9b 再答一次")));
    EXPECT_TRUE(rig.trace().contains(QStringLiteral("status switch model target=verivazu-9b")));
    const HttpRequest sent = chatRequests(rig).first();
    EXPECT_EQ(sent.header("X-Rodaza-Model"), QByteArray("verivazu-9b"));
    EXPECT_EQ(bodyOf(sent).value("model").toString(), QStringLiteral("verivazu-9b"));
    EXPECT_EQ(userTextOf(sent), QStringLiteral("3x+5=20 怎么解"));
    EXPECT_TRUE(carriesPicture(sent));
    // The target model goes out in the header and the body of this one request; the stored model
    // name stays as it was.
    EXPECT_EQ(rig.store->records()->settings().modelName, QStringLiteral("own-model"));

    const QList<ChatMessage> messages = rig.chat.messages();
    // The old exchange, the new one and the usage tip after the new answer.
    ASSERT_EQ(messages.size(), 5);
    EXPECT_EQ(messages[1].id, old.id);
    EXPECT_EQ(messages[1].text, old.text);
    EXPECT_EQ(messages[2].text, QStringLiteral("3x+5=20 怎么解"));
    EXPECT_EQ(messages[2].image, picture);
    EXPECT_EQ(messages[3].modelTag, QStringLiteral("verivazu-9b"));
    EXPECT_EQ(messages[3].text, longAnswer);
    EXPECT_TRUE(messages[4].local);
    EXPECT_TRUE(messages[4].text.startsWith(QStringLiteral("💡 Tips："))) << messages[4].text.toStdString();
}

TEST(AnswerAgain, APictureOnlyQuestionIsAskedWithTheExplainLine)
{
    AskRig rig;
    rig.provider.route("POST", chatPath, HttpResponse::sse({sse(longAnswer), "data: [DONE]\n\n"}));
    // The old answer has no model tag, so the retry goes to deepseek-chat.
    rig.chat.setMessages({asked(QString(), pagePicture()), answered(QStringLiteral("这是一道方程。"))});

    rig.store->controller<AnswerAgain>()->switchModelRetry();
    ASSERT_TRUE(runUntil([&rig] { return settled(rig, 1); }));

    const HttpRequest sent = chatRequests(rig).first();
    // findRetry returns an empty text for such a question; the explain line takes its place on the
    // way to the request.
    EXPECT_EQ(userTextOf(sent), AnswerAgain::pictureOnlyQuestion);
    EXPECT_TRUE(carriesPicture(sent));
    EXPECT_EQ(sent.header("X-Rodaza-Model"), QByteArray("deepseek-chat"));
}

TEST(AnswerAgain, RefusesWhileAnsweringOrWithNothingAnswered)
{
    struct Case {
        const char *name;
        bool solving;
        QList<ChatMessage> messages;
        QString status;
    };
    // The first case holds a complete exchange that could be asked again, so the solving flag is
    // the sole reason to refuse it. The second has a question without an answer.
    const Case cases[] = {
        {"an answer is streaming", true, {asked(QStringLiteral("a")), answered(QStringLiteral("b"))}, AnswerAgain::busyLine},
        {"nothing answered", false, {asked(QStringLiteral("a"))}, AnswerAgain::nothingLine},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        rig.chat.setMessages(c.messages);
        rig.chat.setSolving(c.solving);

        rig.store->controller<AnswerAgain>()->switchModelRetry();
        // Runs work already queued, so that a request or bubble set off by mistake has a chance to
        // show before the checks.
        QCoreApplication::processEvents();

        EXPECT_EQ(rig.chat.statusLine(), c.status);
        EXPECT_EQ(rig.chat.messages(), c.messages);
        EXPECT_TRUE(rig.trace().filter(QStringLiteral("switch model")).isEmpty());
        EXPECT_TRUE(chatRequests(rig).isEmpty());
    }
}

// The drawer's button and Shift-A on the desk both reach the action.
TEST(AnswerAgain, TheDrawerButtonAndShiftAReachIt)
{
    AskRig rig;
    TranscriptViewState view;
    view.setSession(rig.store.get());
    // No message has been set, so the refusal line is enough to show that the button reached the
    // action, and no provider route is needed.
    view.switchModelRetry();
    EXPECT_EQ(rig.chat.statusLine(), AnswerAgain::nothingLine);

    // Overwrites the line left by the button; otherwise the check after the key press would pass
    // even if the key did nothing.
    rig.chat.setStatusLine(QStringLiteral("空闲"));
    QWindow window;
    auto &keys = *rig.store->controller<KeyboardShortcuts>();
    // The event goes straight to handleKey without a shown window, so the hook supplies the key
    // window.
    keys.hooks().keyWindow = [&window] { return &window; };
    QKeyEvent shiftA(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
    EXPECT_TRUE(keys.handleKey(shiftA));
    EXPECT_EQ(rig.chat.statusLine(), AnswerAgain::nothingLine);
}
