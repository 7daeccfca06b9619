/*
 * Checks how a chat picture is sized, drawn, switched, saved and closed. The plain tests call the
 * static size functions of ChatShotViewState with tables of numbers and need no window. The
 * fixture tests work on an offscreen desk window: they resize it, open a picture through
 * ShotActions, call settle() so that layout and frame are up to date, then read item rectangles,
 * grabbed pixels or the session's chat state. Desk size, drawer and notice carry over from one
 * case to the next within a test.
 */
#include "ShotViewerRig.h"

#include "Lessons/ChatShotIO.h"
#include "Shots/ChatShotLayout.h"
#include "Support/Printers.h"

#include <QFile>
#include <QSignalSpy>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlExtensionPlugin>

#include <cmath>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

// Opened with this markup and no picture bytes, the viewer holds a drawing, which has no menu, no
// full size and nothing to save.
const QString drawing = QStringLiteral(
    "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='200'><rect width='400' height='200' fill='#123'/></svg>");

}

// Fitting takes the smaller of the ratios stage / pixels and may enlarge: 300 x 200 on 900 x 500
// gives min(3, 2.5) = 2.5, so 750 x 500. Full size divides the pixels by the screen scale and
// rounds to whole points: 301 x 3 at scale 2 is 150.5 x 1.5, so 151 x 2.
TEST(ShotViewerSizes, PicturesFitTheStageOrShowTheirPixelsOneToOne)
{
    struct Case {
        const char *name;
        QSize pixels;
        bool actual = false;
        // Used only by the full-size cases; the fitted ones pass 1 as a filler.
        double scale = 1;
        QSizeF drawn;
    };
    const QSizeF stage(900, 500);
    const Case cases[] = {
        {"a small crop is enlarged until it touches the stage", {300, 200}, false, 1, {750, 500}},
        {"a wide crop is narrowed to the stage's width", {3000, 1000}, false, 1, {900, 300}},
        {"100 % on a screen of scale 2 halves the points", {3000, 1000}, true, 2, {1500, 500}},
        {"100 % on a screen of scale 1 keeps the pixels as points", {3000, 1000}, true, 1, {3000, 1000}},
        {"one pixel stays one point square", {1, 1}, true, 2, {1, 1}},
        {"odd pixels round to the nearest point", {301, 3}, true, 2, {151, 2}},
        {"a scale of 0.1 or less counts as 2", {3000, 1000}, true, 0.1, {1500, 500}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF drawn = c.actual ? ChatShotViewState::logicalSize(c.pixels, c.scale)
                                      : ChatShotViewState::fitSize(c.pixels, stage);
        EXPECT_DOUBLE_EQ(drawn.width(), c.drawn.width());
        EXPECT_DOUBLE_EQ(drawn.height(), c.drawn.height());
    }
}

// The stage is the viewer less 56 across and 88 down, less the lift, and each side is held at 40
// or more on its own: 80 x 100 would leave 24 x 12 and becomes 40 x 40, while a viewer of width 0
// keeps its height of 500.
TEST(ShotViewerSizes, TheStageKeepsItsPaddingAndNeverGoesBelowItsSmallestSize)
{
    struct Case {
        const char *name;
        QSizeF viewer;
        QSizeF stage;
        double lift = 0;
    };
    // The NaN case guards the way the floor is written: NaN compares false with everything, so
    // std::max(40.0, width) gives 40 but std::max(width, 40.0) would hand the NaN on.
    const Case cases[] = {
        {"room for 28 each side, 16 on top and 72 below", {956, 588}, {900, 500}},
        {"and more below for the hint line", {956, 588}, {900, 444}, 56},
        {"a tiny viewer gets the smallest stage", {80, 100}, {40, 40}},
        {"a viewer of no width", {0, 588}, {40, 500}},
        {"a desk size that is not a number", {std::nan(""), 588}, {40, 500}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChatShotViewState::stageSize(c.viewer, c.lift), c.stage);
    }
}

// The main screen counts only when there is no key window. A key window with an unusable scale
// does not fall through to it: 0.05 gives 2, not the main screen's 1.
TEST(ShotViewerSizes, TheScreenScaleIsTheKeyWindowsElseTheMainScreensElseTwo)
{
    struct Case {
        const char *name;
        std::optional<double> keyWindow;
        std::optional<double> mainScreen;
        double scale;
    };
    const Case cases[] = {
        {"the key window's screen first", 1, 2, 1},
        {"no key window: the main screen", std::nullopt, 1.5, 1.5},
        {"no screen at all", std::nullopt, std::nullopt, 2},
        {"a key window reporting nothing usable", 0.05, 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(ChatShotViewState::screenScaleOf(c.keyWindow, c.mainScreen), c.scale);
    }
}

// The open drawer takes 428 points, 1600 - 428 = 1172, and its offset moves that edge: 100 gives
// 1272, while -1200 would give -28 and is held at 0.
TEST_F(ShotDesk, TheViewerStopsShortOfTheOpenDrawer)
{
    struct Case {
        const char *name;
        bool chatOpen;
        double offset;
        double width;
    };
    const Case cases[] = {
        {"drawer closed: the whole desk", false, 0, 1600},
        {"drawer open in its place: up to its left edge", true, 0, 1172},
        {"drawer dragged far left: nothing left", true, -1200, 0},
        {"drawer dragged right: wider", true, 100, 1272},
    };
    // An ASSERT inside resizeDesk() leaves only that function; the wrapper carries the failure
    // out, so the test does not go on with a desk of the wrong size.
    ASSERT_NO_FATAL_FAILURE(resizeDesk(1600, 900));
    shots->openChatShot(encoded(questionPage(300, 200)), QString(), false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->chat()->setChatOffsetX(c.offset);
        session->chat()->setChatOpen(c.chatOpen);
        settle();
        const QRectF body = sceneRect(QStringLiteral("ChatShotBody"));
        EXPECT_EQ(body.left(), 0);
        EXPECT_EQ(body.width(), c.width);
        EXPECT_EQ(body.height(), 900);
    }
    // With no width left, a press in the desk's middle (clear of the drawer, now at the left)
    // reaches the board beneath, nothing of the viewer.
    session->chat()->setChatOffsetX(-1200);
    settle();
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(800, 450));
    // Needed before the next check: inside() returns false for a null item, so that check alone
    // would also pass if nothing had taken the press.
    EXPECT_NE(window->mouseGrabberItem(), nullptr);
    EXPECT_FALSE(inside(window->mouseGrabberItem(), deck));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(800, 450));
}

