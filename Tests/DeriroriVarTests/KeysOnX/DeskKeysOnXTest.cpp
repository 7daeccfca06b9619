#include "DeriroriVarTests/KeysOnX/DeskKeysOnX.h"
#include "Support/ChatRoute.h"
#include "Support/LongReply.h"
#include "Support/LoopbackHttpServer.h"

#include "Board/BoardViewState.h"
#include "Shots/ShotActions.h"

#include "Support/Printers.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <atomic>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VozePlugin)

// Escape closes the drawer while the caret is in its field, or closes a lesson page (with the
// drawer) that an answer opened while the pupil typed there. Then, at once, Space solves and
// Return opens the drawer, as the cheat sheet says: the keys went back to the board.
TEST_F(DeskKeysOnX, ReturnAndSpaceActRightAfterEscape)
{
    struct Case {
        const char *name;
        bool lesson;
    };
    const Case cases[] = {{"from the drawer's field", false}, {"from a lesson opened while typing", true}};
    const QString solve = QStringLiteral("status key solve");
    const QString chat = QStringLiteral("status key chat");
    session->pages().start();
    for (const Case &c : cases) {
        for (const bool space : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, then %2").arg(QLatin1String(c.name), space ? u"Space" : u"Return").toStdString());
            ASSERT_NO_FATAL_FAILURE(typeInTheDrawer());
            if (c.lesson) {
                const auto page = session->pages().publish(QStringLiteral("<!DOCTYPE html><html><body>分数加法</body></html>"));
                ASSERT_TRUE(page.has_value());
                session->controller<ShotActions>()->openVisualPage(*page);
                ASSERT_TRUE(runUntil([&] {
                    QQuickItem *card = find(QStringLiteral("VisualPageCard"));
                    return card && card->isVisible();
                }));
            }
            key(QStringLiteral("Escape"));
            ASSERT_TRUE(runUntil([&] { return !session->chat()->chatOpen() && !session->chat()->visualPageURL(); }));

            if (space) {
                // Solving the framed question (none is framed here: the drawer says so).
                const qsizetype solved = traced(solve);
                key(QStringLiteral("space"));
                EXPECT_TRUE(runUntil([&] { return traced(solve) == solved + 1; }, 5000)) << "Space did nothing";
            } else {
                const qsizetype opened = traced(chat);
                key(QStringLiteral("Return"));
                EXPECT_TRUE(runUntil([&] { return session->chat()->chatOpen(); }, 5000)) << "Return did nothing";
                EXPECT_EQ(traced(chat), opened + 1);
            }
            EXPECT_EQ(session->chat()->input(), QString()) << "nothing typed into the hidden field";
            session->chat()->setChatOpen(false);
            QCoreApplication::processEvents();
        }
    }
}

// After Escape closed the drawer from its field, the first click on the settings button opens
// the settings window, every time.
TEST_F(DeskKeysOnX, TheSettingsButtonOpensOnTheFirstClickAfterEscape)
{
    QQuickItem *gear = find(QStringLiteral("HudSettings"));
    ASSERT_NE(gear, nullptr);
    for (int attempt = 0; attempt < 6; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_NO_FATAL_FAILURE(typeInTheDrawer());
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(runUntil([&] { return !session->chat()->chatOpen(); }));
        (void)window->grabWindow();
        click(gear);
        EXPECT_TRUE(runUntil([&] { return session->sheets()->showSettings(); }, 5000)) << "the click was lost";
        session->sheets()->setShowSettings(false);
        QObject *sheet = find(QStringLiteral("BoardView"))->findChild<QObject *>(QStringLiteral("SettingsSheet"));
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(runUntil([&] { return !sheet->property("visible").toBool(); }));
    }
}

