/*
 * Drives the checkup, system and version pages of the settings window with real clicks and keys,
 * and reads the result back from items found by name. The fixture puts fixed probe answers behind
 * the run, so the rows depend on the test and not on the computer it runs on. A test picks its
 * page by tab number (6 checkup, 7 system, 8 version), shows the window, acts, and for a run waits
 * until the records are no longer busy before it reads the rows. Two tests need no page: one
 * checks the page model's static rules, the other the order of steps when the opening guide is
 * replayed.
 */
#include "DeriroriVarTests/SettingsView/SettingsViewKit.h"

#include "Guides/OpeningGuideReplay.h"
#include "Guides/StartPageModel.h"
#include "Settings/SettingsPages.h"
#include "Support/DeskVersion.h"
#include "Support/LivePicture.h"
#include "Support/LoopbackHttpServer.h"
#include "Updates/AppChangelog.h"
#include "Upkeep/CheckupPageModel.h"
#include "Upkeep/CheckupRun.h"
#include "Upkeep/VersionPageModel.h"
#include "Views/DeskChrome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The checkup and version pages inside the settings window; the checkup's service answers,
// its model is never reached (no key), its help pages are only noted.
class CheckupViewsTest : public SettingsViewTest {
protected:
    // The service address goes into the environment before the base SetUp, so whatever that sets
    // up already finds the loopback service. The session is touched only after it.
    void SetUp() override
    {
        service.route("GET", "/v1/health", HttpResponse::json(200, "{}"));
        kit.env.set("RODAZA_PUBLIC_URL", service.baseUrl());
        SettingsViewTest::SetUp();
        // A short limit keeps the network check from slowing down each run.
        probes.network.path = std::chrono::milliseconds(50);
        // The network row's detail begins with this address, so the page test can compare the
        // whole line.
        probes.hosts = [] { return QStringList{QStringLiteral("192.168.1.20")}; };
        probes.openMic = [] { return CheckupProbes::MicFact{QStringLiteral("authorized"), true, QStringLiteral("Desk Mic")}; };
        probes.micName = [] { return QStringLiteral("Desk Mic"); };
        probes.keyboardCount = [] { return 1; };
        // This code is what the reading row shows as 普通话.
        probes.chineseVoice = [] { return QStringLiteral("cmn"); };
        probes.soundOutput = [] { return true; };
        probes.hearing = []() -> QCoro::Task<QString> { co_return QString(); };
        // A test that changes the probes afterwards hands them over again, as the keyboard test
        // does.
        session->controller<CheckupRun>()->setProbes(probes);
        session->controller<SettingsPages>()->setOpenURL([this](const QUrl &url) { opened.append(url); });
        // The key load is marked as begun and ended by hand. With no key behind it the model row
        // settles as 有问题, which gives the page test one row with a help button.
        session->start().keyLoadStarted = true;
        session->records()->setKeyReady(true);
    }

    LoopbackHttpServer service;
    // The help pages asked for, in order; filled by the callback set in SetUp, so no browser
    // opens.
    QList<QUrl> opened;
    CheckupRun::Probes probes;
};