TEST_F(ShotDesk, TheRasterStageFitsThePictureOrScrollsItAtFullSize)
{
    // The smallest desk window: a stage 1044 wide with the drawer closed, 632 high less the room
    // the hint line takes below it.
    ASSERT_NO_FATAL_FAILURE(resizeDesk(1100, 720));
    const double high = 632 - ChatShotLayout::hintRoom();
    struct Case {
        const char *name;
        QSize pixels;
        bool actual;
        QSizeF drawn;
        // The area that scrolls: the drawn size, but no smaller than the stage in either
        // direction, so a small picture has room to be centred.
        QSizeF content;
    };
    // The full-size cases divide by the window's own ratio, so the table fits the scale the test
    // runs on: 3000 x 1000 pixels are as many points at ratio 1 and 1500 x 500 at 2.
    const double ratio = window->effectiveDevicePixelRatio();
    const Case cases[] = {
        {"small crop enlarged", {300, 200}, false, {high * 1.5, high}, {1044, high}},
        {"wide crop narrowed", {3000, 1000}, false, {1044, 348}, {1044, high}},
        {"wide crop at 100 %", {3000, 1000}, true, {3000 / ratio, 1000 / ratio},
         {std::max(3000 / ratio, 1044.0), std::max(1000 / ratio, high)}},
        {"one pixel at 100 % sits in the stage's middle", {1, 1}, true, {1, 1}, {1044, high}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shots->openChatShot(encoded(questionPage(c.pixels.width(), c.pixels.height())), QString(), c.actual);
        settle();
        const QRectF stage = sceneRect(QStringLiteral("ChatShotStage"));
        EXPECT_EQ(stage, QRectF(28, 16, 1044, high));
        const QRectF picture = sceneRect(QStringLiteral("ChatShotPicture"));
        EXPECT_NEAR(picture.width(), c.drawn.width(), 1e-6);
        EXPECT_NEAR(picture.height(), c.drawn.height(), 1e-6);
        QQuickItem *flick = find(QStringLiteral("ChatShotStage"));
        EXPECT_EQ(flick->property("contentWidth").toDouble(), c.content.width());
        EXPECT_EQ(flick->property("contentHeight").toDouble(), c.content.height());
        // The picture sits in the middle of what it does not fill.
        if (c.content.width() == stage.width())
            EXPECT_NEAR(picture.center().x(), stage.center().x(), 0.5);
        // A direction in which the picture overflows is left out, since its centre there depends
        // on the scroll position.
        if (c.content.height() == stage.height())
            EXPECT_NEAR(picture.center().y(), stage.center().y(), 0.5);
        shots->closeChatShot();
    }
}

// Black and white columns one pixel wide show smoothing at once: a picture stretched or set off by
// part of a pixel would mix neighbours into grey. At 200 x 60 the picture lies wholly inside the
// stage, so no column is cut off.
TEST_F(ShotDesk, AtFullSizeEachPicturePixelCoversOneScreenPixel)
{
    ASSERT_NO_FATAL_FAILURE(resizeDesk(1100, 720));
    const double ratio = window->effectiveDevicePixelRatio();
    const QImage stripes = pixelStripes(200, 60);
    shots->openChatShot(encoded(stripes), QString(), true);
    settle();
    const QRectF place = sceneRect(QStringLiteral("ChatShotPicture"));
    EXPECT_EQ(place.size(), QSizeF(200 / ratio, 60 / ratio));
    EXPECT_EQ(firstBlurredColumn(window->grabWindow(), place, ratio), -1);

    // Fitted, the same stripes are enlarged and smoothed: neighbours blend.
    shots->toggleChatShotActual();
    settle();
    const QRectF fitted = sceneRect(QStringLiteral("ChatShotPicture"));
    EXPECT_GT(fitted.width(), 200);
    // The reverse check shows that the helper can fail: enlarged to the stage's 1044 points, each
    // stripe is more than 5 wide, so the colours no longer alternate from one screen column to the
    // next.
    EXPECT_NE(firstBlurredColumn(window->grabWindow(), fitted, ratio), -1);
}

TEST_F(ShotDesk, TheViewerIsDrawnOverTheDeskWithItsMetaLineAndButtons)
{
    ASSERT_NO_FATAL_FAILURE(resizeDesk(1280, 800));
    const QImage page = questionPage(900, 360);
    shots->openChatShot(encoded(page, "JPEG"), QString(), false);
    settle();
    const QImage fit = grab(QStringLiteral("shot-viewer-fit"));
    EXPECT_EQ(find(QStringLiteral("ChatShotMeta"))->property("text").toString(),
              QStringLiteral("900×360    适应画面    右键保存原图，点击图片关闭"));
    // The button is found by its title, which names the mode it switches to; while the picture is
    // fitted that is 100%.
    EXPECT_TRUE(shown(QStringLiteral("100%")));
    EXPECT_TRUE(shown(QStringLiteral("保存原图")));
    // The picture: white paper in the middle of the stage; the scrim dims the sample page
    // beside it; the two buttons sit below it, side by side.
    const QRectF picture = sceneRect(QStringLiteral("ChatShotPicture"));
    // The stage is 1280 - 56 = 1224 wide and the width is what limits this picture: 1224 x 360 /
    // 900 = 489.6 high.
    EXPECT_EQ(picture.size(), QSizeF(1224, 1224 * 360.0 / 900));
    // JPEG does not keep colours exactly, so white is tested as a lightness over 230. Scene points
    // are used as grab pixels here, and the two agree at a device pixel ratio of 1.
    EXPECT_GT(fit.pixelColor(picture.topLeft().toPoint() + QPoint(20, 20)).lightness(), 230);
    const QRectF toggle = sceneRect(QStringLiteral("100%"));
    const QRectF save = sceneRect(QStringLiteral("保存原图"));
    EXPECT_EQ(toggle.size(), QSizeF(96, 28));
    EXPECT_EQ(save.left() - toggle.right(), 8);
    EXPECT_EQ(toggle.top(), save.top());
    EXPECT_NEAR(800 - save.bottom(), 12 + ChatShotLayout::hintRoom(), 0.5); // above the hint line
    EXPECT_NEAR((toggle.left() + save.right()) / 2, 640, 0.5);

    shots->toggleChatShotActual();
    settle();
    (void)grab(QStringLiteral("shot-viewer-actual"));
    EXPECT_EQ(find(QStringLiteral("ChatShotMeta"))->property("text").toString(),
              QStringLiteral("900×360    100% 一比一    右键保存原图，点击图片关闭"));
    EXPECT_EQ(find(QStringLiteral("100%")), nullptr) << "the button is named by its title";
    EXPECT_TRUE(shown(QStringLiteral("适应画面")));
}

// The board's hint line stays at the bottom under the viewer's scrim; the picture, its meta line
// and the two buttons stand above it, in the desk's smallest window and in a large one, with a
// one-line hint and with a grading notice long enough for two lines, the drawer open or closed.
// With the phone board up the board shows no hint line and the buttons go back down.
TEST_F(ShotDesk, ThePictureItsMetaLineAndButtonsStandClearOfTheHintLine)
{
    // Repeated so that the notice still needs a second line across a desk 2560 wide.
    const QString longNotice =
        QStringLiteral("已批改 3 页：第 2 页第 4 题的单位写错了，第 3 页的两道应用题都没有写答句，记得补上。").repeated(5);
    struct Case {
        const char *name;
        QSize desk;
        bool chatOpen = false;
        QString notice = {};
    };
    const Case cases[] = {
        {"smallest window", {1100, 720}},
        {"smallest window, a two-line notice", {1100, 720}, false, longNotice},
        {"smallest window, drawer open, a two-line notice", {1100, 720}, true, longNotice},
        {"large window", {2560, 1440}},
        {"large window, drawer open, a two-line notice", {2560, 1440}, true, longNotice},
    };
    // The toggle bears the name 100% only while the picture is fitted, so each case has to open
    // with full size off.
    const QStringList chrome = {QStringLiteral("ChatShotMeta"), QStringLiteral("100%"), QStringLiteral("保存原图")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(resizeDesk(c.desk.width(), c.desk.height()));
        session->chat()->setChatOpen(c.chatOpen);
        session->chat()->setGradeNotice(c.notice);
        shots->openChatShot(encoded(questionPage(900, 600), "JPEG"), QString(), false);
        settle();
        (void)grab(QStringLiteral("shot-viewer-hint-%1x%2%3%4")
                       .arg(c.desk.width())
                       .arg(c.desk.height())
                       .arg(c.chatOpen ? QStringLiteral("-drawer") : QString())
                       .arg(c.notice.isEmpty() ? QString() : QStringLiteral("-notice")));
        ASSERT_TRUE(shown(QStringLiteral("HudHint")));
        // Makes sure of the case itself: if the notice took one line, the checks below would pass
        // without having met the taller hint.
        if (!c.notice.isEmpty())
            EXPECT_EQ(find(QStringLiteral("HudHintText"))->property("lineCount").toInt(), 2);
        const QRectF hint = sceneRect(QStringLiteral("HudHint"));
        const QRectF picture = sceneRect(QStringLiteral("ChatShotPicture"));
        EXPECT_LT(picture.bottom(), hint.top());
        for (const QString &name : chrome) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(shown(name));
            const QRectF part = sceneRect(name);
            EXPECT_LT(part.bottom(), hint.top());
            EXPECT_GT(part.top(), picture.bottom());
        }
        shots->closeChatShot();
    }

    // The desk is still 2560 x 1440 and the long notice still set from the last case, so the phone
    // board has to remove the hint line even with a notice waiting.
    session->chat()->setChatOpen(false);
    session->link()->setPhoneBoardActive(true);
    shots->openChatShot(encoded(questionPage(900, 600), "JPEG"), QString(), false);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("HudHint")));
    EXPECT_NEAR(1440 - sceneRect(QStringLiteral("保存原图")).bottom(), 12, 0.5);
    EXPECT_EQ(sceneRect(QStringLiteral("ChatShotStage")).height(), 1440 - 16 - 72);
}

