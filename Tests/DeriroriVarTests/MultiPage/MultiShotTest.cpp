/*
 * Runs the capture on a pretend camera and a ticker moved by hand, where one tick stands for 250
 * ms. A test shows a picture, ticks or presses a key, and then checks the pages, the countdown,
 * the status line and the trace. A shot's text is read asynchronously, so a test waits with
 * judged() before looking at the outcome; its argument is the number of shots judged so far,
 * refused ones included. Pages that are mere groundwork are put into the state directly and do not
 * count there.
 */
#include "CaptureRig.h"

#include "Imaging/ImageWorkPictures.h"
#include "Support/Printers.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// Expected right after the start, and still there after a minute without a picture.
const QString firstHint = QStringLiteral("请摆好第1页，画面稳定 2 秒自动拍（或按 Enter 手动拍）");

// Uses the grid that the capture uses: a page it shot is expected to have exactly this hash.
quint64 dhashOf(const QImage &picture)
{
    return MultiShotRules::dhash(ImageWork::lumaGrid(picture, 9, 8));
}

// Returns whether the capture took the key. The token is passed twice, as the event's text and as
// the separate argument.
bool press(CaptureRig &rig, int key, const QString &token = {}, bool typingInChat = false)
{
    const QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, token);
    return rig.capture->handleMultiShotKey(event, token, typingInChat);
}

// A page added by the capture's own rules, without a camera.
void addPage(CaptureRig &rig, const QImage &picture)
{
    // Works on a copy, which is stored once the page has been accepted.
    MultiShotState state = rig.state();
    const auto jpeg = ImageWork::jpeg(picture, 0.85);
    const auto thumb = ImageWork::jpeg(ImageWork::downscaled(picture, 320), 0.72);
    ASSERT_TRUE(state.addPage(*jpeg, *thumb, dhashOf(picture), true, rig.now).isAdded());
    rig.store->hands()->setMultiShot(state);
}

} // namespace

TEST(MultiShot, PagesDifferEnoughToBeTakenForNewOnes)
{
    // The page sequence below relies on it; a failure here is the drawing, not the desk.
    for (int a = 0; a < MultiShotRules::maxPages; ++a) {
        // Starting at a + 1 compares each pair once: 8 pages make 28 pairs.
        for (int b = a + 1; b < MultiShotRules::maxPages; ++b) {
            SCOPED_TRACE(testing::Message() << "pages " << a << " and " << b);
            EXPECT_GT(MultiShotRules::hamming(dhashOf(CapturePages::page(a)), dhashOf(CapturePages::page(b))),
                      MultiShotRules::sameThreshold);
        }
    }
}

