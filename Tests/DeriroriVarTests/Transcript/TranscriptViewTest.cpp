#include "../Ask/AskRig.h"

#include "Ask/AnswerReveal.h"
#include "Ask/FollowUpAsks.h"
#include "Chat/ChatPlain.h"
#include "Chat/LLMDefaults.h"
#include "Drawer/TranscriptModel.h"
#include "Drawer/TranscriptViewState.h"
#include "Session/ChatState.h"
#include "Session/RecordsState.h"
#include "Session/SheetsState.h"
#include "Session/VoiceState.h"
#include "Support/HandModelFolder.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/Text.h"
#include "TranscriptKit.h"
#include "../VoiceCommands/SkillsRig.h"
#include "Dialog/DialogSkills.h"
#include "Drawer/ChatActions.h"
#include "Drawer/ChatBubbleKeys.h"
#include "Drawer/StagedShot.h"
#include "Support/ChatRoute.h"
#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Speech/VoiceRoute.h"
#include "Upkeep/CheckupRun.h"
#include "Voice/SpeechCatalog.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

QByteArray questionPicture()
{
    QImage picture(640, 240, QImage::Format_RGB32);
    picture.fill(QColor(245, 240, 225));
    QPainter painter(&picture);
    painter.setPen(QPen(Qt::black, 4));
    painter.drawText(QRect(0, 0, 640, 240), Qt::AlignCenter, QStringLiteral("3x + 5 = 20"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return bytes;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// A phone's picture streaming onto the board, as the picture intake leaves the link.
void showLivePicture(SessionStore &session)
{
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(QColor(235, 235, 230));
    session.link()->setFrame(picture);
    session.link()->setUsingSample(false);
    session.link()->setPictureStale(false);
}

// What a bubble shows, its folded tail included, without the zero-width breaks it lays out by.
QString shownIn(QQuickItem *bubble)
{
    QString shown;
    for (const QString &part : {QStringLiteral("BubbleText"), QStringLiteral("BubbleTail")})
        if (QQuickItem *text = findItem(bubble, part); text && text->isVisible())
            shown += text->property("text").toString();
    return shown.remove(QChar(0x200B));
}

// The transcript of the session, offscreen in a view of its own as wide as the drawer's slot.
void showTranscript(QQuickView &view, SessionStore *session, int height)
{
    view.setInitialProperties({{"session", QVariant::fromValue(session)}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Drawer/TranscriptView.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    view.resize(420, height);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}

}

// The transcript as the drawer's slot holds it, offscreen in a window of its own, with its
// deferred steps on the test's clock: each waits in `due` until the test runs it.
class TranscriptViewTest : public ::testing::Test {
protected:
    struct Step {
        std::chrono::milliseconds delay;
        QPointer<QObject> guard;
        std::function<void()> call;
    };

    void SetUp() override
    {
        session = kit.open();
        ASSERT_NO_FATAL_FAILURE(showTranscript(view, session.get(), 360));
        state = view.rootObject()->property("view").value<TranscriptViewState *>();
        ASSERT_NE(state, nullptr);
        state->setDelay([this](std::chrono::milliseconds delay, QObject *guard, std::function<void()> call) {
            due.append({delay, guard, std::move(call)});
        });
        // A pin of the test's own, so that the appearance's real timers are stale.
        state->appeared();
        runDue(std::chrono::milliseconds(350));
        list = item(QStringLiteral("ChatTranscriptList"));
        ASSERT_NE(list, nullptr);
    }

    // Runs, in order and a frame apart, the waiting steps whose delay is `upTo` or less; later ones keep waiting.
    void runDue(std::chrono::milliseconds upTo)
    {
        QList<Step> later;
        const QList<Step> now = std::exchange(due, {});
        for (const Step &step : now) {
            if (step.delay > upTo)
                later.append(step);
            else if (step.guard) {
                step.call();
                settle(); // a frame between steps, as time passes between them
            }
        }
        due = later + due;
        settle();
    }
    void settle()
    {
        QCoreApplication::processEvents();
        // The bubbles the list let go of are gone, as the event loop would have them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        (void)view.grabWindow(); // lays out what changed since the last frame
    }
    [[nodiscard]] QQuickItem *item(const QString &name) const { return findItem(view.rootObject(), name); }
    [[nodiscard]] QQuickItem *inBubble(const ChatMessage &m, const QString &name) const
    {
        return findItem(item(QStringLiteral("ChatBubble-") + m.id.toString(QUuid::WithoutBraces)), name);
    }
    // A reply still being written, alone in the drawer, and the items that show it: the
    // settled lines, the last line and the typing cursor (null where one is missing).
    struct StreamingReply {
        ChatMessage answer;
        QQuickItem *text = nullptr;
        QQuickItem *tail = nullptr;
        QQuickItem *cursor = nullptr;
    };
    StreamingReply showStreaming(const QString &text)
    {
        StreamingReply reply;
        reply.answer.role = ChatRole::Assistant;
        reply.answer.streaming = true;
        reply.answer.text = text;
        session->chat()->setMessages({reply.answer});
        settle();
        reply.text = inBubble(reply.answer, QStringLiteral("BubbleText"));
        reply.tail = inBubble(reply.answer, QStringLiteral("BubbleTail"));
        reply.cursor = inBubble(reply.answer, QStringLiteral("BubbleCursor"));
        return reply;
    }
    [[nodiscard]] double contentY() const { return list->property("contentY").toDouble(); }
    [[nodiscard]] bool atEnd() const { return list->property("atYEnd").toBool(); }
    void scrollToTop()
    {
        list->setProperty("contentY", list->property("originY").toDouble());
        settle();
        ASSERT_FALSE(atEnd());
    }
    void click(QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(target->isVisible());
        // Scrolled into view first, as the pupil would.
        auto *content = list->property("contentItem").value<QQuickItem *>();
        const double top = target->mapToItem(content, QPointF(0, 0)).y();
        const double first = list->property("originY").toDouble();
        const double last = first + std::max(0.0, list->property("contentHeight").toDouble() - list->height());
        list->setProperty("contentY", std::clamp(top - 20, first, last));
        settle();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    QImage shot(const QString &name)
    {
        QImage image = view.grabWindow();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        image.save((keep.isEmpty() ? kit.env.root() : keep) + u'/' + name + QStringLiteral(".png"));
        return image;
    }
    // Enough bubbles that the list overflows its 360 points.
    QList<ChatMessage> conversation()
    {
        QList<ChatMessage> out;
        for (int i = 0; i < 4; ++i) {
            out << said(ChatRole::User, QStringLiteral("第 %1 题怎么做？").arg(i + 1))
                << said(ChatRole::Assistant, QStringLiteral("先看已知条件，再列方程，把未知数放在等号一边。").repeated(2));
        }
        return out;
    }

    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    QQuickView view;
    TranscriptViewState *state = nullptr;
    QQuickItem *list = nullptr;
    QList<Step> due;
};

TEST_F(TranscriptViewTest, AnEmptyConversationShowsTheHintAndOnlyTheTail)
{
    QQuickItem *hint = item(QStringLiteral("ChatEmpty"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisible());
    EXPECT_FALSE(hint->property("text").toString().isEmpty());
    ASSERT_NE(item(QStringLiteral("chat-tail")), nullptr);
    session->chat()->setMessages({said(ChatRole::User, QStringLiteral("题"))});
    settle();
    EXPECT_FALSE(hint->isVisible());
}

// The empty transcript offers the quick pinch only where the tracker loads the hand models
// and a picture of the desk streams (hands are seen in nothing else); elsewhere the mouse boxes
// the question, as the board's hint says.
TEST(TranscriptEmptyHint, ItOffersOnlyWhatTheDeskTakes)
{
    struct Case {
        const char *name;
        HandModelFiles files;
        QString shown;
        bool livePicture = true;
    };
    const Case cases[] = {
        {"hand models load and a picture streams: a quick pinch", HandModelFiles::Whole,
         QStringLiteral("切出题框后，对着一题快捏，就会出现解答。也可以在下面继续问。")},
        {"hand models load but no picture comes: the mouse box", HandModelFiles::Whole,
         QStringLiteral("用鼠标在题目上拖出框，松开就会出现解答。也可以在下面继续问。"), false},
        {"no hand models: the mouse box", HandModelFiles::None,
         QStringLiteral("用鼠标在题目上拖出框，松开就会出现解答。也可以在下面继续问。")},
        {"models the tracker cannot load: the mouse box", HandModelFiles::EmptyFiles,
         QStringLiteral("用鼠标在题目上拖出框，松开就会出现解答。也可以在下面继续问。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionKit kit;
        const ScopedModelsDir models;
        ASSERT_TRUE(makeHandModelFolder(HandDetector::defaultModelFolder(), QStringLiteral(VOZE_HAND_MODELS_DIR), c.files));
        // What the tracker finds is known before the view opens, so a mouse hint shown while the
        // models are still being checked does not pass for the finding.
        (void)HandModels::check(HandDetector::defaultModelFolder());
        const std::unique_ptr<SessionStore> session = kit.open();
        QQuickView view;
        ASSERT_NO_FATAL_FAILURE(showTranscript(view, session.get(), 360));
        if (c.livePicture)
            showLivePicture(*session);
        QQuickItem *hint = findItem(view.rootObject(), QStringLiteral("ChatEmpty"));
        ASSERT_NE(hint, nullptr);
        EXPECT_TRUE(hint->isVisible());
        // The models are tried in the background; the hint follows what the tracker finds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return hint->property("text").toString() == c.shown; }, 10000))
            << hint->property("text").toString().toStdString();
    }
}

TEST_F(TranscriptViewTest, ANewBubbleScrollsToTheEndAtOnceAndAgainAfterAThirdOfASecond)
{
    session->chat()->setMessages(conversation());
    ASSERT_EQ(due.size(), 2) << "a new bubble pins: a step now and one 0.35 s later";
    EXPECT_EQ(due[0].delay, std::chrono::milliseconds(0));
    EXPECT_EQ(due[1].delay, std::chrono::milliseconds(350));
    runDue(std::chrono::milliseconds(0));
    EXPECT_TRUE(atEnd());
    EXPECT_GT(contentY(), 0);

    // The pupil scrolls up; the delayed step brings the tail back.
    scrollToTop();
    runDue(std::chrono::milliseconds(350));
    EXPECT_TRUE(atEnd());
    EXPECT_TRUE(due.isEmpty());
}

TEST_F(TranscriptViewTest, OnlyTheNewestPinScrolls)
{
    session->chat()->setMessages(conversation());
    session->chat()->setSolving(true); // a second pin before the first one's steps ran
    ASSERT_EQ(due.size(), 4);
    scrollToTop();
    // The first pin's two steps are stale: nothing moves.
    due[0].call();
    due[1].call();
    settle();
    EXPECT_FALSE(atEnd());
    due[3].call();
    settle();
    EXPECT_TRUE(atEnd());
    EXPECT_EQ(state->followTicket(), 4) << "two appearances, the bubbles, solving";
}

TEST_F(TranscriptViewTest, WhatIsWorthSeeingPinsAndWhatIsNotLeavesTheScrollAlone)
{
    QList<ChatMessage> messages = conversation();
    session->chat()->setMessages(messages);
    runDue(std::chrono::milliseconds(350));
    struct Case {
        const char *name;
        std::function<void()> change;
        bool pins;
    };
    const Case cases[] = {
        {"a user bubble's text alone",
         [&] { session->chat()->editMessage(0, [](ChatMessage &m) { m.text = QStringLiteral("第 1 题到底怎么做？"); }); }, false},
        {"the drawer closing", [&] { session->chat()->setChatOpen(false); }, false},
        {"the text scale", [&] { state->setTextScale(1.3); }, false},
        {"the drawer opening", [&] {
             session->chat()->setChatOpen(false);
             session->chat()->setChatOpen(true);
         }, true},
        {"a reply's shown part changing",
         [&] { session->chat()->editMessage(1, [](ChatMessage &m) { m.revealCount -= 1; }); }, true},
        {"a question picture", [&] { session->chat()->editMessage(2, [](ChatMessage &m) { m.image = questionPicture(); }); }, true},
        {"solving starting", [&] { session->chat()->setSolving(true); }, true},
        {"a new conversation", [&] { session->chat()->setMessages({}); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->chat()->setMessages(messages);
        session->chat()->setSolving(false);
        session->chat()->setChatOpen(true);
        runDue(std::chrono::milliseconds(350));
        scrollToTop();
        const double top = contentY();
        c.change();
        EXPECT_EQ(due.size(), c.pins ? 2 : 0);
        runDue(std::chrono::milliseconds(350));
        if (c.pins) {
            EXPECT_TRUE(atEnd());
        }
        else {
            EXPECT_EQ(contentY(), top);
        }
    }
}

TEST_F(TranscriptViewTest, TheTextScaleSetsTheReplySize)
{
    struct Case {
        const char *name;
        double scale;
        int fontSize;
        double lineSpacing;
    };
    const Case cases[] = {
        {"the default", 1, 14, 7},
        {"none counts as one", 0, 14, 7},
        {"below zero counts as one", -2, 14, 7},
        {"above the largest", 3, 31, 15.5},
        {"below the smallest", 0.3, 6, 3},
        {"a step up", 1.15, 16, 8},
    };
    const ChatMessage reply = said(ChatRole::Assistant, QStringLiteral("先看已知条件。"));
    session->chat()->setMessages({reply});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        state->setTextScale(c.scale);
        settle();
        EXPECT_EQ(state->fontSize(), c.fontSize);
        EXPECT_DOUBLE_EQ(state->lineSpacing(), c.lineSpacing);
        QQuickItem *text = inBubble(reply, QStringLiteral("BubbleText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), c.fontSize);
    }
}

TEST_F(TranscriptViewTest, CopyPutsThePlainTextOnTheClipboardAndMarksTheButtonForAWhile)
{
    ChatMessage reply = said(ChatRole::Assistant, QStringLiteral("**重点**：$\\frac{1}{2}$ 加 $x^{2}$"));
    ChatMessage empty = said(ChatRole::Assistant, QStringLiteral(" "));
    session->chat()->setMessages({reply, empty});
    runDue(std::chrono::milliseconds(350));
    QGuiApplication::clipboard()->setText(QStringLiteral("旧内容"));

    QQuickItem *copy = inBubble(reply, QStringLiteral("ChatCopy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->property("title").toString(), QStringLiteral("复制 [C]"));
    click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ChatPlain::sanitize(reply.text));
    EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(u'$'));
    EXPECT_EQ(copy->property("title").toString(), QStringLiteral("已复制"));

    // A second copy within the hold keeps its own full hold: the first one's end changes nothing.
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due[0].delay, std::chrono::milliseconds(1200));
    click(copy);
    ASSERT_EQ(due.size(), 2);
    due.takeFirst().call();
    settle();
    EXPECT_EQ(copy->property("title").toString(), QStringLiteral("已复制"));
    runDue(std::chrono::milliseconds(1200));
    EXPECT_EQ(copy->property("title").toString(), QStringLiteral("复制 [C]"));

    // An empty reply copies nothing and keeps its title.
    QQuickItem *copyEmpty = inBubble(empty, QStringLiteral("ChatCopy"));
    click(copyEmpty);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ChatPlain::sanitize(reply.text));
    EXPECT_EQ(copyEmpty->property("title").toString(), QStringLiteral("复制 [C]"));
    EXPECT_TRUE(due.isEmpty());
}

TEST_F(TranscriptViewTest, MarkupInAReplyIsShownAsText)
{
    // Tags the reply rules leave standing, an entity and a comparison: a rich text view would
    // swallow or decode them.
    const ChatMessage reply = said(ChatRole::Assistant, QStringLiteral("<blink>闪</blink> &lt;3 &amp; a<b and c>d"));
    const ChatMessage question = said(ChatRole::User, QStringLiteral("<marquee>x<3</marquee>"));
    session->chat()->setMessages({question, reply});
    settle();
    for (const ChatMessage &m : {question, reply}) {
        QQuickItem *text = inBubble(m, QStringLiteral("BubbleText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property("textFormat").toInt(), 0) << "Text.PlainText";
        EXPECT_EQ(text->property("text").toString(), ChatPlain::glueFractions(ChatPlain::sanitize(m.text)));
    }
    EXPECT_TRUE(inBubble(reply, QStringLiteral("BubbleText"))->property("text").toString().contains(QStringLiteral("<blink>闪</blink> &lt;3 &amp;")));
    EXPECT_TRUE(inBubble(question, QStringLiteral("BubbleText"))->property("text").toString().contains(QStringLiteral("<marquee>")));
    const QImage image = shot(QStringLiteral("transcript-markup"));
    EXPECT_FALSE(image.isNull());
}

// A right click on a question's picture opens its menu (made only then, so that a screen of
// bubbles made at once makes none); its first choice shows the picture at its actual size.
TEST_F(TranscriptViewTest, ARightClickOnAQuestionsPictureOpensItsMenu)
{
    ChatMessage question = said(ChatRole::User, QStringLiteral("这题怎么做？"));
    question.image = questionPicture();
    session->chat()->setMessages({question});
    settle();
    QQuickItem *thumb = inBubble(question, QStringLiteral("ChatShotThumb"));
    ASSERT_NE(thumb, nullptr);
    ASSERT_TRUE(thumb->isVisible());
    const QPointF centre = thumb->mapToScene(QPointF(thumb->width() / 2, thumb->height() / 2));
    QTest::mouseClick(&view, Qt::RightButton, {}, centre.toPoint());
    settle();
    auto *menu = thumb->findChild<QObject *>(QStringLiteral("ChatShotMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->property("visible").toBool());
    QStringList choices;
    QList<QQuickItem *> items;
    for (int i = 0; i < menu->property("count").toInt(); ++i) {
        QQuickItem *choice = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, choice), Q_ARG(int, i));
        ASSERT_NE(choice, nullptr);
        items << choice;
        choices << choice->property("text").toString();
    }
    EXPECT_EQ(choices, (QStringList{QStringLiteral("100% 查看"), QStringLiteral("保存原图"), QStringLiteral("误触删除")}));
    settle();
    QTest::mouseClick(&view, Qt::LeftButton, {}, items.value(0)->mapToScene(QPointF(20, items.value(0)->height() / 2)).toPoint());
    settle();
    ASSERT_TRUE(session->chat()->chatShot().has_value());
    EXPECT_TRUE(session->chat()->chatShot()->actualSize);
}

TEST_F(TranscriptViewTest, EachRoleOffersItsOwnButtons)
{
    ChatMessage question = said(ChatRole::User, QStringLiteral("这题怎么做？"));
    question.image = questionPicture();
    ChatMessage answer = said(ChatRole::Assistant, QStringLiteral("先看已知条件。"));
    answer.modelTag = QStringLiteral("own-model");
    ChatMessage failure = said(ChatRole::Assistant,
                               ChatPlain::unavailableLine(QStringLiteral("模型甲"), QStringLiteral("HTTP 500"), 0));
    ChatMessage tutor = said(ChatRole::Parent, QStringLiteral("答案是 5。"));
    session->chat()->setMessages({question, answer, failure, tutor});
    session->chat()->setFollowID(answer.id);
    settle();

    const QStringList buttons{"ChatPlay", "ChatCopy", "ChatRetry", "ChatSwitchModel", "ChatFollow", "ChatContinue",
                              "AnswerReply", "SwitchModelRetry", "ChatShotThumb", "FalseTouchBubble", "BubbleModelTag"};
    struct Case {
        const char *name;
        const ChatMessage &message;
        QStringList shown;
    };
    const Case cases[] = {
        {"the pupil's question", question, {"ChatPlay", "ChatShotThumb", "FalseTouchBubble"}},
        {"an answer", answer,
         {"ChatPlay", "ChatCopy", "ChatFollow", "ChatContinue", "AnswerReply", "SwitchModelRetry", "BubbleModelTag"}},
        {"a failure naming another model", failure,
         {"ChatPlay", "ChatCopy", "ChatRetry", "ChatSwitchModel", "ChatFollow", "ChatContinue", "AnswerReply"}},
        {"a tutor's answer", tutor, {"ChatPlay", "ChatCopy", "ChatFollow", "ChatContinue"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : buttons) {
            QQuickItem *button = inBubble(c.message, name);
            ASSERT_NE(button, nullptr) << name.toStdString();
            EXPECT_EQ(button->isVisible(), c.shown.contains(name)) << name.toStdString();
        }
        // No two buttons of a bubble say the same words ("换模型" and "换模型 [⇧A]").
        QStringList words;
        for (const QString &name : buttons) {
            QQuickItem *button = inBubble(c.message, name);
            const QString title = button->property("title").toString().section(QStringLiteral(" ["), 0, 0);
            if (button->isVisible() && !title.isEmpty()) {
                EXPECT_FALSE(words.contains(title)) << title.toStdString();
                words.append(title);
            }
        }
    }
    EXPECT_EQ(inBubble(answer, QStringLiteral("ChatFollow"))->property("title").toString(), QStringLiteral("追问中 [Q]"));
    EXPECT_EQ(inBubble(tutor, QStringLiteral("ChatFollow"))->property("title").toString(), QStringLiteral("追问 [Q]"));
    EXPECT_EQ(inBubble(tutor, QStringLiteral("BubbleRole"))->property("text").toString(), QStringLiteral("导师授权"));

    // While solving the retry, continue and other-model buttons dim and do nothing.
    session->chat()->setSolving(true);
    settle();
    EXPECT_DOUBLE_EQ(inBubble(failure, QStringLiteral("ChatRetry"))->opacity(), 0.4);
    EXPECT_DOUBLE_EQ(inBubble(failure, QStringLiteral("ChatContinue"))->opacity(), 0.4);
    EXPECT_DOUBLE_EQ(inBubble(answer, QStringLiteral("SwitchModelRetry"))->opacity(), 0.4);
    EXPECT_DOUBLE_EQ(inBubble(failure, QStringLiteral("ChatFollow"))->opacity(), 1);

    // "换模型" opens the settings window on its voice and model tab; "追问" follows the bubble.
    session->chat()->setSolving(false);
    settle();
    click(inBubble(failure, QStringLiteral("ChatSwitchModel")));
    EXPECT_TRUE(session->sheets()->showSettings());
    EXPECT_EQ(session->sheets()->settingsTab(), 1);
    click(inBubble(tutor, QStringLiteral("ChatFollow")));
    EXPECT_EQ(session->chat()->followID(), std::optional<QUuid>(tutor.id));
}

// A failure that asking again cannot mend (a refused key, no key at all, an untrusted
// certificate) offers no "重试": its "换模型" opens the settings page that holds the key. A
// failure a retry may mend keeps both, whatever a backup without a key adds to its line.
TEST_F(TranscriptViewTest, AFailureARetryCannotMendOffersTheSettingsInstead)
{
    struct Case {
        const char *name;
        ChatMessage message;
        bool retry;
    };
    // As the ask road leaves a failure: its text, flagged as one.
    const auto failure = [](const QString &text) {
        ChatMessage m = said(ChatRole::Assistant, text);
        m.failureLine = true;
        return m;
    };
    const Case cases[] = {
        {"a refused key",
         failure(ChatPlain::unavailableLine(QStringLiteral("DeepSeek · deepseek-chat"), ChatPlain::httpReason(401), 0)),
         false},
        {"no key at all", ChatMessage::notice(ChatRole::Assistant, ChatPlain::noKeyLine), false},
        {"the gateway without a key",
         failure(ChatPlain::unavailableLine(QStringLiteral("系统大模型"), LLMDefaults::chatMissing, 0)), false},
        {"an untrusted certificate",
         failure(ChatPlain::unavailableLine(QStringLiteral("school · own-model"), ChatPlain::untrustedCertificateLine, 0)),
         false},
        {"a busy vendor", failure(ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(503), 0)),
         true},
        {"a busy vendor, the system backup without a key",
         failure(ChatPlain::unavailableLine(QStringLiteral("模型甲"), ChatPlain::httpReason(429), 1,
                                            QStringLiteral("系统大模型"), LLMDefaults::chatMissing)),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->sheets()->setShowSettings(false);
        session->chat()->setMessages({said(ChatRole::User, QStringLiteral("这题怎么做？")), c.message});
        settle();
        QQuickItem *retry = inBubble(c.message, QStringLiteral("ChatRetry"));
        QQuickItem *settings = inBubble(c.message, QStringLiteral("ChatSwitchModel"));
        ASSERT_NE(retry, nullptr);
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(retry->isVisible(), c.retry);
        EXPECT_TRUE(settings->isVisible());
        // The words and the buttons agree: a line that says a retry will not pass offers none.
        const QString shown = inBubble(c.message, QStringLiteral("BubbleText"))->property("text").toString();
        if (shown.contains(QStringLiteral("重试也不会通过")) || !shown.contains(QStringLiteral("重试"))) {
            EXPECT_FALSE(retry->isVisible()) << shown.toStdString();
        }
        if (shown.contains(QStringLiteral("点「重试」"))) {
            EXPECT_TRUE(retry->isVisible()) << shown.toStdString();
        }
        click(settings);
        EXPECT_TRUE(session->sheets()->showSettings());
        EXPECT_EQ(session->sheets()->settingsTab(), 1) << "the voice and model page, where the key is kept";
    }
}

TEST_F(TranscriptViewTest, FollowingTheTipsFollowsTheAnswerAboveThem)
{
    const ChatMessage question = said(ChatRole::User, QStringLiteral("这题怎么做？"));
    const ChatMessage answer = said(ChatRole::Assistant, QStringLiteral("先看已知条件。"));
    const ChatMessage tips = ChatMessage::notice(ChatRole::Assistant, QStringLiteral("💡 Tips：要脑图请按 M"));
    session->chat()->setMessages({question, answer, tips});
    settle();
    click(inBubble(tips, QStringLiteral("ChatFollow")));
    settle();
    EXPECT_EQ(session->chat()->followID(), std::optional<QUuid>(answer.id));
    EXPECT_EQ(inBubble(answer, QStringLiteral("ChatFollow"))->property("title").toString(), QStringLiteral("追问中 [Q]"));
    EXPECT_EQ(inBubble(tips, QStringLiteral("ChatFollow"))->property("title").toString(), QStringLiteral("追问 [Q]"));
    EXPECT_FALSE(shot(QStringLiteral("transcript-follow-tips")).isNull());
}

TEST_F(TranscriptViewTest, TheReadButtonFollowsReadingAndMute)
{
    const ChatMessage answer = said(ChatRole::Assistant, QStringLiteral("先看已知条件。"));
    session->chat()->setMessages({answer});
    settle();
    QQuickItem *play = inBubble(answer, QStringLiteral("ChatPlay"));
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->property("title").toString(), QStringLiteral("🔊 朗读 [R]"));
    session->records()->editSettings([](DeskSettings &s) { s.muted = true; });
    settle();
    EXPECT_EQ(play->property("title").toString(), QStringLiteral("已静音 [R]"));
    session->voice()->setSpeakingID(answer.id);
    session->voice()->setSpeaking(true);
    settle();
    EXPECT_EQ(play->property("title").toString(), QStringLiteral("⏹ 停止"));
    const QQuickItem *card = item(QStringLiteral("ChatBubble-") + answer.id.toString(QUuid::WithoutBraces));
    EXPECT_EQ(card->property("border").value<QObject *>()->property("color").value<QColor>(),
              QColor::fromRgbF(0.22f, 0.949f, 1.0f));
}

TEST_F(TranscriptViewTest, AGrabShowsAQuestionAnAnswerMidRevealAndAFailure)
{
    ChatMessage question = said(ChatRole::User, QStringLiteral("这题怎么做？3x+5=20"));
    question.image = questionPicture();
    ChatMessage answer = said(ChatRole::Assistant, QStringLiteral("先把 5 移到等号右边：3x = 20 − 5 = 15，再两边同时除以 3，得到 x = 5。"));
    answer.modelTag = QStringLiteral("own-model");
    answer.streaming = true;
    answer.revealCount = 14;
    ChatMessage failure = said(ChatRole::Assistant,
                               ChatPlain::unavailableLine(QStringLiteral("模型甲"), QStringLiteral("HTTP 500"), 0));
    ChatMessage writing;
    writing.role = ChatRole::Assistant;
    writing.streaming = true;
    ChatMessage drawing = said(ChatRole::Assistant, QString());
    drawing.svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 300 120">)"
                                 R"(<rect x="10" y="10" width="120" height="100" rx="12" fill="none" stroke="#38f2ff" stroke-width="4"/>)"
                                 R"(<circle cx="220" cy="60" r="45" fill="#f59e0b"/></svg>)");
    view.resize(420, 1180);
    session->chat()->setMessages({question, answer, failure, writing, drawing});
    runDue(std::chrono::milliseconds(350));

    const QImage image = shot(QStringLiteral("transcript-bubbles"));
    ASSERT_FALSE(image.isNull());
    QQuickItem *cursor = inBubble(answer, QStringLiteral("BubbleCursor"));
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(cursor->isVisible());
    EXPECT_TRUE(inBubble(writing, QStringLiteral("BubbleWriting"))->isVisible());
    EXPECT_FALSE(inBubble(writing, QStringLiteral("BubbleCursor"))->isVisible()) << "no cursor before a character shows";
    EXPECT_EQ(inBubble(answer, QStringLiteral("BubbleText"))->property("text").toString()
                  + inBubble(answer, QStringLiteral("BubbleTail"))->property("text").toString(),
              ChatPlain::glueFractions(Text::graphemePrefix(ChatPlain::sanitize(answer.text), 14)));
    // The cursor stands right after the revealed text, in cyan.
    const QRectF at = cursor->mapRectToScene(QRectF(0, 0, cursor->width(), cursor->height()));
    QQuickItem *text = inBubble(answer, QStringLiteral("BubbleText"));
    const QRectF shown = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
    EXPECT_GT(at.left(), shown.left() + 40);
    EXPECT_LT(at.top(), shown.bottom());

    // The drawing sits centred in its dark frame, in its own colours.
    QQuickItem *frame = inBubble(drawing, QStringLiteral("ChatShotSVG"));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_DOUBLE_EQ(frame->height(), 180);
    const QPointF centre = frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2));
    const QColor orange = image.pixelColor(int(centre.x() + frame->height() * 0.55), int(centre.y()));
    EXPECT_GT(orange.red(), 200) << orange.name().toStdString();
    EXPECT_LT(orange.blue(), 80) << orange.name().toStdString();
    EXPECT_FALSE(inBubble(answer, QStringLiteral("ChatShotSVG"))->isVisible());
}

TEST_F(TranscriptViewTest, HandGestureStepsScrollByAShareOfTheSpan)
{
    session->chat()->setMessages(conversation());
    runDue(std::chrono::milliseconds(350));
    scrollToTop();
    // Offsets count from the first line: the list's origin moves as it makes bubbles.
    const auto fromTop = [this] { return contentY() - list->property("originY").toDouble(); };
    const double span = list->property("contentHeight").toDouble() - list->height();
    ASSERT_GT(span, 100);
    ChatState &chat = *session->chat();
    const auto step = [&chat](double delta) {
        chat.setChatGestureScrollDelta(delta);
        chat.setChatGestureScrollToken(chat.chatGestureScrollToken() + 1);
    };

    step(0.25);
    settle();
    EXPECT_NEAR(fromTop(), span * 0.25, 0.5);
    const double quarter = contentY();
    // A new delta without a new token moves nothing.
    chat.setChatGestureScrollDelta(0.5);
    settle();
    EXPECT_NEAR(contentY(), quarter, 0.5);
    step(0.001);
    settle();
    EXPECT_NEAR(contentY(), quarter, 0.5) << "a step below 0.002 is taken without moving";
    step(-1);
    settle();
    EXPECT_NEAR(fromTop(), 0, 0.5) << "never above the first line";
    step(2);
    settle();
    EXPECT_TRUE(atEnd()) << "never past the last line";
    step(0.25);
    settle();
    EXPECT_TRUE(atEnd());
    EXPECT_TRUE(due.isEmpty()) << "gesture steps never pin";
}

// Only the bubbles on screen and near it are made; a bubble made again, after the pupil
// scrolled away and back, has the size it had, and a change made while it was away reaches it.
TEST_F(TranscriptViewTest, OnlyBubblesNearTheViewAreMadeAndEveryBubbleKeepsItsSize)
{
    // Forty bubbles of two sizes overflow the 360 points many times.
    QList<ChatMessage> messages;
    for (int i = 0; i < 20; ++i)
        messages << said(ChatRole::User, QStringLiteral("第 %1 题怎么做？").arg(i + 1))
                 << said(ChatRole::Assistant, QStringLiteral("先看已知条件，再列方程，把未知数放在等号一边。").repeated(1 + i % 3));
    session->chat()->setMessages(messages);
    runDue(std::chrono::milliseconds(350));
    ASSERT_TRUE(atEnd());
    const auto bubble = [this](const ChatMessage &m) {
        return item(QStringLiteral("ChatBubble-") + m.id.toString(QUuid::WithoutBraces));
    };
    const auto made = [&] {
        QHash<QUuid, double> out;
        for (const ChatMessage &m : messages) {
            if (QQuickItem *b = bubble(m))
                out.insert(m.id, b->height());
        }
        return out;
    };
    const auto tailBottom = [this] {
        QQuickItem *tail = item(QStringLiteral("chat-tail"));
        return tail->mapToItem(list, QPointF(0, tail->height())).y();
    };
    const QHash<QUuid, double> atTheEnd = made();
    EXPECT_TRUE(atTheEnd.contains(messages.last().id));
    EXPECT_TRUE(atTheEnd.contains(messages[messages.size() - 2].id));
    EXPECT_FALSE(atTheEnd.contains(messages.first().id)) << "far above the view";
    EXPECT_LT(atTheEnd.size(), 16) << "a screen's worth and a little either side";
    EXPECT_NEAR(tailBottom(), list->height(), 0.5);

    scrollToTop();
    const QHash<QUuid, double> atTheTop = made();
    EXPECT_TRUE(atTheTop.contains(messages.first().id));
    EXPECT_FALSE(atTheTop.contains(messages.last().id));
    EXPECT_LT(atTheTop.size(), 16);
    const QQuickItem *first = bubble(messages.first());
    EXPECT_NEAR(first->mapToItem(list, QPointF(0, 0)).y(), 0, 0.5) << "the first bubble starts the list";

    // Back at the end, each bubble made again is as tall as it was, and the end is where it was.
    list->setProperty("contentY", list->property("originY").toDouble() + list->property("contentHeight").toDouble()
                                      - list->height());
    settle();
    state->pinToLatest();
    runDue(std::chrono::milliseconds(350));
    ASSERT_TRUE(atEnd());
    const QHash<QUuid, double> again = made();
    for (auto it = again.cbegin(); it != again.cend(); ++it) {
        if (atTheEnd.contains(it.key())) {
            EXPECT_EQ(it.value(), atTheEnd.value(it.key()));
        }
    }
    EXPECT_TRUE(again.contains(messages.last().id));
    EXPECT_NEAR(tailBottom(), list->height(), 0.5);

    // A change made while a bubble was away reaches it: the reply scale sizes the bubble made
    // again, and a pin lands on its end.
    scrollToTop();
    state->setTextScale(1.5);
    settle();
    EXPECT_EQ(bubble(messages.last()), nullptr);
    state->pinToLatest();
    runDue(std::chrono::milliseconds(350));
    ASSERT_NE(bubble(messages.last()), nullptr);
    EXPECT_GT(bubble(messages.last())->height(), atTheEnd.value(messages.last().id));
    EXPECT_TRUE(atEnd());
    EXPECT_NEAR(tailBottom(), list->height(), 0.5);
}

// A reply revealed tick by tick appends each tick's characters to what its text shows (its
// last line apart, whole lines to its editor), and looks exactly as the same part of it shown
// at once: its paragraphs, their spacing, its cursor.
TEST_F(TranscriptViewTest, ARevealAppendsToTheShownTextAndLooksAsTheWholeOfIt)
{
    ChatMessage answer;
    answer.role = ChatRole::Assistant;
    answer.streaming = true;
    answer.text = QStringLiteral("第一步：把 5 移到等号右边，得到 3x = 20 − 5 = 15。\n\n第二步：两边同时除以 3，"
                                 "得到 x = 5。\n第三步：把 x = 5 代回原式检查，3 × 5 + 5 = 20，成立。");
    view.resize(420, 520);
    session->chat()->setMessages({answer});
    settle();
    QQuickItem *text = inBubble(answer, QStringLiteral("BubbleText"));
    ASSERT_NE(text, nullptr);
    QTextDocument *document = text->property("textDocument").value<QQuickTextDocument *>()->textDocument();
    struct Change {
        int position, removed, added;
    };
    QList<Change> changes;
    QObject::connect(document, &QTextDocument::contentsChange, text,
                     [&](int position, int removed, int added) { changes.append({position, removed, added}); });

    // Ticked by hand, its timer never started.
    AnswerReveal reveal(*session->chat());
    const qsizetype stop = AnswerReveal::characters(answer.text) - 10;
    QQuickItem *tail = inBubble(answer, QStringLiteral("BubbleTail"));
    ASSERT_NE(tail, nullptr);
    int appended = 0;
    while (session->chat()->messages().last().revealCount < stop) {
        const int shown = int(text->property("length").toInt());
        changes.clear();
        reveal.tickReveal();
        settle();
        // Shown text that only grew: at most one insertion at its end (a line the tail
        // filled), nothing taken out, no paragraph formatted again.
        EXPECT_LE(changes.size(), 1) << "after " << shown << " characters";
        if (!changes.isEmpty()) {
            ++appended;
            EXPECT_EQ(changes[0].position, shown);
            EXPECT_EQ(changes[0].removed, 0);
        }
    }
    EXPECT_GE(appended, 3) << "the lines before the last went to the editor as they filled";
    runDue(std::chrono::milliseconds(350));
    const ChatMessage revealed = session->chat()->messages().last();
    EXPECT_EQ(text->property("text").toString() + tail->property("text").toString(),
              ChatPlain::glueFractions(Text::graphemePrefix(ChatPlain::sanitize(answer.text), revealed.revealCount)));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        EXPECT_DOUBLE_EQ(block.blockFormat().lineHeight(), state->lineSpacing()) << block.text().toStdString();
    }
    QQuickItem *bubble = item(QStringLiteral("ChatBubble-") + revealed.id.toString(QUuid::WithoutBraces));
    const QRect card = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height())).toAlignedRect();
    const QImage ticked = shot(QStringLiteral("transcript-reveal-ticked")).copy(card);

    // The same part shown at once, in a bubble made anew where the first stood.
    ChatMessage whole = revealed;
    whole.id = QUuid::createUuid();
    session->chat()->setMessages({whole});
    runDue(std::chrono::milliseconds(350));
    ASSERT_NE(inBubble(whole, QStringLiteral("BubbleText")), nullptr);
    const QImage atOnce = shot(QStringLiteral("transcript-reveal-whole")).copy(card);
    EXPECT_EQ(ticked, atOnce);
}

namespace {

// A very long answer as a model writes it: about 200,000 characters, a worked step a paragraph.
QString veryLongAnswer()
{
    QString text;
    for (int n = 1; text.size() < 200000; ++n)
        text += QStringLiteral("**第%1步**：把 $3x+5=20$ 里的 5 移到右边，得到 $3x = 15$，两边同时除以 3，x = 5，"
                               "检验一下：3 × 5 + 5 = 20，等式成立。\n\n")
                    .arg(n);
    return text;
}

// The text editors under an item that are shown, and the characters their documents hold.
qsizetype charactersInEditors(QQuickItem *under, QList<QQuickItem *> *editors = nullptr)
{
    if (!under || !under->isVisible())
        return 0;
    qsizetype n = 0;
    if (under->inherits("QQuickTextEdit")) {
        n += under->property("textDocument").value<QQuickTextDocument *>()->textDocument()->characterCount();
        if (editors)
            editors->append(under);
    }
    for (QQuickItem *child : under->childItems())
        n += charactersInEditors(child, editors);
    return n;
}

// The items called name under an item, in the order they stand.
void itemsNamed(QQuickItem *under, const QString &name, QList<QQuickItem *> &found)
{
    if (!under)
        return;
    if (under->objectName() == name)
        found.append(under);
    QList<QQuickItem *> children = under->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    for (QQuickItem *child : children)
        itemsNamed(child, name, found);
}

}

// A long answer costs a tick what a short one does: the bubble's editors hold only the text
// near what shows and the growing rest, wherever the pupil looks, and a tick changes only the
// growing rest; each part's room is what its text takes, drawn or not. Revealed, the parts read
// one after the other, then the rest, are the whole answer, and a new conversation lets the
// bubble and its parts go.
TEST_F(TranscriptViewTest, ALongAnswerIsDrawnInPartsAndATickTouchesOnlyTheGrowingOne)
{
    ChatMessage answer;
    answer.role = ChatRole::Assistant;
    answer.streaming = true;
    answer.text = veryLongAnswer();
    const qsizetype all = AnswerReveal::characters(answer.text);
    answer.revealCount = all / 2;
    session->chat()->setMessages({answer});
    runDue(std::chrono::milliseconds(350));
    QQuickItem *bubble = item(QStringLiteral("ChatBubble-") + answer.id.toString(QUuid::WithoutBraces));
    ASSERT_NE(bubble, nullptr);
    // Half revealed is about 100,000 characters; a view of 360 points shows a few hundred.
    constexpr qsizetype bound = 30000;
    EXPECT_LE(charactersInEditors(bubble), bound) << "the editors hold the whole revealed text";

    // Ticks change the growing editor alone, and only at its end.
    QList<QQuickItem *> editors;
    (void)charactersInEditors(bubble, &editors);
    QQuickItem *growing = inBubble(answer, QStringLiteral("BubbleText"));
    QList<std::pair<QQuickItem *, int>> changes;
    for (QQuickItem *editor : std::as_const(editors)) {
        QObject::connect(editor->property("textDocument").value<QQuickTextDocument *>()->textDocument(),
                         &QTextDocument::contentsChange, editor, [&changes, editor](int, int removed, int) {
                             changes.append({editor, removed});
                         });
    }
    AnswerReveal reveal(*session->chat());
    for (int tick = 0; tick < 40; ++tick) {
        reveal.tickReveal();
        settle();
    }
    for (const auto &[editor, removed] : std::as_const(changes)) {
        EXPECT_EQ(editor, growing) << editor->objectName().toStdString();
        EXPECT_EQ(removed, 0);
    }

    // All of it revealed, and read from the top, as the pupil scrolls.
    session->chat()->editMessage(0, [all](ChatMessage &m) {
        m.revealCount = all;
        m.streaming = false;
    });
    runDue(std::chrono::milliseconds(350));
    scrollToTop();
    EXPECT_LE(charactersInEditors(bubble), bound) << "at the top";
    QList<QQuickItem *> parts;
    itemsNamed(bubble, QStringLiteral("BubblePart"), parts);
    EXPECT_GE(parts.size(), 20) << "a long answer stands in parts";
    auto *content = list->property("contentItem").value<QQuickItem *>();
    QStringList read;
    for (QQuickItem *part : std::as_const(parts)) {
        list->setProperty("contentY", part->mapToItem(content, QPointF(0, 0)).y());
        settle();
        QQuickItem *editor = findItem(part, QStringLiteral("BubblePartText"));
        ASSERT_NE(editor, nullptr) << "a part on screen is drawn";
        EXPECT_NEAR(editor->property("contentHeight").toDouble(), part->property("measured").toDouble(), 0.5)
            << "the room kept for a part not drawn is the room it takes";
        read.append(editor->property("text").toString());
        EXPECT_LE(charactersInEditors(bubble), bound);
    }
    read.append(growing->property("text").toString());
    EXPECT_EQ(read.join(u'\n'), ChatPlain::glueFractions(ChatPlain::sanitize(answer.text)));

    // A new conversation: the bubble and its parts are gone.
    const auto *model = state->property("model").value<QAbstractItemModel *>();
    ASSERT_NE(model, nullptr);
    const int partsRole = model->roleNames().key("parts", -1);
    ASSERT_NE(partsRole, -1) << "the bubble's text in parts";
    const QPointer<QObject> held = model->index(0, 0).data(partsRole).value<QObject *>();
    ASSERT_FALSE(held.isNull());
    session->chat()->setMessages({});
    runDue(std::chrono::milliseconds(350));
    EXPECT_EQ(item(QStringLiteral("ChatBubble-") + answer.id.toString(QUuid::WithoutBraces)), nullptr);
    EXPECT_TRUE(held.isNull()) << "the long bubble's parts are let go";
}

namespace {

// A text editor as the bubble's, holding a whole text at once: where the streaming bubble's
// lines must land.
std::unique_ptr<QQuickItem> wholeTextEditor(QQmlEngine &engine)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Voze\n"
                      "TextEdit {\n"
                      "    id: editor\n"
                      "    property alias spacing: spacer.spacing\n"
                      "    textFormat: TextEdit.PlainText\n"
                      "    wrapMode: TextEdit.Wrap\n"
                      "    readOnly: true\n"
                      "    TextLineSpacing { id: spacer; document: editor.textDocument }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QQuickItem> editor(qobject_cast<QQuickItem *>(component.create()));
    EXPECT_NE(editor, nullptr) << component.errorString().toStdString();
    return editor;
}

// Where two pictures of one size differ by more than a shade (a channel off by more than
// `shade`), and how many of their pixels do.
std::pair<QRect, int> differing(const QImage &a, const QImage &b, int shade = 0)
{
    QRect where;
    int count = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > shade || std::abs(qGreen(p) - qGreen(q)) > shade
                || std::abs(qBlue(p) - qBlue(q)) > shade) {
                where |= QRect(x, y, 1, 1);
                ++count;
            }
        }
    }
    return {where, count};
}

QRectF caretAt(QQuickItem *editor, int position)
{
    QRectF rect;
    QMetaObject::invokeMethod(editor, "positionToRectangle", Q_RETURN_ARG(QRectF, rect), Q_ARG(int, position));
    return rect;
}

}

// While a reply streams, its editor holds every line but the last, and the last line is a plain
// text of its own, standing where the whole text's layout puts that line; the reply is as tall
// as the whole text, and the cursor stands where it ends. Chinese text, Latin words, line feeds,
// another width and another text scale.
TEST_F(TranscriptViewTest, AStreamingReplyShowsItsLastLineApartWhereTheWholeTextPutsIt)
{
    struct Case {
        const char *name;
        QString text;
        double scale = 1;
        double laterScale = 0; // the scale set halfway, when not 0
    };
    const Case cases[] = {
        {"one Chinese paragraph", QStringLiteral("先把 5 移到等号右边，得到 3x = 15，再两边同时除以 3，得到 x = 5。").repeated(4)},
        {"Latin words", QStringLiteral("Move the five over: three x equals fifteen, so x is five; "
                                       "check it with substitution, notwithstanding anything. ").repeated(2), 1, 1.3},
        {"line feeds and a blank line", QStringLiteral("第一步：把 5 移到等号右边。\n\n第二步：两边同时除以 3，得到 x = 5，"
                                                       "这一行足够长，会折到下一行去，再多写几个字。\n第三步：代回检查。\n")},
        {"a larger text scale", QStringLiteral("先看已知条件，再列方程，把未知数放在等号一边，常数放在另一边。").repeated(3), 1.5, 1},
    };
    std::unique_ptr<QQuickItem> whole = wholeTextEditor(*view.engine());
    ASSERT_NE(whole, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.resize(420, 520);
        state->setTextScale(c.scale);
        const auto [answer, text, tail, cursor] = showStreaming(c.text);
        ASSERT_TRUE(text && tail && cursor);
        std::set<long> lines; // the tops of the lines the text ended on
        const auto check = [&] {
            const qsizetype count = session->chat()->messages().last().revealCount;
            const QString shown = ChatPlain::glueFractions(Text::graphemePrefix(ChatPlain::sanitize(c.text), count));
            const QString settled = text->property("text").toString();
            const QString last = tail->property("text").toString();
            SCOPED_TRACE(shown.toStdString());
            ASSERT_EQ(settled + last, shown);
            ASSERT_TRUE(tail->isVisible());
            EXPECT_FALSE(last.contains(u'\n'));
            whole->setProperty("font", text->property("font"));
            whole->setProperty("spacing", state->lineSpacing());
            whole->setWidth(text->width());
            whole->setProperty("text", shown);
            const QRectF start = caretAt(whole.get(), int(settled.size()));
            const QRectF end = caretAt(whole.get(), int(shown.size()));
            EXPECT_DOUBLE_EQ(start.y(), end.y()) << "the tail is one line of the whole text";
            const QPointF at = tail->mapToItem(text, QPointF(0, 0));
            EXPECT_NEAR(at.x(), start.x(), 0.01);
            EXPECT_NEAR(at.y(), start.y(), 0.01);
            EXPECT_NEAR(text->parentItem()->height(), whole->property("contentHeight").toDouble(), 0.01);
            const QPointF caret = cursor->mapToItem(text, QPointF(0, 0));
            if (!cursor->property("wraps").toBool()) {
                EXPECT_NEAR(caret.x(), end.x(), 0.01);
                EXPECT_NEAR(caret.y(), end.y(), 0.01);
            } else {
                EXPECT_NEAR(caret.y(), end.y() + end.height() + state->lineSpacing(), 1) << "on a line of its own";
            }
            lines.insert(std::lround(end.y()));
        };
        AnswerReveal reveal(*session->chat());
        const qsizetype characters = AnswerReveal::characters(c.text);
        bool resized = false;
        while (session->chat()->messages().last().revealCount < characters) {
            reveal.tickReveal();
            settle();
            ASSERT_NO_FATAL_FAILURE(check());
            // Halfway, the drawer gets narrower, and the scale may change: the lines are
            // broken anew at the new width, in the new size.
            if (!resized && session->chat()->messages().last().revealCount * 2 > characters) {
                resized = true;
                view.resize(340, 520);
                settle();
                ASSERT_NO_FATAL_FAILURE(check());
                if (c.laterScale > 0) {
                    state->setTextScale(c.laterScale);
                    settle();
                    ASSERT_NO_FATAL_FAILURE(check());
                }
            }
        }
        EXPECT_GE(lines.size(), 3u);
        shot(QStringLiteral("transcript-streaming-%1").arg(&c - cases));
    }
}

// A selection made in a streaming reply's lines keeps through the lines that follow and the
// end of the stream; at the end the editor holds the whole text, which stands where its lines
// stood, without a jump, an overlap or a line drawn twice.
TEST_F(TranscriptViewTest, ASelectionKeepsThroughTheStreamAndItsEndAndTheLinesStayPut)
{
    view.resize(420, 520);
    const auto [answer, text, tail, cursor] =
        showStreaming(QStringLiteral("先把 5 移到等号右边，得到 3x = 15。\n再两边同时除以 3，得到 x = 5，最后代回原式检查一遍。").repeated(3));
    ASSERT_TRUE(text && tail && cursor);
    AnswerReveal reveal(*session->chat());
    while (text->property("length").toInt() < 30) {
        reveal.tickReveal();
        settle();
    }
    QMetaObject::invokeMethod(text, "select", Q_ARG(int, 4), Q_ARG(int, 26));
    const QString selected = text->property("selectedText").toString();
    ASSERT_EQ(selected.size(), 22);
    const int settledBefore = text->property("length").toInt();
    const qsizetype characters = AnswerReveal::characters(answer.text);
    while (session->chat()->messages().last().revealCount < characters) {
        reveal.tickReveal();
        settle();
        EXPECT_EQ(text->property("selectionStart").toInt(), 4);
        EXPECT_EQ(text->property("selectionEnd").toInt(), 26);
    }
    ASSERT_GT(text->property("length").toInt(), settledBefore + 40) << "lines went to the editor meanwhile";
    EXPECT_EQ(text->property("selectedText").toString(), selected);

    // The whole reply shows, still streaming and then ended; the cursor is left out of the
    // comparison, and the ended reply's text sits 2 points lower in its taller space.
    const auto reply = [&] {
        QQuickItem *area = text->parentItem();
        return area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).toAlignedRect();
    };
    cursor->setOpacity(0);
    const QRect streamingArea = reply();
    const QImage streaming = shot(QStringLiteral("transcript-selection-streaming")).copy(streamingArea);
    const QString lastLine = tail->property("text").toString();
    ASSERT_FALSE(lastLine.isEmpty());
    session->chat()->editMessage(0, [](ChatMessage &m) { m.streaming = false; });
    settle();
    EXPECT_FALSE(tail->isVisible());
    EXPECT_EQ(text->property("text").toString(), ChatPlain::glueFractions(ChatPlain::sanitize(answer.text)));
    EXPECT_EQ(text->property("selectionStart").toInt(), 4);
    EXPECT_EQ(text->property("selectionEnd").toInt(), 26);
    EXPECT_EQ(text->property("selectedText").toString(), selected);
    const QRect endedArea = reply();
    EXPECT_EQ(endedArea.height(), streamingArea.height() + 4);
    const QImage ended = shot(QStringLiteral("transcript-selection-ended")).copy(endedArea.adjusted(0, 2, 0, -2));
    // A real window's frames may differ by a shade where glyphs are blended; a line moved or
    // drawn twice differs by far more.
    const auto [where, count] = differing(streaming, ended, 8);
    EXPECT_EQ(count, 0) << "differing in " << where.x() << "," << where.y() << " " << where.width() << "x" << where.height()
                        << " of " << streaming.width() << "x" << streaming.height();
}

// The tip bubble after an answer, as the drawer shows it: it never tells the pupil to do
// what the desk already has, to press a key that does something else (the key it names is the
// key of that action, as the bubble's own button shows it), to speak without a microphone, to
// box with both hands without the hand models, or to ask a tutor no account can have.
TEST(TipBubbles, ATipSaysOnlyWhatTheDeskDoes)
{
    const QString reply = QStringLiteral("先想一想：等式两边同时减去 5 会怎样？");
    struct Case {
        const char *name;
        QString ownKey;
        QString onlyFresh; // every other tip was shown today; empty: a fresh record
        QStringList absent;
        QStringList present = {};
        QString question = QStringLiteral("3x+5=20 怎么解");
        bool microphone = true;
        bool handModels = true;
        bool signedIn = true;
        // The letter after "按 " runs this drawer key.
        std::optional<ChatBubbleKey> letterDoes = {};
        // The key the tip names is the one this button of the bubble shows in its brackets.
        QString keyOf = {};
        // A phone or camera streams the desk: hands are seen only there.
        bool livePicture = false;
        // The last checkup found nothing read aloud can be heard (its speaker row a problem).
        bool unheard = false;
        // This start's checkup heard its test reading.
        bool heard = false;
    };
    const Case cases[] = {
        {"right after the pupil's own key answered", QStringLiteral("sk-own-0123456789abcdef"), {},
         {QStringLiteral("API Key"), QStringLiteral("粘贴到对话框")}},
        {"the keyboard tip", {}, QStringLiteral("shortcuts"),
         {QStringLiteral("按住空格说话"), QStringLiteral("E 查看全部"), QStringLiteral("回车继续")},
         {QStringLiteral("按住空格左边的键说话")}},
        {"the animation wish names the animation key", {}, QStringLiteral("want-animation"), {QStringLiteral("按 A")},
         {QStringLiteral("用动画讲")}, QStringLiteral("能用动画讲吗"), true, true, true, ChatBubbleKey::Animation},
        {"going on names the key that goes on", {}, QStringLiteral("next"), {QStringLiteral("回车")},
         {QStringLiteral("下一步")}, QStringLiteral("3x+5=20 怎么解"), true, true, true, {}, QStringLiteral("ChatContinue")},
        {"no microphone: the mind map wish is typed", {}, QStringLiteral("want-mindmap"), {QStringLiteral("说「")},
         {QStringLiteral("输入「画个思维导图」")}, QStringLiteral("能画个思维导图吗"), false, true, true, ChatBubbleKey::Diagram},
        {"no microphone: the keyboard tip holds no talk key", {}, QStringLiteral("shortcuts"), {QStringLiteral("说话")},
         {QStringLiteral("空格解答或接着讲")}, QStringLiteral("3x+5=20 怎么解"), false},
        {"no hand models: no pinching", {}, QStringLiteral("frame"), {QStringLiteral("捏合"), QStringLiteral("手势")}, {},
         QStringLiteral("3x+5=20 怎么解"), true, false},
        {"no hand models: the animation wish boxes with the mouse", {}, QStringLiteral("want-animation"),
         {QStringLiteral("捏合")}, {QStringLiteral("鼠标")}, QStringLiteral("能用动画讲吗"), true, false},
        {"typing and pasting go where the desk takes them", {}, QStringLiteral("keyboard"),
         {QStringLiteral("触控板"), QStringLiteral("双指")}, {QStringLiteral("输入框"), QStringLiteral("Ctrl"), QStringLiteral("粘贴")}},
        {"no account: no tutor to ask", {}, QStringLiteral("answer"), {QStringLiteral("请导师授权")}, {},
         QStringLiteral("3x+5=20 怎么解"), true, true, false},
        {"no account: the answer wish says where a tutor is bound", {}, QStringLiteral("want-answer"),
         {QStringLiteral("会发给导师确认")}, {QStringLiteral("账号服务"), QStringLiteral("绑定导师")},
         QStringLiteral("直接告诉我答案"), true, true, false},
        {"the hand models and a live picture: pinching", {}, QStringLiteral("frame"), {}, {QStringLiteral("捏合")},
         QStringLiteral("3x+5=20 怎么解"), true, true, true, {}, {}, true},
        {"the hand models but no picture: no pinching", {}, QStringLiteral("frame"),
         {QStringLiteral("捏合"), QStringLiteral("手势")}, {}, QStringLiteral("3x+5=20 怎么解"), true, true, true},
        {"the hand models but no picture: the animation wish boxes with the mouse", {}, QStringLiteral("want-animation"),
         {QStringLiteral("捏合")}, {QStringLiteral("鼠标")}, QStringLiteral("能用动画讲吗"), true, true, true},
        {"a live picture: Esc goes back to the camera's picture", {}, QStringLiteral("esc"), {},
         {QStringLiteral("按 Esc 一次关掉动画、脑图和对话框，只看摄像头画面")}, QStringLiteral("3x+5=20 怎么解"), true, true,
         true, {}, {}, true},
        {"no camera: Esc names no camera picture", {}, QStringLiteral("esc"), {QStringLiteral("摄像头")},
         {QStringLiteral("按 Esc 一次关掉动画、脑图和对话框")}},
        {"a live picture: the page goes under the lens", {}, QStringLiteral("grade"), {},
         {QStringLiteral("整页作业摆在镜头下说「批改」")}, QStringLiteral("3x+5=20 怎么解"), true, true, true, {}, {}, true},
        {"no camera, no microphone: no page under a lens", {}, QStringLiteral("grade"),
         {QStringLiteral("镜头"), QStringLiteral("批改")}, {}, QStringLiteral("3x+5=20 怎么解"), false},
        {"no camera: the grading wish names no lens", {}, QStringLiteral("want-grade"), {QStringLiteral("镜头")}, {},
         QStringLiteral("能帮我批改吗")},
        {"no camera: the wish for pages names no shots", {}, QStringLiteral("want-multishot"),
         {QStringLiteral("拍两页"), QStringLiteral("拍完")}, {}, QStringLiteral("这题跨页了，下一页也有")},
        {.name = "a desk that is heard: how fast it reads", .onlyFresh = QStringLiteral("tts"),
         .present = {QStringLiteral("读快一点")}, .heard = true},
        {.name = "nothing can be heard: no word on how fast it reads", .onlyFresh = QStringLiteral("tts"),
         .absent = {QStringLiteral("读快一点"), QStringLiteral("读得慢"), QStringLiteral("别读了")}, .unheard = true},
        {.name = "nothing can be heard: the wish to hear it brings no reading tip", .onlyFresh = QStringLiteral("want-tts"),
         .absent = {QStringLiteral("读一下"), QStringLiteral("读快一点")}, .question = QStringLiteral("能读出来吗"),
         .unheard = true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SkillsRig r;
        r.skills.setPicker([](qint64) { return qint64(0); });
        r.store->start().apiKey = c.ownKey;
        const QStringList inputs{c.microphone ? QStringLiteral("USB Mic") : SpeechCatalog::noMicrophone};
        r.store->controller<VoiceRoute>()->setParts({[inputs] { return inputs; }, {}});
        // The hand models the tracker would load, or none; known before the reply comes.
        const ScopedModelsDir models;
        ASSERT_TRUE(makeHandModelFolder(HandDetector::defaultModelFolder(), QStringLiteral(VOZE_HAND_MODELS_DIR),
                                        c.handModels ? HandModelFiles::Whole : HandModelFiles::None));
        ASSERT_EQ(HandModels::check(HandDetector::defaultModelFolder()),
                  c.handModels ? HandModels::State::Ready : HandModels::State::Missing);
        r.store->records()->editSettings([&](DeskSettings &s) {
            s.accountToken = c.signedIn ? QStringLiteral("token-of-the-pupil") : QString();
        });
        if (c.livePicture)
            showLivePicture(*r.store);
        if (c.unheard || c.heard) {
            QList<CheckRow> rows = CheckupEngine::pending();
            for (CheckRow &row : rows)
                if (row.id == u"speaker")
                    row = c.unheard ? CheckRow{row.id, row.title, row.group, CheckRow::Status::Problem, QStringLiteral("没有可用的朗读")}
                                    : CheckRow{row.id, row.title, row.group, CheckRow::Status::Healthy, QStringLiteral("电脑朗读")};
            r.store->records()->setCheckup(rows);
            r.store->records()->setCheckupRan(true);
        }
        if (!c.onlyFresh.isEmpty()) {
            DialogSkills::TipState state = r.skills.tips();
            const qint64 today = qint64(std::floor(double(SkillsRig::now.toSecsSinceEpoch()) / 86400.0));
            for (const DialogSkills::WeightedTip &t :
                 DialogSkills::candidates(reply, c.question, true, QStringLiteral("socratic")))
                if (t.tip.id != c.onlyFresh)
                    state.shownDay[t.tip.id] = today;
            r.skills.setTips(state);
        }
        QQuickView view;
        ASSERT_NO_FATAL_FAILURE(showTranscript(view, r.store.get(), 480));

        r.skills.noteSkillReply(reply, c.question);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !r.chat.messages().isEmpty(); }, 5000));
        const ChatMessage tip = r.chat.messages().last();
        QCoreApplication::processEvents();
        (void)view.grabWindow();
        QQuickItem *bubble = findItem(view.rootObject(), QStringLiteral("ChatBubble-") + tip.id.toString(QUuid::WithoutBraces));
        ASSERT_NE(bubble, nullptr);
        const QString shown = shownIn(bubble);
        ASSERT_TRUE(shown.startsWith(QStringLiteral("💡 Tips："))) << shown.toStdString();
        for (const QString &words : c.absent) {
            EXPECT_FALSE(shown.contains(words)) << shown.toStdString();
        }
        for (const QString &words : c.present) {
            EXPECT_TRUE(shown.contains(words)) << shown.toStdString();
        }
        if (c.letterDoes) {
            const QRegularExpressionMatch letter = QRegularExpression(QStringLiteral("按 ([A-Z])")).match(shown);
            ASSERT_TRUE(letter.hasMatch()) << shown.toStdString();
            EXPECT_EQ(ChatBubbleKeys::action(letter.captured(1)), c.letterDoes) << shown.toStdString();
        }
        if (!c.keyOf.isEmpty()) {
            QQuickItem *button = findItem(bubble, c.keyOf);
            ASSERT_NE(button, nullptr);
            const QString key = QRegularExpression(QStringLiteral("\\[(.+)\\]")).match(button->property("title").toString()).captured(1);
            const QString spoken = key == u"Space" ? QStringLiteral("空格") : key == u"Enter" ? QStringLiteral("回车") : u' ' + key;
            EXPECT_TRUE(shown.contains(QStringLiteral("按") + spoken)) << shown.toStdString() << " / " << key.toStdString();
        }
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        if (!keep.isEmpty())
            view.grabWindow().save(keep + QStringLiteral("/tip-") + QString::fromLatin1(c.name).replace(u' ', u'-')
                                   + QStringLiteral(".png"));
    }
}