// Follows the page through its three states: not run yet, running, and run. The start button's
// text changes in each of them, from 开始检测 to 正在检测… to 重新检测.
TEST_F(CheckupViewsTest, TheCheckupPageRunsAndShowsItsRows)
{
    session->sheets()->setSettingsTab(6);
    show();
    EXPECT_EQ(text(QStringLiteral("CheckupStart")), QStringLiteral("开始检测"));
    ASSERT_NE(item(QStringLiteral("CheckupNotRun")), nullptr);
    EXPECT_TRUE(item(QStringLiteral("CheckupNotRun"))->isVisible());
    EXPECT_EQ(text(QStringLiteral("checkup-status-network")), QStringLiteral("待检测"));
    EXPECT_FALSE(item(QStringLiteral("CheckupSummary"))->isVisible());
    shot(QStringLiteral("checkup-page-before"));

    click(QStringLiteral("CheckupStart"));
    // Looked at before any waiting for the run's end: the click itself must already have changed
    // the text and disabled the button.
    EXPECT_EQ(text(QStringLiteral("CheckupStart")), QStringLiteral("正在检测…"));
    EXPECT_FALSE(item(QStringLiteral("CheckupStart"))->isEnabled());
    ASSERT_TRUE(runUntil([&] { return !session->records()->checkupBusy(); }));
    // The busy flag belongs to the records, not to the page; pending events are handled first so
    // that the items have caught up.
    QCoreApplication::processEvents();

    EXPECT_EQ(text(QStringLiteral("CheckupStart")), QStringLiteral("重新检测"));
    EXPECT_FALSE(item(QStringLiteral("CheckupNotRun"))->isVisible());
    EXPECT_EQ(text(QStringLiteral("checkup-status-network")), QStringLiteral("正常"));
    EXPECT_EQ(text(QStringLiteral("checkup-detail-network")), QStringLiteral("192.168.1.20 · 外网可达 · 系统代理未开"));
    EXPECT_EQ(text(QStringLiteral("checkup-status-model")), QStringLiteral("有问题"));
    // The reading row as the hardware card names it, with the voice's language.
    EXPECT_EQ(text(QStringLiteral("checkup-title-tts")), QStringLiteral("朗读"));
    EXPECT_EQ(text(QStringLiteral("checkup-detail-tts")), QStringLiteral("电脑朗读（普通话）"));
    EXPECT_TRUE(item(QStringLiteral("CheckupSummary"))->isVisible());
    // Compared with the engine's own summary of the same rows, so this checks that the page passes
    // it on, not how it is worded.
    EXPECT_EQ(text(QStringLiteral("CheckupSummary")), CheckupEngine::summary(session->records()->checkup()));
    // Help is offered for a row with a problem and hidden for a healthy one: here the model has
    // it, the network does not.
    EXPECT_FALSE(item(QStringLiteral("CheckupHelp-network"))->isVisible());
    ASSERT_TRUE(item(QStringLiteral("CheckupHelp-model"))->isVisible());
    shot(QStringLiteral("checkup-page-after"));
    scrollIntoView(item(QStringLiteral("CheckupSummary")));
    shot(QStringLiteral("checkup-page-phone-rows"));

    click(QStringLiteral("CheckupHelp-model"));
    // Asserted, not just expected, because the next line reads the first entry.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toString().contains(QStringLiteral("model")));
}

