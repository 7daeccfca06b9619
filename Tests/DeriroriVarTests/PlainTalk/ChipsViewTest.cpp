#include "Support/DeskWindowLoad.h"
#include "../Ask/AskRig.h"
#include "../Transport/TransportKit.h"

#include "Chat/ChatPlain.h"
#include "Composer/PlainTalk.h"
#include "Drawer/BubbleHotKeys.h"
#include "Support/ChatRoute.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Views/DeskChrome.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VozePlugin)

// The desk window as the app opens it, offscreen, with the drawer open.
class ChipsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = kit.open();
        session->chat()->setChatOpen(true);
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
    }

    [[nodiscard]] QQuickItem *find(const QString &name) const { return item(window->contentItem(), name); }
    [[nodiscard]] QRectF rect(const QString &name) const
    {
        QQuickItem *found = find(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    }
    void click(const QString &name)
    {
        (void)window->grabWindow(); // lays out what changed since the last frame
        QTest::mouseClick(window, Qt::LeftButton, {}, rect(name).center().toPoint());
    }
    QImage shot(const QString &name)
    {
        QImage image = window->grabWindow();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        image.save((keep.isEmpty() ? kit.env.root() : keep) + u'/' + name + QStringLiteral(".png"));
        return image;
    }

    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

TEST_F(ChipsWindow, TheTwoChipsSitAtTheLeadingEdgeAboveTheComposer)
{
    const QImage image = shot(QStringLiteral("plain-talk-chips"));
    const QRectF plain = rect(PlainTalk::chipID);
    const QRectF example = rect(PlainTalk::exampleID);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(find(PlainTalk::chipID)->property("title").toString(), QStringLiteral("大白话"));
    EXPECT_EQ(find(PlainTalk::exampleID)->property("title").toString(), QStringLiteral("举个例子"));
    EXPECT_NEAR(example.left() - plain.right(), 6, 0.5);
    EXPECT_EQ(plain.top(), example.top());
    EXPECT_LT(plain.bottom(), rect(QStringLiteral("ChatInput")).top()) << "directly above the composer";
    const QRectF drawer = rect(QStringLiteral("ChatDrawer"));
    EXPECT_LT(plain.left() - drawer.left(), 40) << "at the leading edge";
    EXPECT_EQ(find(PlainTalk::chipID)->property("radius").toDouble(), 12);

    // The pill fill inside the outline, at the chip's left end beside the title.
    const QColor fill = image.pixelColor(QPoint(int(plain.left()) + 4, int(plain.center().y())));
    const QColor pill = DeskChrome::pill();
    EXPECT_NEAR(fill.red(), pill.red(), 12) << fill.name().toStdString();
    EXPECT_NEAR(fill.green(), pill.green(), 12);
    EXPECT_NEAR(fill.blue(), pill.blue(), 12);
}

TEST_F(ChipsWindow, ATapWhileAnAnswerRunsOnlySaysSo)
{
    // The desk's own start-up lines may come in between: each tap's line is counted as it is set.
    int held = 0;
    QObject::connect(session->chat(), &ChatState::statusLineChanged, [&] {
        held += session->chat()->statusLine() == PlainTalk::heldLine ? 1 : 0;
    });
    session->chat()->setSolving(true);
    click(PlainTalk::chipID);
    EXPECT_EQ(held, 1);
    session->chat()->setStatusLine(QStringLiteral("空闲"));
    click(PlainTalk::exampleID);
    EXPECT_EQ(held, 2);
    EXPECT_TRUE(session->chat()->messages().isEmpty());
}

TEST_F(ChipsWindow, TheExampleChipSendsItsSentence)
{
    session->chat()->setInput(QStringLiteral("打了一半"));
    click(PlainTalk::exampleID);
    ASSERT_TRUE(runUntil([&] { return !session->chat()->messages().isEmpty(); }));
    EXPECT_EQ(session->chat()->messages().first().text, PlainTalk::examplePrompt);
    EXPECT_EQ(session->chat()->input(), QString());
}

TEST_F(ChipsWindow, WithThePhoneBoardShownTheChipsAreGone)
{
    session->link()->setPhoneBoardActive(true);
    (void)window->grabWindow();
    EXPECT_EQ(find(PlainTalk::chipID), nullptr);
    EXPECT_EQ(find(PlainTalk::exampleID), nullptr);
    QQuickItem *row = find(QStringLiteral("PlainTalkChips"));
    if (row)
        EXPECT_EQ(row->implicitHeight(), 0) << "takes no space";
    session->link()->setPhoneBoardActive(false);
    (void)window->grabWindow();
    EXPECT_NE(find(PlainTalk::chipID), nullptr);
}

// What the newest line of the drawer offers to ask about it: 追问 [Q] on its bubble (and the Q key)
// and the 大白话 and 举个例子 chips above the composer stand only where something can answer them.
// A vendor that refused the ask itself (a request it does not take, a model it does not have, an
// address with nothing behind it) refuses them the same way, and without a key nothing answers;
// a busy vendor may answer the next ask, but its line is no answer to follow up on.
TEST(ChipsOnTheNewestLine, FollowUpsStandOnlyWhereSomethingCanAnswer)
{
    const QString answer = QStringLiteral("把它想成分苹果：一共八个，平均分给两个人，每人几个？").repeated(6);
    struct Case {
        const char *name;
        std::function<void(AskRig &)> vendor;
        bool followUp; // 追问 [Q] on the line, and Q points the follow-up at it
        bool chips;    // 大白话 and 举个例子
    };
    const auto refusing = [](int status, const QByteArray &body) {
        return [=](AskRig &r) { r.provider.route("POST", chatPath, HttpResponse::json(status, body)); };
    };
    const Case cases[] = {
        {"an answer",
         [&](AskRig &r) {
             r.provider.route("POST", chatPath, HttpResponse::sse({sse(answer), QByteArray("data: [DONE]\n\n")}));
         },
         true, true},
        {"a busy vendor (503)", refusing(503, "{}"), false, true},
        {"a request the vendor does not take (400)", refusing(400, R"({"error":{"message":"Bad request"}})"), false, false},
        {"a model the vendor does not have (400)",
         refusing(400, R"({"error":{"message":"Model Not Exist","type":"invalid_request_error"}})"), false, false},
        {"nothing at the address (404)", refusing(404, "{}"), false, false},
        {"no key",
         [](AskRig &r) {
             r.store->start().apiKey.clear();
             r.weekly.value = {};
         },
         false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AskRig rig;
        c.vendor(rig);
        rig.chat.setChatOpen(true);
        QQmlApplicationEngine engine;
        QQuickWindow *window = nullptr;
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, rig.store.get(), window));
        AskRequest question;
        question.user = QStringLiteral("这题怎么做？");
        question.restoreText = question.user;
        rig.ask(question);
        rig.revealAll();
        const ChatMessage line = rig.chat.messages().last();
        ASSERT_EQ(line.role, ChatRole::Assistant);
        QQuickItem *bubble = nullptr;
        ASSERT_TRUE(runUntil([&] {
            (void)window->grabWindow();
            bubble = item(window->contentItem(), QStringLiteral("ChatBubble-") + line.id.toString(QUuid::WithoutBraces));
            return bubble != nullptr;
        }));
        const auto shown = [&](QQuickItem *under, const QString &name) {
            QQuickItem *found = item(under, name);
            return found && found->isVisible();
        };
        EXPECT_EQ(shown(bubble, QStringLiteral("ChatFollow")), c.followUp) << line.text.toStdString();
        EXPECT_EQ(shown(window->contentItem(), PlainTalk::chipID), c.chips) << line.text.toStdString();
        EXPECT_EQ(shown(window->contentItem(), PlainTalk::exampleID), c.chips);
        rig.store->controller<BubbleHotKeys>()->runChatBubbleKey(ChatBubbleKey::FollowUp);
        EXPECT_EQ(rig.chat.followID() == line.id, c.followUp) << "the Q key";
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        if (!keep.isEmpty())
            window->grabWindow().save(keep + QStringLiteral("/follow-ups-") + QString::fromLatin1(c.name).replace(u' ', u'-')
                                      + QStringLiteral(".png"));
    }
}
