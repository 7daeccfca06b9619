/*
 * Drives the real settings window offscreen and checks it against the session behind it. Most
 * tests put the session into a state first (a tab, an edited setting, chosen engines) and then
 * call show(), which builds a new view and fetches the state object from its root. From there they
 * find items by name, click them, and compare what the window shows with the session's sheets and
 * records. Effects that may take a turn of the event loop are awaited with runUntil, while the
 * others are read at once.
 */
#include "SettingsViewKit.h"

#include <gtest/gtest.h>

// The tab is asked for before the window exists, then read from both the session and the view
// state. A correction must therefore reach the session too: asking for 42 has to leave 8 in both
// places, and 3 has to leave 7.
TEST_F(SettingsViewTest, TheWindowOpensOnTheTabItCanShow)
{
    struct Case {
        const char *name;
        qint64 asked;
        qint64 shown;
        QString title;
        QString capsule; // the selected capsule, none for the version page
    };
    const Case cases[] = {
        {"the former account tab", 3, 7, "系统", "settings-tab-system"},
        {"below the first", -5, 0, "📺 画面", "settings-tab-display"},
        {"past the last", 42, 8, "版本", ""},
        {"the version page", 8, 8, "版本", ""},
        {"the keyboard", 2, 2, "⌨️ 键盘", "settings-tab-keyboard"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        session->sheets()->setSettingsTab(c.asked);
        show();
        EXPECT_EQ(session->sheets()->settingsTab(), c.shown);
        EXPECT_EQ(state->tab(), c.shown);
        EXPECT_EQ(text(QStringLiteral("SettingsPageTitle")), c.title);
        // Counting guards the loop itself: with an empty tab list, the checks inside it would pass
        // without looking at anything.
        int capsules = 0;
        for (const QVariant &tab : SettingsViewState::tabs()) {
            const QString name = QStringLiteral("settings-tab-") + tab.toMap().value(QStringLiteral("key")).toString();
            ASSERT_NE(item(name), nullptr) << name.toStdString();
            ++capsules;
            // Both directions are checked, so a second lit capsule fails just as a missing one
            // does.
            EXPECT_EQ(selected(name), name == c.capsule) << name.toStdString();
        }
        EXPECT_EQ(capsules, 7);
        // The picture is named after the tab shown, so the cases 42 and 8 write the same file and
        // the later one stays.
        shot(QStringLiteral("settings-tab-%1").arg(c.shown));
    }
}

TEST_F(SettingsViewTest, EveryPageThatIsBuiltOpensInTheWindow)
{
    struct Case {
        const char *name;
        qint64 tab;
        QString title;
    };
    const Case cases[] = {
        {"keyboard", 2, "⌨️ 键盘"},
        {"lab", 4, "🧪 伴学实验室"},
        {"phone", 5, "📱 手机端安装"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        session->sheets()->setSettingsTab(c.tab);
        show();
        EXPECT_EQ(text(QStringLiteral("SettingsPageTitle")), c.title);
        // A Loader's item is null when its source fails to load, so the page itself is fetched
        // here. The height check then catches a page that loads but takes up no room.
        QQuickItem *loader = item(QStringLiteral("SettingsPage"));
        ASSERT_NE(loader, nullptr);
        auto *page = loader->property("item").value<QQuickItem *>();
        ASSERT_NE(page, nullptr) << "the page file loads with the session and the view";
        EXPECT_GT(page->height(), 0);
        shot(QStringLiteral("settings-page-%1").arg(c.name));
    }
}

TEST_F(SettingsViewTest, CapsulesAndTheSessionMoveThePage)
{
    session->sheets()->setSettingsTab(1);
    show();
    click(QStringLiteral("settings-tab-checkup"));
    EXPECT_EQ(session->sheets()->settingsTab(), 6);
    EXPECT_EQ(text(QStringLiteral("SettingsPageTitle")), "检测");
    EXPECT_TRUE(selected(QStringLiteral("settings-tab-checkup")));

    // A menu command while the window is shown.
    session->sheets()->setSettingsTab(3);
    // The window is not shown again here: the running view must follow the session, with the same
    // move from 3 to 7 as on opening.
    EXPECT_EQ(session->sheets()->settingsTab(), 7);
    EXPECT_EQ(text(QStringLiteral("SettingsPageTitle")), "系统");

    click(QStringLiteral("settings-tab-display"));
    EXPECT_EQ(session->sheets()->settingsTab(), 0);
    // The tab number changes with the click, but the page is waited for, as it may be built a
    // little later.
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("settings-page-display")) != nullptr; }));
}

