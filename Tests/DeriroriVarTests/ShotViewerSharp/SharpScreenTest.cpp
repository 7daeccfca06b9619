#include "../ShotViewer/ShotViewerRig.h"

#include "Shots/ChatShotLayout.h"
#include "Support/Printers.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {
// Every window of this test program stands on a screen of scale 2; Qt reads this when the
// application is made, after static initialisation.
const bool sharpScreen = [] {
    qputenv("QT_SCALE_FACTOR", "2");
    return true;
}();
}

TEST_F(ShotDesk, OnAScreenOfScaleTwoFullSizeShowsEachPixelOnOneScreenPixel)
{
    ASSERT_TRUE(sharpScreen);
    ASSERT_DOUBLE_EQ(window->effectiveDevicePixelRatio(), 2);
    ASSERT_NO_FATAL_FAILURE(resizeDesk(1100, 720));

    // A 3000 x 1000 crop on a stage 1044 wide (and 632 high less the hint line's room): 1500 x 500
    // points, scrolling across only.
    shots->openChatShot(encoded(questionPage(3000, 1000)), QString(), true);
    settle();
    EXPECT_EQ(sceneRect(QStringLiteral("ChatShotPicture")).size(), QSizeF(1500, 500));
    QQuickItem *stage = find(QStringLiteral("ChatShotStage"));
    EXPECT_EQ(stage->property("contentWidth").toDouble(), 1500);
    EXPECT_EQ(stage->property("contentHeight").toDouble(), 632 - ChatShotLayout::hintRoom());
    (void)grab(QStringLiteral("shot-viewer-actual-scale2"));

    const QImage stripes = pixelStripes(200, 60);
    shots->openChatShot(encoded(stripes), QString(), true);
    settle();
    const QRectF place = sceneRect(QStringLiteral("ChatShotPicture"));
    EXPECT_EQ(place.size(), QSizeF(100, 30));
    const QImage grabbed = window->grabWindow();
    ASSERT_EQ(grabbed.size(), window->size() * 2) << "a grab holds the screen's pixels";
    EXPECT_EQ(firstBlurredColumn(grabbed, place, 2), -1);
}
