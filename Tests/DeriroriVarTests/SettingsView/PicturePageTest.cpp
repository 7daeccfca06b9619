/*
 * Checks the picture page of the settings window through the SettingsViewTest fixture, and the
 * PictureChoiceGrid component by itself. The fixture tests prepare the session's settings or link
 * state, open the window with show(), press named items and compare the page with the live
 * settings. Where settings have to reach a phone, a test phone connects to the control port and
 * keeps the configs it was sent, so the tests can count them. Tests that run several rows on one
 * session must undo or overwrite what the previous row left. The grid tests at the end need no
 * session and pass their values in as initial properties.
 */
#include "SettingsViewKit.h"

#include "Imaging/HandDetector.h"
#include "Imaging/HandModels.h"
#include "Pose/CameraPoseAdvice.h"
#include "Support/HandModelFolder.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Builds the object names the cards carry: "10" becomes "picture-choice-10".
QStringList cardNames(const QStringList &ids)
{
    QStringList names;
    for (const QString &id : ids)
        names << QStringLiteral("picture-choice-") + id;
    return names;
}

} // namespace

TEST_F(SettingsViewTest, ThePhoneFlipCardTurnsOnTheToggleAndLeavesGravity)
{
    // Gravity starts on so that a flip card which also switched it off would be noticed. The flip
    // starts off so that the standard card is the selected one.
    session->records()->editSettings([](DeskSettings &s) {
        s.phoneFlip180 = false;
        s.phoneFollowGravity = true;
    });
    show();
    EXPECT_TRUE(selected(QStringLiteral("picture-choice-phone-standard")));
    click(QStringLiteral("picture-choice-phone-flip"));
    EXPECT_TRUE(live().phoneFlip180);
    EXPECT_TRUE(live().phoneFollowGravity);
    // The toggle follows the stored setting, so it is awaited. Once it is on, the cards can be
    // compared.
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("PicturePhoneFlip"))->property("checked").toBool(); }));
    EXPECT_TRUE(selected(QStringLiteral("picture-choice-phone-flip")));
    EXPECT_FALSE(selected(QStringLiteral("picture-choice-phone-standard")));
}

TEST_F(SettingsViewTest, AStoredValueOffTheCardsSelectsNoCard)
{
    // 12 lies between the 10 and 15 cards and 45 between the 0 and 90 cards, so neither may round
    // to a neighbour. Clarity differs: "720p4M" still belongs to the 720p tier and selects its
    // card.
    session->records()->editSettings([](DeskSettings &s) {
        s.fps = 12;
        s.rotation = 45;
        s.clarity = QStringLiteral("720p4M");
    });
    show();
    // Frame rates and rotations are checked in one list, since a card's name holds only its id: 10
    // to 30 are the rates, 0 to 270 the angles.
    for (const QString &name : cardNames({"10", "15", "24", "30", "0", "90", "180", "270"}))
        EXPECT_FALSE(selected(name)) << name.toStdString();
    EXPECT_TRUE(selected(QStringLiteral("picture-choice-720p")));
    // The card is already selected, so the press must leave the stored string alone. Storing the
    // card's own id would lose the "4M" ending.
    click(QStringLiteral("picture-choice-720p"));
    EXPECT_EQ(live().clarity, "720p4M") << "the selected tier stores nothing new";
}