TEST_F(SettingsViewTest, CloseAndCancelTakeTheEditBack)
{
    // The second pass opens a new window on the settings the first one left, so it also depends on
    // the first button having restored the name.
    for (const QString &button : {QStringLiteral("SettingsClose"), QStringLiteral("SettingsCancel")}) {
        SCOPED_TRACE(button.toStdString());
        const QString model = live().modelName;
        show();
        // The edit goes straight to the live records while the window is open. Made before show(),
        // it would belong to the settings the window opened with, and there would be nothing to
        // take back.
        session->records()->editSettings([](DeskSettings &s) { s.modelName = QStringLiteral("edited"); });
        click(button);
        ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
        EXPECT_EQ(live().modelName, model);
    }
}

TEST_F(SettingsViewTest, SaveCommitsTheAutoCutSwitch)
{
    show();
    // One click means on here because the new data root starts with autoCut off; the check of
    // live() below would fail otherwise.
    click(QStringLiteral("PictureAutoCut"));
    EXPECT_TRUE(state->pendingAutoCut());
    EXPECT_FALSE(live().autoCut) << "the switch waits for the save";
    click(QStringLiteral("SettingsSave"));
    ASSERT_TRUE(runUntil([&] { return !session->sheets()->showSettings(); }));
    EXPECT_TRUE(live().autoCut);
    EXPECT_TRUE(session->chat()->statusLine().endsWith(QStringLiteral(" · 绿框已开启")))
        << session->chat()->statusLine().toStdString();
}

TEST_F(SettingsViewTest, AClarityCardSendsOnlyWhatChanges)
{
    // Set before the phone connects, so the configuration it receives on connecting already
    // carries this clarity and is not counted as a change.
    session->records()->editSettings([](DeskSettings &s) { s.clarity = QStringLiteral("1080p12M"); });
    const auto phone = connectPhone();
    show();
    EXPECT_TRUE(selected(QStringLiteral("picture-choice-1080p")));
    shot(QStringLiteral("settings-picture"));

    // 1080p12M lights the 1080p card as well, so pressing that card again must not replace the
    // finer value with a plain one.
    click(QStringLiteral("picture-choice-1080p"));
    EXPECT_EQ(live().clarity, "1080p12M") << "the finer 1080p stays";
    click(QStringLiteral("picture-choice-2k"));
    EXPECT_EQ(live().clarity, "2k");
    ASSERT_TRUE(runUntil([&] { return selected(QStringLiteral("picture-choice-2k")); }));
    // A later, different change marks the end of what the two presses sent.
    click(QStringLiteral("picture-choice-15"));
    ASSERT_TRUE(runUntil([&] { return phone->configs().size() >= 3; }));
    // Expected are the configuration sent on connecting, then 2k, then 15 fps. Had the first press
    // sent anything, it would have arrived before 2k, and both the count and sent[1] would be
    // wrong.
    const QList<QJsonObject> sent = phone->configs();
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1].value("clarity").toString(), "2k");
    EXPECT_EQ(sent[2].value("fps").toInt(), 15);
}

