/*
 * Shows the weekly fallback key card by itself and follows its status from no key to a cached one,
 * reached once by storing a key directly and once by pressing refresh against a loopback service.
 * The card has to follow both changes while it stays open. Another test sets the gateway address
 * in the environment and expects to read it on the card.
 */
#include "SystemRig.h"

#include "Clients/SystemFallbackStore.h"
#include "Services/SharedDefaults.h"
#include "Session/DeskServices.h"

#include <QColor>
#include <QDateTime>

namespace {

QRgb fallbackStatusColor(const SystemRig &rig)
{
    return rig.item(QStringLiteral("SystemKeyStatus"))->property("color").value<QColor>().rgb();
}

QString status(const SystemRig &rig)
{
    return rig.text(QStringLiteral("SystemKeyStatus"));
}

// The status may be filled in after the view is ready, so this waits for some text; a check made
// earlier could meet an empty line. It returns void because ASSERT_TRUE needs that.
void showCard(SystemRig &rig)
{
    rig.show(QStringLiteral("Settings/SystemFallbackCard.qml"), {}, 700);
    ASSERT_TRUE(SystemRig::waitFor([&] { return !status(rig).isEmpty(); }));
}

} // namespace

TEST(SystemFallbackCard, WithoutAKeyTheStatusIsMutedAndWithOneGreen)
{
    SystemRig rig;
    showCard(rig);
    EXPECT_TRUE(status(rig).contains(u"未获得")) << status(rig).toStdString();
    EXPECT_EQ(fallbackStatusColor(rig), DeskChrome::muted().rgb());
    EXPECT_EQ(rig.text(QStringLiteral("SystemFallbackModelValue")), SharedDefaults::defaultLLMModel());
    rig.keepGrab(QStringLiteral("weekly-key-missing.png"));

    const QString key = QStringLiteral("sk-week-secret-0123456789WXYZ");
    // Stores the key without any request. The expiry lies six days ahead, so the key is still
    // valid when the card reads it, and runTask() sees the storing through before the redraw is
    // asked for.
    ASSERT_TRUE(runTask(rig.kit.services->weeklyKey().remember(key, QDateTime::currentDateTimeUtc().addDays(6),
                                                               QStringLiteral("refreshed"), QString())));
    // Drawn again when a fetch ends.
    rig.store->records()->setSystemKeyTick(rig.store->records()->systemKeyTick() + 1);
    ASSERT_TRUE(SystemRig::waitFor([&] { return status(rig).startsWith(u"已缓存"); })) << status(rig).toStdString();
    EXPECT_TRUE(status(rig).contains(u"···WXYZ"));
    // The first twelve characters are "sk-week-secr", enough to reach into the secret part and not
    // just the common prefix.
    EXPECT_FALSE(status(rig).contains(key.left(12))) << "only the last four characters show";
    EXPECT_EQ(fallbackStatusColor(rig), DeskChrome::greenText().rgb());
    rig.keepGrab(QStringLiteral("weekly-key-cached.png"));
}

TEST(SystemFallbackCard, TheGatewayRowShowsTheEnvironmentsBase)
{
    // Set through beforeOpen because the session reads its environment when it opens; a value set
    // after the rig is built would come too late.
    SystemRig rig([](TestEnvironment &env) {
        env.set("RODAZA_GATEWAY_BASE", QStringLiteral("https://gateway.example.cn/v1"));
    });
    showCard(rig);
    EXPECT_EQ(rig.text(QStringLiteral("SystemFallbackBaseValue")), QStringLiteral("https://gateway.example.cn/v1"));
}

TEST(SystemFallbackCard, RefreshAsksForANewKeyAndTheCardFollowsWithoutReopening)
{
    SystemRig rig;
    rig.service.route("POST", SystemRig::credentialsPath,
                      HttpResponse::json(200, R"({"data":{"api_key":"sk-week-fresh-0000ABCD"}})"));
    showCard(rig);
    ASSERT_TRUE(status(rig).contains(u"未获得"));

    rig.click(QStringLiteral("SystemKeyRefresh"));
    EXPECT_EQ(rig.store->chat()->statusLine(), QStringLiteral("正在重新申请系统保底 Key…"));
    // Pressed again at once, most likely with the first fetch still under way. Both presses must
    // leave a trace line, even if they end up sharing a request.
    rig.click(QStringLiteral("SystemKeyRefresh"));
    EXPECT_EQ(rig.trace(QStringLiteral("status system-key refresh force=1")).size(), 2);

    ASSERT_TRUE(SystemRig::waitFor([&] { return status(rig).startsWith(u"已缓存"); })) << status(rig).toStdString();
    EXPECT_TRUE(status(rig).contains(u"···ABCD"));
    EXPECT_EQ(fallbackStatusColor(rig), DeskChrome::greenText().rgb());
    // A wait of its own, since the chat's status line may change later than the card's text.
    ASSERT_TRUE(SystemRig::waitFor([&] { return rig.store->chat()->statusLine() == SystemFallbackPrefetch::refreshedLine; }));
    // One request if the second press joined the first, two if it came too late for that. Both are
    // right, so the count is only bounded.
    EXPECT_GE(rig.service.requests().size(), 1);
    EXPECT_LE(rig.service.requests().size(), 2) << "overlapping presses merge";
}
