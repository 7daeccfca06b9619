/*
 * Checks what each follow-up shows in the chat and what it sends to the model, which often differ.
 * FollowRig points the pipeline and the lesson settings at the same loopback provider and replaces
 * the crop source with one that notes each box it is asked for. A test runs one follow-up to its
 * end, then compares the first chat message with the first chat request. Grading takes another
 * way: it goes to a callback and sends the provider nothing.
 */
#include "AskRig.h"

#include "Ask/FollowUpAsks.h"
#include "Chat/ChatPlain.h"
#include "Chat/VisualPrompt.h"
#include "Lessons/AnimationCourse.h"
#include "Support/ChatRoute.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

namespace {

const QByteArray configPath = "/v1/account/animation-config";

// The box is taken by value, so the coroutine keeps its own copy. The list is reached by pointer
// and must outlive the task.
QCoro::Task<std::optional<QByteArray>> cropOf(QList<std::optional<QuestionBox>> *asked, std::optional<QuestionBox> box)
{
    asked->append(box);
    // The literal is split because a hex escape takes every hex digit that follows: joined up, the
    // c of crop would become part of the \xd8 escape.
    co_return QByteArray("\xff\xd8" "crop", 6);
}

QCoro::Task<> gradeWith(QStringList *notes, QString note)
{
    notes->append(note);
    co_return;
}

// The follow-ups over the rig's session; every answer is a long one, so nothing is expanded.
struct FollowRig {
    FollowRig()
    {
        rig.provider.route("POST", chatPath, HttpResponse::sse({sse(QString(150, u'讲')), "data: [DONE]\n\n"}));
        // The callback holds this, so a FollowRig must stay where it was built.
        follow.setQuestionJPEG([this](std::optional<QuestionBox> box) { return cropOf(&cropsAsked, box); });
        follow.setLessonBase(rig.provider.baseUrl());
    }
    [[nodiscard]] HttpRequest sent() const
    {
        // Picks by path, because a lesson may also ask the same provider for its settings. Without
        // a chat request the result is an empty one, and the comparisons fail without a crash.
        for (const HttpRequest &r : rig.providerRequests()) {
            if (r.path() == chatPath)
                return r;
        }
        return {};
    }
    [[nodiscard]] QString systemOf(const HttpRequest &r) const
    {
        return bodyOf(r).value("messages").toArray().first().toObject().value("content").toString();
    }
    [[nodiscard]] bool sentPicture(const HttpRequest &r) const { return r.body.contains("image_url"); }

    // Declared first, since follow is fetched from its session.
    AskRig rig;
    FollowUpAsks &follow = *rig.store->controller<FollowUpAsks>();
    QList<std::optional<QuestionBox>> cropsAsked;
};
}