TEST_F(ShotDesk, ClicksOnTheScrimThePictureOrTheFullSizeContentAndEscCloseTheViewer)
{
    ASSERT_NO_FATAL_FAILURE(resizeDesk(1100, 720));
    struct Case {
        const char *name;
        bool actual;
        // Worked out when called, after the viewer is open and laid out; while the table is being
        // built there is no picture to measure.
        std::function<QPoint()> where;
    };
    const Case cases[] = {
        {"the scrim beside the stage", false, [] { return QPoint(10, 300); }},
        {"the fitted picture", false,
         [this] { return sceneRect(QStringLiteral("ChatShotPicture")).center().toPoint(); }},
        {"the picture at 100 %", true,
         [this] { return sceneRect(QStringLiteral("ChatShotPicture")).center().toPoint(); }},
        {"the 100 % content around the picture", true,
         [this] { return sceneRect(QStringLiteral("ChatShotStage")).topLeft().toPoint() + QPoint(5, 5); }},
    };
    // The stage starts at x = 28, so x = 10 is on the scrim. The last case lands 5 points inside
    // the stage's corner, beside the centred 300 x 200 picture but on the scrolling content, which
    // lies over the scrim and must not swallow the click.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shots->openChatShot(encoded(questionPage(300, 200)), QString(), c.actual);
        settle();
        click(c.where());
        EXPECT_FALSE(viewerOpen());
    }

    shots->openChatShot(encoded(questionPage(300, 200)), QString(), false);
    settle();
    // Nothing in this newly opened viewer has been clicked, so it has to hear the key without
    // being given focus by a click.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(viewerOpen()) << "Esc";
}