TEST_F(SettingsViewTest, TheCameraPoseRowsShowTheLastResult)
{
    // An empty guide or applied text means that its line must be hidden, and no row sets both.
    // Camera and confidence are compared only in rows that have an advice.
    struct Case {
        const char *name;
        std::optional<CameraPoseAdvice> advice;
        bool busy = false;
        QString button = QStringLiteral("自动检测机位");
        QString camera = {};
        QString confidence = {};
        QString guide = {}; // the orange reason, when the pose is unknown
        QString applied = {};
    };
    // The numbers come back in the expected texts: 0.9 is shown as 90% beside its source "ocr",
    // and 180 as the 180° of the applied line.
    const CameraPoseAdvice decided = CameraPoseAdvice::make(PoseDir::Left, PoseDir::Left, 0.9, QStringLiteral("ocr"),
                                                            QStringLiteral("文字朝左"), 180, 90, true, true);
    // An unknown pose shows a dash for the camera and 0% confidence. Its reason is replaced here,
    // and the row expects the same string as the guide.
    CameraPoseAdvice noPicture = CameraPoseAdvice::unknown();
    noPicture.reason = QStringLiteral("没有当前画面，先连接手机预览或打开样张");
    const Case cases[] = {
        {"no result yet", std::nullopt},
        {"a check running", std::nullopt, true, "检测中…"},
        {"decided", decided, false, "自动检测机位", "摄像机: ←", "置信 90% · ocr", {},
         "已写入建议：俯拍 180° · 倒置横屏 (充电口在左侧 · 270°) · 重力开着也锁左侧"},
        {"no picture", noPicture, false, "自动检测机位", "摄像机: —", "置信 0% · unknown", noPicture.reason},
    };
    // One window serves all the rows, so they also check the change from one result to the next.
    // Each row therefore sets both the busy flag and the advice, even to their empty values.
    show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        session->link()->setCameraPoseBusy(c.busy);
        session->link()->setCameraPoseAdvice(c.advice);
        QCoreApplication::processEvents();
        QQuickItem *button = item(QStringLiteral("CameraPoseDetect"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->property("text").toString(), c.button);
        EXPECT_EQ(button->isEnabled(), !c.busy);
        EXPECT_EQ(item(QStringLiteral("CameraPoseResult"))->isVisible(), c.advice.has_value());
        EXPECT_EQ(item(QStringLiteral("CameraPoseGuide"))->isVisible(), !c.guide.isEmpty());
        EXPECT_EQ(item(QStringLiteral("CameraPoseApplied"))->isVisible(), !c.applied.isEmpty());
        // With no advice the result line is hidden, as checked above, and the row has no texts to
        // compare.
        if (!c.advice)
            continue;
        EXPECT_EQ(text(QStringLiteral("CameraPoseResult")), c.advice->debugLine());
        EXPECT_EQ(text(QStringLiteral("CameraPoseCamera")), c.camera);
        EXPECT_EQ(text(QStringLiteral("CameraPoseConfidence")), c.confidence);
        if (!c.guide.isEmpty()) {
            EXPECT_EQ(text(QStringLiteral("CameraPoseGuide")), c.guide);
            EXPECT_EQ(item(QStringLiteral("CameraPoseGuide"))->property("color").value<QColor>(), QColor("#ff9500"));
        } else {
            EXPECT_EQ(text(QStringLiteral("CameraPoseApplied")), c.applied);
        }
    }
    // The last row is the one with no picture, so the guide is visible at this point and can be
    // scrolled to for the shot.
    scrollIntoView(item(QStringLiteral("CameraPoseGuide")));
    shot(QStringLiteral("settings-picture-pose"));
}

