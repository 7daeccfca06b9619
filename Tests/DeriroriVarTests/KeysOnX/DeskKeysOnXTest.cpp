#include "DeriroriVarTests/KeysOnX/DeskKeysOnX.h"
#include "Support/ChatRoute.h"
#include "Support/LongReply.h"
#include "Support/LoopbackHttpServer.h"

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

namespace {
// A click that passed through the drawer to the board.
const QString emptyTapLine = QStringLiteral("status empty tap dismiss chat");
// The last words of the held answer below.
const QString answerEnd = QStringLiteral("还剩 8 米。");
} // namespace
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
// first words open the drawer again over the top bar's right end, where ⚙ was: a click there
// lands on what is drawn under the pointer, the drawer, and never passes to the board or to ⚙
// under it. Once the drawer is put away, the first click on ⚙ opens the settings.
TEST_F(DeskKeysOnX, AClickWhereAnAnswerReopenedTheDrawerLandsOnTheDrawer)
{
    LoopbackHttpServer provider;
    std::atomic<bool> firstWords{false};
    provider.route("POST", chatPath, [&firstWords](const HttpRequest &) {
        HttpResponse answer = HttpResponse::sse(
            {LongReply::event(QStringLiteral("先算用去多少。")), LongReply::event(QStringLiteral("还剩 8 米。")), streamDone});
        answer.chunks.first().sendWhen = [&firstWords] { return firstWords.load(); };
        return answer;
    });
    askFrom(provider);
    QQuickItem *gear = find(QStringLiteral("HudSettings"));
    ASSERT_NE(gear, nullptr);
    QObject *sheet = find(QStringLiteral("BoardView"))->findChild<QObject *>(QStringLiteral("SettingsSheet"));
    ASSERT_NE(sheet, nullptr);
    const auto shown = [sheet] { return sheet->property("visible").toBool(); };

    ASSERT_NO_FATAL_FAILURE(typeInTheDrawer());
    (void)xdotool({QStringLiteral("type"), QStringLiteral("--window"), id, QStringLiteral("12-4")});
    key(QStringLiteral("Return"));
    ASSERT_TRUE(runUntil([&] { return provider.requests().size() == 1; })) << "the question went to the model";
    key(QStringLiteral("Escape"));
    ASSERT_TRUE(runUntil([&] { return !session->chat()->chatOpen(); }));
    const qsizetype taps = traced(emptyTapLine);

    firstWords = true;
    ASSERT_TRUE(runUntil([&] { return session->chat()->chatOpen(); })) << "the first words open the drawer";
    QQuickItem *drawer = find(QStringLiteral("ChatDrawerSlot"));
    ASSERT_NE(drawer, nullptr);
    const QPointF at = gear->mapToScene(QPointF(gear->width() / 2, gear->height() / 2));
    ASSERT_TRUE(drawer->contains(drawer->mapFromScene(at))) << "the drawer lies over ⚙";
    (void)window->grabWindow();
    click(gear);
    pause(300);
    EXPECT_FALSE(shown()) << "the click on the drawer passed to ⚙ under it";
    EXPECT_EQ(traced(emptyTapLine), taps) << "the click on the drawer passed to the board";

    if (session->chat()->chatOpen())
        key(QStringLiteral("Escape"));
    ASSERT_TRUE(runUntil([&] { return !session->chat()->chatOpen(); }));
    (void)window->grabWindow();
    click(gear);
    EXPECT_TRUE(runUntil(shown, 5000)) << "the first click on ⚙ was lost";
}

// The same desk window at the smallest size it takes and on a full-HD screen.
class DeskKeysOnXSized : public DeskKeysOnX, public ::testing::WithParamInterface<QSize> {
protected:
    [[nodiscard]] QSize windowSize() const override { return GetParam(); }
    QObject *settingsSheet() { return find(QStringLiteral("BoardView"))->findChild<QObject *>(QStringLiteral("SettingsSheet")); }
};

