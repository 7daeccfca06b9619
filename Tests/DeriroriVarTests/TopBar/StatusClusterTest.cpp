/*
 * Checks how StatusCluster turns plain facts about link, picture, sound and hands into the top
 * bar's chips and the ten rows of the hardware card. live() builds the facts of a running picture,
 * and value() finds a row by its label so that a test need not know its position; one test
 * compares the whole list and so fixes the order. Colours are compared with DeskChrome's own, not
 * with literal values. The gesture row is tested on real folders of model files, which
 * HandModels::check judges before the row is built.
 */
#include "Board/StatusCluster.h"
#include "Imaging/HandModels.h"

#include "Views/DeskChrome.h"

#include "Support/HandModelFolder.h"
#include "Support/Printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets only what a picture brings; hands, sound routes and link kind keep their defaults. The size
// is the one the resolution row is expected to show.
StatusCluster::Facts live(double latencyMs, double fps)
{
    StatusCluster::Facts f;
    f.livePicture = true;
    f.latencyMs = latencyMs;
    f.fps = fps;
    f.frameWidth = 1280;
    f.frameHeight = 720;
    return f;
}

QString value(const QList<StatusCluster::Row> &rows, const QString &label)
{
    for (const StatusCluster::Row &row : rows) {
        if (row.label == label)
            return row.value;
    }
    // A text no row would carry, so a missing label does not look like a row with an empty value.
    return QStringLiteral("<no row>");
}

} // namespace