// The check asks for the pupil's hands only where the desk can see them (the tracker loads the
// hand models and a phone or camera streams the desk); elsewhere it goes by the text alone and
// says what the text lacked.
TEST_F(SettingsViewTest, TheCameraPoseCheckAsksForHandsOnlyWhereTheDeskSeesThem)
{
    struct Case {
        const char *name;
        HandModelFiles models;
        bool livePicture;
        QString caption;
        QString guide;
    };
    // Both captions begin with this sentence and differ only in the ending, which tells whether
    // the check can fall back on hands or goes by text alone.
    const QString what = QStringLiteral("一点即自动设置俯拍旋转、手机屏幕文字朝向（充电口左/右）并关闭重力跟随。");
    const QString byHands = what + QStringLiteral("失败时请把手放到桌面可见区域。");
    const QString byText = what + QStringLiteral("按画面里文字的方向判断。");
    const QString askHands = QStringLiteral("无法判断机位：请把手放到桌面上可见区域（无 OCR 文字框，且未见手）");
    const QString noText = QStringLiteral("无法判断机位：画面里没有认出文字（无 OCR 文字框）");
    // Only the first row has both the models and a live picture, and only it expects the request
    // for hands. Taking away either one, or both, must give the same text-only caption and guide.
    const Case cases[] = {
        {"the hand models and a live picture", HandModelFiles::Whole, true, byHands, askHands},
        {"no hand models", HandModelFiles::None, true, byText, noText},
        {"the hand models but no picture of the desk", HandModelFiles::Whole, false, byText, noText},
        {"neither", HandModelFiles::None, false, byText, noText},
    };
    // A bare desk: the text recogniser finds nothing on it.
    QImage bare(640, 360, QImage::Format_RGB32);
    bare.fill(QColor(200, 200, 200));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedModelsDir models;
        // The models are real files, whole or absent according to the row, and have to be in place
        // before the page is shown.
        ASSERT_TRUE(makeHandModelFolder(HandDetector::defaultModelFolder(), QStringLiteral(VOZE_HAND_MODELS_DIR), c.models));
        (void)HandModels::check(HandDetector::defaultModelFolder());
        // The session is shared by the rows. An advice left from the row before could keep the
        // guide visible, and the wait after the press would then end at once on the old text.
        session->link()->setCameraPoseAdvice(std::nullopt);
        session->link()->setFrame(bare);
        // The frame is set in every row and never stale, so the sample flag alone decides whether
        // the picture counts as live: a sample is a picture, but not one of the desk.
        session->link()->setUsingSample(!c.livePicture);
        session->link()->setPictureStale(false);
        // A fatal failure inside show() only leaves show(), so this wrapper is what ends the test
        // instead of pressing buttons in a window that never came up.
        ASSERT_NO_FATAL_FAILURE(show());
        EXPECT_EQ(text(QStringLiteral("CameraPoseCaption")), c.caption);
        click(QStringLiteral("CameraPoseDetect"));
        // Text recognition really runs on the bare frame, so the wait gets a limit of 60000 ms,
        // one minute.
        ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("CameraPoseGuide"))->isVisible(); }, 60000));
        EXPECT_EQ(text(QStringLiteral("CameraPoseGuide")), c.guide);
        EXPECT_EQ(session->chat()->statusLine(), c.guide) << "the status line says the same";
        scrollIntoView(item(QStringLiteral("CameraPoseGuide")));
        // The row's name becomes part of the file name: "no hand models" gives
        // settings-pose-means-no-hand-models.
        shot(QStringLiteral("settings-pose-means-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
    }
}

TEST_F(SettingsViewTest, OtherCodeChangingThePictureReachesThePhoneOnlyWhileThePageIsShown)
{
    const auto phone = connectPhone();
    show();
    session->records()->editSettings([](DeskSettings &s) { s.touchpadPreset = QStringLiteral("fast"); });
    // The first config came with the connection and the second is the answer to the preset, hence
    // index 1 below.
    ASSERT_TRUE(runUntil([&] { return phone->configs().size() == 2; }));
    EXPECT_EQ(phone->configs()[1].value("touchpad_preset").toString(), "fast");

    click(QStringLiteral("settings-tab-keyboard"));
    // The display page has to be gone before the next edit, because it would still pass the change
    // on to the phone.
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("settings-page-display")) == nullptr; }));
    session->records()->editSettings([](DeskSettings &s) { s.flipV = true; });
    // A save of its own marks the end of what the change above sent.
    Q_EMIT session->events().settingsSaved();
    // Counted up, one config came on connecting, one from the preset and one from the save, so a
    // config for the flip would add a fourth. Waiting for at least 3 lets a surplus fail in the
    // comparison below, with its message, and not as a timeout.
    ASSERT_TRUE(runUntil([&] { return phone->configs().size() >= 3; }));
    EXPECT_EQ(phone->configs().size(), 3) << "nothing was sent for the flip while another page showed";
}

