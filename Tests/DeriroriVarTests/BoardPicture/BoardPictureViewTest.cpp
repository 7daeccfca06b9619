/*
 * Drives the real BoardPicture.qml in a shown window and checks what it draws and how it answers
 * the mouse. Each test gets its own session; it changes the session's link, hands, chat or picture
 * state, or sends mouse events to the view, then reads pixels from a grab, properties of named QML
 * items, the session itself or the trace. Positions are given as normalised picture points and
 * mapped to the window by on(), which holds for 16:9 pictures in the 900 x 720 view. A test
 * without a picture has to scale by the full 900 x 720 instead.
 */
#include "PictureRig.h"

#include "../../ZerozEziTests/Gestures/DrawnHand.h"

#include "Capture/MouseBoxCapture.h"
#include "Capture/QuestionStill.h"
#include "Chat/HintBook.h"
#include "Records/QuestionBox.h"
#include "Session/SessionStore.h"
#include "Support/SessionKit.h"
#include "Support/TraceLines.h"
#include "Views/LiveFrameView.h"

#include <QQuickView>

#include <gtest/gtest.h>

using namespace PictureRig;

namespace {

// The colours expected in the grabs. They are compared with a tolerance, since strokes and fills
// may blend with what lies under them.
const QColor boxGreen(0x6B, 0xE6, 0x7A);
const QColor selectedOrange(0xFF, 0x8C, 0x2E);
const QColor badgeFill(0x12, 0x15, 0x1C);
// The default picture colour: dark enough that light strokes, handles and dots stand out, yet
// different from the black bands around the picture.
const QColor desk(30, 30, 30);

// The board's picture area, 900 x 720, over a session of its own; a 1280 x 720 picture fills
// 900 x 506.25 from y 106.875.
class BoardPictureView : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use root and the
    // view without checking them again.
    void SetUp() override
    {
        store = kit.open();
        store->records()->editSettings([](DeskSettings &s) { s.boxAutoSend = false; });
        // The QML root follows the window size, so the resize to 900 x 720 below is what gives the
        // picture area the size on() counts on.
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        // Has to come before setSource(), which creates the root object; the session must already
        // be among its initial properties then.
        view.setInitialProperties({{"session", QVariant::fromValue(store.get())}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Board/BoardPicture.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        // A blue window background, unlike anything the tests look for: a black pixel in a grab
        // therefore comes from the board's own painting and not from an empty window.
        view.setColor(QColor(40, 90, 160));
        view.resize(900, 720);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        root = view.rootObject();
    }

    void showPicture(QColor colour = desk, QSize size = {1280, 720})
    {
        // The sample flag goes first, because a frame counts as a live camera picture only while
        // the flag is off.
        store->link()->setUsingSample(false);
        store->link()->setFrame(filled(size, colour));
    }

    [[nodiscard]] QQuickItem *named(const QString &name) const
    {
        // Returns null when no item has that objectName. shown() treats that as not visible, while
        // callers that dereference the result rely on the item being in the QML.
        return root->findChild<QQuickItem *>(name);
    }
    [[nodiscard]] bool shown(const QString &name) const { return named(name) && named(name)->isVisible(); }
    [[nodiscard]] LiveFrameView *frame() const { return qobject_cast<LiveFrameView *>(named("LiveFrame")); }
    [[nodiscard]] MouseBoxCapture *capture() const { return qobject_cast<MouseBoxCapture *>(named("MouseBoxCapture")); }

    // A normalised picture point in the view.
    [[nodiscard]] static QPointF on(double x, double y) { return {x * 900, 106.875 + y * 506.25}; }

    // A box cut from the page ("第 n 题"): boxes standing for a whole sent frame are never drawn.
    QUuid addBox(QRectF rect, bool select = false)
    {
        // Works on a copy of the list and hands the whole list back through setBoxes(). The number
        // given to a new box is the current count plus one, so the first box gets 1.
        QList<QuestionBox> boxes = store->hands()->boxes();
        const QuestionBox box = QuestionBox::make(rect, QStringLiteral("auto"), int(boxes.size()) + 1);
        boxes.append(box);
        store->hands()->setBoxes(boxes);
        if (select)
            store->hands()->setSelected(box.id);
        return box.id;
    }

    QImage grab(const QString &name)
    {
        // Grabbing renders the scene as it is now, so state set just before is in the image
        // without waiting for a frame.
        QImage image = view.grabWindow();
        keep(image, name);
        return image;
    }

    // Members are destroyed in reverse order: the view goes first, then the session its QML is
    // bound to, then the kit that opened it. Keep this order when adding members. The root item
    // belongs to the view and is not deleted here.
    SessionKit kit;
    std::unique_ptr<SessionStore> store;
    QQuickView view;
    QQuickItem *root = nullptr;
};

} // namespace

TEST_F(BoardPictureView, WithoutAPictureAPlaceholderSaysWhy)
{
    struct Case {
        const char *name;
        bool preparing;
        bool board;
        QString text;
    };
    const Case cases[] = {
        {"warming up wins even over the phone board", true, true, QStringLiteral("手势准备中…")},
        {"the phone board on its way", false, true, QStringLiteral("正在接收手机画板…")},
        {"connecting, no phone said its kind", false, false, QStringLiteral("正在连接手机实拍…")},
    };
    // No picture at all for the whole table, so the text depends just on the two flags set in the
    // loop. With both set, the gesture text wins.
    store->link()->setFrame(std::nullopt);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->hands()->setGesturePreparing(c.preparing);
        store->link()->setPhoneBoardActive(c.board);
        ASSERT_TRUE(shown("BoardPlaceholder"));
        EXPECT_EQ(named("BoardPlaceholder")->property("text").toString(), c.text);
    }
    grab("board-picture-placeholder");
    store->link()->setPhoneBoardActive(false);
    showPicture();
    EXPECT_FALSE(shown("BoardPlaceholder"));
}

