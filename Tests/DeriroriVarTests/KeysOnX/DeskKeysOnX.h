#pragma once
#include "BubbleShown.h"
#include "DeriroriVarTests/Transport/TransportKit.h"
#include "Support/DeskWindowLoad.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/RunTask.h"
#include "Support/SessionKit.h"
#include "Support/SlowKeyring.h"
#include "Support/TraceLines.h"
#include "Support/Xdotool.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <algorithm>

// The desk window as the app opens it, on the X server the test runs on (on-xvfb.sh), in the
// smallest size unless a test asks for another; keys and clicks come from the X server
// (xdotool), as a pupil's do.
class DeskKeysOnX : public ::testing::Test {
protected:
    [[nodiscard]] virtual QSize windowSize() const { return {}; }

    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the X11 platform (run through on-xvfb.sh)";
        ASSERT_FALSE(xdotool({QStringLiteral("version")}).isEmpty()) << "xdotool missing (scripts/setup installs it)";
        session = kit.open();
        session->start().firstRunDecided = true;
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window, false, windowSize()));
        id = QString::number(window->winId());
        (void)xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
        ASSERT_TRUE(runUntil([&] { return window->isActive(); }));
        // The pointer rests on the board, as the pupil's hand on the mouse.
        (void)xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QStringLiteral("300"), QStringLiteral("400")});
    }

    QQuickItem *find(const QString &name) { return item(window->contentItem(), name); }
    void key(const QString &name) { (void)xdotool({QStringLiteral("key"), QStringLiteral("--window"), id, name}); }
    // A click in the middle of the item, where the pupil's pointer would land.
    void click(QQuickItem *target)
    {
        const QPointF at = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        (void)xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), id, QString::number(qRound(at.x())),
                       QString::number(qRound(at.y())), QStringLiteral("click"), QStringLiteral("1")});
    }
    // A press at from, a drag through the middle to to, a release: a box drawn with the mouse.
    void drawBox(QPointF from, QPointF to)
    {
        const auto at = [](QPointF p) { return QStringList{QString::number(qRound(p.x())), QString::number(qRound(p.y()))}; };
        const QPointF middle = (from + to) / 2;
        (void)xdotool(QStringList{QStringLiteral("mousemove"), QStringLiteral("--window"), id} + at(from)
                      + QStringList{QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                                    QStringLiteral("--window"), id}
                      + at(middle) + QStringList{QStringLiteral("mousemove"), QStringLiteral("--window"), id} + at(to)
                      + QStringList{QStringLiteral("mouseup"), QStringLiteral("1")});
    }
    // A box on the left of the desk picture, clear of the top bar, the hint and the drawer.
    void drawBoxOnThePage()
    {
        const double w = window->width();
        const double h = window->height();
        drawBox(QPointF(w * 0.12, h * 0.3), QPointF(w * 0.42, h * 0.6));
    }
    // Waits ms with the events running.
    static void pause(int ms)
    {
        QElapsedTimer clock;
        clock.start();
        (void)runUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
    }
    // The questions go to provider, a stand-in with a key of its own.
    void askFrom(const LoopbackHttpServer &provider)
    {
        const quint16 port = provider.port();
        session->records()->editSettings([port](DeskSettings &s) {
            s.modelPreset = QStringLiteral("custom");
            // Another host name than the gateway's: the routing tells providers apart by host.
            s.modelBase = QStringLiteral("http://localhost:%1/v1").arg(port);
            s.modelName = QStringLiteral("own-model");
        });
        session->start().apiKey = QStringLiteral("sk-own");
        session->records()->setKeyReady(true);
        session->start().keyLoadStarted = true;
    }
    [[nodiscard]] qsizetype traced(const QString &line) const { return traceLines(kit.env).count(line); }
    // What the newest answer's bubble shows as text, its parts first; empty before there is one.
    QString answerShown()
    {
        const QList<ChatMessage> messages = session->chat()->messages();
        const auto answer = std::find_if(messages.crbegin(), messages.crend(),
                                          [](const ChatMessage &m) { return m.role == ChatRole::Assistant && !m.local; });
        QQuickItem *bubble =
            answer == messages.crend() ? nullptr : find(QStringLiteral("ChatBubble-") + answer->id.toString(QUuid::WithoutBraces));
        return bubble ? bubbleShown(bubble) : QString();
    }
    // The drawer open with the pupil's caret in its field.
    void typeInTheDrawer()
    {
        session->chat()->setChatOpen(true);
        QQuickItem *field = nullptr;
        ASSERT_TRUE(runUntil([&] {
            field = find(QStringLiteral("ChatInput"));
            return field && field->isVisible() && field->width() > 0;
        }));
        // The drawer slides in: the click waits until the field stands still, and a busy machine
        // that moved it under the pointer all the same gets a second click, as a pupil gives.
        bool focused = false;
        for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
            QPointF last = field->mapToScene(QPointF(0, 0));
            QElapsedTimer still;
            still.start();
            ASSERT_TRUE(runUntil([&] {
                const QPointF now = field->mapToScene(QPointF(0, 0));
                if (now != last) {
                    last = now;
                    still.restart();
                }
                return still.elapsed() >= 300;
            }));
            (void)window->grabWindow(); // laid out where the click lands
            click(field);
            focused = runUntil([&] { return field->hasActiveFocus(); }, 3000);
        }
        ASSERT_TRUE(focused) << "the click puts the caret in the field";
    }

    SlowKeyring *keyring = nullptr;
    SessionKit kit{[this] {
        auto made = std::make_unique<SlowKeyring>();
        keyring = made.get();
        return made;
    }()};
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QString id;
};