// The picture settings go to whichever phone is linked: the captions name its kind once it has
// said it, and no kind before.
TEST_F(SettingsViewTest, TheCaptionsNameThePhoneThePictureSettingsGoTo)
{
    struct Case {
        const char *name;
        QByteArray platform; // the linked phone's hello, none for no phone
        QString sentTo;
    };
    const Case cases[] = {
        {"no phone", {}, QStringLiteral("发给手机")},
        {"an iPhone", "ios", QStringLiteral("发给 iPhone")},
        {"an Android phone", "android", QStringLiteral("发给安卓手机")},
    };
    const QStringList captions{QStringLiteral("PictureDefaultsNote"), QStringLiteral("TouchpadDetail"),
                               QStringLiteral("ClarityNote"), QStringLiteral("FpsNote")};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Phone> phone;
        if (!c.platform.isEmpty()) {
            // A bound port of 0 means that nothing listens yet and connectPhone() is used. Once an
            // earlier row has bound the port, a new Phone dials that same one.
            phone = session->stream().boundControlPort() == 0
                        ? connectPhone()
                        : std::make_unique<Phone>(session->stream().boundControlPort(), "127.0.0.1");
            // A first config shows that the session has accepted the connection, so the hello is
            // sent to a session that is already serving this phone.
            ASSERT_TRUE(runUntil([&] { return !phone->configs().isEmpty(); })) << "the phone is served";
            ASSERT_TRUE(phone->send(R"({"op":"hello","platform":")" + c.platform + "\"}\n"));
            // The hello travels over a socket. Showing the page before the session has read it
            // would give captions that name no kind.
            ASSERT_TRUE(runUntil([&] { return session->stream().phonePlatform() == QString::fromLatin1(c.platform); }));
        }
        show();
        for (const QString &caption : captions) {
            const QString shown = text(caption);
            // For the iPhone row the caption must contain "立刻发给 iPhone。". The full stop is
            // included so that nothing can follow the phone's name.
            EXPECT_TRUE(shown.contains(QStringLiteral("立刻") + c.sentTo + u'。'))
                << caption.toStdString() << ": " << shown.toStdString();
            if (c.sentTo != QStringLiteral("发给 iPhone")) {
                EXPECT_FALSE(shown.contains(QStringLiteral("iPhone"))) << caption.toStdString() << ": " << shown.toStdString();
            }
        }
        // The rows share one session, so the window is closed and its view dropped, and then the
        // phone is disconnected. Waiting for the control line to go down keeps the next row from
        // meeting the previous phone.
        session->sheets()->setShowSettings(false);
        view.reset();
        if (phone) {
            phone.reset();
            ASSERT_TRUE(runUntil([&] { return !session->stream().controlUp(); }));
        }
    }
}

TEST_F(SettingsViewTest, TheAutomaticWakeOutlivesACancel)
{
    // Removes any stored choice so that the page starts from its default, which the first check
    // expects to be on.
    QSettings().remove(QStringLiteral("zizivizo.autoWakePhone"));
    show();
    EXPECT_TRUE(item(QStringLiteral("AutoWakePhone"))->property("checked").toBool());
    click(QStringLiteral("AutoWakePhone"));
    EXPECT_EQ(text(QStringLiteral("AutoWakePhoneStatus")), "当前：关。打开这台电脑上的voze时，不会自动打开 iPhone。");
    click(QStringLiteral("SettingsCancel"));
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    // The switch is written to QSettings at the press and is not among the edits that Cancel takes
    // back. Opening the window again must therefore still show it off.
    EXPECT_FALSE(QSettings().value(QStringLiteral("zizivizo.autoWakePhone")).toBool());
    show();
    EXPECT_FALSE(item(QStringLiteral("AutoWakePhone"))->property("checked").toBool());
}