TEST(FollowUpAsks, SocraticUsesTheComposerWordsOrTheDefaultSentence)
{
    struct Case {
        const char *name;
        QString extra;
        QString shown;
    };
    const Case cases[] = {
        {"empty composer", QString(), FollowUpAsks::socraticDefault},
        {"the pupil's words", QStringLiteral("为什么要移项？"), QStringLiteral("为什么要移项？")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the two messages counted below are this case's question and
        // its answer.
        FollowRig f;
        const QuestionBox box;
        runTask(f.follow.socratic({.extra = c.extra, .system = QStringLiteral("你是老师。"), .box = box}));
        ASSERT_EQ(f.rig.chat.messages().size(), 2);
        EXPECT_EQ(f.rig.chat.messages().first().text, c.shown);
        EXPECT_EQ(userTextOf(f.sent()), c.shown);
        EXPECT_TRUE(f.sentPicture(f.sent()));
        ASSERT_EQ(f.cropsAsked.size(), 1);
        // The crop must be asked for with the very box the caller gave.
        EXPECT_EQ(f.cropsAsked.first(), box);
        // Compares the start alone, which leaves room for text added after the caller's prompt.
        EXPECT_TRUE(f.systemOf(f.sent()).startsWith(QStringLiteral("你是老师。")));
    }
}

TEST(FollowUpAsks, ALessonShowsItsLabelAndSendsThePromptOfTheAccountsSettings)
{
    FollowRig f;
    // The token has to be stored before the ask, as the settings request must carry it as its
    // bearer.
    f.rig.store->records()->editSettings([](DeskSettings &s) { s.accountToken = QStringLiteral("tok-1"); });
    f.rig.provider.route("GET", configPath,
                         HttpResponse::json(200, "{\"data\":{\"voice\":\"account\",\"interaction\":\"off\"}}"));
    const QString explanation = QStringLiteral("先把 5 移到右边，再两边除以 3。");
    // The prepared prompt says "auto", but the account's settings say "off". The sent text must
    // therefore be built anew from base, which is why it is compared with a prompt made with
    // "off".
    runTask(f.follow.visual(QStringLiteral("animate"),
                            {.base = explanation,
                             .prompt = AnimationCourse::userPrompt(explanation, QString(), QStringLiteral("auto")),
                             .label = QStringLiteral("动画讲解")}));

    EXPECT_EQ(f.rig.chat.messages().first().text, QStringLiteral("动画讲解"));
    EXPECT_EQ(userTextOf(f.sent()), AnimationCourse::userPrompt(explanation, QString(), QStringLiteral("off")));
    // The false goes with answerOpen being left out; the next test sets it and expects true.
    EXPECT_EQ(f.systemOf(f.sent()), AnimationCourse::systemPrompt(false));
    EXPECT_EQ(AnimationCourse::voice(), QStringLiteral("account"));
    EXPECT_FALSE(f.sentPicture(f.sent()));
    bool asked = false;
    // Searches all requests, so the check does not depend on whether the settings or the chat
    // request came first.
    for (const HttpRequest &r : f.rig.providerRequests())
        asked = asked || (r.path() == configPath && r.header("authorization") == "Bearer tok-1");
    EXPECT_TRUE(asked);
    // The voice is shared by the whole process and the ask has changed it to "account". The next
    // test expects "system", so it is put back.
    AnimationCourse::setVoice(QStringLiteral("system"));
}

TEST(FollowUpAsks, WithoutLessonSettingsThePreparedPromptGoes)
{
    FollowRig f; // no account token: nothing is asked of the service
    const QString prompt = AnimationCourse::userPrompt(QStringLiteral("讲解"), QStringLiteral("慢一点"), QStringLiteral("auto"));
    runTask(f.follow.visual(QStringLiteral("animate"),
                            {.extra = QStringLiteral("慢一点"), .prompt = prompt, .label = QStringLiteral("动画讲解"),
                             .answerOpen = true}));
    // With no settings to apply, the prompt goes out word for word, its "auto" included.
    EXPECT_EQ(userTextOf(f.sent()), prompt);
    EXPECT_EQ(f.systemOf(f.sent()), AnimationCourse::systemPrompt(true));
    EXPECT_EQ(AnimationCourse::voice(), QStringLiteral("system"));
}

TEST(FollowUpAsks, ADrawingNeverCarriesAPicture)
{
    FollowRig f;
    const QString prompt = VisualPrompt::diagram(QStringLiteral("勾股定理"), QString());
    runTask(f.follow.visual(QStringLiteral("diagram"), {.prompt = prompt, .label = QStringLiteral("图示讲解")}));
    EXPECT_EQ(f.rig.chat.messages().first().text, QStringLiteral("图示讲解"));
    EXPECT_EQ(userTextOf(f.sent()), prompt);
    EXPECT_EQ(f.systemOf(f.sent()), VisualPrompt::diagramSystem);
    EXPECT_FALSE(f.sentPicture(f.sent()));
    // The crop source is not even called, so no picture is made and then thrown away.
    EXPECT_TRUE(f.cropsAsked.isEmpty());
}

TEST(FollowUpAsks, TheNextStepShowsTheShortQuestionAndSendsTheRequest)
{
    FollowRig f;
    const QString prompt = ChatPlain::continueRequest(QStringLiteral("我算到 3x=15 了"));
    runTask(f.follow.nextStep({.extra = QStringLiteral("我算到 3x=15 了"), .system = QStringLiteral("你是老师。"),
                               .prompt = prompt}));
    EXPECT_EQ(f.rig.chat.messages().first().text, ChatPlain::continueVisible);
    // The chat shows a fixed short sentence, while the model gets the full request with the
    // pupil's words in it.
    EXPECT_EQ(userTextOf(f.sent()), prompt);
    EXPECT_TRUE(f.sentPicture(f.sent()));
}

TEST(FollowUpAsks, GradingHandsThePupilsNoteOn)
{
    FollowRig f;
    QStringList notes;
    // The callback writes to notes by reference; runTask finishes the task while notes still
    // exists.
    f.follow.setGradeSheet([&notes](QString note) { return gradeWith(&notes, note); });
    runTask(f.follow.grading({.extra = QStringLiteral("第二题不用批")}));
    EXPECT_EQ(notes, QStringList{QStringLiteral("第二题不用批")});
    EXPECT_TRUE(f.rig.providerRequests().isEmpty());
}