TEST(MultiShot, EachPageIsShotOnceItHasSettledAfterAPageTurn)
{
    CaptureRig rig;
    // Both lists record each change as it is signalled, since the values in between are gone by
    // the time tick() returns.
    QStringList statuses;
    QObject::connect(rig.store->chat(), &ChatState::statusLineChanged,
                     [&] { statuses.append(rig.store->chat()->statusLine()); });
    QList<qint64> countdowns;
    QObject::connect(rig.store->hands(), &HandsState::multiShotCountdownChanged,
                     [&] { countdowns.append(rig.store->hands()->multiShotCountdown()); });

    rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);
    EXPECT_TRUE(rig.state().active);
    EXPECT_EQ(rig.status(), firstHint);
    EXPECT_EQ(rig.ticker.interval, std::chrono::milliseconds(250));
    // No target is written as 0 in the trace.
    EXPECT_EQ(rig.captureTrace(), QStringList{"status multishot start goal=grade target=0"});

    for (int k = 0; k < MultiShotRules::maxPages; ++k) {
        SCOPED_TRACE(testing::Message() << "page " << k + 1);
        if (k > 0) {
            // The hand turns the page: the still picture of the last page no longer holds.
            rig.show(CapturePages::turning(k));
            // One tick has to see the turning hand, or the capture would go straight from one
            // still page to the next.
            rig.tick();
        }
        rig.show(CapturePages::page(k));
        // Cleared after the turn, so that the lists hold what this page causes and nothing
        // earlier.
        statuses.clear();
        countdowns.clear();
        // Still for 0.7 s, then a 2 s countdown: the shot goes eleven ticks after the first
        // still one. After a turn the first tick still sees the picture move.
        const int settle = k == 0 ? 12 : 13;
        // Stopping one tick short pins the moment down: no shot yet here, and one on the very next
        // tick.
        rig.tick(settle - 1);
        EXPECT_EQ(rig.captureTrace().filter("multishot add").size(), k) << "not yet";
        rig.tick();
        ASSERT_TRUE(rig.judged(k + 1));
        // Fields 0 to 3 are the first four words; the character count behind them depends on the
        // text reading and is left out.
        EXPECT_EQ(rig.captureTrace().last().section(' ', 0, 3), QStringLiteral("status multishot add page=%1").arg(k + 1));
        EXPECT_EQ(rig.state().pages.size(), k + 1);
        // The status is written once per whole second of the countdown.
        EXPECT_EQ(statuses.mid(0, 2), (QStringList{MultiShot::countdownLine(2), MultiShot::countdownLine(1)}));
        // The whole list is compared, so the eight ticks of the countdown may signal each second
        // just once, and the shot has to end it at 0.
        EXPECT_EQ(countdowns, (QList<qint64>{2, 1, 0}));
        EXPECT_EQ(rig.status(), rig.state().statusHint);

        // The page stays under the camera: it is not shot again.
        rig.tick(20);
        EXPECT_EQ(rig.state().pages.size(), k + 1);
        EXPECT_EQ(rig.store->hands()->multiShotCountdown(), 0);
    }

    const MultiShotPage &first = rig.state().pages.first();
    EXPECT_EQ(QImage::fromData(first.jpeg).size(), QSize(1280, 720)) << "under 1600 pixels: kept whole";
    // A quarter of the width, 320 of 1280, and so a quarter of the height, 180 of 720.
    EXPECT_EQ(QImage::fromData(first.thumbnail).size(), QSize(320, 180));
    EXPECT_EQ(first.dhash, dhashOf(CapturePages::page(0)));

    // Eight pages: a ninth is neither shot by itself nor taken by hand (the limit is checked
    // before the likeness to earlier pages).
    rig.show(CapturePages::turning(8));
    rig.tick();
    // Pages are numbered from 0 here, so this is the ninth.
    rig.show(CapturePages::page(8));
    rig.tick(30);
    EXPECT_EQ(rig.store->hands()->multiShotCountdown(), 0);
    // The key counts as taken although the shot will be refused.
    EXPECT_TRUE(press(rig, Qt::Key_Return));
    // Eight pages added and one refusal.
    ASSERT_TRUE(rig.judged(9));
    EXPECT_EQ(rig.state().pages.size(), 8);
    EXPECT_EQ(rig.status(), QStringLiteral("最多连拍 8 张，说「批改」或按 G 开始"));
    EXPECT_EQ(rig.captureTrace().last(), QStringLiteral("status multishot reject reason=最多连拍 8 张，说「批改」或按 G 开始"));
    // Hitting the limit does not end the capture: the pages still wait for a finish.
    EXPECT_TRUE(rig.ticker.running());
}

TEST(MultiShot, AfterTheTargetOnlyManualShotsAddPages)
{
    CaptureRig rig;
    rig.capture->startMultiShot(MultiShotGoal::ask(QString()), 2);
    EXPECT_EQ(rig.captureTrace(), QStringList{"status multishot start goal=ask target=2"});
    addPage(rig, CapturePages::page(0));
    addPage(rig, CapturePages::page(1));
    rig.show(CapturePages::turning(2));
    rig.tick();
    rig.show(CapturePages::page(2));
    // 7.5 s of a still new page, more than twice what an automatic shot takes.
    rig.tick(30);
    EXPECT_EQ(rig.state().pages.size(), 2);
    EXPECT_EQ(rig.store->hands()->multiShotCountdown(), 0);

    EXPECT_TRUE(press(rig, Qt::Key_Enter));
    // The two pages put in directly were never judged, so this is the first.
    ASSERT_TRUE(rig.judged(1));
    EXPECT_EQ(rig.state().pages.size(), 3);
    // The count may pass the target, and the status then reads 3/2.
    EXPECT_EQ(rig.status(), QStringLiteral("已拍 3/2 张：按 G 开始，也可按 Enter 继续加拍"));
}

