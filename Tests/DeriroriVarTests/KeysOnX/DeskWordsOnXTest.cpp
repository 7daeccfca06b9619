#include "../Transport/TransportKit.h"
#include "BubbleShown.h"
#include "Support/ChatRequests.h"
#include "Support/ChatRoute.h"
#include "Support/DeskWindowLoad.h"
#include "Support/LongReply.h"
#include "Support/LoopbackHttpServer.h"

#include "Chat/ChatPlain.h"
#include "Chat/VisualPrompt.h"
#include "Drawer/ConversationArchive.h"
#include "Platform/DeskAuthProbe.h"
#include "Platform/KeyboardList.h"
#include "Records/KeyStore.h"
#include "Speech/PermissionControl.h"

#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/Xdotool.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>


namespace {

// A computer without any microphone; everything else is allowed.
class NoMicrophoneProbe final : public DeskAuthProbe {
public:
    [[nodiscard]] DeskAuth microphone(bool) override { return DeskAuth::Missing; }
    [[nodiscard]] DeskAuth speech() override { return DeskAuth::Authorized; }
    [[nodiscard]] DeskAuth camera(const QString &) override { return DeskAuth::Authorized; }
    void requestMicrophone(std::function<void()> answered) override { answered(); }
    void requestSpeech(std::function<void()> answered) override { answered(); }
};

// An answer long enough that the desk asks for no rewrite.
const QString tutorAnswer = QStringLiteral(
    "先想一想：绳子一共长 12 米，用去的是全长的三分之一。三分之一的 12 米是多少？把 12 平均分成 3 份，"
    "每份是几米？算出用去的长度以后，再想剩下的部分怎么求：是用全长减去用去的，还是用全长乘剩下的分率？"
    "两种想法都试一试，看看得数是不是一样。");

HttpResponse answered(const QString &text)
{
    return HttpResponse::sse({LongReply::event(text), streamDone});
}

// Latin letters on screen: the desk's words are Chinese.
bool hasLatin(const QString &text)
{
    return text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

} // namespace

// The desk as the pupil opens it, on the X server the test runs on (on-xvfb.sh): the own model at
// a loopback provider with its key in the keyring, an upright picture, the sample page on the
// board. Keys and the pointer come from the X server (xdotool), as a pupil's do.
class DeskWordsOnX : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X11 platform (run through on-xvfb.sh)";
        ASSERT_FALSE(xdotool({QStringLiteral("version")}).isEmpty()) << "xdotool missing (scripts/setup installs it)";
        kit.env.set("RODAZA_CAP_HUB", QStringLiteral("0"));
        const QJsonObject settings{{QStringLiteral("modelPreset"), QStringLiteral("custom")},
                                   {QStringLiteral("modelBase"), QStringLiteral("http://localhost:%1/v1").arg(provider.port())},
                                   {QStringLiteral("modelName"), QStringLiteral("own-model")},
                                   {QStringLiteral("rotation"), 0}};
        kit.writeRecord(QStringLiteral("settings.json"), QJsonDocument(settings).toJson());
        ASSERT_TRUE(runTask(kit.secrets->write(KeyStore::service, KeyStore::account, QStringLiteral("sk-own"))));
        provider.route("POST", chatPath, answered(tutorAnswer));
    }

    // Opens the window (which boots the desk) and gives it the keys.
    void open(std::shared_ptr<DeskAuthProbe> probe = nullptr)
    {
        session = kit.open();
        session->start().firstRunDecided = true;
        if (probe)
            session->controller<PermissionControl>()->setProbe(std::move(probe));
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window, false, QSize(1100, 720)));
        ASSERT_TRUE(runUntil([&] { return session->start().booted; }));
        id = QString::number(window->winId());
        (void)xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
        ASSERT_TRUE(runUntil([&] { return window->isActive(); }));
        ASSERT_TRUE(runUntil([&] { return session->records()->keyReady(); }, 20000)) << "the key comes from the keyring";
    }

    QQuickItem *find(const QString &name) { return item(window->contentItem(), name); }
    void key(const QString &name) { (void)xdotool({QStringLiteral("key"), QStringLiteral("--window"), id, name}); }
    void pointer(const QStringList &then, QPointF at)
    {
        QStringList arguments{QStringLiteral("mousemove"), QStringLiteral("--window"), id,
                              QString::number(qRound(at.x())), QString::number(qRound(at.y()))};
        (void)xdotool(arguments + then);
    }
    void click(QQuickItem *target)
    {
        (void)window->grabWindow(); // laid out where the click lands
        pointer({QStringLiteral("click"), QStringLiteral("1")},
                target->mapToScene(QPointF(target->width() / 2, target->height() / 2)));
    }
    // A picture-normalised point in window coordinates, where the board shows it.
    QPointF onPicture(QPointF unit)
    {
        QQuickItem *capture = find(QStringLiteral("MouseBoxCapture"));
        const QRectF fitted = capture->property("fitted").toRectF();
        return capture->mapToScene(fitted.topLeft() + QPointF(unit.x() * fitted.width(), unit.y() * fitted.height()));
    }
    // A box dragged with the primary button from one corner to the other, in a few steps.
    void drag(QPointF from, QPointF to)
    {
        pointer({QStringLiteral("mousedown"), QStringLiteral("1")}, from);
        for (int step = 1; step <= 4; ++step)
            pointer({}, from + (to - from) * step / 4);
        pointer({QStringLiteral("mouseup"), QStringLiteral("1")}, to);
    }
    // The drawer open with the pupil's words typed into its field and sent with Return.
    void typeAndSend(const QString &words)
    {
        // A failed question comes back into the field; the pupil asks anew.
        session->chat()->setInput(QString());
        session->chat()->setChatOpen(true);
        QQuickItem *field = nullptr;
        ASSERT_TRUE(runUntil([&] {
            field = find(QStringLiteral("ChatInput"));
            return field && field->isVisible() && field->width() > 0;
        }));
        for (int attempt = 0; attempt < 3 && !field->hasActiveFocus(); ++attempt) {
            QTest::qWait(400); // the drawer slides in
            click(field);
            (void)runUntil([&] { return field->hasActiveFocus(); }, 3000);
        }
        ASSERT_TRUE(field->hasActiveFocus());
        (void)xdotool({QStringLiteral("type"), QStringLiteral("--window"), id, words});
        ASSERT_TRUE(runUntil([&] { return session->chat()->input() == words; })) << session->chat()->input().toStdString();
        key(QStringLiteral("Return"));
    }
    // What a bubble shows as text: its parts, then the rest.
    QString shown(const ChatMessage &m)
    {
        QQuickItem *bubble = find(QStringLiteral("ChatBubble-") + m.id.toString(QUuid::WithoutBraces));
        return bubble ? bubbleShown(bubble, QStringLiteral("\n")) : QStringLiteral("<no bubble>");
    }
    // Whether the bubble shows its question picture.
    bool showsPicture(const ChatMessage &m)
    {
        QQuickItem *bubble = find(QStringLiteral("ChatBubble-") + m.id.toString(QUuid::WithoutBraces));
        QQuickItem *thumb = bubble ? item(bubble, QStringLiteral("ChatShotThumb")) : nullptr;
        return thumb && thumb->isVisible() && thumb->width() > 0;
    }
    // The newest bubble of that role, once there is one.
    std::optional<ChatMessage> newest(ChatRole role) const
    {
        const QList<ChatMessage> messages = session->chat()->messages();
        for (auto m = messages.crbegin(); m != messages.crend(); ++m) {
            if (m->role == role && !m->local)
                return *m;
        }
        return std::nullopt;
    }
    bool answeredInFull()
    {
        const auto answer = newest(ChatRole::Assistant);
        return answer && !session->chat()->solving() && !answer->streaming;
    }
    // The texts of the history sheet's item of that name in each row, top to bottom.
    QStringList historyTexts(const QString &name)
    {
        QQuickItem *list = find(QStringLiteral("HistoryList"));
        if (!list)
            return {};
        QList<QQuickItem *> found;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
            if (at->objectName() == name)
                found.append(at);
            for (QQuickItem *child : at->childItems())
                walk(child);
        };
        walk(list);
        std::sort(found.begin(), found.end(),
                  [](QQuickItem *a, QQuickItem *b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
        QStringList texts;
        for (QQuickItem *at : std::as_const(found))
            texts.append(at->property("text").toString());
        return texts;
    }
    // Opens the history sheet with the drawer's 历史 button.
    void openHistory()
    {
        session->chat()->setChatOpen(true);
        QQuickItem *button = nullptr;
        ASSERT_TRUE(runUntil([&] {
            button = find(QStringLiteral("ChatHistory"));
            return button && button->isVisible();
        }));
        QTest::qWait(400); // the drawer slides in
        click(button);
        ASSERT_TRUE(runUntil([&] {
            QQuickItem *sheet = find(QStringLiteral("HistoryView"));
            return sheet && sheet->isVisible() && !historyTexts(QStringLiteral("HistoryRowBody")).isEmpty();
        })) << "the 历史 button opens the sheet";
    }

    LoopbackHttpServer provider;
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QString id;
};