TEST_F(SettingsViewTest, WithoutCamerasThePictureComesOnlyFromThePhone)
{
    // The stored source names a camera that is not there, so the fallback to the phone is tested
    // against a real earlier choice. The single entry below holds as long as the scan finds no
    // camera.
    session->records()->editSettings([](DeskSettings &s) { s.videoSource = QStringLiteral("cam:gone-1"); });
    show();
    EXPECT_TRUE(state->sourceScanStarted());
    ASSERT_EQ(state->sourceChoices().size(), 1);
    EXPECT_EQ(state->sourceChoices().first(), (VideoSourceChoice{"phone", "手机有线画面"}));
    EXPECT_EQ(state->pendingSource(), "phone") << "an untouched pick falls back to the phone";
    QQuickItem *picker = item(QStringLiteral("VideoSourcePicker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->property("count").toInt(), 1);
    EXPECT_EQ(picker->property("currentText").toString(), "手机有线画面");
}

TEST_F(SettingsViewTest, TheSupportScrollLeavesAPageWithoutTheCardAlone)
{
    show();
    QQuickItem *area = item(QStringLiteral("SettingsPageArea"));
    ASSERT_NE(area, nullptr);
    auto *flick = area->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(flick, nullptr);
    // Any offset other than 0 will do, since a jump to the top could not be told from staying at
    // 0.
    flick->setProperty("contentY", 120);
    state->scrollToSupport();
    EXPECT_EQ(flick->property("contentY").toReal(), 120);
}

TEST_F(SettingsViewTest, EachPageOpensAtItsTop)
{
    session->sheets()->setSettingsTab(1);
    show();
    auto *flick = item(QStringLiteral("SettingsPageArea"))->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(flick, nullptr);
    // Each pass scrolls the page left by the pass before, so the voice page at tab 1, the lab page
    // and the voice page again are scrolled down; the system page is only arrived at.
    for (const char *capsule : {"settings-tab-lab", "settings-tab-voice", "settings-tab-system"}) {
        SCOPED_TRACE(capsule);
        (void)view->grabWindow();
        const qreal bottom = flick->property("contentHeight").toReal() - flick->height();
        // On a page that fits the area, contentY would be 0 anyway and the check after the click
        // would prove nothing.
        ASSERT_GT(bottom, 40) << "the page before is longer than the area";
        flick->setProperty("contentY", bottom);
        click(QString::fromLatin1(capsule));
        (void)view->grabWindow();
        EXPECT_EQ(flick->property("contentY").toReal(), 0);
        QQuickItem *title = item(QStringLiteral("SettingsPageTitle"));
        const QRectF area = item(QStringLiteral("SettingsPageArea"))->mapRectToScene(QRectF(0, 0, flick->width(), flick->height()));
        // An offset of 0 alone does not show that the page starts there, so the title's corner is
        // also compared with the area, both in scene coordinates.
        EXPECT_TRUE(area.contains(title->mapToScene(QPointF(0, 0)))) << "the page title is in view";
    }
}

// The voice page's flow card, as the window shows it: the computer's own recognition and voice
// say they come with this computer, beside their 本地 capsule.
TEST_F(SettingsViewTest, TheVoicePageSaysTheComputersOwnEnginesComeWithIt)
{
    CapabilityHub &hub = kit.services->capabilityHub();
    // A result that tests false means the choice was accepted. Both choices are made before
    // show(), so the window opens with them in place.
    ASSERT_FALSE(runTask(hub.select(CapabilityKind::Asr, QStringLiteral("local:apple-speech"))));
    ASSERT_FALSE(runTask(hub.select(CapabilityKind::Tts, QStringLiteral("local:avspeech"))));
    session->sheets()->setSettingsTab(1);
    show();
    EXPECT_EQ(text(QStringLiteral("SettingsPageTitle")), QStringLiteral("🎙\uFE0F 语音和大模型"));
    for (const QString ident : {QStringLiteral("ModelSelectASR"), QStringLiteral("ModelSelectTTS")}) {
        SCOPED_TRACE(ident.toStdString());
        // The item names are built from one stem, as in ModelSelectASROrigin and
        // ModelSelectASRBadge. The text is awaited because the card may be filled after the window
        // is up.
        ASSERT_TRUE(runUntil([&] { return text(ident + QStringLiteral("Origin")) == u"电脑自带"; }))
            << text(ident + QStringLiteral("Origin")).toStdString();
        QQuickItem *capsule = item(ident + QStringLiteral("Badge"));
        // The capsule's words are in its first child, and first() on an empty list is not allowed,
        // hence the check before it.
        ASSERT_TRUE(capsule && !capsule->childItems().isEmpty());
        EXPECT_EQ(capsule->childItems().first()->property("text").toString(), QStringLiteral("本地"));
    }
    shot(QStringLiteral("settings-voice-local-engines"));
}