TEST(MultiShot, WithoutAPictureTheCaptureNeverRunsOut)
{
    CaptureRig rig;
    rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);
    // 244 ticks are 61 s, past the one-minute limit, which is not applied while there is no
    // picture.
    rig.tick(4 * 61);
    EXPECT_TRUE(rig.state().active);
    EXPECT_EQ(rig.status(), firstHint);
    EXPECT_EQ(rig.store->hands()->multiShotCountdown(), 0);

    // The first tick with a picture finds a minute gone without a page.
    rig.show(CapturePages::page(0));
    rig.tick();
    EXPECT_FALSE(rig.state().active);
    EXPECT_EQ(rig.status(), MultiShot::timedOutLine);
    EXPECT_FALSE(rig.ticker.running());
    EXPECT_EQ(rig.captureTrace(), QStringList{"status multishot start goal=grade target=0"}) << "no line of its own";
}

TEST(MultiShot, AMovingPictureRunsOutAfterAMinuteWithoutAPage)
{
    CaptureRig rig;
    rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);
    // Alternating two frames makes each tick differ from the one before, so the picture never
    // settles and no countdown begins.
    const QImage frames[] = {CapturePages::page(0), CapturePages::turning(0)};
    // 239 ticks of 250 ms are 59.75 s.
    for (int i = 0; i < 4 * 60 - 1; ++i) {
        rig.show(frames[i % 2]);
        rig.tick();
    }
    ASSERT_TRUE(rig.state().active) << "59.75 s";
    // The loop ended on an even index and so on frames[0]; the other frame keeps the picture
    // moving. This is tick 240, exactly 60 s, and the limit already applies.
    rig.show(frames[1]);
    rig.tick();
    EXPECT_FALSE(rig.state().active);
    EXPECT_EQ(rig.status(), MultiShot::timedOutLine);
    EXPECT_FALSE(rig.ticker.running());
    EXPECT_TRUE(rig.captureTrace().filter("multishot add").isEmpty());
}

TEST(MultiShot, TheTextCheckRefusesPagesAndARetryByHandOfTheSameViewPasses)
{
    CaptureRig rig;
    rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);

    rig.show(CapturePages::blankSheet());
    EXPECT_TRUE(press(rig, Qt::Key_Return));
    ASSERT_TRUE(rig.judged(1));
    EXPECT_EQ(rig.status(), QStringLiteral("没看到题目文字（0字），把那半页完整挪到画面里再试"));
    // With no text found there is no cut edge to name, so the list of edges is empty.
    EXPECT_EQ(rig.captureTrace().last(), QStringLiteral("status multishot reject chars=0 edges="));

    // Text cut off at the right: refused, by hand and then by the automatic shot, until a
    // second manual shot of the same view forces it in.
    rig.show(CapturePages::cutRight());
    const QString cutReason = QStringLiteral("有半行字被裁在边外（右边），往里挪一点再拍；再按 Enter 可强拍");
    EXPECT_TRUE(press(rig, Qt::Key_Return));
    ASSERT_TRUE(rig.judged(2));
    EXPECT_EQ(rig.status(), cutReason);
    EXPECT_TRUE(rig.captureTrace().last().startsWith("status multishot reject chars="));
    EXPECT_TRUE(rig.captureTrace().last().endsWith(" edges=右边"));

    // No tick has run before this, so the sheet is still from tick 1 and the automatic shot falls
    // on tick 12, as for a first page.
    rig.tick(12);
    ASSERT_TRUE(rig.judged(3));
    EXPECT_EQ(rig.status(), cutReason) << "an automatic shot is never lenient";
    EXPECT_TRUE(rig.state().pages.isEmpty());

    // The second shot by hand of this view. The automatic refusal in between has not used up the
    // leniency that the first one earned.
    EXPECT_TRUE(press(rig, Qt::Key_Return));
    ASSERT_TRUE(rig.judged(4));
    ASSERT_EQ(rig.state().pages.size(), 1);
    EXPECT_TRUE(rig.captureTrace().last().startsWith("status multishot add page=1 chars="));
    EXPECT_EQ(rig.status(), QStringLiteral("已拍第 1 张：翻页稳定 2 秒自动拍下一张，拍完按 G 开始"));
}