// After a restart the reading tip goes by the last checkup the desk ran, on an earlier start:
// one that heard nothing read aloud keeps "读快一点" back, one that heard the reading offers it.
TEST(TipBubbles, AfterARestartTheReadingTipGoesByTheLastCheckup)
{
    const QString reply = QStringLiteral("先想一想：等式两边同时减去 5 会怎样？");
    const QString question = QStringLiteral("3x+5=20 怎么解");
    struct Case {
        const char *name;
        bool soundOutput; // the earlier checkup found a speaker the reading was heard on
        bool tip;
    };
    const Case cases[] = {
        {"the last checkup heard nothing read aloud", false, false},
        {"the last checkup heard the reading", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SessionKit kit;
        {
            // The earlier start ran the checkup, then the desk was closed.
            const auto earlier = kit.open();
            earlier->records()->editSettings([](DeskSettings &s) { s.ttsRoute = QStringLiteral("computer"); });
            earlier->start().keyLoadStarted = true;
            earlier->records()->setKeyReady(true);
            CheckupRun::Probes probes;
            probes.network.path = std::chrono::milliseconds(50);
            probes.hosts = [] { return QStringList{QStringLiteral("192.168.1.20")}; };
            probes.openMic = [] { return CheckupProbes::MicFact{QStringLiteral("authorized"), true, QStringLiteral("Desk Mic")}; };
            probes.micName = [] { return QStringLiteral("Desk Mic"); };
            probes.keyboardCount = [] { return 1; };
            probes.chineseVoice = [] { return QStringLiteral("cmn"); };
            probes.soundOutput = [heard = c.soundOutput] { return heard; };
            probes.hearing = []() -> QCoro::Task<QString> { co_return QString(); };
            auto *run = earlier->controller<CheckupRun>();
            run->setProbes(probes);
            run->runCheckup();
            ASSERT_TRUE(runUntil([&] { return !earlier->records()->checkupBusy(); }, 15000));
            const QList<CheckRow> rows = earlier->records()->checkup();
            const auto speaker = std::find_if(rows.begin(), rows.end(), [](const CheckRow &r) { return r.id == u"speaker"; });
            ASSERT_NE(speaker, rows.end());
            ASSERT_EQ(speaker->status, c.soundOutput ? CheckRow::Status::Healthy : CheckRow::Status::Problem);
        }
        const auto later = kit.open();
        ASSERT_FALSE(later->records()->checkupRan()) << "this start ran no checkup";
        later->controller<VoiceRoute>()->setParts({[] { return QStringList{QStringLiteral("USB Mic")}; }, {}});
        auto &skills = *later->controller<DialogSkillsControl>();
        skills.setDefaults([path = kit.env.root() + QStringLiteral("/defaults.ini")] {
            return std::make_unique<QSettings>(path, QSettings::IniFormat);
        });
        skills.setTimeZone(QTimeZone::utc());
        skills.setPicker([](qint64) { return qint64(0); });
        // Every tip but the reading one was shown today.
        DialogSkills::TipState state = skills.tips();
        const qint64 today = DialogSkills::dayOf(double(later->clock().now().toSecsSinceEpoch()), QTimeZone::utc());
        for (const DialogSkills::WeightedTip &t : DialogSkills::candidates(reply, question, true, QStringLiteral("socratic")))
            if (t.tip.id != u"tts")
                state.shownDay[t.tip.id] = today;
        skills.setTips(state);
        QQuickView view;
        ASSERT_NO_FATAL_FAILURE(showTranscript(view, later.get(), 480));

        skills.noteSkillReply(reply, question);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !later->chat()->messages().isEmpty(); }, 5000));
        const ChatMessage tip = later->chat()->messages().last();
        QCoreApplication::processEvents();
        (void)view.grabWindow();
        QQuickItem *bubble = findItem(view.rootObject(), QStringLiteral("ChatBubble-") + tip.id.toString(QUuid::WithoutBraces));
        ASSERT_NE(bubble, nullptr);
        const QString shown = shownIn(bubble);
        ASSERT_TRUE(shown.startsWith(QStringLiteral("💡 Tips："))) << shown.toStdString();
        EXPECT_EQ(shown.contains(QStringLiteral("读快一点")), c.tip) << shown.toStdString();
    }
}