// On a computer that lists no keyboard, the keys that came are a keyboard seen: the keyboard row
// reads 正常 · 已发现 1 个键盘 whether they came after the run or before it, and whichever part of
// the desk took them (the start page takes Escape for itself).
TEST_F(CheckupViewsTest, TheKeyboardRowCountsTheKeysThatCame)
{
    // The device list finds nothing, so only a key that came can turn the row to 正常.
    probes.keyboardCount = [] { return 0; };
    session->controller<CheckupRun>()->setProbes(probes);
    session->boot(QStringLiteral("launch"));
    session->sheets()->setSettingsTab(6);
    show();
    const auto run = [&] {
        click(QStringLiteral("CheckupStart"));
        ASSERT_TRUE(runUntil([&] { return !session->records()->checkupBusy(); }));
    };
    // Handles pending events before reading, so it can serve as the condition of a wait. It joins
    // status and detail, as in "未发现 · 没有发现键盘".
    const auto row = [&] {
        QCoreApplication::processEvents();
        return text(QStringLiteral("checkup-status-keyboard")) + QStringLiteral(" · ") + text(QStringLiteral("checkup-detail-keyboard"));
    };
    struct Case {
        const char *name;
        std::function<void()> keysBefore; // before the run
        std::function<void()> keysAfter;  // once the run has ended
    };
    const Case cases[] = {
        {"a key typed after the run", [] {},
         [&] {
             // The row must be seen without a keyboard first; otherwise the later 正常 would not
             // prove that the key brought it.
             EXPECT_EQ(row(), QStringLiteral("未发现 · 没有发现键盘")) << "no key yet";
             // Shift types no text, yet it counts as a key. No new run follows, so the finished
             // row has to change by itself.
             QTest::keyClick(view.get(), Qt::Key_Shift);
         }},
        {"Escape that put the start page away, before the run",
         [&] {
             // The start page has to be showing with nothing above it, or Escape would go
             // elsewhere. The settings window is therefore closed for the key and opened again
             // afterwards, since the run is started and read there.
             auto *start = session->controller<StartPageModel>();
             start->setBootDone(true);
             start->setVisible(true);
             // Nothing over the start page: the fresh home's setup guide is done.
             session->sheets()->setShowSetupGuide(false);
             session->sheets()->setShowFirstRunKey(false);
             session->sheets()->setShowSettings(false);
             QTest::keyClick(view.get(), Qt::Key_Escape);
             ASSERT_FALSE(start->visible()) << "the start page took the key";
             session->sheets()->setShowSettings(true);
         },
         [] {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one session: without this, the Shift of the first case would let the
        // second one pass.
        session->sheets()->setSawKeyboard(false); // no key has come yet
        c.keysBefore();
        run();
        c.keysAfter();
        EXPECT_TRUE(runUntil([&] { return row() == QStringLiteral("正常 · 已发现 1 个键盘"); })) << row().toStdString();
        // The case name becomes part of the picture's name, with hyphens for spaces and no commas,
        // as in checkup-keyboard-a-key-typed-after-the-run.
        shot(QStringLiteral("checkup-keyboard-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u','));
    }
}

// The phone row names what brings the picture (either kind of phone, or a USB camera picked as
// the source), and with no picture it names them all.
TEST_F(CheckupViewsTest, ThePhoneRowNamesWhatBringsThePicture)
{
    struct Case {
        const char *name;
        // Either "phone" or the id of a camera, which begins with "cam:".
        QString videoSource;
        QByteArray platform; // the phone's hello; empty: no phone dials
        bool picture;
        QString status;
        QString detail;
    };
    // The case without a picture comes first, while nothing has been streamed into the session
    // that all the cases share.
    const Case cases[] = {
        {"nothing yet", QStringLiteral("phone"), {}, false, QStringLiteral("未发现"), QStringLiteral("还没有手机或摄像头画面")},
        {"a USB camera's picture", QStringLiteral("cam:usb-0001"), {}, true, QStringLiteral("正常"),
         QStringLiteral("USB 摄像头已连上")},
        {"an Android phone's picture", QStringLiteral("phone"), "android", true, QStringLiteral("正常"),
         QStringLiteral("安卓手机已连上")},
        {"an iPhone's picture", QStringLiteral("phone"), "ios", true, QStringLiteral("正常"), QStringLiteral("iPhone 已连上")},
    };
    session->sheets()->setSettingsTab(6);
    show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->records()->editSettings([&](DeskSettings &s) { s.videoSource = c.videoSource; });
        std::unique_ptr<Phone> phone;
        if (!c.platform.isEmpty()) {
            phone = connectPhone();
            // The hello is one line of JSON ended by a newline. The wait matters because the row
            // tells 安卓手机 from iPhone by the platform the session has taken in.
            ASSERT_TRUE(phone->send(R"({"op":"hello","platform":")" + c.platform + "\"}\n"));
            ASSERT_TRUE(runUntil([&] { return session->stream().phonePlatform() == QString::fromLatin1(c.platform); }));
        }
        // The USB camera case streams too, with no phone connected: the chosen source alone
        // decides what the row names.
        if (c.picture)
            streamPicture(*session);
        click(QStringLiteral("CheckupStart"));
        ASSERT_TRUE(runUntil([&] { return !session->records()->checkupBusy(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(text(QStringLiteral("checkup-status-phone")), c.status);
        EXPECT_EQ(text(QStringLiteral("checkup-detail-phone")), c.detail);
        scrollIntoView(item(QStringLiteral("checkup-detail-phone")));
        shot(QStringLiteral("checkup-phone-") + QString::fromLatin1(c.name).replace(u' ', u'-').remove(u'\''));
        // Hangs up and waits until the session has noticed, so that the next case does not start
        // with this phone still connected.
        phone.reset();
        ASSERT_TRUE(runUntil([&] { return !session->stream().controlUp(); }));
    }
}

TEST_F(CheckupViewsTest, TheSystemPageCarriesTheThreeCards)
{
    session->sheets()->setSettingsTab(7);
    show();
    for (const char *card : {"SystemServiceCheckCard", "SystemVersionCheckCard", "SystemUpdateCard"}) {
        SCOPED_TRACE(card);
        QQuickItem *found = item(QString::fromLatin1(card));
        ASSERT_NE(found, nullptr);
        // A card that exists but has collapsed to nothing would pass the null check alone.
        EXPECT_GT(found->height(), 0);
    }
    scrollIntoView(item(QStringLiteral("SystemServiceCheckCard")));
    shot(QStringLiteral("system-page-cards"));
    scrollIntoView(item(QStringLiteral("SystemUpdateCard")));
    shot(QStringLiteral("system-page-update-card"));

    // The checkup card leads to the checkup page without starting a run.
    click(QStringLiteral("system-open-checkup"));
    // The session and the window's own state both hold the tab, and the click must move both.
    EXPECT_EQ(session->sheets()->settingsTab(), 6);
    EXPECT_EQ(state->tab(), 6);
    EXPECT_FALSE(session->records()->checkupRan());
    ASSERT_NE(item(QStringLiteral("CheckupPage")), nullptr);
}

TEST(CheckupPageModel, StatusColoursAndTheFinishedTest)
{
    struct Case {
        const char *status;
        QColor colour;
    };
    const QColor red(0xff, 0x3b, 0x30);
    // The last case is a word that is no status at all: it gets the same red as 有问题, so an unknown
    // status stands out.
    const Case cases[] = {
        {"正常", DeskChrome::green()},          {"检测中", QColor(0xff, 0xcc, 0x00)}, {"待检测", DeskChrome::muted()},
        {"未检测", DeskChrome::muted()},        {"未开启", QColor(0xff, 0x95, 0x00)}, {"未发现", QColor(0xff, 0x95, 0x00)},
        {"有问题", red},                        {"别的字", red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(CheckupPageModel::statusColor(QString::fromUtf8(c.status)), c.colour);
    }

    QList<CheckRow> settled = CheckupEngine::pending();
    for (CheckRow &row : settled)
        row.status = CheckRow::Status::Healthy;
    // A test counts as finished only with the first flag set, the second clear, the full list of
    // rows and none of them still running. The checks below break one of these at a time.
    EXPECT_TRUE(CheckupPageModel::finished(true, false, settled));
    EXPECT_FALSE(CheckupPageModel::finished(false, false, settled));
    EXPECT_FALSE(CheckupPageModel::finished(true, true, settled));
    // One row short: the rows left are all settled, but the list is not whole.
    EXPECT_FALSE(CheckupPageModel::finished(true, false, settled.mid(1)));
    // Row 6 is the model's, the one still running while a run waits for its follow-up.
    settled[6].status = CheckRow::Status::Running;
    EXPECT_FALSE(CheckupPageModel::finished(true, false, settled));
}

TEST_F(CheckupViewsTest, TheVersionPage)
{
    session->sheets()->setSettingsTab(8);
    show();
    EXPECT_EQ(text(QStringLiteral("VersionProductName")), QStringLiteral("voze"));
    EXPECT_EQ(text(QStringLiteral("VersionMarketing")), QStringLiteral("版本 ") + DeskVersion::marketing());
    EXPECT_EQ(text(QStringLiteral("VersionBuildDate")), QStringLiteral("构建日期 ") + DeskVersion::buildDate);
    EXPECT_EQ(text(QStringLiteral("VersionBuildNumber")), QStringLiteral("构建号 ") + DeskVersion::buildNumber());
    // The log reads as text, its marks drawn as headings and bullets; its entry markers read as
    // this computer and the phone, never as the Mac.
    QQuickItem *log = item(QStringLiteral("VersionChangelog"));
    ASSERT_NE(log, nullptr);
    QString shown;
    // getText gives the text as drawn, without the markup that the text property may carry. It is
    // called by name through the meta-object, so the item's C++ type is not needed.
    ASSERT_TRUE(QMetaObject::invokeMethod(log, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                                          Q_ARG(int, log->property("length").toInt())));
    // Qt separates the paragraphs of such a text with U+2029, so that is turned into a newline
    // before splitting.
    const QStringList lines = QString(shown).replace(QChar(QChar::ParagraphSeparator), u'\n').split(u'\n');
    EXPECT_EQ(lines.value(0), QStringLiteral("voze 更新日志")) << shown.left(200).toStdString();
    EXPECT_TRUE(lines.contains(DeskVersion::marketing())) << shown.left(200).toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &line) { return line.startsWith(QStringLiteral("[电脑]")); }));
    for (const QString &line : lines) {
        // A line that still begins with a mark was not turned into a heading or a bullet.
        EXPECT_FALSE(line.startsWith(u'#') || line.startsWith(QStringLiteral("- "))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("Mac"))) << line.toStdString();
    }
    QQuickItem *scroll = item(QStringLiteral("VersionChangelogScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_GE(scroll->height(), 280);
    shot(QStringLiteral("version-page"));
}

TEST_F(CheckupViewsTest, ReplayingTheGuideClosesTheWindowFirst)
{
    auto *replay = session->controller<OpeningGuideReplay>();
    QSignalSpy wanted(replay, &OpeningGuideReplay::openingGuideWanted);
    session->sheets()->setShowSettings(true);
    // The model is used without its page; it needs only the session.
    VersionPageModel model;
    model.setSession(session.get());
    model.replayOpeningGuide();
    EXPECT_FALSE(session->sheets()->showSettings());
    // The window is already closed, but the signal must not have come within the same call. It
    // follows from the event loop, so the guide never opens while the settings are still up.
    EXPECT_EQ(wanted.size(), 0);
    ASSERT_TRUE(wanted.wait(2000));
    EXPECT_EQ(wanted.value(0).value(0).toBool(), true);
}

} // namespace