TEST_F(ShotDesk, TheSizeButtonAndTheMenuSwitchModesAndTheMenuIsOnlyForPictures)
{
    ASSERT_NO_FATAL_FAILURE(resizeDesk(1100, 720));
    shots->openChatShot(encoded(questionPage(300, 200)), QString(), false);
    settle();
    click(QStringLiteral("100%"));
    ASSERT_TRUE(viewerOpen()) << "a button click does not reach the scrim";
    EXPECT_TRUE(session->chat()->chatShot()->actualSize);

    // This one menu object is used to the end of the test, also after a drawing has taken the
    // picture's place.
    QObject *menu = viewer()->findChild<QObject *>(QStringLiteral("ChatShotMenu"));
    ASSERT_NE(menu, nullptr);
    click(QPoint(10, 300), Qt::RightButton);
    ASSERT_TRUE(viewerOpen()) << "a right click only opens the menu";
    // A popup's opened turns true only when its enter transition is over, while visible is true
    // during it as well, so either one counts.
    EXPECT_TRUE(menu->property("opened").toBool() || menu->property("visible").toBool());
    settle();
    // Like the button, the menu names the mode it would switch to: the click on 100% has put the
    // picture at full size, so fitting is offered.
    EXPECT_EQ(find(QStringLiteral("ChatShotMenuToggle"))->property("text").toString(), QStringLiteral("适应画面"));
    EXPECT_EQ(find(QStringLiteral("ChatShotMenuSave"))->property("text").toString(), QStringLiteral("保存原图"));
    click(QStringLiteral("ChatShotMenuToggle"));
    ASSERT_TRUE(viewerOpen());
    EXPECT_FALSE(session->chat()->chatShot()->actualSize);
    EXPECT_TRUE(shown(QStringLiteral("100%")));

    // A click beside the open menu closes the menu and leaves the viewer open.
    click(QPoint(10, 300), Qt::RightButton);
    EXPECT_TRUE(menu->property("visible").toBool());
    EXPECT_EQ(find(QStringLiteral("ChatShotMenuToggle"))->property("text").toString(), QStringLiteral("100% 查看"));
    // With no menu open, a click on the scrim closes the viewer; here the open menu has to use the
    // click up.
    click(QPoint(10, 500));
    EXPECT_FALSE(menu->property("visible").toBool());
    ASSERT_TRUE(viewerOpen());

    // A drawing: its scrim closes on a click but offers no menu.
    shots->openChatShot(std::nullopt, drawing, false);
    settle();
    EXPECT_FALSE(shown(QStringLiteral("ChatShotRaster")));
    click(QPoint(10, 300), Qt::RightButton);
    EXPECT_TRUE(viewerOpen());
    EXPECT_FALSE(menu->property("visible").toBool());
    // The toggle is refused for a drawing, whichever way it comes.
    viewerState()->menuToggle();
    // menuToggle() was called on the state itself, past the controls, so the refusal cannot rest
    // on the menu staying hidden.
    EXPECT_FALSE(session->chat()->chatShot()->actualSize);
    click(QPoint(10, 300));
    EXPECT_FALSE(viewerOpen());
}