// What the pupil asked stands in the pupil's bubble and in the history as the pupil asked it: a
// box dragged over the board's page is its picture, words typed in the drawer are those words.
// The request the desk sends with a picture goes to the model alone.
TEST_F(DeskWordsOnX, ThePupilsBubbleAndTheHistoryHoldWhatThePupilAsked)
{
    ASSERT_NO_FATAL_FAILURE(open());
    struct Case {
        const char *name;
        QString typed;      // empty: a box is dragged over the page's first question
        QString bubble;     // the text the pupil's bubble shows
        bool picture;       // and that it shows the question's picture
        QString historyLine; // the pupil's line in the history's full text
        QString modelHears;
    };
    const Case cases[] = {
        {"a box dragged with the mouse", QString(), QString(), true,
         QStringLiteral("你：") + ConversationArchive::pictureOnly, VisualPrompt::solveUser},
        {"a question typed in the drawer", QStringLiteral("12-4"), QStringLiteral("12-4"), false,
         QStringLiteral("你：12-4"), QStringLiteral("12-4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype asked = provider.requests().size();
        if (c.typed.isEmpty()) {
            session->chat()->setChatOpen(false);
            ASSERT_TRUE(runUntil([&] { return find(QStringLiteral("MouseBoxCapture")) != nullptr; }));
            // The sample page's first line of print, "1. 一根绳子长 12 米…", with a margin.
            drag(onPicture({0.04, 0.15}), onPicture({0.80, 0.31}));
        } else {
            ASSERT_NO_FATAL_FAILURE(typeAndSend(c.typed));
        }
        ASSERT_TRUE(runUntil([&] { return provider.requests().size() > asked; }, 30000))
            << session->chat()->statusLine().toStdString();
        EXPECT_EQ(userTextOf(provider.requests().at(asked)), c.modelHears);
        ASSERT_TRUE(runUntil([&] { return answeredInFull(); }, 30000));

        const std::optional<ChatMessage> question = newest(ChatRole::User);
        ASSERT_TRUE(question.has_value());
        ASSERT_TRUE(runUntil([&] { return shown(*question) == c.bubble; }, 5000))
            << "the pupil's bubble shows: " << shown(*question).toStdString();
        if (c.picture) {
            EXPECT_TRUE(showsPicture(*question));
        }

        ASSERT_NO_FATAL_FAILURE(openHistory());
        const QStringList bodies = historyTexts(QStringLiteral("HistoryRowBody"));
        ASSERT_FALSE(bodies.isEmpty());
        EXPECT_TRUE(bodies.first().split(u'\n').contains(c.historyLine)) << "the history row shows: " << bodies.first().toStdString();
        EXPECT_FALSE(bodies.first().contains(VisualPrompt::solveUser)) << bodies.first().toStdString();
        const QStringList titles = historyTexts(QStringLiteral("HistoryRowTitle"));
        ASSERT_FALSE(titles.isEmpty());
        EXPECT_FALSE(titles.first().isEmpty());
        EXPECT_FALSE(VisualPrompt::solveUser.startsWith(titles.first())) << titles.first().toStdString();
        session->sheets()->setShowHistory(false);
        ASSERT_TRUE(runUntil([&] { return !find(QStringLiteral("HistoryView")) || !find(QStringLiteral("HistoryView"))->isVisible(); }));
    }
}

// The history sheet's dates are Chinese, whatever language the computer speaks.
TEST_F(DeskWordsOnX, TheHistoryDatesAreChinese)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_NO_FATAL_FAILURE(typeAndSend(QStringLiteral("12-4")));
    ASSERT_TRUE(runUntil([&] { return answeredInFull(); }, 30000));
    ASSERT_NO_FATAL_FAILURE(openHistory());
    const QDateTime at = session->records()->history().first().at.toLocalTime();
    const QString date = QStringLiteral("%1年%2月%3日").arg(at.date().year()).arg(at.date().month()).arg(at.date().day());
    struct Case {
        const char *name;
        std::function<QStringList()> texts;
    };
    const Case cases[] = {
        {"a row's date", [&] { return historyTexts(QStringLiteral("HistoryRowDate")); }},
        {"the open conversation's date", [&] {
             QQuickItem *row = find(QStringLiteral("HistoryOpen"));
             if (row)
                 click(row);
             QQuickItem *detail = nullptr;
             (void)runUntil([&] {
                 detail = find(QStringLiteral("HistoryDetailDate"));
                 return detail && detail->isVisible();
             });
             return detail ? QStringList{detail->property("text").toString()} : QStringList();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList texts = c.texts();
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_FALSE(hasLatin(texts.first())) << "shown: " << texts.first().toStdString();
        EXPECT_TRUE(texts.first().startsWith(date)) << "shown: " << texts.first().toStdString();
    }
}

// A vendor that answers with an error instead of text is told in the pupil's words in the bubble
// and the status line, as a stream that broke off after its first words is.
TEST_F(DeskWordsOnX, AVendorsErrorIsToldInThePupilsWords)
{
    ASSERT_NO_FATAL_FAILURE(open());
    const QByteArray rateLimit =
        R"(data: {"error":{"message":"Rate limit reached for requests","type":"requests","code":"rate_limit_exceeded"}})"
        "\n\n";
    const QByteArray quota =
        R"(data: {"error":{"message":"You exceeded your current quota, please check your plan and billing details."}})"
        "\n\n";
    const QByteArray odd = R"(data: {"error":{"message":"Something went wrong on our side"}})" "\n\n";
    struct Case {
        const char *name;
        HttpResponse reply;
        QString reason; // what the bubble and the status line say happened
    };
    const Case cases[] = {
        {"a rate limit before any text", HttpResponse::sse({rateLimit}), QStringLiteral("请求太频繁，被限流了。")},
        {"a spent quota as one plain error object",
         HttpResponse::json(200, R"({"error":{"message":"You exceeded your current quota."}})"),
         QStringLiteral("账户余额不足。")},
        {"a spent quota before any text", HttpResponse::sse({quota}), QStringLiteral("账户余额不足。")},
        {"an error of no known kind", HttpResponse::sse({odd}), ChatPlain::vendorFailedLine},
        {"an error after the first words", HttpResponse::sse({LongReply::event(QStringLiteral("先想一想：")), rateLimit}),
         ChatPlain::cutOffLine},
    };
    QQuickItem *status = find(QStringLiteral("StatusLineText"));
    ASSERT_NE(status, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        provider.route("POST", chatPath, c.reply);
        const qsizetype asked = provider.requests().size();
        // Every line the status shows from the question on: the phone's own hint may follow the
        // answer's line a few seconds later, which is no fault of the answer's.
        QSignalSpy shownLines(status, SIGNAL(textChanged(QString)));
        ASSERT_NO_FATAL_FAILURE(typeAndSend(QStringLiteral("12-4")));
        ASSERT_TRUE(runUntil([&] { return provider.requests().size() > asked; }, 30000));
        ASSERT_TRUE(runUntil([&] { return answeredInFull(); }, 30000));
        const std::optional<ChatMessage> answer = newest(ChatRole::Assistant);
        ASSERT_TRUE(answer.has_value());
        ASSERT_TRUE(runUntil([&] { return shown(*answer).contains(c.reason); }, 5000))
            << "the bubble shows: " << shown(*answer).toStdString();
        // No word of the vendor's own shows, in the bubble or in the status line.
        QStringList lines;
        for (const QList<QVariant> &changed : std::as_const(shownLines))
            lines.append(changed.value(0).toString());
        lines.append(status->property("text").toString());
        const QString all = lines.join(QStringLiteral(" | "));
        EXPECT_TRUE(std::any_of(lines.cbegin(), lines.cend(), [&](const QString &line) { return line.contains(c.reason); }))
            << "the status line read: " << all.toStdString();
        for (const QString &vendors : {QStringLiteral("Rate limit"), QStringLiteral("quota"), QStringLiteral("went wrong")}) {
            EXPECT_FALSE(shown(*answer).contains(vendors)) << "the bubble shows: " << shown(*answer).toStdString();
            EXPECT_FALSE(all.contains(vendors)) << "the status line read: " << all.toStdString();
        }
        session->chat()->setChatOpen(false);
    }
}

// The board opens on a computer without a microphone and says nothing of it; the pupil holds the
// talk key, and from then on the line says what is missing and how to mend it.
TEST_F(DeskWordsOnX, NoMicrophoneIsToldOnlyOnceThePupilTriesToTalk)
{
    ASSERT_NO_FATAL_FAILURE(open(std::make_shared<NoMicrophoneProbe>()));
    QQuickItem *banner = find(QStringLiteral("PermissionBanner"));
    ASSERT_NE(banner, nullptr);
    struct Case {
        const char *name;
        std::function<void()> act;
        bool shown;
    };
    const Case cases[] = {
        {"the board just opened", [] { QTest::qWait(1500); }, false},
        {"the pupil held the talk key",
         [&] {
             (void)xdotool({QStringLiteral("keydown"), QStringLiteral("--window"), id, QStringLiteral("Alt_L")});
             QTest::qWait(300);
             (void)xdotool({QStringLiteral("keyup"), QStringLiteral("--window"), id, QStringLiteral("Alt_L")});
             (void)runUntil([&] { return banner->isVisible(); }, 5000);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        QQuickItem *line = find(QStringLiteral("PermissionLine"));
        const QString text = line && banner->isVisible() ? line->property("text").toString() : QString();
        EXPECT_EQ(banner->isVisible(), c.shown) << "the banner reads: " << text.toStdString();
        EXPECT_EQ(text, c.shown ? DeskPermissions::noMicrophoneLine : QString());
    }
}

// A fresh board, no key pressed yet: the keyboard notice and chip go by what the computer lists.
// One that lists no input device at all (a virtual or remote screen) tells nothing of a keyboard,
// and the keys work there as anywhere. Its cases are named outside this file's anonymous
// namespace, as the fixture that takes them is.
namespace freshboard {

struct ListingCase {
    const char *name;
    QString listing;
    bool banner; // the notice "键盘还没连上。接上之后才能用…" shows
    QString chip;
};

QString inputDevice(const char *name, const char *handlers, const char *events)
{
    return QStringLiteral("N: Name=\"%1\"\nH: Handlers=%2\nB: EV=%3\n\n")
        .arg(QString::fromUtf8(name), QLatin1String(handlers), QLatin1String(events));
}

} // namespace freshboard

using freshboard::inputDevice;
using freshboard::ListingCase;

class FreshBoardOnX : public DeskWordsOnX, public ::testing::WithParamInterface<ListingCase> {
protected:
    void TearDown() override { KeyboardList::devicesPath = KeyboardList::procDevices; }
    QString shown(const QString &name)
    {
        QQuickItem *at = find(name);
        return at && at->isVisible() ? textIn(at) : QString();
    }
    static QString textIn(QQuickItem *under)
    {
        if (under->property("text").isValid() && under->property("lineCount").isValid())
            return under->property("text").toString();
        for (QQuickItem *child : under->childItems()) {
            if (const QString found = textIn(child); !found.isEmpty())
                return found;
        }
        return {};
    }
};

TEST_P(FreshBoardOnX, TellsOfAMissingKeyboardOnlyWhereTheComputerListsNone)
{
    const ListingCase &c = GetParam();
    KeyboardList::devicesPath = kit.env.writeFile(QStringLiteral("input-devices"), c.listing.toUtf8());
    ASSERT_NO_FATAL_FAILURE(open());
    QTest::qWait(300);
    const QString banner = shown(QStringLiteral("NoticeBanner"));
    EXPECT_EQ(banner.startsWith(QStringLiteral("键盘还没连上。")), c.banner) << "the banner reads: " << banner.toStdString();
    EXPECT_EQ(shown(QStringLiteral("HudKeyboard")), c.chip);
    // A key through the X server: the keyboard is there whatever was listed.
    key(QStringLiteral("shift"));
    EXPECT_TRUE(runUntil([&] { return shown(QStringLiteral("HudKeyboard")) == QStringLiteral("键盘已连上"); }));
    EXPECT_EQ(shown(QStringLiteral("NoticeBanner")), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Listings, FreshBoardOnX,
    ::testing::Values(ListingCase{"no input device listed", QString(), false, QStringLiteral("键盘还没连上")},
                      ListingCase{"a mouse and the power button", inputDevice("USB Optical Mouse", "mouse0 event4", "17")
                                                                      + inputDevice("Power Button", "kbd event0", "3"),
                                  true, QStringLiteral("键盘还没连上")},
                      ListingCase{"a keyboard", inputDevice("AT Translated Set 2 keyboard", "sysrq kbd event1 leds", "120013"),
                                  false, QStringLiteral("键盘已连上")}),
    [](const ::testing::TestParamInfo<ListingCase> &info) {
        return QString::fromLatin1(info.param.name).replace(u' ', u'_').toStdString();
    });