TEST_F(BoardPictureView, LivePictureMeansACameraPictureAndNotTheSamplePage)
{
    struct Case {
        const char *name;
        bool sample;
        bool picture;
        bool live;
    };
    const Case cases[] = {
        {"camera picture", false, true, true},
        {"sample page", true, true, false},
        {"nothing yet", false, false, false},
    };
    // The sample page also arrives as a frame, so having a frame is not enough; the second row
    // differs from the first in the flag alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->link()->setUsingSample(c.sample);
        store->link()->setFrame(c.picture ? std::optional(filled({64, 36}, desk)) : std::nullopt);
        EXPECT_EQ(root->property("livePicture").toBool(), c.live);
    }
}

TEST_F(BoardPictureView, ThePreviewFailNoteShowsOnlyForItsExactText)
{
    struct Case {
        const char *name;
        QString status;
        bool board = false;
        bool picture = true;
        bool shown = false;
    };
    // Rows that leave out fields take the defaults: no phone board, a picture, note not shown. The
    // second row adds a single full stop to the text, which is enough to hide the note.
    const Case cases[] = {
        {"the note itself", QuestionStill::previewFailNote, false, true, true},
        {"any other text", QuestionStill::previewFailNote + u'。'},
        {"over the phone board", QuestionStill::previewFailNote, true},
        {"without a picture", QuestionStill::previewFailNote, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store->link()->setPhoneBoardActive(c.board);
        // The phone board has a picture in every row, so in the third row it is the active board
        // that hides the note and not a lack of anything to show.
        store->link()->setBoardFrame(filled({64, 36}, desk));
        store->link()->setFrame(c.picture ? std::optional(filled({1280, 720}, QColor(240, 240, 240))) : std::nullopt);
        store->chat()->setStatusLine(c.status);
        EXPECT_EQ(shown("PreviewFailNote"), c.shown);
    }
    // The last row left no picture, so the state that shows the note is set up again for the grab.
    store->link()->setPhoneBoardActive(false);
    store->link()->setFrame(filled({1280, 720}, QColor(240, 240, 240)));
    store->chat()->setStatusLine(QuestionStill::previewFailNote);
    const QImage shot = grab("board-picture-preview-fail");
    QQuickItem *note = named("PreviewFailNote");
    // Six points in from the left edge at half height, to read the note's background rather than
    // its text. Black at 0.72 over 240 leaves 240 x 0.28 = 67.
    const QPointF corner = note->mapToScene(QPointF(6, note->height() / 2));
    EXPECT_TRUE(near(at(shot, corner), QColor(67, 67, 67), 6)) << text(at(shot, corner)) << ": black at 0.72";
    EXPECT_NEAR(note->mapToScene(QPointF(note->width() / 2, note->height() / 2)).x(), 450, 1);
}

TEST_F(BoardPictureView, TheStillIsHiddenWhileHandsAreOverThePageAndOverThePhoneBoard)
{
    showPicture();
    // The still is set once and not again. Its return after the hands are gone shows that it was
    // held back, not dropped.
    store->link()->setClarityImage(filled({64, 36}, Qt::white));
    EXPECT_FALSE(frame()->clarity().isNull());
    store->hands()->setHands({DrawnHand::hand({0.5, 0.8})});
    EXPECT_TRUE(frame()->clarity().isNull());
    store->hands()->setHands({});
    EXPECT_FALSE(frame()->clarity().isNull());
    store->link()->setBoardFrame(filled({64, 36}, desk));
    store->link()->setPhoneBoardActive(true);
    EXPECT_TRUE(frame()->clarity().isNull());
}

TEST_F(BoardPictureView, BoxesBadgesAndThePaperLineUpWithThePicture)
{
    showPicture();
    addBox({0.1, 0.3, 0.3, 0.3});
    // Selected, so it is drawn in orange and has handles; the first box stays unselected for
    // comparison.
    addBox({0.6, 0.3, 0.3, 0.3}, true);
    addBox({0.45, 0.0, 0.1, 0.1});      // its badge would stand above the picture
    addBox({0.97, 0.85, 0.02, 0.05}); // its badge would stick out on the right
    store->hands()->setPaperQuad(PaperQuad::axisAligned(0.05));
    const QImage shot = grab("board-picture-boxes");

    // Black bands above and below the centred picture.
    EXPECT_EQ(at(shot, {450, 50}), QColor(Qt::black));
    // The picture ends at 106.875 + 506.25 = 613.125, so y 680 lies in the lower band as y 50 lies
    // in the upper one.
    EXPECT_EQ(at(shot, {450, 680}), QColor(Qt::black));
    EXPECT_TRUE(near(at(shot, on(0.25, 0.2)), desk, 8)) << text(at(shot, on(0.25, 0.2)));

    // A box stroke sits on the box's mapped left edge, the selected one in orange with handles.
    EXPECT_TRUE(near(at(shot, on(0.1, 0.45)), boxGreen, 20)) << text(at(shot, on(0.1, 0.45)));
    // Sampled at 0.38, between the corner at 0.3 and the middle of the edge at 0.45, where a white
    // handle would cover the orange stroke.
    EXPECT_TRUE(near(at(shot, on(0.6, 0.38)), selectedOrange, 24)) << text(at(shot, on(0.6, 0.38)));
    // Shifted by 3 points to land in the handle's white fill and off the box's own stroke, which
    // runs through the handle's centre.
    EXPECT_TRUE(near(at(shot, on(0.75, 0.3) - QPointF(3, 3)), Qt::white, 10)) << "the top handle";
    EXPECT_TRUE(near(at(shot, on(0.9, 0.6) + QPointF(3, 3)), Qt::white, 10)) << "the bottom-right handle";
    EXPECT_FALSE(near(at(shot, on(0.25, 0.6) - QPointF(0, 4)), Qt::white, 60)) << "no handle on the other box";

    // Badges: just above a box, moved down to the picture's top, moved left of its right edge.
    EXPECT_TRUE(near(at(shot, on(0.1, 0.3) + QPointF(3, -12)), badgeFill, 8)) << text(at(shot, on(0.1, 0.3) + QPointF(3, -12)));
    // Without the limit this box's badge would start at 106.875 - 22 = 84.875, so a point 4 above
    // the picture would fall inside it.
    EXPECT_EQ(at(shot, on(0.45, 0) + QPointF(3, -4)), QColor(Qt::black)) << "nothing above the picture";
    EXPECT_TRUE(near(at(shot, on(0.45, 0) + QPointF(3, 10)), badgeFill, 8)) << text(at(shot, on(0.45, 0) + QPointF(3, 10)));
    // The box starts at x 873, where a badge at least 64 wide would run past 900. Pushed back it
    // covers 836 to 900, so points 62 and 3 from the right edge are both inside. Twelve above the
    // box is the middle of the badge's height.
    EXPECT_TRUE(near(at(shot, QPointF(900 - 62, on(0, 0.85).y() - 12)), badgeFill, 8));
    EXPECT_TRUE(near(at(shot, QPointF(900 - 3, on(0, 0.85).y() - 12)), badgeFill, 8));

    // The paper's top edge is dashed: light and dark stretches along it.
    int on_ = 0, off = 0;
    const int row = int(on(0, 0.05).y());
    // Walks 270 pixels, from x 90 to 359, along the paper's top edge, stopping before the box that
    // touches the picture's top at x 405. A solid line would leave too few dark pixels, a missing
    // one no light ones.
    for (int x = int(on(0.1, 0).x()); x < int(on(0.4, 0).x()); ++x)
        (shot.pixelColor(x, row).lightness() > 150 ? on_ : off) += 1;
    EXPECT_GT(on_, 50);
    EXPECT_GT(off, 30);
    EXPECT_TRUE(near(at(shot, on(0.05, 0.05)), Qt::white, 30)) << "a corner dot";
}

TEST_F(BoardPictureView, ANewBoxBeingDrawnHidesTheCommittedOnesButNotItself)
{
    showPicture();
    addBox({0.1, 0.3, 0.3, 0.3});
    store->hands()->setDrawHidesBoxes(true);
    store->hands()->setDraft(QRectF(0.5, 0.2, 0.3, 0.4));
    // Marks the draft as drawn by mouse. With no pinching hands about, the corner dots then sit on
    // the draft's own corners.
    store->picture().mouseDrag = true;
    const QImage shot = grab("board-picture-draft");
    EXPECT_TRUE(near(at(shot, on(0.1, 0.45)), desk, 10)) << text(at(shot, on(0.1, 0.45)));
    // The draft's yellow edge under the cyan dashes, and its corner dots on its corners.
    int yellow = 0, cyan = 0;
    const int x = int(on(0.5, 0).x());
    // Scans the draft's left edge from 0.3 to 0.5 of the height, clear of the dots at 0.2 and 0.6,
    // whose colours would pass the same thresholds. Each comparison adds 1 or 0 to its count.
    for (int y = int(on(0, 0.3).y()); y < int(on(0, 0.5).y()); ++y) {
        const QColor c = shot.pixelColor(x, y);
        yellow += c.red() > 200 && c.green() > 180 && c.blue() < 80;
        cyan += c.red() < 100 && c.green() > 200 && c.blue() > 220;
    }
    EXPECT_GT(yellow, 5);
    EXPECT_GT(cyan, 5);
    EXPECT_TRUE(near(at(shot, on(0.5, 0.2)), QColor(255, 219, 13), 20)) << "the yellow dot at the top-left";
    EXPECT_TRUE(near(at(shot, on(0.8, 0.6)), QColor(56, 242, 255), 20)) << "the cyan dot at the bottom-right";
}

TEST_F(BoardPictureView, HandsAndTheLaserAreDrawnEvenWithoutAPicture)
{
    // With no frame there is no letterbox, so on() doesn't apply here and points are scaled by 900
    // x 720 directly.
    store->link()->setFrame(std::nullopt);
    store->hands()->setPaperQuad(PaperQuad::axisAligned(0.05));
    store->hands()->setHands({DrawnHand::hand({0.3, 0.8})});
    store->hands()->setLaser(LaserPoint{0.7, 0.5, 0.7, 0.5, true, 0.9, 0});
    QImage shot = grab("board-picture-hands");
    // Without a picture the whole area is the picture.
    const QPointF wrist(0.3 * 900, 0.8 * 720);
    EXPECT_GT(at(shot, wrist).lightness(), 60) << text(at(shot, wrist));
    EXPECT_EQ(at(shot, {0.7 * 900, 0.5 * 720}), QColor(Qt::white)) << "the laser's core";
    EXPECT_TRUE(near(at(shot, {0.7 * 900 + 5, 0.5 * 720}), QColor(0, 245, 212), 12)) << "its teal ring";
    EXPECT_EQ(at(shot, {0.05 * 900, 0.05 * 720}), QColor(Qt::black)) << "no paper without a picture";

    // A trail needs two samples; the line runs from one to the next at the newer one's opacity.
    const QPointF alongTrail(0.7 * 900, 0.25 * 720);
    // The sampled point at 0.25 lies halfway between the two trail samples at 0.2 and 0.3, so it
    // lights up only if a line joins them, not from a mark on a sample.
    store->hands()->setLaserTrail({{0.7, 0.2, 1.0}});
    shot = grab("board-picture-laser-one-sample");
    EXPECT_EQ(at(shot, alongTrail), QColor(Qt::black));
    store->hands()->setLaserTrail({{0.7, 0.2, 1.0}, {0.7, 0.3, 1.0}});
    shot = grab("board-picture-laser-trail");
    EXPECT_TRUE(near(at(shot, alongTrail), QColor(0, 245, 212), 12)) << text(at(shot, alongTrail));

    // The two-sample trail is still set, so the black pixels come from the laser being inactive
    // and not from an empty trail.
    store->hands()->setLaser(LaserPoint{0.7, 0.5, 0.7, 0.5, false, 0.9, 0});
    shot = grab("board-picture-laser-off");
    EXPECT_EQ(at(shot, {0.7 * 900, 0.5 * 720}), QColor(Qt::black));
    EXPECT_EQ(at(shot, alongTrail), QColor(Qt::black)) << "an inactive laser draws no trail either";
}

TEST_F(BoardPictureView, ThePhoneBoardShowsAloneAndTakesNoMouse)
{
    showPicture();
    addBox({0.1, 0.3, 0.3, 0.3});
    store->link()->setBoardFrame(filled({1280, 720}, QColor(200, 200, 200)));
    store->link()->setPhoneBoardActive(true);
    const QImage shot = grab("board-picture-phone-board");
    // This is the left edge of the box added above, where its green stroke would show if the
    // overlay were drawn over the phone board.
    EXPECT_EQ(at(shot, on(0.1, 0.45)), QColor(200, 200, 200)) << "no overlay";
    EXPECT_EQ(at(shot, {450, 50}), QColor(Qt::black));

    const qsizetype boxes = store->hands()->boxes().size();
    // The same kind of press, move and release draws and commits a box on a camera picture. Here
    // it must leave no draft, no new box and no trace line.
    QTest::mousePress(&view, Qt::LeftButton, {}, on(0.5, 0.5).toPoint());
    QTest::mouseMove(&view, on(0.8, 0.8).toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, on(0.8, 0.8).toPoint());
    EXPECT_FALSE(store->hands()->draft());
    EXPECT_EQ(store->hands()->boxes().size(), boxes);
    EXPECT_FALSE(traceLines(kit.env).join(u'\n').contains(QStringLiteral("mouse down")));
}

TEST_F(BoardPictureView, AMouseDragDrawsTheDraftAndTheReleaseCommitsTheBox)
{
    showPicture();
    QTest::mousePress(&view, Qt::LeftButton, {}, on(0.2, 0.3).toPoint());
    QTest::mouseMove(&view, on(0.5, 0.6).toPoint());
    ASSERT_TRUE(store->hands()->draft());
    // toPoint() rounds to whole points, at most 0.5 / 900 = 0.0006 across and 0.5 / 506.25 = 0.001
    // down, so 0.003 leaves room for that and little else.
    EXPECT_NEAR(store->hands()->draft()->left(), 0.2, 0.003);
    EXPECT_NEAR(store->hands()->draft()->bottom(), 0.6, 0.003);
    EXPECT_EQ(capture()->cursor().shape(), Qt::ArrowCursor) << "drawing keeps the arrow";
    // Let go further out than the last move, at (0.6, 0.7) instead of (0.5, 0.6): the committed
    // corner must come from the release itself.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, on(0.6, 0.7).toPoint());

    EXPECT_FALSE(store->hands()->draft());
    ASSERT_EQ(store->hands()->boxes().size(), 1);
    const QuestionBox box = store->hands()->boxes().first();
    EXPECT_EQ(box.source, QStringLiteral("mouse"));
    EXPECT_NEAR(box.rect.left(), 0.2, 0.003);
    EXPECT_NEAR(box.rect.top(), 0.3, 0.003);
    EXPECT_NEAR(box.rect.right(), 0.6, 0.003);
    EXPECT_NEAR(box.rect.bottom(), 0.7, 0.003);
    const QStringList lines = traceLines(kit.env);
    EXPECT_EQ(lines.filter(QStringLiteral("status mouse down")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("status mouse commit norm=")).size(), 1);
}

TEST_F(BoardPictureView, HoverShowsWhatAPressWouldGrabAndAHandleResizesTheBox)
{
    showPicture();
    const QUuid id = addBox({0.3, 0.3, 0.4, 0.4}, true);
    struct Case {
        const char *name;
        QPointF at;
        Qt::CursorShape shape;
    };
    // The box spans 0.3 to 0.7 both ways, so its edge handles sit at 0.5. The pointer is moved
    // without a button, and the cursor alone tells which part a press would take.
    const Case cases[] = {
        {"inside", on(0.5, 0.5), Qt::OpenHandCursor},
        {"top-left corner", on(0.3, 0.3), Qt::CrossCursor},
        {"top edge's handle", on(0.5, 0.3), Qt::SizeVerCursor},
        {"right edge's handle", on(0.7, 0.5), Qt::SizeHorCursor},
        {"outside", on(0.1, 0.1), Qt::ArrowCursor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTest::mouseMove(&view, c.at.toPoint());
        EXPECT_EQ(capture()->cursor().shape(), c.shape);
    }

    // The bottom-right handle, dragged out by 90 x 50 points.
    const QPoint corner = on(0.7, 0.7).toPoint();
    // Hovers on the corner before pressing, as a real pointer would, then drags in two steps so
    // the cursor can be checked during the resize as well.
    QTest::mouseMove(&view, corner);
    QTest::mousePress(&view, Qt::LeftButton, {}, corner);
    EXPECT_EQ(capture()->cursor().shape(), Qt::CrossCursor);
    QTest::mouseMove(&view, corner + QPoint(45, 25));
    QTest::mouseMove(&view, corner + QPoint(90, 50));
    EXPECT_EQ(capture()->cursor().shape(), Qt::CrossCursor);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, corner + QPoint(90, 50));
    EXPECT_EQ(capture()->cursor().shape(), Qt::ArrowCursor);
    ASSERT_EQ(store->hands()->boxes().size(), 1);
    QRectF rect = store->hands()->boxes().first().rect;
    EXPECT_NEAR(rect.left(), 0.3, 0.002);
    // 90 points are 90 / 900 = 0.1 of the width, so 0.7 becomes 0.8, while 50 points are 50 /
    // 506.25 of the picture's height, not of the window's. The left edge stays where it was.
    EXPECT_NEAR(rect.right(), 0.8, 0.003);
    EXPECT_NEAR(rect.bottom(), 0.7 + 50 / 506.25, 0.003);
    EXPECT_EQ(store->chat()->statusLine(), QStringLiteral("题框已改大小"));

    // Its body moves it, with the closed hand while pressed.
    QTest::mouseMove(&view, on(0.5, 0.5).toPoint());
    QTest::mousePress(&view, Qt::LeftButton, {}, on(0.5, 0.5).toPoint());
    EXPECT_EQ(capture()->cursor().shape(), Qt::ClosedHandCursor);
    QTest::mouseMove(&view, on(0.5, 0.5).toPoint() - QPoint(45, 0));
    // The release is 90 points left of the press although the last move was 45, so the box ends a
    // full 0.1 further left, at 0.2. Its width stays at the 0.5 the resize gave it.
    QTest::mouseRelease(&view, Qt::LeftButton, {}, on(0.5, 0.5).toPoint() - QPoint(90, 0));
    rect = store->hands()->boxes().first().rect;
    EXPECT_NEAR(rect.left(), 0.2, 0.003);
    EXPECT_NEAR(rect.width(), 0.5, 0.003);
    EXPECT_EQ(store->hands()->selected(), id);
    EXPECT_EQ(store->chat()->statusLine(), QStringLiteral("题框已移动"));
}

TEST_F(BoardPictureView, AStrokeTheSessionCancelledIsDroppedUpToItsRelease)
{
    showPicture();
    QTest::mousePress(&view, Qt::LeftButton, {}, on(0.2, 0.3).toPoint());
    QTest::mouseMove(&view, on(0.4, 0.5).toPoint());
    const std::optional<QRectF> drawn = store->hands()->draft();
    ASSERT_TRUE(drawn);
    // Raising the generation during a stroke is how the session cancels it. The button is still
    // down, so further moves and the release keep arriving and have to be ignored.
    ++store->picture().pointerGeneration;
    QTest::mouseMove(&view, on(0.6, 0.7).toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, on(0.7, 0.8).toPoint());
    EXPECT_EQ(store->hands()->draft(), drawn) << "later drags changed nothing";
    EXPECT_TRUE(store->hands()->boxes().isEmpty()) << "and the release committed nothing";
    EXPECT_EQ(capture()->stroke(), MouseBoxCapture::Stroke::None);

    // The next stroke works again.
    store->hands()->setDraft(std::nullopt);
    // The cancelled draft was left in place above, so it is cleared before this. The stroke has no
    // move between press and release, which still commits a box.
    QTest::mousePress(&view, Qt::LeftButton, {}, on(0.2, 0.3).toPoint());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, on(0.5, 0.6).toPoint());
    EXPECT_EQ(store->hands()->boxes().size(), 1);
}

TEST_F(BoardPictureView, TheTraceNotesEachNewSizeOfTheShownPictureOnce)
{
    showPicture(desk, {1280, 720});
    showPicture(QColor(90, 90, 90), {1280, 720});
    // Set while the phone board is not active, so it isn't shown yet and adds no line; the line
    // comes when the board takes over.
    store->link()->setBoardFrame(filled({720, 1280}, desk));
    store->link()->setPhoneBoardActive(true);
    store->link()->setBoardFrame(filled({720, 1280}, Qt::white));
    store->link()->setPhoneBoardActive(false);
    EXPECT_EQ(frame()->image().size(), QSize(1280, 720)) << "the desk picture again";
    // The 0x0 line stems from loading the view with no picture. After that a line follows each
    // change of the shown size, not each new picture: both repeated sizes are silent, yet 1280x720
    // is noted again when the desk picture returns.
    EXPECT_EQ(traceLines(kit.env).filter(QStringLiteral("status liveframe ")),
              QStringList({"status liveframe 0x0", "status liveframe 1280x720", "status liveframe 720x1280",
                           "status liveframe 1280x720"}));
}