TEST(MultiShot, AShotWhoseTextIsReadAfterTheCaptureEndedIsDropped)
{
    CaptureRig rig;
    rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);
    rig.show(CapturePages::page(0));
    // Starts a shot whose text is not yet read when the next line cancels the capture, since no
    // event loop runs in between.
    rig.capture->multiShotShoot(true);
    rig.capture->multiShotCancel();
    EXPECT_EQ(rig.status(), MultiShot::cancelledLine);

    // The next capture's shot is read after the dropped one: once it is in, the first is gone.
    rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);
    rig.show(CapturePages::page(1));
    rig.capture->multiShotShoot(true);
    // The dropped shot leaves no verdict, so the second capture's shot is number 1.
    ASSERT_TRUE(rig.judged(1));
    ASSERT_EQ(rig.state().pages.size(), 1);
    // The hash tells which picture got in: the cancelled capture's page must not end up in the new
    // one.
    EXPECT_EQ(rig.state().pages.first().dhash, dhashOf(CapturePages::page(1)));
    EXPECT_EQ(rig.captureTrace().filter("multishot add").size(), 1);
    EXPECT_EQ(rig.captureTrace().filter("multishot reject").size(), 0);
}

TEST(MultiShot, UndoRemovesTheLastOrTheNamedPage)
{
    CaptureRig rig;
    rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);
    // Without a number the last page is meant; with no pages there is a status line and nothing
    // else.
    rig.capture->multiShotUndo(std::nullopt);
    EXPECT_EQ(rig.status(), MultiShot::nothingToUndoLine);

    for (int k = 0; k < 3; ++k)
        addPage(rig, CapturePages::page(k));
    // Pages are numbered from 1 here, while the list below starts at 0.
    rig.capture->multiShotUndo(2);
    EXPECT_EQ(rig.status(), QStringLiteral("已撤回第 2 张，当前剩余 2 张"));
    EXPECT_EQ(rig.captureTrace().last(), QStringLiteral("status multishot undo page=2 count=2"));
    ASSERT_EQ(rig.state().pages.size(), 2);
    EXPECT_EQ(rig.state().pages[1].dhash, dhashOf(CapturePages::page(2))) << "the later page moved up";

    // A number beyond the last page removes nothing; it does not fall back to the last page.
    rig.capture->multiShotUndo(5);
    EXPECT_EQ(rig.status(), MultiShot::nothingToUndoLine);
    EXPECT_EQ(rig.state().pages.size(), 2);

    rig.capture->multiShotUndo(std::nullopt);
    rig.capture->multiShotUndo(std::nullopt);
    EXPECT_EQ(rig.status(), QStringLiteral("已撤回，当前 0 张，请重新拍第 1 张"));
    // Undoing the last remaining page leaves the capture running, ready for page 1 again.
    EXPECT_TRUE(rig.state().active);
}

TEST(MultiShot, CaptureKeys)
{
    // The defaults describe Return pressed during a capture and taken by it; a row names just what
    // differs. Designated initialisers have to follow the order of these fields.
    struct Case {
        const char *name;
        bool active = true;
        QEvent::Type type = QEvent::KeyPress;
        int key = Qt::Key_Return;
        QString token;
        bool typingInChat = false;
        QString composer;
        bool taken = true;
        QString status; // after the key; unchanged when empty
    };
    const QString idle = QStringLiteral("空闲");
    // No picture is ever shown here, so a shot ends at once in noPictureLine, which proves that
    // the key reached the shooting without a text check to wait for. A composer holding nothing
    // but spaces and line breaks counts as empty.
    const Case cases[] = {
        {.name = "Return shoots", .status = MultiShot::noPictureLine},
        {.name = "keypad Enter shoots", .key = Qt::Key_Enter, .status = MultiShot::noPictureLine},
        {.name = "Return in an empty composer shoots", .typingInChat = true, .composer = QStringLiteral("  \n"),
         .status = MultiShot::noPictureLine},
        {.name = "the composer keeps Return while it holds text", .typingInChat = true,
         .composer = QStringLiteral("第三题"), .taken = false},
        {.name = "text in a composer without focus does not count", .composer = QStringLiteral("第三题"),
         .status = MultiShot::noPictureLine},
        {.name = "Backspace undoes", .key = Qt::Key_Backspace, .status = MultiShot::nothingToUndoLine},
        {.name = "G finishes", .key = Qt::Key_G, .token = QStringLiteral("g"), .status = MultiShot::noPagesLine},
        {.name = "another key", .key = Qt::Key_H, .token = QStringLiteral("h"), .taken = false},
        {.name = "a key release", .type = QEvent::KeyRelease, .taken = false},
        {.name = "no capture", .active = false, .taken = false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        if (c.active)
            rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);
        rig.store->chat()->setInput(c.composer);
        const QString before = rig.status();
        const QKeyEvent event(c.type, c.key, Qt::NoModifier, c.token);
        EXPECT_EQ(rig.capture->handleMultiShotKey(event, c.token, c.typingInChat), c.taken);
        EXPECT_EQ(rig.status(), c.status.isEmpty() ? before : c.status);
        EXPECT_EQ(rig.state().active, c.active) << "nothing here ends the capture";
    }
}

