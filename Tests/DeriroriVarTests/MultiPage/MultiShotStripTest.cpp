/*
 * Loads the strip's QML into a window of its own, drives it with real mouse clicks and state
 * changes, and reads back item properties, pixels and the capture's state. The strip and the tests
 * share one store: the strip gets it as its session property, while the tests change it through
 * the capture or by storing an edited state. Items are found by object name. A grab lays the strip
 * out, so it comes before clicks and pixel checks that depend on positions. The last test looks at
 * the strip inside the whole board instead.
 */
#include "Support/DeskWindowLoad.h"
#include "../Transport/TransportKit.h"
#include "CaptureRig.h"

#include "Imaging/ImageWorkPictures.h"
#include "Support/Printers.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQuickView>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The strip over an offscreen board; each shot is kept in the test's folder (or in
// VOZE_KEEP_GRABS) to be looked at.
class MultiShotStripView : public ::testing::Test {
protected:
    // Starts a capture with no target, which tests needing another goal replace by starting again.
    void SetUp() override
    {
        rig.capture->startMultiShot(MultiShotGoal::ask(QString()), std::nullopt);
        view.setResizeMode(QQuickView::SizeViewToRootObject);
        // Must precede setSource, which creates the root object: bindings to the session would
        // otherwise run without one.
        view.setInitialProperties({{"session", QVariant::fromValue(rig.store.get())}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Board/MultiShotStripOverlay.qml")));
        // A qrc file loads synchronously, so the view is ready or has failed by now, and errors()
        // tells why.
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.setColor(QColor(16, 20, 24));
        view.show();
        // Grabs and mouse events need a window that is really on the screen, even an offscreen
        // one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        root = view.rootObject();
    }

    // Appends to the pages already there and stores the state once, at the end. A failed assertion
    // leaves just this helper, before anything is stored.
    void addPages(int count, bool brokenSecondThumbnail = false)
    {
        MultiShotState state = rig.state();
        for (int k = 0; k < count; ++k) {
            // The number of pages so far picks the picture, so successive pages differ, also
            // across calls.
            const QImage picture = CapturePages::page(int(state.pages.size()));
            // The index counts within this call: on an empty capture, the broken thumbnail is that
            // of page 2.
            const QByteArray thumbnail = brokenSecondThumbnail && k == 1
                ? QByteArray("not a picture")
                : *ImageWork::jpeg(ImageWork::downscaled(picture, 320), 0.72);
            ASSERT_TRUE(state.addPage(*ImageWork::jpeg(picture, 0.85), thumbnail,
                                      MultiShotRules::dhash(ImageWork::lumaGrid(picture, 9, 8)), true, rig.now)
                            .isAdded());
        }
        rig.store->hands()->setMultiShot(state);
    }

    // An item that does not exist counts as not shown, and so does one whose parent is hidden, as
    // isVisible() takes the ancestors into account.
    [[nodiscard]] bool shown(const QString &name) const
    {
        QQuickItem *found = item(root, name);
        return found && found->isVisible();
    }
    // Unlike shown(), this and opacity() need the item to exist.
    [[nodiscard]] QString text(const QString &name) const { return item(root, name)->property("text").toString(); }
    [[nodiscard]] double opacity(const QString &name) const { return item(root, name)->opacity(); }

    void click(const QString &name)
    {
        QQuickItem *target = item(root, name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        // The centre in scene coordinates is also the position in the window, which is what
        // mouseClick expects.
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    }

    QImage shot(const QString &name)
    {
        // The window takes the strip's height, which grows with the page row once the layout
        // has run (a grab runs it).
        (void)view.grabWindow();
        view.resize(qRound(root->width()), qRound(root->height()));
        (void)runUntil([&] { return view.height() == qRound(root->height()); }, 2000);
        // Grabbed again, since the first grab may have been made at the old height and cut the
        // page row off.
        QImage image = view.grabWindow();
        const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
        image.save((keep.isEmpty() ? rig.kit.env.root() : keep) + u'/' + name + QStringLiteral(".png"));
        return image;
    }

    // Takes a position in the named item's own coordinates. The grab is in device pixels, hence
    // the factor: at a ratio of 2, scene point (10, 20) is read at pixel (20, 40).
    [[nodiscard]] QColor pixelAt(const QImage &image, const QString &name, QPointF at) const
    {
        const QPointF scene = item(root, name)->mapToScene(at);
        return image.pixelColor((scene * image.devicePixelRatio()).toPoint());
    }

    // Declared before the view and therefore destroyed after it: the strip uses the rig's store
    // until the view is gone.
    CaptureRig rig;
    QQuickView view;
    QQuickItem *root = nullptr;
};

} // namespace

TEST_F(MultiShotStripView, WithNoPagesOnlyShootAndCancelWork)
{
    const QImage image = shot("strip-0-pages");
    ASSERT_TRUE(root->isVisible());
    EXPECT_EQ(root->width(), 640);
    EXPECT_EQ(text("MultiShotTitle"), QStringLiteral("拍多页 · 已拍 0 张"));
    EXPECT_FALSE(shown("MultiShotPages"));
    EXPECT_FALSE(shown("MultiShotCountdown"));
    EXPECT_EQ(item(root, "MultiShotShoot")->property("title").toString(), QStringLiteral("再拍 [Enter]"));
    EXPECT_EQ(item(root, "MultiShotUndo")->property("title").toString(), QStringLiteral("撤回 [⌫]"));
    EXPECT_EQ(item(root, "MultiShotFinish")->property("title").toString(), QStringLiteral("开始提问 [G]"));
    EXPECT_EQ(item(root, "MultiShotCancel")->property("title").toString(), QStringLiteral("取消 [Esc]"));
    EXPECT_DOUBLE_EQ(opacity("MultiShotUndo"), 0.45);
    EXPECT_DOUBLE_EQ(opacity("MultiShotFinish"), 0.45);
    EXPECT_DOUBLE_EQ(opacity("MultiShotShoot"), 1);
    EXPECT_LT(pixelAt(image, "MultiShotStrip", {6, root->height() / 2}).lightness(), 60) << "the panel is dark";

    const QString before = rig.status();
    click("MultiShotUndo");
    click("MultiShotFinish");
    EXPECT_EQ(rig.status(), before) << "disabled buttons do not react";
    // That this click changes the status shows that clicks do arrive, so the two before were
    // ignored and not lost.
    click("MultiShotShoot");
    EXPECT_EQ(rig.status(), MultiShot::noPictureLine);
    click("MultiShotCancel");
    EXPECT_FALSE(rig.state().active);
    EXPECT_FALSE(root->isVisible()) << "the strip goes with the capture";
}

// The status line after each page names only what the strip has: its keys are the strip's
// buttons' keys, its quoted words their words.
TEST_F(MultiShotStripView, TheStatusAfterAPageNamesOnlyTheStripsButtons)
{
    struct Case {
        const char *name;
        MultiShotGoal goal;
        std::optional<int> target;
        int pages;
    };
    const Case cases[] = {
        {"asking, no target", MultiShotGoal::ask(QString()), std::nullopt, 1},
        {"grading, short of the target", MultiShotGoal::grade(), 3, 1},
        {"grading, the target reached", MultiShotGoal::grade(), 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting over a running capture drops its pages, so each case begins with none.
        rig.capture->startMultiShot(c.goal, c.target);
        addPages(c.pages);
        (void)view.grabWindow();
        // Read from the state, because addPages() goes round the shooting that would put the hint
        // on the status line.
        const QString status = rig.state().statusHint;
        ASSERT_FALSE(status.isEmpty());
        QStringList titles;
        for (const char *button : {"MultiShotShoot", "MultiShotUndo", "MultiShotFinish", "MultiShotCancel"})
            titles.append(item(root, button)->property("title").toString());
        const QString strip = titles.join(u' ');
        // Captures the Latin letters after "按 ": from "按 G 开始" it takes G, which must occur as
        // "[G]" in a button title such as "开始批改 [G]".
        QRegularExpressionMatchIterator keys = QRegularExpression(QStringLiteral("按 ([A-Za-z]+)")).globalMatch(status);
        while (keys.hasNext()) {
            const QString key = keys.next().captured(1);
            EXPECT_TRUE(strip.contains(u'[' + key + u']')) << status.toStdString() << " / " << strip.toStdString();
        }
        // Quoted words need to be just part of a title: 「批改」 is found in "开始批改 [G]". A status
        // without quotes passes.
        QRegularExpressionMatchIterator quoted = QRegularExpression(QStringLiteral("「([^」]+)」")).globalMatch(status);
        while (quoted.hasNext()) {
            const QString words = quoted.next().captured(1);
            EXPECT_TRUE(strip.contains(words)) << status.toStdString() << " / " << strip.toStdString();
        }
    }
}

TEST_F(MultiShotStripView, OnePageOfThreeWithTheCountdown)
{
    rig.capture->startMultiShot(MultiShotGoal::grade(), 3);
    addPages(1);
    QImage image = shot("strip-1-page");

    EXPECT_EQ(text("MultiShotTitle"), QStringLiteral("拍多页 1/3 张"));
    EXPECT_EQ(item(root, "MultiShotFinish")->property("title").toString(), QStringLiteral("开始批改 [G]"));
    EXPECT_DOUBLE_EQ(opacity("MultiShotUndo"), 1);
    // One page is enough to finish, even though the target is 3.
    EXPECT_DOUBLE_EQ(opacity("MultiShotFinish"), 1);
    ASSERT_TRUE(shown("MultiShotPages"));
    EXPECT_EQ(item(root, "MultiShotPages")->height(), 80);
    EXPECT_EQ(text("MultiShotLabel-1"), QStringLiteral("第1张"));
    ASSERT_TRUE(shown("MultiShotThumb-1"));
    EXPECT_EQ(item(root, "MultiShotThumb-1")->size(), QSizeF(72, 52));
    // The middle of the 72 by 52 thumbnail.
    EXPECT_GT(pixelAt(image, "MultiShotThumb-1", {36, 26}).lightness(), 150) << "the page's paper";

    for (qint64 seconds : {2, 1}) {
        // Set directly, so the badge is tested without ticks or a picture from the camera.
        rig.store->hands()->setMultiShotCountdown(seconds);
        ASSERT_TRUE(shown("MultiShotCountdown"));
        EXPECT_EQ(item(root, "MultiShotCountdown")->childItems().first()->property("text").toString(),
                  QStringLiteral("%1 秒后自动拍").arg(seconds));
    }
    image = shot("strip-1-page-countdown");
    // Three pixels in from the left edge at half height, to hit the capsule's fill and not its
    // text.
    const QColor badge = pixelAt(image, "MultiShotCountdown", {3, item(root, "MultiShotCountdown")->height() / 2});
    EXPECT_GT(badge.red(), 200);
    EXPECT_GT(badge.green(), 200);
    EXPECT_LT(badge.blue(), 80) << "a yellow capsule";
    rig.store->hands()->setMultiShotCountdown(0);
    EXPECT_FALSE(shown("MultiShotCountdown"));

    click("MultiShotUndo");
    EXPECT_TRUE(rig.state().pages.isEmpty());
    EXPECT_FALSE(shown("MultiShotPages"));
    EXPECT_EQ(text("MultiShotTitle"), QStringLiteral("拍多页 0/3 张"));
}

TEST_F(MultiShotStripView, ThreePagesAndTheSecondOneRemoved)
{
    addPages(3, true);
    shot("strip-3-pages");
    EXPECT_EQ(text("MultiShotTitle"), QStringLiteral("拍多页 · 已拍 3 张"));
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(text(QStringLiteral("MultiShotLabel-%1").arg(n)), QStringLiteral("第%1张").arg(n));
        EXPECT_TRUE(shown(QStringLiteral("MultiShotRemove-%1").arg(n)));
    }
    EXPECT_TRUE(shown("MultiShotThumb-1"));
    EXPECT_FALSE(shown("MultiShotThumb-2")) << "a thumbnail that does not decode is left out";
    EXPECT_TRUE(shown("MultiShotThumb-3"));

    // Remembered before the removal, to prove afterwards that the page now in second place is the
    // former third.
    const quint64 third = rig.state().pages[2].dhash;
    click("MultiShotRemove-2");
    ASSERT_EQ(rig.state().pages.size(), 2);
    EXPECT_EQ(rig.state().pages[1].dhash, third);
    EXPECT_EQ(rig.status(), QStringLiteral("已撤回第 2 张，当前剩余 2 张"));
    shot("strip-3-pages-second-removed");
    EXPECT_EQ(text("MultiShotTitle"), QStringLiteral("拍多页 · 已拍 2 张"));
    // Labels and buttons are numbered by position, so with two pages left nothing numbered 3
    // remains.
    EXPECT_EQ(item(root, "MultiShotRemove-3"), nullptr);
    EXPECT_EQ(text("MultiShotLabel-2"), QStringLiteral("第2张"));
    EXPECT_TRUE(shown("MultiShotThumb-2")) << "the former third page";

    // Watching for false triggers, the question is only counted: no model is needed here.
    rig.store->records()->editSettings([](DeskSettings &s) { s.watchFire = true; });
    click("MultiShotFinish");
    EXPECT_FALSE(rig.state().active);
}

TEST(MultiShotStripOnTheBoard, ShownOnlyWhileACaptureRuns)
{
    CaptureRig rig;
    // Declared after the rig, so the engine and its QML objects go before the store they use.
    QQmlApplicationEngine engine;
    QQuickWindow *board = nullptr;
    // A fatal failure inside the helper would merely return from it; the wrapper ends this test
    // too, before the board pointer is used.
    ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, rig.store.get(), board));
    QQuickItem *strip = item(board->contentItem(), QStringLiteral("MultiShotStrip"));
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->isVisible());

    rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);
    // Visible as soon as the call returns: no event loop has to run in between.
    EXPECT_TRUE(strip->isVisible());
    (void)board->grabWindow(); // lays the strip out
    const QRectF place = strip->mapRectToScene(QRectF(0, 0, strip->width(), strip->height()));
    EXPECT_EQ(place.width(), 640);
    // The tolerance of 1 allows for rounding: on a board 1281 pixels wide the centre would be at
    // 640.5.
    EXPECT_NEAR(place.center().x(), board->width() / 2.0, 1) << "centred";
    EXPECT_GT(place.top(), board->height() / 2.0) << "over the bottom of the board";
    const QString keep = qEnvironmentVariable("VOZE_KEEP_GRABS");
    board->grabWindow().save((keep.isEmpty() ? rig.kit.env.root() : keep) + QStringLiteral("/board-with-strip.png"));

    rig.capture->multiShotCancel();
    EXPECT_FALSE(strip->isVisible());
}