TEST_F(ShotDesk, SavingOffersTheSentBytesOrSaysThereAreNone)
{
    ASSERT_NO_FATAL_FAILURE(resizeDesk(1100, 720));
    const QByteArray jpeg = encoded(questionPage(300, 200), "JPEG");
    // Taken before the first save, so the drawing at the end is compared with a line that no save
    // has touched.
    const QString idle = session->chat()->statusLine();

    // The picture's own bytes go to the save panel.
    shots->openChatShot(jpeg, QString(), false);
    click(QStringLiteral("保存原图"));
    ASSERT_EQ(panels->shown.size(), 1);
    EXPECT_TRUE(panels->shown.first().save);
    EXPECT_TRUE(viewerOpen());
    const QString path = kit.env.root() + QStringLiteral("/saved.jpg");
    panels->answer(path);
    // The file is read with no turn of the event loop in between, so the write has to be finished
    // when answer() returns.
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), jpeg) << "not encoded again";

    // A shot without bytes (never opened by the session, but held all the same).
    session->chat()->setChatShot(ChatShotPreview(std::nullopt, QString(), false));
    // The shot was put into the chat state directly, past openChatShot(). Saving it has to stop
    // before a panel is asked for and leave only the status line.
    click(QStringLiteral("保存原图"));
    EXPECT_TRUE(panels->shown.isEmpty());
    EXPECT_EQ(session->chat()->statusLine(), ChatShotIO::emptyLine);

    // A drawing saves nothing and says nothing.
    session->chat()->setStatusLine(idle);
    shots->openChatShot(std::nullopt, drawing, false);
    viewerState()->save();
    EXPECT_TRUE(panels->shown.isEmpty());
    EXPECT_EQ(session->chat()->statusLine(), idle);
}