INSTANTIATE_TEST_SUITE_P(BothSizes, DeskKeysOnXSized, ::testing::Values(QSize(1100, 720), QSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<QSize> &info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

namespace {

// A provider whose answer waits: its first words go out once `words` is set, the rest once
// `rest` is.
struct HeldAnswer {
    std::atomic<bool> words{false};
    std::atomic<bool> rest{false};

    void serveOn(LoopbackHttpServer &provider)
    {
        provider.route("POST", chatPath, [this](const HttpRequest &) {
            HttpResponse answer = HttpResponse::sse({LongReply::event(QStringLiteral("先算用去多少。")),
                                                     LongReply::event(QStringLiteral("还剩 8 米。")), streamDone});
            answer.chunks[0].sendWhen = [this] { return words.load(); };
            answer.chunks[1].sendWhen = [this] { return rest.load(); };
            return answer;
        });
    }
    void hold() { words = rest = false; }
    void release() { words = rest = true; }
};

} // namespace

// The pupil asks in the drawer and puts it away with Escape while the model thinks; the answer's
// first words bring it back and the pupil clicks ■ 停止 at once: the answer stops and the drawer
// stays. A click lands on what is drawn under the pointer, whatever opened the drawer.
TEST_P(DeskKeysOnXSized, StopRightAfterTheFirstWordsStopsTheAnswer)
{
    HeldAnswer held;
    LoopbackHttpServer provider;
    held.serveOn(provider);
    askFrom(provider);
    for (const int afterMs : {100, 250, 400}) {
        SCOPED_TRACE(QStringLiteral("clicked %1 ms after the first words").arg(afterMs).toStdString());
        held.hold();
        const qsizetype asked = provider.requests().size();
        ASSERT_NO_FATAL_FAILURE(typeInTheDrawer());
        (void)xdotool({QStringLiteral("type"), QStringLiteral("--window"), id, QStringLiteral("12-4")});
        key(QStringLiteral("Return"));
        ASSERT_TRUE(runUntil([&] { return provider.requests().size() == asked + 1; })) << "the question went to the model";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(runUntil([&] { return !session->chat()->chatOpen(); }));
        const qsizetype taps = traced(emptyTapLine);

        held.words = true;
        ASSERT_TRUE(runUntil([&] { return session->chat()->chatOpen(); })) << "the first words open the drawer";
        QElapsedTimer since;
        since.start();
        QQuickItem *stop = nullptr;
        ASSERT_TRUE(runUntil([&] {
            stop = find(QStringLiteral("ChatStop"));
            return stop && stop->isVisible() && stop->width() > 0;
        }));
        pause(int(qMax<qint64>(0, afterMs - since.elapsed())));
        click(stop);
        EXPECT_TRUE(runUntil([&] { return !session->chat()->solving(); }, 5000)) << "the answer went on after ■ 停止";
        EXPECT_TRUE(session->chat()->chatOpen()) << "the click on ■ 停止 closed the drawer";
        EXPECT_EQ(traced(emptyTapLine), taps) << "the click on ■ 停止 passed to the board";

        held.release();
        ASSERT_TRUE(runUntil([&] { return !session->chat()->solving(); }));
        session->chat()->setChatOpen(false);
        QCoreApplication::processEvents();
    }
}

// Space, or a box drawn with the mouse, sends the question and opens the drawer; the pupil
// clicks its field at once to add a word: the caret goes there and the drawer stays.
TEST_P(DeskKeysOnXSized, TheFieldTakesTheCaretRightAfterSpaceOrAMouseBoxOpenedTheDrawer)
{
    HeldAnswer held;
    LoopbackHttpServer provider;
    held.serveOn(provider);
    askFrom(provider);
    for (const bool space : {true, false}) {
        SCOPED_TRACE(space ? "Space" : "a mouse box");
        held.hold();
        ASSERT_FALSE(session->chat()->chatOpen());
        const qsizetype taps = traced(emptyTapLine);
        if (space)
            key(QStringLiteral("space"));
        else
            drawBoxOnThePage();
        ASSERT_TRUE(runUntil([&] { return session->chat()->chatOpen(); })) << "the drawer opens";
        QElapsedTimer since;
        since.start();
        QQuickItem *field = nullptr;
        ASSERT_TRUE(runUntil([&] {
            field = find(QStringLiteral("ChatInput"));
            return field && field->isVisible() && field->width() > 0;
        }));
        pause(int(qMax<qint64>(0, 150 - since.elapsed())));
        click(field);
        EXPECT_TRUE(runUntil([&] { return field->hasActiveFocus(); }, 3000)) << "the click did not put the caret in the field";
        EXPECT_TRUE(session->chat()->chatOpen()) << "the click on the field closed the drawer";
        EXPECT_EQ(traced(emptyTapLine), taps) << "the click on the field passed to the board";

        // The question goes out once the desk has read the picture for question text: the whole
        // page after Space, which a busy machine takes many seconds over. The pupil waits for the
        // answer's words in the drawer, with the caret still in the field.
        held.release();
        const auto answered = [&] {
            return !session->chat()->solveQueued() && !session->chat()->solving() && answerShown().endsWith(answerEnd);
        };
        ASSERT_TRUE(runUntil(answered, 60000)) << "the answer's bubble shows: " << answerShown().toStdString();
        EXPECT_TRUE(field->hasActiveFocus()) << "the answer took the caret from the field";
        key(QStringLiteral("Escape"));
        ASSERT_TRUE(runUntil([&] { return !session->chat()->chatOpen() && !field->hasActiveFocus(); }));
    }
}

// A box drawn with the mouse is answered in the drawer; Escape closes the drawer as the desk's
// cancel key, and the first click on ⚙ opens the settings. Twenty times in a row.
TEST_P(DeskKeysOnXSized, TheSettingsButtonOpensOnTheFirstClickAfterEscapeClosedABoxedAnswer)
{
    LoopbackHttpServer provider;
    provider.route("POST", chatPath, [](const HttpRequest &) {
        return HttpResponse::sse({LongReply::event(QStringLiteral("先算用去多少。")),
                                  LongReply::event(QStringLiteral("还剩 8 米。")), streamDone});
    });
    askFrom(provider);
    QQuickItem *gear = find(QStringLiteral("HudSettings"));
    ASSERT_NE(gear, nullptr);
    QObject *sheet = settingsSheet();
    ASSERT_NE(sheet, nullptr);
    const auto shown = [sheet] { return sheet->property("visible").toBool(); };
    const QString cancel = QStringLiteral("status key cancel");
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        const qsizetype asked = provider.requests().size();
        drawBoxOnThePage();
        // The box goes out once the desk has read it for question text, which a busy machine
        // takes many seconds over. Its answer is short, so the desk asks at once for a longer
        // one: a second request may come before the count is looked at.
        ASSERT_TRUE(runUntil([&] { return provider.requests().size() > asked; }, 60000)) << "the box went to the model";
        ASSERT_TRUE(runUntil([&] {
            return session->chat()->chatOpen() && !session->chat()->solving() && !session->chat()->solveQueued();
        }, 60000)) << "the answer came into the drawer";
        const qsizetype cancels = traced(cancel);
        key(QStringLiteral("Escape"));
        EXPECT_TRUE(runUntil([&] { return !session->chat()->chatOpen(); }, 5000)) << "Escape left the drawer open";
        EXPECT_EQ(traced(cancel), cancels + 1) << "Escape was not the desk's";
        (void)window->grabWindow(); // laid out where the click lands
        click(gear);
        EXPECT_TRUE(runUntil(shown, 5000)) << "the first click on ⚙ was lost";
        session->sheets()->setShowSettings(false);
        ASSERT_TRUE(runUntil([&] { return !shown(); }));
        session->chat()->setChatOpen(false);
    }
}

// Return on the start page opens the drawer where the pupil sees it: the page steps aside, as
// the cheat sheet's "打开问答" promises.
TEST_P(DeskKeysOnXSized, ReturnOnTheStartPageOpensTheDrawerInSight)
{
    auto *start = session->controller<StartPageModel>();
    ASSERT_NE(start, nullptr);
    start->reopen();
    QQuickItem *page = nullptr;
    ASSERT_TRUE(runUntil([&] {
        page = find(QStringLiteral("start-page"));
        return page && page->isVisible();
    }));
    key(QStringLiteral("Return"));
    EXPECT_TRUE(runUntil([&] { return session->chat()->chatOpen(); }, 5000)) << "Return did nothing";
    EXPECT_TRUE(runUntil([&] { return !page->isVisible(); }, 5000)) << "the drawer opened under the start page";
    QQuickItem *drawer = find(QStringLiteral("ChatDrawerSlot"));
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(drawer->isVisible());
}
