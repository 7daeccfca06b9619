#include "../BoardPicture/PictureRig.h"
#include "../Transport/TransportKit.h"
#include "Support/DeskWindowLoad.h"
#include "TimedDelays.h"

#include "Board/BoardHintState.h"
#include "Board/BoardViewState.h"
#include "Board/TopBarState.h"
#include "Session/ChatState.h"
#include "Chat/HintBook.h"
#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Pose/OrientRules.h"
#include "Speech/VoiceRoute.h"
#include "Transport/StreamDesk.h"
#include "Views/DeskChrome.h"
#include "Voice/SpeechCatalog.h"

#include "Support/HandModelFolder.h"
#include "Support/LoopbackPeer.h"
#include "Support/LivePicture.h"
#include "Support/Printers.h"
#include "Support/SessionKit.h"
#include "Support/SteppedClock.h"
#include "Support/TraceLines.h"

#include <QAccessible>
#include <algorithm>
#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(VozePlugin)

namespace {

QString textOf(QQuickItem *under)
{
    if (under->property("text").isValid() && under->property("lineCount").isValid())
        return under->property("text").toString();
    for (QQuickItem *child : under->childItems()) {
        const QString found = textOf(child);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QRectF scene(QQuickItem *i)
{
    return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
}

} // namespace

// The desk window as the app opens it, offscreen, with the top bar's delays on the test's
// clock. Outside the anonymous namespace: the tests derive from it.
class TopColumnView : public ::testing::Test {
protected:
    void SetUp() override
    {
        session = kit.open(configured(kit.config()));
        // A computer with a microphone, whatever this machine lists.
        session->controller<VoiceRoute>()->setParts({[] { return QStringList{QStringLiteral("USB Mic")}; }, {}});
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
        column = find(QStringLiteral("TopColumn"));
        ASSERT_NE(column, nullptr);
        bar = column->property("bar").value<TopBarState *>();
        ASSERT_NE(bar, nullptr);
        bar->setDelay(delays.delay());
    }

    // What a fixture changes of the kit's session configuration.
    virtual SessionStore::Config configured(SessionStore::Config config) { return config; }
    // The weekly key's first look ends with a line of its own (no key here), which on a busy
    // machine came after the lines a test reads: such a test starts once it has ended.
    void afterTheWeeklyKeysFirstLook()
    {
        ASSERT_TRUE(runUntil([&] { return session->records()->systemKeyTick() > 0; }, 20'000))
            << "the weekly key's first look did not end";
    }
    QQuickItem *find(const QString &name) { return item(window->contentItem(), name); }
    // Lays the scene out as a frame would, so places can be measured.
    void settle() { (void)window->grabWindow(); }
    void click(QQuickItem *target)
    {
        settle();
        QTest::mouseClick(window, Qt::LeftButton, {}, scene(target).center().toPoint());
    }
    void showCamera()
    {
        QImage camera(640, 480, QImage::Format_RGB32);
        camera.fill(Qt::darkGray);
        session->link()->setUsingSample(false);
        session->link()->setFrame(camera);
    }
    QImage grab(const QString &name)
    {
        const QImage shot = window->grabWindow();
        PictureRig::keep(shot, name);
        return shot;
    }

    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QQuickItem *column = nullptr;
    TopBarState *bar = nullptr;
    TimedDelays delays;
};

namespace {

// The desk window over a computer with or without a microphone, whose tracker finds the given
// hand model files.
struct MeansDesk {
    void open(bool microphone, HandModelFiles files)
    {
        ASSERT_TRUE(makeHandModelFolder(HandDetector::defaultModelFolder(), QStringLiteral(VOZE_HAND_MODELS_DIR), files));
        (void)HandModels::check(HandDetector::defaultModelFolder()); // known before the board opens
        session = kit.open();
        const QStringList inputs{microphone ? QStringLiteral("USB Mic") : SpeechCatalog::noMicrophone};
        session->controller<VoiceRoute>()->setParts({[inputs] { return inputs; }, {}});
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
    }

    const ScopedModelsDir models;
    SessionKit kit;
    std::unique_ptr<SessionStore> session;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};

} // namespace

TEST_F(TopColumnView, TheBarHoldsItsItemsInOrderAndTheConnectPillGoesWithALivePicture)
{
    const QImage shot = grab(QStringLiteral("topbar-sample"));
    QQuickItem *hud = find(QStringLiteral("HudBar"));
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(scene(hud), QRectF(16, 12, window->width() - 32, 48));
    EXPECT_TRUE(PictureRig::near(shot.pixelColor(scene(hud).center().toPoint() + QPoint(0, 20)), DeskChrome::panel(), 4));
    EXPECT_FALSE(find(QStringLiteral("statusLine"))->isVisible()) << "the board's stand-in line gives way";

    const QStringList order{"HudBrand", "HudStudy", "HudDraw", "HudChat", "HudFocusAuto", "HudConnect",
                            "HudStatusCluster", "HudKeyboard", "HudSettings"};
    double right = 0;
    for (const QString &name : order) {
        SCOPED_TRACE(name.toStdString());
        QQuickItem *part = find(name);
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(part->isVisible());
        EXPECT_GE(scene(part).left(), right);
        EXPECT_NEAR(scene(part).center().y(), scene(hud).center().y(), 1);
        right = scene(part).right();
    }
    EXPECT_NEAR(scene(find(QStringLiteral("HudSettings"))).right(), scene(hud).right() - 12, 0.5);
    EXPECT_GT(scene(find(QStringLiteral("HudConnect"))).left() - scene(find(QStringLiteral("HudFocusAuto"))).right(), 8)
        << "the flexible space";
    EXPECT_EQ(textOf(find(QStringLiteral("HudBrand"))), TopBarState::deskTitle());
    EXPECT_EQ(textOf(find(QStringLiteral("HudConnect"))), QStringLiteral("连接手机"));
    EXPECT_EQ(textOf(find(QStringLiteral("HudKeyboard"))), QStringLiteral("键盘还没连上"));
    EXPECT_EQ(textOf(find(QStringLiteral("HudLink"))), QStringLiteral("未接"));

    // Status line under the bar, with the session's line.
    QQuickItem *status = find(QStringLiteral("HudStatusLine"));
    EXPECT_EQ(scene(status).top(), scene(hud).bottom() + 8);
    EXPECT_EQ(textOf(status), session->chat()->statusLine());
    EXPECT_FALSE(find(QStringLiteral("ExternalScreenNotice"))->isVisible()) << "empty: no room taken";
    session->link()->setExternalNotice(QStringLiteral("检测到外接屏。"));
    settle();
    EXPECT_TRUE(find(QStringLiteral("ExternalScreenNotice"))->isVisible());
    EXPECT_EQ(scene(find(QStringLiteral("ExternalScreenNotice"))).top(), scene(hud).bottom() + 8);
    EXPECT_EQ(scene(status).top(), scene(hud).bottom() + 8 + 28 + 8);

    const double clusterRight = scene(find(QStringLiteral("HudStatusCluster"))).right();
    showCamera();
    settle();
    EXPECT_FALSE(find(QStringLiteral("HudConnect"))->isVisible());
    EXPECT_NEAR(scene(find(QStringLiteral("HudStatusCluster"))).right(), clusterRight, 0.5);
    EXPECT_EQ(textOf(find(QStringLiteral("HudLink"))), QStringLiteral("手机")) << "no phone said which it is";
    grab(QStringLiteral("topbar-live"));
}

TEST_F(TopColumnView, PillsActOnTheSession)
{
    click(find(QStringLiteral("HudChat")));
    EXPECT_TRUE(session->chat()->chatOpen());
    // The open drawer stands in front of the bar's right end, over the settings button.
    session->chat()->setChatOpen(false);
    settle();
    // The session's first look for a phone ends on a line of its own; on a busy machine it ends
    // seconds after the window shows, so the press comes after it.
    ASSERT_TRUE(runUntil(
        [&] { return !traceLines(kit.env).filter("auto_usb_connect").isEmpty() && !session->link()->phoneProbeBusy(); },
        30'000));
    // On the sample page no focus goes out: the pill does not flash, the line says why.
    click(find(QStringLiteral("HudFocusAuto")));
    EXPECT_FALSE(bar->focusBusy());
    EXPECT_EQ(textOf(find(QStringLiteral("HudFocusAuto"))), QStringLiteral("自动对焦"));
    EXPECT_EQ(session->chat()->statusLine(), QStringLiteral("没有送到手机。先连上画面再对焦。"));
    grab(QStringLiteral("topbar-focus-unsent"));
    click(find(QStringLiteral("HudDraw")));
    EXPECT_FALSE(session->hands()->drawEnabled());
    session->sheets()->setSettingsTab(3);
    click(find(QStringLiteral("HudSettings")));
    EXPECT_TRUE(session->sheets()->showSettings());
    EXPECT_EQ(session->sheets()->settingsTab(), 0);
}

TEST_F(TopColumnView, TheHardwareCardHangsUnderTheChipsWhileThePointerIsOverThem)
{
    showCamera();
    session->link()->setFps(12.4);
    session->hands()->setHandCount(2);
    QQuickItem *chips = find(QStringLiteral("HudStatusCluster"));
    QQuickItem *card = find(QStringLiteral("HudHardware"));
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isVisible());
    settle();
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
    QTest::mouseMove(window, scene(chips).center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 2000));
    EXPECT_EQ(scene(card).width(), 320);
    EXPECT_NEAR(scene(card).right(), scene(chips).right(), 0.5);
    EXPECT_NEAR(scene(card).top(), scene(chips).top() + 38, 0.5);
    EXPECT_EQ(textOf(find(QStringLiteral("HudRate"))), QStringLiteral("12帧"));
    EXPECT_EQ(textOf(find(QStringLiteral("HudGesture"))), QStringLiteral("21·2"));
    QQuickItem *rate = find(QStringLiteral("HudHardwareRow-6"));
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->childItems().at(1)->property("text").toString(), QStringLiteral("12.4 帧/秒"));
    const QImage shot = grab(QStringLiteral("topbar-hardware-card"));
    EXPECT_TRUE(PictureRig::near(shot.pixelColor(scene(card).topLeft().toPoint() + QPoint(6, 6)), DeskChrome::panel(), 4));

    // Over the card the grace runs out without closing it; away from both it closes.
    QTest::mouseMove(window, (scene(card).center()).toPoint());
    QCoreApplication::processEvents();
    delays.advance(1);
    EXPECT_TRUE(card->isVisible());
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() - 200));
    delays.advance(0.18);
    EXPECT_FALSE(card->isVisible());
}

TEST_F(TopColumnView, TheBannersStandUnderTheBar)
{
    session->sheets()->setSawKeyboard(true);
    session->link()->setUsbDeviceSeen(true);
    session->sheets()->setPermissionLine(DeskPermissionLine{QStringLiteral("microphone"),
                                                            QStringLiteral("麦克风权限没开，语音提问用不了。"),
                                                            QString(), QStringLiteral("系统设置")});
    QQuickItem *notice = find(QStringLiteral("NoticeBanner"));
    QQuickItem *permission = find(QStringLiteral("PermissionBanner"));
    ASSERT_TRUE(notice && permission);
    settle();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(permission->isVisible());
    EXPECT_FALSE(find(QStringLiteral("CopilotBannerSlot"))->isVisible());
    EXPECT_EQ(textOf(notice), QStringLiteral("正在连接手机实拍…"));
    EXPECT_EQ(find(QStringLiteral("PermissionLine"))->property("text").toString(),
              QStringLiteral("麦克风权限没开，语音提问用不了。"));
    EXPECT_NEAR(scene(notice).center().x(), window->width() / 2.0, 1);
    EXPECT_GT(scene(permission).top(), scene(notice).bottom());
    const QImage shot = grab(QStringLiteral("topbar-banners"));
    EXPECT_TRUE(PictureRig::near(shot.pixelColor(scene(find(QStringLiteral("NoticeBannerGuide"))).center().toPoint() + QPoint(0, 6)),
                                 DeskChrome::liveBorder(), 6));

    int startPages = 0;
    bar->setStartPageOpener([&] { ++startPages; });
    click(find(QStringLiteral("NoticeBannerGuide")));
    EXPECT_EQ(startPages, 1) << "the ways to connect beside the connecting notice";
    click(find(QStringLiteral("NoticeBannerClose")));
    EXPECT_FALSE(notice->isVisible());
    session->link()->setUsingSample(false);
    EXPECT_FALSE(notice->isVisible()) << "nothing to say over a live picture";
}

// The banner says "connecting" only while the link chip says a phone is being linked.
TEST_F(TopColumnView, TheConnectingBannerShowsOnlyWhileAPhoneIsBeingLinked)
{
    struct Case {
        const char *name;
        bool keyboard = true;
        bool phoneOnCable = false;
        QString banner = {}; // empty: no banner
        QString chip = QStringLiteral("未接");
    };
    const Case cases[] = {
        {"a key pressed, no phone anywhere"},
        {"a phone on the cable", true, true, QStringLiteral("正在连接手机实拍…"), QStringLiteral("USB·等待")},
        {"no key yet, no phone", false, false, HintBook::keyboardMissing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->sheets()->setSawKeyboard(c.keyboard);
        session->link()->setUsbDeviceSeen(c.phoneOnCable);
        settle();
        QQuickItem *notice = find(QStringLiteral("NoticeBanner"));
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->isVisible(), !c.banner.isEmpty());
        if (!c.banner.isEmpty()) {
            EXPECT_EQ(textOf(notice), c.banner);
        }
        EXPECT_EQ(textOf(find(QStringLiteral("HudLink"))), c.chip);
        grab(QStringLiteral("banner-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u','));
    }
}

// What the board's hint says while a box is drafted depends on what draws it.
TEST_F(TopColumnView, TheHintSaysWhatDrawsTheDraft)
{
    QQuickItem *hint = find(QStringLiteral("HudHintText"));
    ASSERT_NE(hint, nullptr);
    const QPoint from(window->width() / 2 - 160, window->height() / 2 - 90);
    const QPoint to = from + QPoint(320, 180);

    // Both hands pinched: the gesture path drafts the box.
    session->hands()->setDraft(QRectF(0.2, 0.2, 0.4, 0.3));
    settle();
    EXPECT_EQ(hint->property("text").toString(), QStringLiteral("两手已捏合。松开就发送这道题。要说话，按住空格左边的键。"));
    session->hands()->setDraft(std::nullopt);

    // A mouse drag over the sample page: no hands are pinched.
    settle();
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 8; ++step)
        QTest::mouseMove(window, from + (to - from) * step / 8);
    settle();
    ASSERT_TRUE(session->hands()->draft().has_value()) << "the drag drafts a box";
    const QString during = hint->property("text").toString();
    grab(QStringLiteral("hint-mouse-drag"));
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
    EXPECT_FALSE(during.contains(QStringLiteral("两手"))) << during.toStdString();
    EXPECT_EQ(during, QStringLiteral("正在用鼠标框题。松开鼠标就发送这道题。要说话，按住空格左边的键。"));
}

// The hardware card's gesture row says "就绪" only when the tracker loads the hand models, as
// the lab page does, and a picture of the desk streams.
TEST(TopColumnHandModels, TheGestureRowFollowsTheHandModels)
{
    struct Case {
        const char *name;
        HandModelFiles files;
        QString row;
        bool livePicture = true;
    };
    const Case cases[] = {
        {"no hand models", HandModelFiles::None, QStringLiteral("没有手部模型")},
        {"hand models in their folder", HandModelFiles::Whole, QStringLiteral("就绪")},
        {"a folder in place of the palm model", HandModelFiles::FolderForPalm, QStringLiteral("手部模型不能用")},
        {"hand models but no picture of the desk", HandModelFiles::Whole, QStringLiteral("等待画面"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedModelsDir models;
        ASSERT_TRUE(makeHandModelFolder(HandDetector::defaultModelFolder(), QStringLiteral(VOZE_HAND_MODELS_DIR), c.files));
        SessionKit kit;
        std::unique_ptr<SessionStore> session = kit.open();
        QQmlApplicationEngine engine;
        QQuickWindow *window = nullptr;
        ASSERT_NO_FATAL_FAILURE(openDeskWindow(engine, session.get(), window));
        if (c.livePicture)
            streamPicture(*session);
        QQuickItem *chips = item(window->contentItem(), QStringLiteral("HudStatusCluster"));
        QQuickItem *card = item(window->contentItem(), QStringLiteral("HudHardware"));
        ASSERT_TRUE(chips && card);
        (void)window->grabWindow();
        QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
        QTest::mouseMove(window, scene(chips).center().toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 2000));
        // The rows are made anew when the tracker's finding comes in.
        const auto rowText = [&](int column) {
            QQuickItem *row = item(window->contentItem(), QStringLiteral("HudHardwareRow-9"));
            return row ? row->childItems().at(column)->property("text").toString() : QString();
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { return !rowText(1).isEmpty() && rowText(1) != HandModels::checkingLine; }, 20000));
        EXPECT_EQ(rowText(0), QStringLiteral("21点手势"));
        EXPECT_EQ(rowText(1), c.row);
        PictureRig::keep(window->grabWindow(), QStringLiteral("hardware-card-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
}

// The hint offers pinching only where the tracker loads the hand models and a picture of the
// desk streams (hands are seen in nothing else), and the talk key only where the computer
// lists a microphone; the mouse and the keyboard do the rest.
TEST(TopColumnDeskMeans, TheHintOffersOnlyWhatTheDeskTakes)
{
    struct Case {
        const char *name;
        bool microphone;
        HandModelFiles models;
        bool livePicture;
        QString idle, drawing, drawerOpen;
    };
    const Case cases[] = {
        {"a microphone, the hand models and a live picture", true, HandModelFiles::Whole, true,
         QStringLiteral("绿框关着。两手捏对角画框，松开就发送。按住空格左边的键说话。"),
         QStringLiteral("先双手捏合出框。松开发送截图。按住空格左边的键说话。"),
         QStringLiteral("问答开着。Esc、点空白或 ✕ 关上。按住空格左边的键说话。")},
        {"neither", false, HandModelFiles::None, false, QStringLiteral("绿框关着。用鼠标拖出框，松开就发送。"),
         QStringLiteral("先用鼠标拖出框。松开发送截图。"), QStringLiteral("问答开着。Esc、点空白或 ✕ 关上。")},
        {"a microphone, the hand models cut short", true, HandModelFiles::PalmCutShort, true,
         QStringLiteral("绿框关着。用鼠标拖出框，松开就发送。按住空格左边的键说话。"),
         QStringLiteral("先用鼠标拖出框。松开发送截图。按住空格左边的键说话。"),
         QStringLiteral("问答开着。Esc、点空白或 ✕ 关上。按住空格左边的键说话。")},
        {"the hand models and a live picture, no microphone", false, HandModelFiles::Whole, true,
         QStringLiteral("绿框关着。两手捏对角画框，松开就发送。"), QStringLiteral("先双手捏合出框。松开发送截图。"),
         QStringLiteral("问答开着。Esc、点空白或 ✕ 关上。")},
        {"the hand models but no picture of the desk", false, HandModelFiles::Whole, false,
         QStringLiteral("绿框关着。用鼠标拖出框，松开就发送。"), QStringLiteral("先用鼠标拖出框。松开发送截图。"),
         QStringLiteral("问答开着。Esc、点空白或 ✕ 关上。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MeansDesk desk;
        ASSERT_NO_FATAL_FAILURE(desk.open(c.microphone, c.models));
        const std::unique_ptr<SessionStore> &session = desk.session;
        if (c.livePicture)
            streamPicture(*session);
        QQuickWindow *window = desk.window;
        QQuickItem *hint = item(window->contentItem(), QStringLiteral("HudHintText"));
        ASSERT_NE(hint, nullptr);
        // The idle lines end in the orientation tip, read on its own.
        const QString tip = c.microphone ? OrientRules::boardHint()
                                         : QStringLiteral("画面不正？在「设置 → 画面」点「一键自动摆正」。");
        const auto shown = [&] {
            QString text = hint->property("text").toString();
            if (text.endsWith(tip))
                text.chop(tip.size());
            return text;
        };
        session->hands()->setDrawEnabled(false);
        EXPECT_EQ(shown(), c.idle);
        session->hands()->setDrawEnabled(true);
        EXPECT_EQ(shown(), c.drawing);
        PictureRig::keep(window->grabWindow(),
                         QStringLiteral("hint-means-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u','));
        session->chat()->setChatOpen(true);
        EXPECT_EQ(shown(), c.drawerOpen);
    }
}

// Without a keyboard the banner offers the talk key only where the computer lists a
// microphone; the gesture chip is lit and its help teaches pinching only where the tracker
// loads the hand models and a picture of the desk streams; the cheat sheet the banner's button
// opens offers the same.
TEST(TopColumnDeskMeans, TheBannerTheGestureChipAndTheCheatSheetOfferOnlyWhatTheDeskTakes)
{
    struct Case {
        const char *name;
        bool microphone;
        HandModelFiles models;
        bool livePicture;
        std::optional<QString> banner; // none while a picture streams
        bool chipLit;
        QString help;
    };
    const QString pinch = QStringLiteral("伸食指只瞄准；两手捏合，角是两只食指尖，松开定框。");
    const QString keysOnly = QStringLiteral("键盘还没连上。接上之后才能用快捷键。");
    const Case cases[] = {
        {"a microphone, the hand models and a live picture", true, HandModelFiles::Whole, true, std::nullopt, true, pinch},
        {"neither", false, HandModelFiles::None, false, keysOnly, false,
         QStringLiteral("没有手部模型，认不出手势。用鼠标在题目上拖出框，松开就发送。")},
        {"a microphone, the hand models cut short", true, HandModelFiles::PalmCutShort, false, HintBook::keyboardMissing,
         false, QStringLiteral("手部模型不能用，认不出手势。用鼠标在题目上拖出框，松开就发送。")},
        {"the hand models and a live picture, no microphone", false, HandModelFiles::Whole, true, std::nullopt, true,
         pinch},
        {"a microphone and the hand models but no picture of the desk", true, HandModelFiles::Whole, false,
         HintBook::keyboardMissing, false,
         QStringLiteral("还没有手机或摄像头画面，认不出手势。用鼠标在题目上拖出框，松开就发送。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MeansDesk desk;
        ASSERT_NO_FATAL_FAILURE(desk.open(c.microphone, c.models));
        const std::unique_ptr<SessionStore> &session = desk.session;
        if (c.livePicture)
            streamPicture(*session);
        QQuickWindow *window = desk.window;
        session->sheets()->setShowSetupGuide(false);
        const auto find = [&](const QString &name) { return item(window->contentItem(), name); };
        // A setting changed makes the bar read the desk anew.
        session->records()->editSettings([](DeskSettings &s) { s.speakerEnabled = !s.speakerEnabled; });
        QQuickItem *banner = find(QStringLiteral("NoticeBanner"));
        QQuickItem *chip = find(QStringLiteral("HudGesture"));
        ASSERT_TRUE(banner && chip);
        const QImage shot = window->grabWindow();
        PictureRig::keep(shot, QStringLiteral("desk-means-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u','));
        EXPECT_EQ(banner->isVisible(), c.banner.has_value());
        if (c.banner) {
            EXPECT_EQ(textOf(banner), *c.banner);
        }

        // The chip as drawn: lit, its text is cyan; off, nothing in it is.
        EXPECT_EQ(textOf(chip), QStringLiteral("21点"));
        const QRect box = scene(chip).toAlignedRect();
        int cyanPixels = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                cyanPixels += PictureRig::near(shot.pixelColor(x, y), DeskChrome::cyan(), 40) ? 1 : 0;
        EXPECT_EQ(cyanPixels > 0, c.chipLit) << cyanPixels << " cyan pixels";
        EXPECT_TRUE(PictureRig::near(shot.pixelColor(box.left() + 3, int(box.center().y())),
                                     c.chipLit ? DeskChrome::cyanBg() : DeskChrome::card(), 6));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(chip);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Description), c.help);

        // The banner's button opens the cheat sheet; with no banner, F1 does.
        if (c.banner)
            QTest::mouseClick(window, Qt::LeftButton, {}, scene(find(QStringLiteral("NoticeBannerGuide"))).center().toPoint());
        else
            session->sheets()->setShowGuide(true);
        ASSERT_TRUE(session->sheets()->showGuide());
        ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("GuideRow0")) != nullptr; }, 5000));
        (void)window->grabWindow();
        QStringList rows;
        for (int i = 0; QQuickItem *row = find(QStringLiteral("GuideRow%1").arg(i)); ++i)
            rows << row->property("text").toString();
        const QString sheet = rows.join(u'\n');
        const QString title = find(QStringLiteral("GuideTitle"))->property("text").toString();
        PictureRig::keep(window->grabWindow(),
                         QStringLiteral("guide-means-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u','));
        EXPECT_EQ(sheet.contains(QStringLiteral("按住空格左边的键录音")), c.microphone) << sheet.toStdString();
        EXPECT_EQ(sheet.contains(QStringLiteral("正在听")), c.microphone) << sheet.toStdString();
        const bool hands = c.models == HandModelFiles::Whole && c.livePicture;
        EXPECT_EQ(title, hands ? QStringLiteral("快捷键与空间手势") : QStringLiteral("快捷键与鼠标"));
        EXPECT_EQ(sheet.contains(QStringLiteral("捏合")), hands) << sheet.toStdString();
        EXPECT_EQ(sheet.contains(QStringLiteral("鼠标和手势画的框")), hands) << sheet.toStdString();
        EXPECT_TRUE(sheet.contains(QStringLiteral("停播用 Esc 或 R。"))) << sheet.toStdString();
        if (!hands) {
            EXPECT_TRUE(rows.last().startsWith(c.help.section(u'，', 0, 0) + QStringLiteral("，认不出手势，用鼠标框题。")))
                << rows.last().toStdString();
        }
    }
}

// The card's microphone row names the computer's microphone only when the computer lists one.
TEST_F(TopColumnView, TheMicrophoneRowSaysWhenTheComputerHasNone)
{
    struct Case {
        const char *name;
        QStringList inputs;
        QString route;
        bool enabled;
        QString row;
    };
    const Case cases[] = {
        {"the computer's microphone", {QStringLiteral("USB Mic")}, QStringLiteral("computer"), true, QStringLiteral("电脑")},
        {"no microphone, the phone's is used", {SpeechCatalog::noMicrophone}, QStringLiteral("phone"), true,
         QStringLiteral("手机")},
        {"no microphone on the computer", {SpeechCatalog::noMicrophone}, QStringLiteral("computer"), true,
         QStringLiteral("没有")},
        {"no microphone, switched off", {SpeechCatalog::noMicrophone}, QStringLiteral("computer"), false,
         QStringLiteral("已关闭")},
    };
    QQuickItem *chips = find(QStringLiteral("HudStatusCluster"));
    QQuickItem *card = find(QStringLiteral("HudHardware"));
    ASSERT_TRUE(chips && card);
    settle();
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
    QTest::mouseMove(window, scene(chips).center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 2000));
    const auto rowText = [&](int column) {
        QQuickItem *row = find(QStringLiteral("HudHardwareRow-2"));
        return row ? row->childItems().at(column)->property("text").toString() : QString();
    };
    // Each case changes a setting, so the card reads the desk anew.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->controller<VoiceRoute>()->setParts({[inputs = c.inputs] { return inputs; }, {}});
        session->records()->editSettings([&](DeskSettings &s) {
            s.audioInput = c.route;
            s.micEnabled = c.enabled;
        });
        settle();
        EXPECT_EQ(rowText(0), QStringLiteral("麦克风"));
        EXPECT_EQ(rowText(1), c.row);
        grab(QStringLiteral("hardware-microphone-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u','));
    }
}

// The straighten button is in the settings' picture tab only: the board's hint says where.
TEST_F(TopColumnView, TheHintCarriesTheGradingNoticeUntilItIsClosed)
{
    QQuickItem *hint = find(QStringLiteral("HudHint"));
    ASSERT_NE(hint, nullptr);
    streamPicture(*session); // the orientation tip comes over a camera picture
    settle();
    EXPECT_FALSE(find(QStringLiteral("HudHintClose"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("HudHintText"))->property("text").toString().endsWith(
        QStringLiteral("画面不正？在「设置 → 画面」点「一键自动摆正」，或说「把画面摆正」。")));
    EXPECT_NEAR(scene(hint).bottom(), window->height() - 12, 0.5);
    EXPECT_NEAR(scene(hint).center().x(), window->width() / 2.0, 1);

    settle();
    session->chat()->setGradeNotice(QStringLiteral("  第 1 页批改完了，点问答看结果。\n"));
    EXPECT_EQ(find(QStringLiteral("HudHintText"))->property("text").toString(),
              QStringLiteral("第 1 页批改完了，点问答看结果。"));
    ASSERT_TRUE(find(QStringLiteral("HudHintClose"))->isVisible());
    grab(QStringLiteral("hint-notice"));
    click(find(QStringLiteral("HudHintClose")));
    EXPECT_FALSE(find(QStringLiteral("HudHintClose"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("HudHintText"))->property("text").toString().endsWith(
        QStringLiteral("画面不正？在「设置 → 画面」点「一键自动摆正」，或说「把画面摆正」。")));

    // The open drawer, dragged 100 to the left, pushes the hint 268 left of the middle.
    session->chat()->setChatOpen(true);
    session->chat()->setChatOffsetX(-100);
    QTRY_VERIFY(hint->isVisible());
    (void)window->grabWindow();
    EXPECT_NEAR(scene(hint).center().x(), window->width() / 2.0 - 268, 1);
    EXPECT_LE(scene(hint).width(), window->width() - 536 - 48);
    grab(QStringLiteral("hint-drawer-open"));
}

TEST_F(TopColumnView, TheListenCardAndTheHelpCard)
{
    session->voice()->setVoiceCardTitle(HintBook::listenTitle);
    session->voice()->setVoiceSubtitle(QStringLiteral("这道题怎么做"));
    session->voice()->setListening(true);
    QQuickItem *card = find(QStringLiteral("ListenCard"));
    ASSERT_NE(card, nullptr);
    settle();
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(scene(card).width(), 360);
    EXPECT_TRUE(find(QStringLiteral("VoiceListenSubtitle"))->isVisible());
    grab(QStringLiteral("listen-card"));
    click(find(QStringLiteral("VoiceListenCancel")));
    EXPECT_FALSE(session->voice()->listening());

    session->voice()->setVoiceCardTitle(HintBook::noSpeechTitle);
    EXPECT_TRUE(card->isVisible()) << "the no-speech title keeps the card up";
    EXPECT_FALSE(find(QStringLiteral("VoiceListenSubtitle"))->isVisible());

    session->voice()->setVoiceCardTitle(QString());
    session->sheets()->setGestureHelpVisible(true);
    QQuickItem *help = find(QStringLiteral("GestureHelpCard"));
    ASSERT_NE(help, nullptr);
    settle();
    EXPECT_TRUE(help->isVisible());
    EXPECT_LE(scene(help).width(), 420);
    grab(QStringLiteral("gesture-help"));
    click(find(QStringLiteral("GestureHelpClose")));
    EXPECT_FALSE(session->sheets()->gestureHelpVisible());
}

TEST_F(TopColumnView, TheBrandMarkAndTheCopilotBannerTakeTheirPlaces)
{
    settle();
    QQuickItem *brand = find(QStringLiteral("HudBrand"));
    QQuickItem *mark = find(QStringLiteral("hub-brand-mark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(scene(mark).size(), QSizeF(32, 32));
    EXPECT_TRUE(scene(brand).contains(scene(mark)));

    session->sheets()->setSawKeyboard(true);
    session->link()->setUsbDeviceSeen(true);
    session->sheets()->setPermissionLine(DeskPermissionLine{QStringLiteral("camera"), QStringLiteral("摄像头权限没开。"),
                                                            QString(), QStringLiteral("系统设置")});
    AiAutomationCopilot::CopilotDecision decision;
    decision.status = QStringLiteral("SILENT_ERROR");
    decision.needNotify = true;
    decision.executionMode = QStringLiteral("ASK_USER");
    decision.userTitle = QStringLiteral("画面好像卡住了");
    decision.userMessage = QStringLiteral("要不要重新连接一次？");
    session->records()->setCopilotDecision(decision);
    settle();
    QQuickItem *slot = find(QStringLiteral("CopilotBannerSlot"));
    ASSERT_TRUE(slot->isVisible());
    QQuickItem *banner = find(QStringLiteral("CopilotBanner"));
    ASSERT_NE(banner, nullptr);
    const QRectF notice = scene(find(QStringLiteral("NoticeBanner")));
    const QRectF permission = scene(find(QStringLiteral("PermissionBanner")));
    EXPECT_NEAR(scene(banner).top(), notice.bottom() + 8, 0.5);
    EXPECT_NEAR(permission.top(), scene(banner).bottom() + 8, 0.5);
    EXPECT_NEAR(scene(banner).center().x(), window->width() / 2.0, 1);
    grab(QStringLiteral("topbar-copilot"));

    session->chat()->setVisualPageURL(QStringLiteral("http://127.0.0.1:1/page"));
    settle();
    EXPECT_FALSE(slot->isVisible()) << "not over a lesson page";
    EXPECT_TRUE(find(QStringLiteral("PermissionBanner"))->isVisible());
}

// The top column over a desk whose Wi-Fi phones dial from loopback addresses (none of them
// counts as the cable) on the test's clock; the boot's own phone work is held still, so the
// status line says only what the phones do.
class TopColumnWifi : public TopColumnView {
protected:
    SessionStore::Config configured(SessionStore::Config) override
    {
        SessionStore::Config config = kit.stillBootConfig();
        config.stream.isCablePeer = [](const QHostAddress &) { return false; };
        config.stream.clock = time.clock;
        return config;
    }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TopColumnView::SetUp());
        afterTheWeeklyKeysFirstLook();
    }

    SteppedClock time;
};

// A phone on the Wi-Fi is in use when another device dials: the status line says the dial was
// refused. That is about the phone in use then: once another phone is in use, or none is, the
// line no longer says so (it would read as if that phone were refused). A line written since
// stays.
TEST_F(TopColumnWifi, TheRefusalNoticeGoesOnceAnotherPhoneIsInUse)
{
    struct Case {
        const char *name;
        bool nextPhone;      // another phone dials once the first went
        QString laterLine;   // written after the refusal; empty: none
    };
    const Case cases[] = {{"another phone in use", true, {}},
                          {"the phone in use went", false, {}},
                          {"a later line", true, QStringLiteral("已关闭动画")}};
    ASSERT_TRUE(runUntil([&] { return session->stream().boundControlPort() != 0; }));
    const quint16 port = session->stream().boundControlPort();
    QQuickItem *status = find(QStringLiteral("HudStatusLine"));
    ASSERT_NE(status, nullptr);
    // Each case's phones dial from addresses of their own: a refused one is told only once.
    int address = 2;
    const auto next = [&] { return QByteArray("127.0.0.") + QByteArray::number(address++); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray first = next();
        const QByteArray stranger = next();
        auto phone = std::make_unique<LoopbackPeer>(port, first.constData());
        ASSERT_TRUE(runUntil([&] { return !phone->lines().isEmpty(); })) << "the phone in use is served";
        {
            LoopbackPeer refused(port, stranger.constData());
            ASSERT_TRUE(refused.closedByDesk()) << traceLines(kit.env).join(u'\n').right(3000).toStdString();
        }
        ASSERT_TRUE(runUntil([&] { return textOf(status) == StreamDesk::dialRefusedNotice; })) << textOf(status).toStdString();
        if (!c.laterLine.isEmpty())
            session->chat()->setStatusLine(c.laterLine);

        phone.reset();
        std::unique_ptr<LoopbackPeer> other;
        if (c.nextPhone) {
            other = std::make_unique<LoopbackPeer>(port, stranger.constData());
            ASSERT_TRUE(runUntil([&] { return !other->lines().isEmpty(); })) << "the next phone is served";
        }
        const QString expected = c.laterLine.isEmpty() ? QString() : c.laterLine;
        EXPECT_TRUE(runUntil([&] { return textOf(status) == expected; }, 5000)) << textOf(status).toStdString();
        grab(QStringLiteral("topbar-refusal-%1").arg(address));
        other.reset();
        // The desk lets the last phone go before the next case dials, whose refusal is news
        // again (the pupil is told at most every 10 s).
        ASSERT_TRUE(runUntil([&] { return !session->stream().networkControlUp(); }));
        time.advance(11);
    }
}

// The desk with its listeners up and a phone's dial taken as the cable's (an adb forward).
class TopColumnCable : public TopColumnView {
protected:
    SessionStore::Config configured(SessionStore::Config) override { return kit.stillBootConfig(); }
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TopColumnView::SetUp());
        afterTheWeeklyKeysFirstLook();
    }
};

// The bar names what brings the picture: the connect pill and its help name no single phone,
// and once a picture comes the link chip and the card's kind row name the phone that said
// which it is, or the USB camera picked as the source.
TEST_F(TopColumnCable, TheBarNamesWhatBringsThePicture)
{
    struct Case {
        const char *name;
        QString videoSource;
        QByteArray platform; // the phone's hello; empty: no phone dials
        QString chip;
        QString kind;
    };
    const Case cases[] = {
        {"an iPhone on the cable", QStringLiteral("phone"), "ios", QStringLiteral("iPhone"), QStringLiteral("USB 有线 · iPhone")},
        {"an Android phone on the cable", QStringLiteral("phone"), "android", QStringLiteral("安卓"),
         QStringLiteral("USB 有线 · 安卓手机")},
        {"a USB camera", QStringLiteral("cam:usb-0001"), {}, QStringLiteral("摄像头"), QStringLiteral("USB 摄像头")},
    };
    ASSERT_TRUE(runUntil([&] { return session->stream().boundControlPort() != 0; }));
    const quint16 port = session->stream().boundControlPort();
    QQuickItem *connect = find(QStringLiteral("HudConnect"));
    QQuickItem *link = find(QStringLiteral("HudLink"));
    QQuickItem *chips = find(QStringLiteral("HudStatusCluster"));
    QQuickItem *card = find(QStringLiteral("HudHardware"));
    ASSERT_TRUE(connect && link && chips && card);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No picture yet: the pill offers any phone.
        session->link()->setUsingSample(true);
        session->records()->editSettings([&](DeskSettings &s) { s.videoSource = c.videoSource; });
        settle();
        ASSERT_TRUE(connect->isVisible());
        EXPECT_EQ(textOf(connect), QStringLiteral("连接手机"));
        QQuickItem *help = find(QStringLiteral("HudConnectHelp"));
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->property("text").toString(), QStringLiteral("连接手机：iPhone 或安卓手机，数据线或同一 Wi-Fi"));

        std::unique_ptr<LoopbackPeer> phone;
        if (!c.platform.isEmpty()) {
            phone = std::make_unique<LoopbackPeer>(port, "127.0.0.1");
            ASSERT_TRUE(runUntil([&] { return !phone->lines().isEmpty(); })) << "the phone is served";
            ASSERT_TRUE(phone->send(R"({"op":"hello","platform":")" + c.platform + "\"}\n"));
            ASSERT_TRUE(runUntil([&] { return session->stream().phonePlatform() == QString::fromLatin1(c.platform); }));
        }
        streamPicture(*session);
        settle();
        EXPECT_FALSE(connect->isVisible());
        EXPECT_EQ(textOf(link), c.chip);
        QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
        QTest::mouseMove(window, scene(chips).center().toPoint());
        ASSERT_TRUE(QTest::qWaitFor([&] { return card->isVisible(); }, 2000));
        QQuickItem *row = find(QStringLiteral("HudHardwareRow-0"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->childItems().at(0)->property("text").toString(), QStringLiteral("硬件类型"));
        EXPECT_EQ(row->childItems().at(1)->property("text").toString(), c.kind);
        grab(QStringLiteral("topbar-source-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
        QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 2));
        phone.reset();
        ASSERT_TRUE(runUntil([&] { return !session->stream().controlUp(); }));
    }
}

// While a phone is being linked the banner and the focus pill's lines name the phone by the kind
// it said, and plain 手机 while none said it (an Android phone on the cable is no iPhone); the
// banner's button leads to the ways to connect, not to the key sheet.
TEST_F(TopColumnCable, TheBannerAndTheFocusLineNameThePhoneThatSaidItsKind)
{
    struct Case {
        const char *name;
        QByteArray platform; // the phone's hello; empty: a phone on the cable that said nothing
        QString banner;
        QString noPicture;
        QString sent;
    };
    const Case cases[] = {
        // A phone on the cable with no control channel yet: the focus has nothing to go on.
        {"no phone said its kind", {}, QStringLiteral("正在连接手机实拍…"),
         QStringLiteral("没有送到手机。先连上画面再对焦。"), QStringLiteral("没有送到手机：控制通道没连上，连上后再对焦。")},
        {"an iPhone", "ios", QStringLiteral("正在连接 iPhone 实拍…"), QStringLiteral("没有送到 iPhone。先连上画面再对焦。"),
         QStringLiteral("已让 iPhone 对一次焦")},
        {"an Android phone", "android", QStringLiteral("正在连接安卓手机实拍…"),
         QStringLiteral("没有送到安卓手机。先连上画面再对焦。"), QStringLiteral("已让安卓手机对一次焦")},
    };
    ASSERT_TRUE(runUntil([&] { return session->stream().boundControlPort() != 0; }));
    const quint16 port = session->stream().boundControlPort();
    int startPages = 0;
    bar->setStartPageOpener([&] { ++startPages; });
    session->sheets()->setSawKeyboard(true);
    QQuickItem *notice = find(QStringLiteral("NoticeBanner"));
    QQuickItem *status = find(QStringLiteral("StatusLineText"));
    ASSERT_TRUE(notice && status);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->link()->setUsingSample(true);
        std::unique_ptr<LoopbackPeer> phone;
        if (c.platform.isEmpty()) {
            session->link()->setUsbDeviceSeen(true);
        } else {
            phone = std::make_unique<LoopbackPeer>(port, "127.0.0.1");
            ASSERT_TRUE(runUntil([&] { return !phone->lines().isEmpty(); })) << "the phone is served";
            ASSERT_TRUE(phone->send(R"({"op":"hello","platform":")" + c.platform + "\"}\n"));
            ASSERT_TRUE(runUntil([&] { return session->stream().phonePlatform() == QString::fromLatin1(c.platform); }));
        }
        ASSERT_TRUE(runUntil([&] { return textOf(notice) == c.banner; }, 3000)) << textOf(notice).toStdString();
        settle();
        EXPECT_TRUE(notice->isVisible());
        QQuickItem *button = find(QStringLiteral("NoticeBannerGuide"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(textOf(button), QStringLiteral("连接方式"));
        grab(QStringLiteral("banner-kind-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
        const int before = startPages;
        click(button);
        EXPECT_EQ(startPages, before + 1) << "the start page with the phones and the ways to connect";
        EXPECT_FALSE(session->sheets()->showGuide()) << "not the key sheet";

        click(find(QStringLiteral("HudFocusAuto")));
        EXPECT_EQ(textOf(status), c.noPicture);
        EXPECT_EQ(session->link()->focusHelp(), c.noPicture) << "the pill's help says the same";
        delays.advance(1.6);
        streamPicture(*session);
        settle();
        click(find(QStringLiteral("HudFocusAuto")));
        // Said once the channel took the focus.
        EXPECT_TRUE(runUntil([&] { return textOf(status) == c.sent; })) << textOf(status).toStdString();
        delays.advance(1.6);

        phone.reset();
        ASSERT_TRUE(runUntil([&] { return !session->stream().controlUp(); }));
        session->link()->setUsbDeviceSeen(false);
    }
}

// 连接手机 with no phone anywhere says at once that the desk looks and what brings a phone in,
// whatever the line said before, and once the hint's time has passed that none came.
TEST_F(TopColumnView, ConnectingWithNoPhoneSaysWhatTheDeskDoesAtOnce)
{
    QQuickItem *status = find(QStringLiteral("StatusLineText"));
    QQuickItem *connect = find(QStringLiteral("HudConnect"));
    ASSERT_TRUE(status && connect);
    const QString noPhone = QStringLiteral("还没看到手机。插上数据线，或让手机和电脑连同一个 Wi-Fi，再在手机上打开voze。");
    const QString looking = QStringLiteral("正在找手机（数据线和同一个 Wi-Fi）…插上数据线，或在手机上打开voze，就会连上。");
    // Start-up lines may land at any moment: what counts is what the line showed for the press.
    QStringList shown;
    QObject::connect(session->chat(), &ChatState::statusLineChanged, status, [&] { shown << textOf(status); });
    for (const QString &before : {noPhone, QStringLiteral("已关闭动画")}) {
        SCOPED_TRACE(before.toStdString());
        session->chat()->setStatusLine(before);
        settle();
        shown.clear();
        click(connect);
        EXPECT_TRUE(shown.contains(looking)) << shown.join(u'\n').toStdString();
        session->chat()->setStatusLine(looking);
        settle();
        EXPECT_FALSE(status->property("truncated").toBool()) << "the whole line is read";
        grab(QStringLiteral("connect-looking"));
        EXPECT_TRUE(runUntil([&] { return textOf(status) == noPhone; }, 10000)) << textOf(status).toStdString();
    }
}

// The hint's orientation tip names the straighten button only over a picture a phone or camera
// streams: the sample page and an imported picture are not turned.
TEST_F(TopColumnView, TheOrientationTipComesOnlyOverACameraPicture)
{
    QQuickItem *hint = find(QStringLiteral("HudHintText"));
    ASSERT_NE(hint, nullptr);
    const auto shown = [&] { return hint->property("text").toString(); };
    ASSERT_TRUE(session->link()->usingSample());
    settle();
    EXPECT_FALSE(shown().contains(QStringLiteral("一键自动摆正"))) << shown().toStdString();
    grab(QStringLiteral("hint-sample-page"));
    streamPicture(*session);
    settle();
    EXPECT_TRUE(shown().endsWith(OrientRules::boardHint())) << shown().toStdString();
    grab(QStringLiteral("hint-camera-picture"));
    session->link()->setStaticImportActive(true);
    settle();
    EXPECT_FALSE(shown().contains(QStringLiteral("一键自动摆正"))) << shown().toStdString();
}

// F8's line sends the pupil to the sound menu where it is, under the title it then shows: in the
// drawer's title bar, not at the top of the desk.
TEST_F(TopColumnView, TheMuteLineNamesTheSoundMenuWhereItIs)
{
    session->records()->editSettings([](DeskSettings &s) { s.muted = false; });
    settle();
    // Start-up lines may land at any moment: the line is the one the status line showed for F8.
    QQuickItem *status = find(QStringLiteral("StatusLineText"));
    ASSERT_NE(status, nullptr);
    QStringList shown;
    QObject::connect(session->chat(), &ChatState::statusLineChanged, status, [&] { shown << textOf(status); });
    QTest::keyClick(window, Qt::Key_F8);
    ASSERT_TRUE(runUntil([&] { return session->records()->settings().muted; }, 2000)) << "F8 mutes";
    const auto said = std::find_if(shown.cbegin(), shown.cend(), [](const QString &l) { return l.contains(QStringLiteral("静音")); });
    ASSERT_NE(said, shown.cend()) << shown.join(u'\n').toStdString();
    const QString line = *said;
    session->chat()->setChatOpen(true);
    settle();
    QQuickItem *sound = find(QStringLiteral("ChatSound"));
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->isVisible());
    const QString title = sound->property("title").toString();
    EXPECT_TRUE(line.contains(QStringLiteral("问答")) && line.contains(u'「' + title + u'」'))
        << line.toStdString() << " / the menu reads " << title.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("顶部"))) << line.toStdString();
    grab(QStringLiteral("mute-line"));
}