TEST_F(ShotDesk, AControlThatIsNotAvailableTakesItsClickAndDoesNothing)
{
    ASSERT_NO_FATAL_FAILURE(resizeDesk(1100, 720));
    shots->openChatShot(encoded(questionPage(300, 200)), QString(), false);
    settle();
    // Built on its own with the window's engine and laid over the open viewer, so a click that it
    // lets through would reach the viewer and close it.
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Drawer/ShotControl.qml")));
    std::unique_ptr<QObject> made(component.createWithInitialProperties(
        {{QStringLiteral("title"), QStringLiteral("下一页")}, {QStringLiteral("available"), false},
         {QStringLiteral("width"), 74}}));
    ASSERT_NE(made, nullptr) << component.errorString().toStdString();
    // made stays the owner, as setParentItem() only places the control in the scene. It is a
    // local, so it goes before the fixture's window and engine do.
    auto *control = qobject_cast<QQuickItem *>(made.get());
    control->setObjectName(QStringLiteral("MapNextPage"));
    control->setParentItem(window->contentItem());
    control->setPosition(QPointF(300, 200));
    // The signal is declared in QML, so there is no C++ member to point to and the string form is
    // needed.
    QSignalSpy clicked(control, SIGNAL(clicked()));

    EXPECT_DOUBLE_EQ(control->opacity(), 0.35);
    // Relies on the mouse area being the control's last child; another child added after it would
    // break the cursor checks.
    QQuickItem *area = control->childItems().last();
    EXPECT_EQ(area->property("cursorShape").toInt(), int(Qt::ArrowCursor));
    click(QStringLiteral("MapNextPage"));
    EXPECT_EQ(clicked.size(), 0);
    EXPECT_TRUE(viewerOpen()) << "the click stays on the control";

    // Switched on in place, so opacity, cursor and clicks have to follow the property after
    // creation and not just its first value.
    control->setProperty("available", true);
    EXPECT_DOUBLE_EQ(control->opacity(), 1);
    EXPECT_EQ(area->property("cursorShape").toInt(), int(Qt::PointingHandCursor));
    click(QStringLiteral("MapNextPage"));
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_TRUE(viewerOpen());
}