TEST(StatusCluster, TheRateChipAndTheCardsRateRow)
{
    struct Case {
        const char *name;
        StatusCluster::Facts facts;
        QString chip;
        QString detail;
        bool amber;
    };
    StatusCluster::Facts sample = live(38.6, 15);
    // The lag and rate stay as in the first row, so only the missing live picture can account for
    // the blank chip.
    sample.livePicture = false; // the sample page with a camera picture behind it
    // The chip prefers the lag and falls back to the rate: 38.6 gives 39ms, while a lag of 0 with
    // 12.4 frames gives 12帧. The detail works the other way round, needing a rate and adding the
    // lag if there is one, so a lag of 12 without a rate fills the chip but leaves the detail at
    // 未配置.
    const Case cases[] = {
        {"lag shown rounded", live(38.6, 15), "39ms", "15.0 帧/秒 · 取帧 39ms", true},
        {"no lag: the rate, without the fetch part", live(0, 12.4), "12帧", "12.4 帧/秒", true},
        {"neither lag nor rate", live(0, 0), "-ms", "未配置", false},
        {"a negative lag counts as none", live(-3, 20), "20帧", "20.0 帧/秒", true},
        {"a lag without a rate still shows on the chip", live(12, 0), "12ms", "未配置", true},
        {"not live: nothing however fast", sample, "-ms", "未配置", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The colours are chosen from the chip's text alone, so the same string goes on to
        // rateColours(): in this table -ms is the one text that stays grey.
        const QString chip = StatusCluster::speedChip(c.facts);
        EXPECT_EQ(chip, c.chip);
        EXPECT_EQ(StatusCluster::rateDetail(c.facts), c.detail);
        EXPECT_EQ(StatusCluster::rateColours(chip).fill, c.amber ? DeskChrome::amberBg() : DeskChrome::card());
        EXPECT_EQ(StatusCluster::rateColours(chip).foreground, c.amber ? DeskChrome::amberText() : DeskChrome::muted());
    }
}

TEST(StatusCluster, TheLinkChipGoesByPictureThenByAnySignOfALink)
{
    struct Case {
        const char *name;
        bool live;
        bool usbSeen, networkUp, usbControl, usbVideo;
        QString platform;
        QString chip;
        // Comes last with a default, so only the USB camera's row has to name another source.
        QString videoSource = QStringLiteral("phone");
    };
    // A live picture decides first and is named by its source. Without one, each of the four signs
    // is enough by itself for the waiting text. The last row has a platform but no sign, which
    // shows that a remembered platform is not a link.
    const Case cases[] = {
        {"iPhone picture", true, false, false, false, false, "ios", "iPhone"},
        {"Android picture", true, false, false, false, false, "android", "安卓"},
        {"a phone's picture before it said which", true, false, false, false, false, {}, "手机"},
        {"a USB camera's picture", true, false, false, false, false, {}, "摄像头", "cam:usb-0001"},
        {"live overrides waiting", true, true, true, true, true, "android", "安卓"},
        {"USB iPhone seen", false, true, false, false, false, {}, "USB·等待"},
        {"network control up", false, false, true, false, false, {}, "USB·等待"},
        {"USB control socket", false, false, false, true, false, {}, "USB·等待"},
        {"USB video socket", false, false, false, false, true, {}, "USB·等待"},
        {"nothing", false, false, false, false, false, "android", "未接"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StatusCluster::Facts f;
        f.livePicture = c.live;
        // Worked out by the code under test and not written into the row, so each row covers both
        // the rule for waiting and the chip made from it.
        f.linkWaiting = StatusCluster::linkWaiting(c.live, c.usbSeen, c.networkUp, c.usbControl, c.usbVideo);
        f.source = PictureSources::of(c.videoSource, c.platform);
        EXPECT_EQ(StatusCluster::linkChip(f), c.chip);
        // Anything but 未接 counts as connected, so a link that still waits for its picture already
        // has the live colours.
        const bool connected = c.chip != QStringLiteral("未接");
        EXPECT_EQ(StatusCluster::connectionLive(f), connected);
        EXPECT_EQ(StatusCluster::linkColours(connected).fill, connected ? DeskChrome::liveBg() : DeskChrome::card());
        EXPECT_EQ(StatusCluster::linkColours(connected).foreground, connected ? DeskChrome::green() : DeskChrome::muted());
    }
}

TEST(StatusCluster, HardwareRowsComeInTheLabelsOrderWithTheirValues)
{
    StatusCluster::Facts f = live(38.6, 15);
    f.handCount = 2;
    // The route below names the phone, yet the row is expected to say the microphone is off: the
    // switch goes before the route.
    f.micEnabled = false;
    f.audioInput = QStringLiteral("phone");
    f.speakerRoute = QStringLiteral("phone");
    f.asrRoute = QStringLiteral("phone");
    // Neither the phone nor the computer, so the read-aloud row falls to 未配置.
    f.ttsRoute = QStringLiteral("cloud");
    f.batteryLine = QStringLiteral("85% · 充电中 · 37°C");
    f.source = PictureSource::Android;
    // The list is compared as a whole, order included. The top bar's tests read rows by index, 1
    // for the resolution and 5 for the battery for instance, so moving a row means changing them
    // as well.
    const QList<StatusCluster::Row> expected{
        {"硬件类型", "USB 有线 · 安卓手机"},
        {"分辨率", "1280×720"},
        {"麦克风", "已关闭"},
        {"扬声器", "手机"},
        {"连接状况", "已连接"},
        {"电量", "85% · 充电中 · 37°C"},
        {"速率", "15.0 帧/秒 · 取帧 39ms"},
        {"语音识别", "手机识别"},
        {"朗读", "未配置"}, // the rows read Chinese, each once
        {"21点手势", "2手追踪"},
    };
    EXPECT_EQ(StatusCluster::hardwareRows(f), expected);
    EXPECT_EQ(StatusCluster::linkChip(f), QStringLiteral("安卓"));
}

TEST(StatusCluster, HardwareRowsWithoutAPicture)
{
    struct Case {
        const char *name;
        bool waiting;
        QString kind;
        QString state;
    };
    const Case cases[] = {
        {"nothing linked", false, "未配置", "未配置"},
        {"a link on the way", true, "USB 有线 · 手机", "等待画面"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StatusCluster::Facts f;
        f.linkWaiting = c.waiting;
        f.frameWidth = 1280; // the sample page's size does not count
        f.frameHeight = 720;
        const QList<StatusCluster::Row> rows = StatusCluster::hardwareRows(f);
        // Without a picture the card keeps all its rows and only their values change, so the
        // positions hold in either state.
        ASSERT_EQ(rows.size(), 10);
        EXPECT_EQ(value(rows, QStringLiteral("硬件类型")), c.kind);
        EXPECT_EQ(value(rows, QStringLiteral("连接状况")), c.state);
        EXPECT_EQ(value(rows, QStringLiteral("分辨率")), QStringLiteral("未配置"));
        EXPECT_EQ(value(rows, QStringLiteral("21点手势")), QStringLiteral("等待画面")) << "no hands are seen without a picture";
    }
}

// The kind row names what brings the picture and over which link, never the iPhone alone.
TEST(StatusCluster, TheKindRowNamesWhatBringsThePicture)
{
    struct Case {
        const char *name;
        QString videoSource;
        QString platform;
        bool wifi;
        QString row;
    };
    // The link is named only for phones. In the last row the Wi-Fi flag and the iOS platform are
    // both set and neither shows, because the camera source settles the row first.
    const Case cases[] = {
        {"an iPhone on the cable", "phone", "ios", false, "USB 有线 · iPhone"},
        {"an Android phone on the cable", "phone", "android", false, "USB 有线 · 安卓手机"},
        {"an Android phone over Wi-Fi", "phone", "android", true, "Wi-Fi · 安卓手机"},
        {"a phone before it said which", "phone", "", false, "USB 有线 · 手机"},
        {"a USB camera", "cam:usb-0001", "", false, "USB 摄像头"},
        {"a USB camera while a phone is linked too", "cam:usb-0001", "ios", true, "USB 摄像头"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StatusCluster::Facts f = live(30, 15);
        f.source = PictureSources::of(c.videoSource, c.platform);
        f.wifiPicture = c.wifi;
        EXPECT_EQ(value(StatusCluster::hardwareRows(f), QStringLiteral("硬件类型")), c.row);
    }
}

TEST(StatusCluster, RoutesReadPhoneComputerOrNotConfigured)
{
    struct Case {
        const char *name;
        bool enabled;
        QString route;
        QString peripheral, recognizer, tts;
    };
    // Routes are matched exactly: cloud, an empty route and a capital P all end as 未配置. The last
    // row switches the device off, which changes only the peripheral text, as the recognizer and
    // read-aloud texts are not given the switch.
    const Case cases[] = {
        {"phone", true, "phone", "手机", "手机识别", "手机朗读"},
        {"computer", true, "computer", "电脑", "电脑识别", "电脑朗读"},
        {"cloud", true, "cloud", "未配置", "未配置", "未配置"},
        {"empty", true, "", "未配置", "未配置", "未配置"},
        {"case matters", true, "Phone", "未配置", "未配置", "未配置"},
        {"switched off, whatever the route", false, "phone", "已关闭", "手机识别", "手机朗读"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StatusCluster::peripheral(c.enabled, c.route), c.peripheral);
        EXPECT_EQ(StatusCluster::recognizerDetail(c.route), c.recognizer);
        EXPECT_EQ(StatusCluster::ttsDetail(c.route), c.tts);
    }
    EXPECT_TRUE(StatusCluster::mutedValue(QStringLiteral("已关闭")));
    EXPECT_TRUE(StatusCluster::mutedValue(QStringLiteral("未配置")));
    // The whole text has to match, so one trailing space is enough to lose the muted look.
    EXPECT_FALSE(StatusCluster::mutedValue(QStringLiteral("未配置 ")));
    EXPECT_FALSE(StatusCluster::mutedValue(QStringLiteral("手机")));
}

TEST(StatusCluster, TheGestureChipCountsHands)
{
    EXPECT_EQ(StatusCluster::gestureChip(0), QStringLiteral("21点"));
    // A count below zero is treated like no hands and does not reach the text.
    EXPECT_EQ(StatusCluster::gestureChip(-1), QStringLiteral("21点"));
    EXPECT_EQ(StatusCluster::gestureChip(1), QStringLiteral("21·1"));
    EXPECT_EQ(StatusCluster::gestureChip(2), QStringLiteral("21·2"));
}

// The row says what the tracker finds of its models, not whether files of their names lie
// in the folder.
TEST(StatusCluster, TheGestureRowSaysWhetherHandsCanBeTracked)
{
    struct Case {
        const char *name;
        qint64 hands;
        HandModelFiles files;
        QString row;
        bool muted;
        // Only the row without a running picture turns this off. Its models are whole, so the
        // waiting text there comes from the missing stream and not from the files.
        bool streaming = true;
    };
    const Case cases[] = {
        {"models, no hands yet", 0, HandModelFiles::Whole, QStringLiteral("就绪"), false},
        {"models, no picture streaming", 0, HandModelFiles::Whole, QStringLiteral("等待画面"), true, false},
        {"no models", 0, HandModelFiles::None, QStringLiteral("没有手部模型"), true},
        {"a folder in place of the palm model", 0, HandModelFiles::FolderForPalm, QStringLiteral("手部模型不能用"), true},
        {"the palm model cut short", 0, HandModelFiles::PalmCutShort, QStringLiteral("手部模型不能用"), true},
        {"empty files of the models' names", 0, HandModelFiles::EmptyFiles, QStringLiteral("手部模型不能用"), true},
        {"hands tracked", 2, HandModelFiles::Whole, QStringLiteral("2手追踪"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, removed at the end of the pass, so no model files carry over
        // into the next one.
        QTemporaryDir folder;
        // If the files could not be laid out as the row asks, the check below would judge some
        // other folder, so the test stops here.
        ASSERT_TRUE(makeHandModelFolder(folder.path(), QStringLiteral(VOZE_HAND_MODELS_DIR), c.files));
        StatusCluster::Facts f;
        f.handCount = c.hands;
        f.handModels = HandModels::check(folder.path());
        f.streaming = c.streaming;
        EXPECT_EQ(value(StatusCluster::hardwareRows(f), QStringLiteral("21点手势")), c.row);
        // Besides the texts for switched off and not configured, waiting for a picture and the two
        // model troubles are muted too; ready and tracked hands are not.
        EXPECT_EQ(StatusCluster::mutedValue(c.row), c.muted);
    }
}