TEST(MultiShot, EverySentenceGoesToTheRunningCapture)
{
    struct Case {
        const char *name;
        QString sentence;
        QString status;
        // This and the page count are what is expected after the sentence; each case starts with
        // two pages.
        bool active = true;
        int pages = 2;
    };
    const Case cases[] = {
        {"an empty sentence shoots", QString(), MultiShot::noPictureLine},
        {"undo a named page", QStringLiteral("删第1张"), QStringLiteral("已撤回第 1 张，当前剩余 1 张"), true, 1},
        {"cancel", QStringLiteral("不拍了"), MultiShot::cancelledLine, false, 0},
        {"finish", QStringLiteral("拍完了"), QString(), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureRig rig;
        // A finished capture's question is only counted: no model is needed here.
        rig.store->records()->editSettings([](DeskSettings &s) { s.watchFire = true; });
        // False tells the caller that the sentence was not taken and is still to be handled.
        EXPECT_FALSE(rig.capture->handleMultiShotInput(c.sentence)) << "no capture runs";
        rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);
        addPage(rig, CapturePages::page(0));
        addPage(rig, CapturePages::page(1));
        EXPECT_TRUE(rig.capture->handleMultiShotInput(c.sentence));
        // The finish row names no status, so there the state alone is checked.
        if (!c.status.isEmpty()) {
            EXPECT_EQ(rig.status(), c.status);
        }
        EXPECT_EQ(rig.state().active, c.active);
        EXPECT_EQ(rig.state().pages.size(), c.pages);
    }
}

TEST(MultiShot, FinishingWithoutPagesKeepsTheCaptureAndStartingAgainClearsIt)
{
    CaptureRig rig;
    rig.capture->multiShotFinish(QString());
    EXPECT_EQ(rig.status(), QStringLiteral("空闲")) << "no capture: nothing";
    rig.capture->startMultiShot(MultiShotGoal::grade(), std::nullopt);
    rig.capture->multiShotFinish(QStringLiteral("第二题"));
    EXPECT_EQ(rig.status(), MultiShot::noPagesLine);
    EXPECT_TRUE(rig.state().active);
    // A finish without pages puts no message in the chat.
    EXPECT_TRUE(rig.store->chat()->messages().isEmpty());

    addPage(rig, CapturePages::page(0));
    // A QPointer turns null when its object is destroyed, which is how the test sees below that
    // the first timer is gone.
    const QPointer<HandTicker::Handle> firstTimer = rig.ticker.live;
    rig.capture->startMultiShot(MultiShotGoal::ask(QStringLiteral("讲一下")), 3);
    EXPECT_TRUE(rig.state().pages.isEmpty());
    // One timer for each start: the second capture does not go on with the first one's.
    EXPECT_EQ(rig.ticker.made, 2);
    EXPECT_TRUE(firstTimer.isNull()) << "the older timer is stopped";
    EXPECT_TRUE(rig.ticker.running());

    rig.capture->multiShotCancel();
    EXPECT_FALSE(rig.ticker.running());
    // Cancelled again with nothing running, to show that this still writes its trace line.
    rig.capture->multiShotCancel();
    EXPECT_EQ(rig.captureTrace().filter("multishot cancel").size(), 2) << "a cancel without a capture says so too";
}
