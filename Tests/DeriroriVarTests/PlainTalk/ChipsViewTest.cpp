#include "Support/DeskWindowLoad.h"
#include "../Transport/TransportKit.h"

#include "Composer/PlainTalk.h"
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
