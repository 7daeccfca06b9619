/*
 * The companion strip is driven through the study service and the session's link inside a whole
 * board window, and its place, visibility and animation are read back. Recording and the line are
 * set once, so later changes come from the phone board flag alone.
 */
#include "DeskBoardRig.h"

#include "Board/CompanionStripState.h"
#include "Session/LinkState.h"
#include "Study/StudyProcessService.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VozePlugin)

TEST_F(DeskBoard, TheCompanionStripSitsBottomLeftAndStopsUnderThePhoneBoard)
{
    auto *study = session->controller<StudyProcessService>();
    ASSERT_NE(study, nullptr);
    QQuickItem *strip = item(QStringLiteral("CompanionStrip"));
    ASSERT_NE(strip, nullptr);
    auto *state = strip->findChild<CompanionStripState *>();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(strip->isVisible());
    EXPECT_FALSE(state->animating()) << "nothing runs while hidden";

    study->setCompanionRecording(true);
    study->setCompanionLine(QStringLiteral("第 3 页写完了，休息一下眼睛吧。"));
    (void)window->grabWindow();
    ASSERT_TRUE(strip->isVisible());
    EXPECT_TRUE(state->animating());
    // Scene coordinates make the edges comparable with the window: at a height of 800 the strip
    // would span 710 to 744.
    const QRectF place = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()));
    EXPECT_DOUBLE_EQ(place.left(), 16);
    EXPECT_DOUBLE_EQ(place.bottom(), window->height() - 56);
    EXPECT_DOUBLE_EQ(place.height(), 34);
    keep(window->grabWindow(), kit.env, QStringLiteral("board-companion-strip"));

    session->link()->setPhoneBoardActive(true);
    EXPECT_FALSE(strip->isVisible()) << "not over the phone's own board";
    EXPECT_FALSE(state->animating());
    // The strip returns without a new line or recording call, so hiding must not clear either.
    session->link()->setPhoneBoardActive(false);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(state->animating());
}
