#include "ShotViewerRig.h"

#include "Support/Printers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>

namespace {

// Loaders let go of a view later in the event loop.
void dropGoneViews()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const QString pageAddress = QStringLiteral("http://127.0.0.1:9/lesson/1");

}

TEST(PageDeckBranches, TheLessonPageWinsThenTheShotThenNothing)
{
    struct Case {
        const char *name;
        bool page;
        bool shot;
        PageDeckState::Branch branch;
    };
    const Case cases[] = {
        {"both open", true, true, PageDeckState::Branch::LessonPage},
        {"only the page", true, false, PageDeckState::Branch::LessonPage},
        {"only a shot", false, true, PageDeckState::Branch::ShotViewer},
        {"neither", false, false, PageDeckState::Branch::Nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PageDeckState::branchOf(c.page, c.shot), c.branch);
    }
}

TEST_F(ShotDesk, WithAPageAndAShotOnlyTheLessonSlotIsFilled)
{
    shots->openChatShot(encoded(questionPage(300, 200)), QString(), false);
    settle();
    QPointer<QQuickItem> firstViewer = viewer();
    ASSERT_NE(firstViewer, nullptr);
    // Both set at once, as no session action does: the page still wins.
    session->chat()->setVisualPageURL(pageAddress);
    settle();
    dropGoneViews();
    EXPECT_TRUE(session->chat()->chatShot().has_value());
    EXPECT_EQ(deckState->branch(), PageDeckState::Branch::LessonPage);
    EXPECT_EQ(deckState->shownFile(), QStringLiteral("Lesson/VisualPageView.qml"));
    EXPECT_EQ(firstViewer, nullptr) << "the viewer went with its branch";
    EXPECT_EQ(viewer(), nullptr);
    auto *lessonSlot = qobject_cast<QQuickItem *>(find(QStringLiteral("VisualPageSlot")));
    ASSERT_NE(lessonSlot, nullptr);
    // The page view itself is there whenever the app carries its file.
    const bool carried = !deck->property("board").value<BoardViewState *>()->layer(deckState->shownFile()).isEmpty();
    EXPECT_EQ(lessonSlot->property("item").value<QQuickItem *>() != nullptr, carried);
    EXPECT_EQ(find(QStringLiteral("ChatShotSlot"))->property("item").value<QQuickItem *>(), nullptr);

    // Closing the page brings a fresh viewer of the shot back; another shot keeps that viewer.
    session->chat()->setVisualPageURL(std::nullopt);
    settle();
    dropGoneViews();
    EXPECT_EQ(deckState->branch(), PageDeckState::Branch::ShotViewer);
    QPointer<QQuickItem> secondViewer = viewer();
    ASSERT_NE(secondViewer, nullptr);
    EXPECT_TRUE(shown(QStringLiteral("ChatShotBody")));
    EXPECT_EQ(lessonSlot->property("item").value<QQuickItem *>(), nullptr);
    shots->openChatShot(encoded(questionPage(200, 300)), QString(), true);
    settle();
    dropGoneViews();
    EXPECT_EQ(viewer(), secondViewer.data());
    EXPECT_EQ(find(QStringLiteral("ChatShotMeta"))->property("text").toString(),
              QStringLiteral("200×300    100% 一比一    右键保存原图，点击图片关闭"));

    // Closed and opened again: a new view.
    shots->closeChatShot();
    settle();
    dropGoneViews();
    EXPECT_EQ(secondViewer, nullptr);
    shots->openChatShot(encoded(questionPage(200, 300)), QString(), false);
    settle();
    EXPECT_NE(viewer(), nullptr);
}

TEST_F(ShotDesk, WithNeitherTheDeckIsEmptyAndTakesNoInput)
{
    settle();
    EXPECT_EQ(deckState->branch(), PageDeckState::Branch::Nothing);
    EXPECT_EQ(deckState->shownFile(), QString());
    for (const char *slot : {"VisualPageSlot", "ChatShotSlot"})
        EXPECT_EQ(find(QString::fromLatin1(slot))->property("item").value<QQuickItem *>(), nullptr) << slot;
    EXPECT_FALSE(shown(QStringLiteral("page-deck-overlay")));

    // A press in the middle of the desk is not held by anything of the deck.
    const QPoint middle(window->width() / 2, window->height() / 2);
    QTest::mousePress(window, Qt::LeftButton, {}, middle);
    EXPECT_FALSE(inside(window->mouseGrabberItem(), deck));
    QTest::mouseRelease(window, Qt::LeftButton, {}, middle);

    // The same press with a shot open lands on the viewer.
    shots->openChatShot(encoded(questionPage(300, 200)), QString(), false);
    settle();
    QTest::mousePress(window, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(inside(window->mouseGrabberItem(), deck));
    QTest::mouseRelease(window, Qt::LeftButton, {}, middle);
    EXPECT_FALSE(viewerOpen());
}