TEST_F(SettingsViewTest, ThePictureSourceWaitsForTheSave)
{
    show();
    QQuickItem *picker = item(QStringLiteral("VideoSourcePicker"));
    ASSERT_NE(picker, nullptr);
    // The choices are given by hand so that the test needs no camera. The picker is expected to
    // show the title "罗技 C920", not the id "cam:usb-1".
    state->setSourceChoices({{"phone", "手机有线画面"}, {"cam:usb-1", "罗技 C920"}});
    state->setPendingSource(QStringLiteral("cam:usb-1"));
    EXPECT_TRUE(state->sourceTouched());
    EXPECT_EQ(picker->property("currentText").toString(), "罗技 C920");
    EXPECT_EQ(live().videoSource, "phone") << "nothing changes before the save";
    // This is the stored source again, so the pending value no longer differs from it, yet the
    // touched mark has to stay.
    state->setPendingSource(QStringLiteral("phone"));
    EXPECT_TRUE(state->sourceTouched()) << "the mark is never cleared";
}

// The grid alone, with the owner's values given in.
TEST(PictureChoiceGrid, CardsFollowTheOwnersSelection)
{
    struct Case {
        const char *name;
        int columns;
        QString selected;
        int expectedColumns;
    };
    // Column counts of zero or less must come out as one column. A selected id that no card has
    // must be accepted and leave every card off.
    const Case cases[] = {
        {"no columns asked", 0, "b", 1},
        {"negative", -3, "b", 1},
        {"two", 2, "b", 2},
        {"a selection that matches nothing", 2, "zzz", 2},
    };
    const QVariantList choices = {QVariantMap{{"id", "a"}, {"title", "第一张"}, {"detail", ""}},
                                  QVariantMap{{"id", "b"}, {"title", "第二张"}, {"detail", "第二行"}},
                                  QVariantMap{{"id", "c"}, {"title", "第三张"}, {"detail", ""}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QQuickView view;
        view.setInitialProperties({{"columnCount", c.columns}, {"choices", choices}, {"selectedID", c.selected}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Settings/PictureChoiceGrid.qml")));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(600, 300);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        QList<QQuickItem *> cards;
        for (const char *id : {"a", "b", "c"})
            cards << item(view.rootObject(), QStringLiteral("picture-choice-") + id);
        ASSERT_FALSE(cards.contains(nullptr));
        // Columns are counted by distinct left edges. With three cards in two columns the third
        // wraps under the first and shares its x, which leaves 2 values; in one column all share a
        // single x.
        QSet<qreal> lefts;
        for (QQuickItem *card : cards) {
            lefts.insert(card->x());
            EXPECT_GE(card->height(), 42);
            // The dash is part of the comparison so that the whole id has to match, not just the
            // end of a longer one.
            EXPECT_EQ(card->property("on").toBool(), card->objectName().endsWith(u'-' + c.selected));
        }
        EXPECT_EQ(lefts.size(), c.expectedColumns);
        if (c.expectedColumns == 2) {
            EXPECT_NEAR(cards[0]->width(), cards[1]->width(), 1) << "equal columns";
        }

        // Even the selected card reports its press; the owner decides.
        QSignalSpy picked(view.rootObject(), SIGNAL(picked(QString)));
        const QPointF centre = cards[1]->mapToScene(QPointF(cards[1]->width() / 2, cards[1]->height() / 2));
        QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
        // Card b is the selected one in the first three rows and not in the last, and each time
        // one press must give exactly one signal with its id.
        ASSERT_EQ(picked.count(), 1);
        EXPECT_EQ(picked.first().first().toString(), "b");
    }
}

TEST(PictureChoiceGrid, NoChoicesDrawAnEmptyGrid)
{
    QQuickView view;
    view.setInitialProperties({{"choices", QVariantList()}, {"selectedID", "a"}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Voze/qml/Settings/PictureChoiceGrid.qml")));
    ASSERT_EQ(view.status(), QQuickView::Ready);
    // A Repeater is itself an item among its parent's children, so an empty grid counts 1 and not
    // 0.
    EXPECT_EQ(view.rootObject()->childItems().size(), 1) << "only the repeater";
}