// Escape closes the settings window on screen while a slow keyring still holds the write of the
// record it restores (a key typed in the window, taken back): the first click on ⚙ opens the
// window again, Return still opens the drawer, and the late write closes nothing.
TEST_F(DeskKeysOnX, TheSettingsButtonOpensRightAfterEscapeWhileTheKeyringWrites)
{
    QQuickItem *gear = find(QStringLiteral("HudSettings"));
    ASSERT_NE(gear, nullptr);
    QObject *sheet = find(QStringLiteral("BoardView"))->findChild<QObject *>(QStringLiteral("SettingsSheet"));
    ASSERT_NE(sheet, nullptr);
    const auto shown = [sheet] { return sheet->property("visible").toBool(); };
    const auto openWithTheGear = [&] {
        (void)window->grabWindow(); // laid out where the click lands
        click(gear);
        return runUntil(shown, 5000);
    };
    for (const bool thenReturn : {false, true}) {
        SCOPED_TRACE(thenReturn ? "Return after Escape" : "⚙ after Escape");
        ASSERT_TRUE(openWithTheGear());
        session->records()->editSettings([](DeskSettings &s) { s.xfyunKey = QStringLiteral("typed-then-taken-back"); });
        ASSERT_TRUE(runTask(session->saveSettings()));
        keyring->hold();
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(runUntil([&] { return !shown(); }));
        ASSERT_TRUE(runUntil([&] { return keyring->waiting() > 0; })) << "the taken-back key goes to the keyring";

        if (thenReturn) {
            key(QStringLiteral("Return"));
            EXPECT_TRUE(runUntil([&] { return session->chat()->chatOpen(); }, 5000)) << "Return did nothing";
            keyring->release();
            ASSERT_TRUE(runUntil([&] { return keyring->waiting() == 0; }));
            session->chat()->setChatOpen(false);
            continue;
        }
        EXPECT_TRUE(openWithTheGear()) << "the first click on ⚙ was lost";
        keyring->release();
        ASSERT_TRUE(runUntil([&] { return keyring->waiting() == 0; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown()) << "the late write closed the window opened after it";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(runUntil([&] { return !shown() && !session->sheets()->showSettings(); }));
    }
}

// The pupil asks in the drawer and closes it with Escape while the model thinks. The answer's
// first words open the drawer again over the top bar's right end just as the pupil clicks ⚙:
// that click opens the settings, as the pupil aimed it, instead of landing on the drawer that
// came under the pointer. A click that comes later is the drawer's again.
TEST_F(DeskKeysOnX, TheSettingsButtonOpensWhenAnAnswerReopensTheDrawerUnderTheClick)
{
    LoopbackHttpServer provider;
    std::atomic<bool> firstWords{false};
    provider.route("POST", chatPath, [&firstWords](const HttpRequest &) {
        HttpResponse answer = HttpResponse::sse(
            {LongReply::event(QStringLiteral("先算用去多少。")), LongReply::event(QStringLiteral("还剩 8 米。")), streamDone});
        answer.chunks.first().sendWhen = [&firstWords] { return firstWords.load(); };
        return answer;
    });
    session->records()->editSettings([&provider](DeskSettings &s) {
        s.modelPreset = QStringLiteral("custom");
        // Another host name than the gateway's: the routing tells providers apart by host.
        s.modelBase = QStringLiteral("http://localhost:%1/v1").arg(provider.port());
        s.modelName = QStringLiteral("own-model");
    });
    session->start().apiKey = QStringLiteral("sk-own");
    session->records()->setKeyReady(true);
    session->start().keyLoadStarted = true;
    QQuickItem *gear = find(QStringLiteral("HudSettings"));
    ASSERT_NE(gear, nullptr);
    QObject *sheet = find(QStringLiteral("BoardView"))->findChild<QObject *>(QStringLiteral("SettingsSheet"));
    ASSERT_NE(sheet, nullptr);

    auto *view = find(QStringLiteral("BoardView"))->property("view").value<BoardViewState *>();
    ASSERT_NE(view, nullptr);
    // Long enough that a busy machine's click still comes within it.
    view->setSettleMs(3000);

    ASSERT_NO_FATAL_FAILURE(typeInTheDrawer());
    (void)xdotool({QStringLiteral("type"), QStringLiteral("--window"), id, QStringLiteral("12-4")});
    key(QStringLiteral("Return"));
    ASSERT_TRUE(runUntil([&] { return provider.requests().size() == 1; })) << "the question went to the model";
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(runUntil([&] { return !session->chat()->chatOpen(); }));
    (void)window->grabWindow();

    firstWords = true;
    ASSERT_TRUE(runUntil([&] { return session->chat()->chatOpen(); })) << "the first words open the drawer";
    click(gear);
    EXPECT_TRUE(runUntil([&] { return sheet->property("visible").toBool(); }, 5000))
        << "the click on ⚙ went to the drawer that came under it";
    EXPECT_TRUE(session->chat()->chatOpen()) << "the drawer is left as the answer opened it";

    session->sheets()->setShowSettings(false);
    ASSERT_TRUE(runUntil([&] { return !sheet->property("visible").toBool() && !view->drawerSettling(); }));
    QQuickItem *close = find(QStringLiteral("ChatClose"));
    ASSERT_NE(close, nullptr);
    (void)window->grabWindow();
    click(close);
    EXPECT_TRUE(runUntil([&] { return !session->chat()->chatOpen(); }, 5000)) << "a later click is the drawer's";
}
