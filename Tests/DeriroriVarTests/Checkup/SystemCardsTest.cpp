/*
 * Shows the system settings cards one at a time in a PageRig and checks their texts, their buttons
 * and what a click changes in the view state, the session store, the opened addresses or the
 * trace. The update card also needs a loopback service for its manifest, and its hooks are set
 * before the card is shown so that no check can go elsewhere. Every test builds its own rig, so no
 * tab, sheet or offer carries over from one to the next.
 */
#include "DeriroriVarTests/SettingsPages/PageRig.h"

#include "Guides/OpeningGuideReplay.h"
#include "Support/DeskVersion.h"
#include "Support/LoopbackHttpServer.h"
#include "Upkeep/CheckupRun.h"
#include "Upkeep/UpdateCardModel.h"
#include "Upkeep/UpdateControl.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(SystemCards, TheCheckupCardOpensThePageAndTheHelpCentre)
{
    PageRig rig;
    rig.show(QStringLiteral("SystemServiceCheckCard.qml"));
    EXPECT_EQ(rig.text(QStringLiteral("SystemServiceCheckCardTitle")), QStringLiteral("系统服务检测"));
    EXPECT_EQ(rig.text(QStringLiteral("HelpCenterCaption")), QStringLiteral("在浏览器里打开帮助。不需要登录。"));
    rig.keepGrab(QStringLiteral("system-checkup-card.png"));

    rig.click(QStringLiteral("system-open-checkup"));
    EXPECT_EQ(rig.viewState->tab(), 6);
    // The chosen tab is kept in two places, the view state and the sheets record, and a click on
    // the card has to move both to the same number.
    EXPECT_EQ(rig.store->sheets()->settingsTab(), 6);
    // Opening the page starts no run.
    EXPECT_FALSE(rig.store->records()->checkupRan());

    rig.click(QStringLiteral("OpenHelp"));
    ASSERT_EQ(rig.openedUrls.size(), 1);
    EXPECT_TRUE(rig.trace(QStringLiteral("status help wiki")).contains(QStringLiteral("status help wiki index")));
}

TEST(SystemCards, TheVersionCard)
{
    PageRig rig;
    rig.store->sheets()->setShowSettings(true);
    rig.show(QStringLiteral("SystemVersionCheckCard.qml"));
    EXPECT_EQ(rig.text(QStringLiteral("AppVersion")), QStringLiteral("版本 ") + DeskVersion::marketing());
    EXPECT_NE(rig.item(QStringLiteral("cropq-help-switch")), nullptr);
    rig.keepGrab(QStringLiteral("system-version-card.png"));

    rig.click(QStringLiteral("system-open-version"));
    EXPECT_EQ(rig.viewState->tab(), 8);
    EXPECT_EQ(rig.store->sheets()->settingsTab(), 8);
    EXPECT_TRUE(rig.store->sheets()->showSettings());

    // The spy is attached before the click, so an emission during the click itself would be
    // counted and would fail the zero check below.
    QSignalSpy wanted(rig.store->controller<OpeningGuideReplay>(), &OpeningGuideReplay::openingGuideWanted);
    rig.click(QStringLiteral("replay-opening-guide"));
    EXPECT_FALSE(rig.store->sheets()->showSettings());
    // The settings sheet is already closed here while the signal is still to come. The guide is
    // asked for on a later turn of the event loop, which wait() then runs for up to two seconds.
    EXPECT_EQ(wanted.size(), 0);
    ASSERT_TRUE(wanted.wait(2000));
    EXPECT_TRUE(wanted.value(0).value(0).toBool());
}

TEST(SystemCards, TheUpdateCardChecksThenOffers)
{
    PageRig rig;
    LoopbackHttpServer service;
    const QByteArray package = "a package";
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex());
    const QString url = service.baseUrl() + QStringLiteral("/pkg/zizivizo-99.0.0.zip");
    const QByteArray manifest = QStringLiteral(R"({"version":"99.0.0","url":"%1","sha256":"%2","notes":"更快"})")
                                    .arg(url, sha)
                                    .toUtf8();
    // The answer waits until the card has been seen checking: on loopback it could otherwise
    // arrive within the click's own event processing.
    std::atomic<bool> answer{false};
    // The handler holds the request open until the test sets the flag. The deadline of 30000 ms
    // bounds that wait if the flag is not set.
    service.route("GET", "/static/mac/zizivizo/latest.json", [&answer, manifest](const HttpRequest &) {
        QDeadlineTimer patience(30000);
        while (!answer && !patience.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return HttpResponse::json(200, manifest);
    });
    UpdateControl::Hooks hooks;
    hooks.base = service.baseUrl();
    // This rule accepts whatever the manifest names, so the offer below depends on the version and
    // digest alone and not on where the package lies.
    hooks.packages = [&](const UpdateCheck::Release &r) -> std::optional<QUrl> { return QUrl(r.downloadURL); };
    hooks.folder = rig.kit.env.root() + QStringLiteral("/update");
    hooks.open = [](const QString &) { return true; };
    rig.store->controller<UpdateControl>()->setHooks(hooks);

    rig.show(QStringLiteral("SystemUpdateCard.qml"));
    EXPECT_EQ(rig.text(QStringLiteral("SystemUpdateCardTitle")), QStringLiteral("更新"));
    EXPECT_EQ(rig.text(QStringLiteral("AppUpdate")), QStringLiteral("检查更新"));
    EXPECT_EQ(rig.text(QStringLiteral("AppUpdateStatus")), UpdateCardModel::notChecked);
    // Showing the card sends nothing by itself; the first request comes from the click.
    EXPECT_TRUE(service.requests().isEmpty());
    rig.keepGrab(QStringLiteral("system-update-card-before.png"));

    rig.click(QStringLiteral("AppUpdate"));
    EXPECT_EQ(rig.text(QStringLiteral("AppUpdate")), QStringLiteral("正在检查…"));
    EXPECT_FALSE(rig.item(QStringLiteral("AppUpdate"))->isEnabled());
    answer = true;
    ASSERT_TRUE(runUntil([&] { return rig.store->records()->updatePhase() == QLatin1String("idle"); }));
    // The phase in the records can turn idle before the card has caught up, so pending events are
    // run once before its texts are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.text(QStringLiteral("AppUpdate")), QStringLiteral("升级到 99.0.0"));
    EXPECT_EQ(rig.text(QStringLiteral("AppUpdateStatus")), QStringLiteral("升级到 99.0.0。更快"));
    EXPECT_TRUE(rig.item(QStringLiteral("AppUpdate"))->isEnabled());
    rig.keepGrab(QStringLiteral("system-update-card-offer.png"));
}

} // namespace