// A yes to a tip that leads to the help brings the list of commands as this desk takes them:
// typed where no microphone is, and the tutor's answer and the system model only with an
// account; the other rows are the same on every desk.
TEST(TipBubbles, AYesToATipBringsTheCommandsThisDeskTakes)
{
    const QString reply = QStringLiteral("先想一想：等式两边同时减去 5 会怎样？");
    const QStringList every{
        QStringLiteral("问答：「框一道题」、「直接问问题」"),
        QStringLiteral("整页批改：「批改这一页」"),
        QStringLiteral("动画讲解：「用动画讲」"),
        QStringLiteral("思维导图：「画个思维导图」"),
        QStringLiteral("大白话：「大白话」、「没听懂」"),
        QStringLiteral("回复风格：「换成极简风格」、「换成详细讲解」、「换回苏格拉底」"),
        QStringLiteral("回复长短：「以后回答短一点」、「不限字数」、「标准长度」"),
    };
    const QStringList settings{QStringLiteral("撤销设置：「换回去」"), QStringLiteral("版本与模型：「现在什么版本」"),
                               QStringLiteral("提示开关：「不要提示」、「打开提示」")};
    struct Case {
        const char *name;
        bool microphone;
        bool signedIn;
        QString head, models, answer, undo;
    };
    const Case cases[] = {
        {"a microphone and an account", true, true, QStringLiteral("我会这些，直接说或打字就行："),
         QStringLiteral("模型配置：「把 API Key 粘贴进对话框」、「用系统模型」"),
         QStringLiteral("答案：「我要答案」（需导师授权）"), QStringLiteral("设置类的改动说「换回去」就能撤销。")},
        {"neither", false, false, QStringLiteral("我会这些，直接打字就行："),
         QStringLiteral("模型配置：「把 API Key 粘贴进对话框」"),
         QStringLiteral("答案：先在「设置 → 系统 → 账号服务」登录并绑定导师，再输入「我要答案」"),
         QStringLiteral("设置类的改动输入「换回去」就能撤销。")},
        {"a microphone, no account", true, false, QStringLiteral("我会这些，直接说或打字就行："),
         QStringLiteral("模型配置：「把 API Key 粘贴进对话框」"),
         QStringLiteral("答案：先在「设置 → 系统 → 账号服务」登录并绑定导师，再说「我要答案」"),
         QStringLiteral("设置类的改动说「换回去」就能撤销。")},
        {"an account, no microphone", false, true, QStringLiteral("我会这些，直接打字就行："),
         QStringLiteral("模型配置：「把 API Key 粘贴进对话框」、「用系统模型」"),
         QStringLiteral("答案：「我要答案」（需导师授权）"), QStringLiteral("设置类的改动输入「换回去」就能撤销。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SkillsRig r;
        const QStringList inputs{c.microphone ? QStringLiteral("USB Mic") : SpeechCatalog::noMicrophone};
        r.store->controller<VoiceRoute>()->setParts({[inputs] { return inputs; }, {}});
        r.store->records()->editSettings([&](DeskSettings &s) {
            s.accountToken = c.signedIn ? QStringLiteral("token-of-the-pupil") : QString();
        });
        // Every tip but the Esc one, which leads to the help, was shown today.
        DialogSkills::TipState state = r.skills.tips();
        const qint64 today = qint64(std::floor(double(SkillsRig::now.toSecsSinceEpoch()) / 86400.0));
        for (const DialogSkills::WeightedTip &t : DialogSkills::candidates(reply, QString(), true, QStringLiteral("socratic")))
            if (t.tip.id != u"esc")
                state.shownDay[t.tip.id] = today;
        r.skills.setTips(state);
        QQuickView view;
        ASSERT_NO_FATAL_FAILURE(showTranscript(view, r.store.get(), 720));

        r.skills.noteSkillReply(reply, QStringLiteral("3x+5=20 怎么解"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return r.skills.pendingTip().has_value(); }, 5000));
        ASSERT_EQ(r.skills.pendingTip()->id, QStringLiteral("esc"));
        ASSERT_TRUE(r.say(QStringLiteral("好")));
        const ChatMessage help = r.chat.messages().last();
        QCoreApplication::processEvents();
        (void)view.grabWindow();
        QQuickItem *bubble = findItem(view.rootObject(), QStringLiteral("ChatBubble-") + help.id.toString(QUuid::WithoutBraces));
        ASSERT_NE(bubble, nullptr);
        const QStringList rows = shownIn(bubble).split(u'\n');
        const QStringList expected = QStringList{c.head} + every + QStringList{c.models} + settings + QStringList{c.answer, c.undo};
        EXPECT_EQ(rows, expected);
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        if (!keep.isEmpty())
            view.grabWindow().save(keep + QStringLiteral("/help-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u',')
                                   + QStringLiteral(".png"));
    }
}

namespace {

// A desk that asks a loopback vendor of the pupil's own (the ask rig's), its transcript on screen
// as the drawer holds it.
struct AskedOnScreen {
    AskedOnScreen() { rig.store->controller<FollowUpAsks>()->setLessonBase(rig.provider.baseUrl()); }
    void show() { ASSERT_NO_FATAL_FAILURE(showTranscript(view, rig.store.get(), 720)); }
    void settle()
    {
        rig.revealAll();
        QCoreApplication::processEvents();
        (void)view.grabWindow();
    }
    [[nodiscard]] QQuickItem *bubble(const ChatMessage &m) const
    {
        return findItem(view.rootObject(), QStringLiteral("ChatBubble-") + m.id.toString(QUuid::WithoutBraces));
    }
    // Whether the bubble shows the item (a button, the picture), scrolled into the view or not.
    [[nodiscard]] bool shows(const ChatMessage &m, const QString &name) const
    {
        QQuickItem *found = findItem(bubble(m), name);
        return found && found->isVisible();
    }
    void keep(const QString &name)
    {
        const QString folder = qEnvironmentVariable("VOZE_KEEP_GRABS");
        view.grabWindow().save((folder.isEmpty() ? rig.kit.env.root() : folder) + u'/' + name + QStringLiteral(".png"));
    }

    AskRig rig;
    QQuickView view;
};

AskRequest typedQuestion()
{
    AskRequest r;
    r.user = QStringLiteral("这题怎么做？");
    r.restoreText = r.user;
    return r;
}

// A boxed question as the box sends it: its crop, and the desk's words for the model only.
AskRequest boxedQuestion()
{
    AskRequest r;
    r.jpeg = questionPicture();
    r.modelUser = QStringLiteral("请解答图中的题目。");
    r.deskWords = true;
    return r;
}

} // namespace

// What the pupil sees after a question that got no answer: their question stays, the line says
// why in words they can act on, and the buttons are only those that can help. A refused ask
// (400, 404) is refused again on a retry; a line in place of an answer has no next step and no
// answer for the tutor.
TEST(FailedAskOnScreen, TheQuestionStaysAndTheLineAndItsButtonsSayWhatHelps)
{
    struct Case {
        const char *name;
        std::function<void(AskRig &)> vendor;
        AskRequest ask;
        QStringList says;
        bool retry = false;
        QStringList never = {};
    };
    const QString picture =
        QStringLiteral("框住的题是图片，重试也不会通过：请点「换模型」选一个能看图片的模型，或把题目打字发过来。");
    const QString refused = QStringLiteral(
        "重试也不会通过：请到「设置 → 语音和大模型」核对接口地址（Base URL）和模型名，或点「换模型」选一个别的。");
    // The first-run vendor's route: its address and model came with the vendor, the pupil typed
    // neither, so nothing tells them to check either.
    const QString refusedOnVendorsRoute = QStringLiteral("重试也不会通过：请点「换模型」选一个别的。");
    const QStringList untyped{QStringLiteral("Base URL"), QStringLiteral("接口地址"), QStringLiteral("模型名"),
                              QStringLiteral("/v1")};
    const auto onFirstRunRoute = [](AskRig &r) {
        ModelPreset vendor = *ModelClient::defaultFirstRun();
        vendor.base = QStringLiteral("http://localhost:%1").arg(r.provider.port());
        r.models.setFirstRun(vendor);
        r.store->records()->editSettings([&](DeskSettings &s) {
            s.modelPreset = vendor.id;
            s.modelBase = vendor.base;
            s.modelName = vendor.model;
        });
    };
    const QString vendorsPath = QStringLiteral("/chat/completions");
    const QByteArray noPictures =
        R"({"error":{"message":"image_url is only supported by certain models","type":"invalid_request_error"}})";
    const Case cases[] = {
        {"a model that takes no pictures, asked with a boxed question",
         [&](AskRig &r) { r.provider.route("POST", chatPath, HttpResponse::json(400, noPictures)); }, boxedQuestion(),
         {QStringLiteral("现在不能用：这个模型不能看图片（HTTP 400）。"), picture}},
        {"a refusal whose body names no reason",
         [](AskRig &r) { r.provider.route("POST", chatPath, HttpResponse::json(400, R"({"error":{"message":"Bad request"}})")); },
         typedQuestion(), {QStringLiteral("现在不能用：服务不接受这个请求（HTTP 400）。"), refused}},
        {"an address without its /v1",
         [](AskRig &r) {
             r.provider.route("POST", chatPath, HttpResponse::json(200, "{}"));
             r.store->records()->editSettings(
                 [&r](DeskSettings &s) { s.modelBase = QStringLiteral("http://localhost:%1").arg(r.provider.port()); });
         },
         typedQuestion(),
         {QStringLiteral("现在不能用：找不到这个模型或地址（HTTP 404）。接口地址（Base URL）可能少了结尾的 /v1。"),
          refused}},
        {"a model name the vendor does not have",
         [](AskRig &r) {
             r.provider.route("POST", chatPath,
                              HttpResponse::json(400, R"({"error":{"message":"Model Not Exist","type":"invalid_request_error"}})"));
         },
         typedQuestion(), {QStringLiteral("现在不能用：找不到这个模型（HTTP 400）。"), refused}},
        {"the first-run vendor's route: a refusal whose body names no reason",
         [&](AskRig &r) {
             onFirstRunRoute(r);
             r.provider.route("POST", vendorsPath.toUtf8(), HttpResponse::json(400, R"({"error":{"message":"Bad request"}})"));
         },
         typedQuestion(), {QStringLiteral("现在不能用：服务不接受这个请求（HTTP 400）。"), refusedOnVendorsRoute}, false,
         untyped},
        {"the first-run vendor's route: nothing at its address",
         [&](AskRig &r) {
             onFirstRunRoute(r);
             r.provider.route("POST", vendorsPath.toUtf8(), HttpResponse::json(404, "{}"));
         },
         typedQuestion(), {QStringLiteral("现在不能用：找不到这个模型或地址（HTTP 404）。"), refusedOnVendorsRoute}, false,
         untyped},
        {"the first-run vendor's route: a model it does not have",
         [&](AskRig &r) {
             onFirstRunRoute(r);
             r.provider.route("POST", vendorsPath.toUtf8(),
                              HttpResponse::json(400, R"({"error":{"message":"Model Not Exist","type":"invalid_request_error"}})"));
         },
         typedQuestion(), {QStringLiteral("现在不能用：找不到这个模型（HTTP 400）。"), refusedOnVendorsRoute}, false, untyped},
        {"a busy vendor, which a retry may find free",
         [](AskRig &r) { r.provider.route("POST", chatPath, HttpResponse::json(503, "{}")); }, typedQuestion(),
         {QStringLiteral("现在不能用：服务暂时不可用，可能正忙（HTTP 503）。"), QStringLiteral("请稍后点「重试」")}, true},
        {"no key, a typed question",
         [](AskRig &r) {
             r.store->start().apiKey.clear();
             r.weekly.value = {};
         },
         typedQuestion(), {ChatPlain::noKeyLine}},
        {"no key, a boxed question",
         [](AskRig &r) {
             r.store->start().apiKey.clear();
             r.weekly.value = {};
         },
         boxedQuestion(), {ChatPlain::noKeyLine}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskedOnScreen desk;
        c.vendor(desk.rig);
        desk.show();
        desk.rig.ask(c.ask);
        desk.settle();

        const QList<ChatMessage> messages = desk.rig.chat.messages();
        ASSERT_EQ(messages.size(), 2) << "the question and the line";
        const ChatMessage &question = messages[0];
        const ChatMessage &line = messages[1];
        ASSERT_NE(desk.bubble(question), nullptr);
        EXPECT_EQ(findItem(desk.bubble(question), QStringLiteral("BubbleRole"))->property("text").toString(),
                  TranscriptModel::userLabel);
        if (c.ask.jpeg)
            EXPECT_TRUE(desk.shows(question, QStringLiteral("ChatShotThumb"))) << "the boxed question's picture";
        else
            EXPECT_EQ(shownIn(desk.bubble(question)), QStringLiteral("这题怎么做？"));

        ASSERT_NE(desk.bubble(line), nullptr);
        const QString shown = shownIn(desk.bubble(line));
        for (const QString &words : c.says)
            EXPECT_TRUE(shown.contains(words)) << shown.toStdString() << "\n lacks " << words.toStdString();
        for (const QString &words : c.never)
            EXPECT_FALSE(shown.contains(words)) << shown.toStdString() << "\n names " << words.toStdString();
        EXPECT_EQ(desk.shows(line, QStringLiteral("ChatRetry")), c.retry) << shown.toStdString();
        EXPECT_TRUE(desk.shows(line, QStringLiteral("ChatSwitchModel")));
        EXPECT_FALSE(desk.shows(line, QStringLiteral("ChatContinue"))) << "继续 [Space] with no answer to go on from";
        EXPECT_FALSE(desk.shows(line, QStringLiteral("AnswerReply"))) << "答案 [A] with no answer behind it";
        desk.keep(QStringLiteral("failed-ask-%1").arg(&c - cases));
    }
}

// A request typed into the drawer shows in the pupil's bubble as they typed it; a button or key
// names the request.
TEST(FailedAskOnScreen, ARequestTypedForADrawingShowsAsTyped)
{
    struct Case {
        const char *name;
        QString typed; // empty: the drawer's button
        QString bubble;
    };
    const Case cases[] = {
        {"an animation asked in words", QStringLiteral("用动画讲"), QStringLiteral("用动画讲")},
        {"a mind map asked in words", QStringLiteral("画个思维导图"), QStringLiteral("画个思维导图")},
        {"the animation button", QString(), QStringLiteral("动画讲解")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskedOnScreen desk;
        desk.rig.provider.route("POST", chatPath, HttpResponse::json(503, "{}"));
        desk.rig.chat.setMessages({said(ChatRole::User, QStringLiteral("3x+5=20 怎么解？")),
                                   said(ChatRole::Assistant, QStringLiteral("先看已知条件：等式两边同时减去 5。"))});
        desk.show();
        if (c.typed.isEmpty()) {
            desk.rig.store->controller<ChatActions>()->explain(QStringLiteral("animate"));
        } else {
            desk.rig.chat.setInput(c.typed);
            desk.rig.store->controller<StagedShot>()->sendComposer(true);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return desk.rig.chat.messages().size() >= 4 && !desk.rig.chat.solving(); }, 10000));
        desk.settle();
        const ChatMessage asked = desk.rig.chat.messages()[2];
        ASSERT_EQ(asked.role, ChatRole::User);
        ASSERT_NE(desk.bubble(asked), nullptr);
        EXPECT_EQ(shownIn(desk.bubble(asked)), c.bubble);
    }
}
