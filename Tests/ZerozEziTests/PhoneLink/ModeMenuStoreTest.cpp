/*
 * Feeds JSON events to a ModeMenuStore and checks what its view, offer ids, probe and clock show
 * afterwards, then checks the request text and reply parsing of ModeMenuHTTP. Within a store test
 * the order of the apply() calls matters, because later expectations build on the state left by
 * earlier events. No test sleeps: time passes through tick events that carry milliseconds, so both
 * sides of a deadline can be hit exactly. The HTTP tests need no connection, since they compare
 * request bytes and hand parsed JSON straight to the readers.
 */
#include "PhoneLink/ModeMenu.h"
#include "PhoneLink/ModeMenuHTTP.h"
#include "PhoneLink/ModeMenuStore.h"
#include "Support/Printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// The name is inserted last, so an "e" key already present in the extra fields would be replaced
// by it.
QJsonObject ev(const char *name, QJsonObject more = {})
{
    more.insert(QStringLiteral("e"), QString::fromLatin1(name));
    return more;
}
// The value is an amount to move forward, not a point in time: ticks of 3000 and 2000 together use
// up a 5000 ms offer.
QJsonObject tick(qint64 ms)
{
    return ev("tick", {{QStringLiteral("ms"), ms}});
}
// Without an id the "offer_id" key is left out altogether, and the store then judges the pick by
// its present state. The fixed source "desktop" is what later shows up as the winner.
QJsonObject select(const QString &mode, const std::optional<QString> &offerId = {})
{
    QJsonObject e = ev("select", {{QStringLiteral("mode"), mode}, {QStringLiteral("source"), QStringLiteral("desktop")}});
    if (offerId)
        e.insert(QStringLiteral("offer_id"), *offerId);
    return e;
}
// Each store counts its own offers from one and pads the number to twelve digits, so the first
// offer in a new store has this id and the next ends in 2.
const QString firstId = QStringLiteral("000000000001");

} // namespace

TEST(ModeMenuStore, FreshStore)
{
    const ModeMenuStore store;
    ModeMenuStore::View expected;
    expected.state = ModeMenuStore::State::Idle;
    expected.choices = {QStringLiteral("camera"), QStringLiteral("master")};
    // Comparing the whole view also catches a flag or value that a new store has set too early;
    // members not named above keep the defaults of View.
    EXPECT_EQ(store.view(), expected);
}

TEST(ModeMenuStore, BareOfferTimesOutIntoItsDefault)
{
    ModeMenuStore store;
    // The event brings no cause, probe or preference, so the values expected below are the store's
    // own fallbacks.
    store.apply(ev("offer"));
    EXPECT_EQ(store.offerId(), firstId);
    ModeMenuStore::View v = store.view();
    EXPECT_EQ(v.state, ModeMenuStore::State::Open);
    EXPECT_EQ(v.remainingMs, 5000);
    EXPECT_EQ(v.defaultMode, QStringLiteral("camera")); // stored default "last", no last mode
    EXPECT_EQ(v.reason, QStringLiteral("没有检测到电脑或扩展屏"));
    EXPECT_TRUE(v.offerPresent);
    EXPECT_FALSE(v.restarted);

    store.apply(tick(3000));
    EXPECT_EQ(store.view().remainingMs, 2000);
    // 5000 - 3000 - 2000 leaves exactly 0, and reaching the deadline is enough to commit; no
    // further tick is needed.
    store.apply(tick(2000));
    v = store.view();
    EXPECT_EQ(v.state, ModeMenuStore::State::Committed);
    EXPECT_EQ(v.winner, QStringLiteral("timeout"));
    EXPECT_EQ(v.mode, QStringLiteral("camera"));
    EXPECT_EQ(v.remainingMs, 0);
    EXPECT_FALSE(v.offerPresent);
}

TEST(ModeMenuStore, AutomaticDefaultFollowsADeskSeen)
{
    // With "auto" the peer decides: master while no desk is known, camera once the peer is "lan".
    const QJsonObject autoOffer = ev("offer", {{QStringLiteral("default_mode"), QStringLiteral("auto")}});
    ModeMenuStore alone;
    alone.apply(autoOffer);
    EXPECT_EQ(alone.view().defaultMode, QStringLiteral("master"));
    // A desk seen while the offer is open makes it a LAN peer at once.
    alone.apply(ev("desk"));
    EXPECT_EQ(alone.probe().peer, QStringLiteral("lan"));
    EXPECT_EQ(alone.view().defaultMode, QStringLiteral("camera"));

    ModeMenuStore recent;
    // Moving the clock first gives the desk a time other than zero. It is seen at 10000 and the
    // offer comes at 13000, an age of 3000 ms that still counts.
    recent.apply(tick(10'000));
    recent.apply(ev("desk"));
    recent.apply(tick(3000)); // still within the window
    recent.apply(autoOffer);
    EXPECT_EQ(recent.view().defaultMode, QStringLiteral("camera"));

    ModeMenuStore old;
    old.apply(ev("desk"));
    // One millisecond past the 3000 ms window, the desk is forgotten and the default falls back to
    // master.
    old.apply(tick(3001));
    old.apply(autoOffer);
    EXPECT_EQ(old.view().defaultMode, QStringLiteral("master"));
}

TEST(ModeMenuStore, SelectionOutcomes)
{
    ModeMenuStore stale;
    // With no offer open, a pick that names one is marked stale and leaves the store idle.
    stale.apply(select(QStringLiteral("camera"), QStringLiteral("previous")));
    EXPECT_TRUE(stale.view().stale);
    EXPECT_EQ(stale.view().state, ModeMenuStore::State::Idle);

    ModeMenuStore store;
    store.apply(ev("offer"));
    // Mode names are case-sensitive. A bad one is flagged but does not use up the offer, so a
    // later pick can still win.
    store.apply(select(QStringLiteral("Camera")));
    ModeMenuStore::View v = store.view();
    EXPECT_TRUE(v.badMode);
    EXPECT_EQ(v.mode, std::nullopt);
    EXPECT_EQ(v.state, ModeMenuStore::State::Open);

    // The flags describe the latest refused selection and do not add up: stale replaces badMode
    // here.
    store.apply(select(QStringLiteral("camera"), QStringLiteral("000000000009")));
    EXPECT_TRUE(store.view().stale);
    EXPECT_FALSE(store.view().badMode);
    // A successful selection keeps the flags of the one before.
    store.apply(select(QStringLiteral("camera"), firstId));
    v = store.view();
    EXPECT_EQ(v.state, ModeMenuStore::State::Committed);
    EXPECT_EQ(v.mode, QStringLiteral("camera"));
    EXPECT_EQ(v.winner, QStringLiteral("desktop"));
    EXPECT_TRUE(v.stale);

    // No id is given, so this pick cannot be stale. It is late because the offer is already
    // committed, and the mode entered first stays.
    store.apply(select(QStringLiteral("master")));
    v = store.view();
    EXPECT_TRUE(v.late);
    EXPECT_FALSE(v.stale);
    EXPECT_EQ(v.mode, QStringLiteral("camera"));
}

TEST(ModeMenuStore, ExtendedEntersBySituation)
{
    struct Case { const char *display; const char *entered; };
    // Without a display there is nothing to extend to, so the same choice enters master instead.
    for (const Case &c : {Case{"present", "extended"}, Case{"none", "master"}}) {
        SCOPED_TRACE(c.display);
        ModeMenuStore store;
        store.apply(ev("offer", {{QStringLiteral("display"), QString::fromLatin1(c.display)}}));
        store.apply(select(QStringLiteral("extended")));
        EXPECT_EQ(store.view().mode, QString::fromLatin1(c.entered));
    }
}

TEST(ModeMenuStore, OffersReplugsAndLinkGaps)
{
    ModeMenuStore store;
    store.apply(ev("offer"));
    store.apply(tick(1000));
    // A second offer while one is open joins it: the id stays and the countdown goes on from 5000
    // - 1000 = 4000, but the newly reported peer is taken over.
    store.apply(ev("offer", {{QStringLiteral("cause"), QStringLiteral("launch")}, {QStringLiteral("peer"), QStringLiteral("lan")}}));
    EXPECT_EQ(store.offerId(), firstId);
    EXPECT_TRUE(store.view().joined);
    EXPECT_EQ(store.view().remainingMs, 4000);
    EXPECT_EQ(store.probe().peer, QStringLiteral("lan"));

    // A gap of exactly 2000 ms is tolerated. One millisecond more replaces the offer with a new id
    // and a full countdown.
    store.apply(ev("link", {{QStringLiteral("down_ms"), 2000}}));
    EXPECT_EQ(store.offerId(), firstId);
    EXPECT_FALSE(store.view().restarted);
    store.apply(ev("link", {{QStringLiteral("down_ms"), 2001}}));
    EXPECT_EQ(store.offerId(), QStringLiteral("000000000002"));
    EXPECT_EQ(store.previousId(), firstId);
    EXPECT_TRUE(store.view().restarted);
    EXPECT_FALSE(store.view().joined);
    EXPECT_EQ(store.view().remainingMs, 5000);

    // Cancelling commits like any other mode, so the following offer finds nothing open to join
    // and gets a third id. It is a plain new offer, hence not marked restarted.
    store.apply(select(QStringLiteral("cancel")));
    EXPECT_EQ(store.view().mode, QStringLiteral("cancel"));
    store.apply(ev("offer", {{QStringLiteral("cause"), QStringLiteral("launch")}}));
    EXPECT_EQ(store.offerId(), QStringLiteral("000000000003"));
    EXPECT_EQ(store.view().state, ModeMenuStore::State::Open);
    EXPECT_FALSE(store.view().restarted);

    // A replug replaces the open offer at once, with no gap length to compare.
    store.apply(ev("replug"));
    EXPECT_EQ(store.offerId(), QStringLiteral("000000000004"));
    EXPECT_TRUE(store.view().restarted);

    // The offer is withdrawn without a successor: its id moves to previousId, and the default and
    // countdown become empty rather than zero.
    store.apply(ev("old_peer"));
    ModeMenuStore::View v = store.view();
    EXPECT_EQ(v.state, ModeMenuStore::State::Idle);
    EXPECT_EQ(store.offerId(), std::nullopt);
    EXPECT_EQ(store.previousId(), QStringLiteral("000000000004"));
    EXPECT_EQ(v.defaultMode, std::nullopt);
    EXPECT_EQ(v.remainingMs, std::nullopt);
    store.apply(tick(60'000)); // a tick never leaves idle
    EXPECT_EQ(store.view().state, ModeMenuStore::State::Idle);
}

TEST(ModeMenuStore, MalformedEventsChangeNothing)
{
    ModeMenuStore store;
    store.apply(ev("offer"));
    const ModeMenuStore::View before = store.view();
    // In turn: a name that is no string, no name, an unknown name and a duration given as text.
    // The 9000 ms would run out the 5000 ms offer, so taking either one as a tick would show in
    // the comparison.
    store.apply({{QStringLiteral("e"), 7}});
    store.apply({{QStringLiteral("ms"), 9000}});
    store.apply(ev("unknown"));
    store.apply(ev("tick", {{QStringLiteral("ms"), QStringLiteral("9000")}}));
    EXPECT_EQ(store.view(), before);
    // Absurd ticks saturate instead of wrapping the clock around.
    store.apply(tick(std::numeric_limits<qint64>::max()));
    // The clock already stands at the maximum, so a plain signed addition would overflow here.
    store.apply(tick(std::numeric_limits<qint64>::max()));
    EXPECT_EQ(store.clock(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(store.view().winner, QStringLiteral("timeout"));
}

TEST(ModeMenuStore, StateWords)
{
    struct Case { ModeMenuStore::State state; const char *text; };
    const Case cases[] = {{ModeMenuStore::State::Idle, "idle"},
                          {ModeMenuStore::State::Open, "open"},
                          {ModeMenuStore::State::Committed, "committed"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ModeMenuStore::toString(c.state), QString::fromLatin1(c.text));
        EXPECT_EQ(ModeMenuStore::stateFromString(QString::fromLatin1(c.text)), c.state);
    }
    // Matching is exact, with no trimming or case folding, and unknown text gives no value instead
    // of a default state.
    for (const char *unknown : {"", "Open", " idle", "closed"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(ModeMenuStore::stateFromString(QString::fromLatin1(unknown)), std::nullopt);
    }
}

TEST(ModeMenuHTTP, MenuRequestsCarryTheirBodies)
{
    ModeMenuContext context;
    // These two values are rewritten on the way out: "extended" is sent as "master", and "auto",
    // which is no mode one can have entered, as an empty last mode. The usb and peer values
    // expected below are the context's defaults.
    context.defaultMode = QStringLiteral("extended");
    context.lastMode = QStringLiteral("auto");
    context.display = QStringLiteral("present");
    const QByteArray request = ModeMenuHTTP::offerPost(QStringLiteral("retry"), context);
    ASSERT_TRUE(request.startsWith("POST /mode/offer HTTP/1.1\r\n"));
    const QByteArray body = request.mid(request.indexOf("\r\n\r\n") + 4);
    // Parsing first makes this comparison independent of key order and spacing.
    EXPECT_EQ(QJsonDocument::fromJson(body).object(),
              (QJsonObject{{QStringLiteral("cause"), QStringLiteral("retry")},
                           {QStringLiteral("default_mode"), QStringLiteral("master")},
                           {QStringLiteral("last_mode"), QString()},
                           {QStringLiteral("probe"), QJsonObject{{QStringLiteral("usb"), QStringLiteral("cable")},
                                                                 {QStringLiteral("display"), QStringLiteral("present")},
                                                                 {QStringLiteral("peer"), QStringLiteral("lan")}}}}));
    // Here the raw text is compared, so the body must be compact with its keys in alphabetical
    // order, as QJsonObject keeps them.
    EXPECT_TRUE(ModeMenuHTTP::selectRequest(firstId, QStringLiteral("camera"), QStringLiteral("desktop"), true)
                    .endsWith("{\"mode\":\"camera\",\"offer_id\":\"000000000001\",\"source\":\"desktop\",\"user\":true}"));
    EXPECT_TRUE(ModeMenuHTTP::healthRequest().startsWith("GET /health HTTP/1.1\r\n"));
    EXPECT_TRUE(ModeMenuHTTP::offerRequest().startsWith("GET /mode/offer HTTP/1.1\r\n"));
    EXPECT_TRUE(ModeMenuHTTP::resultRequest().startsWith("GET /mode/result HTTP/1.1\r\n"));
}

TEST(ModeMenuHTTP, HealthOfferAndResultReplies)
{
    // Text that fails to parse becomes an empty object, so a typo in a literal would quietly test
    // that instead.
    auto obj = [](const char *json) { return QJsonDocument::fromJson(json).object(); };
    // The value must be a JSON number: 2.5 is accepted, while 0 and the text "1" are not.
    EXPECT_TRUE(ModeMenuHTTP::understandsMenu(obj(R"({"mode_menu":1})")));
    EXPECT_TRUE(ModeMenuHTTP::understandsMenu(obj(R"({"mode_menu":2.5})")));
    EXPECT_FALSE(ModeMenuHTTP::understandsMenu(obj(R"({"mode_menu":"1"})")));
    EXPECT_FALSE(ModeMenuHTTP::understandsMenu(obj(R"({"mode_menu":0})")));

    // An explicit null means no offer, even with an id beside it. Otherwise a nested object is
    // unwrapped, and a flat reply is recognised by a text id or by its op.
    EXPECT_EQ(ModeMenuHTTP::offer(obj(R"({"offer":null,"offer_id":"x"})")), std::nullopt);
    EXPECT_EQ(ModeMenuHTTP::offer(obj(R"({"offer":{"offer_id":"a"}})")), obj(R"({"offer_id":"a"})"));
    EXPECT_EQ(ModeMenuHTTP::offer(obj(R"({"offer_id":"b"})")), obj(R"({"offer_id":"b"})"));
    EXPECT_EQ(ModeMenuHTTP::offer(obj(R"({"op":"mode_offer"})")), obj(R"({"op":"mode_offer"})"));
    EXPECT_EQ(ModeMenuHTTP::offer(obj(R"({"offer_id":3,"offer":"x"})")), std::nullopt);

    // Null again wins over the fields beside it. The mere presence of "accepted" marks a flat
    // result, even when its value is null, but a mode alone does not.
    EXPECT_EQ(ModeMenuHTTP::result(obj(R"({"result":null,"winner":"timeout"})")), std::nullopt);
    EXPECT_EQ(ModeMenuHTTP::result(obj(R"({"accepted":null})")), obj(R"({"accepted":null})"));
    EXPECT_EQ(ModeMenuHTTP::result(obj(R"({"mode":"camera"})")), std::nullopt);

    // The number among the choices is dropped and the remaining texts keep their order.
    const ModeMenuHTTP::Offer offer = ModeMenuHTTP::Offer::read(obj(
        R"({"offer_id":"000000000002","state":"open","reason":"r","remaining_ms":4200,"default_mode":"master","choices":["camera",1,"master"]})"));
    EXPECT_EQ(offer, (ModeMenuHTTP::Offer{QStringLiteral("000000000002"), QStringLiteral("open"), QStringLiteral("r"), 4200,
                                          QStringLiteral("master"), {QStringLiteral("camera"), QStringLiteral("master")}, {}}));
    // A missing answer counts as accepted, and so does text such as "no"; false and the number 0
    // refuse.
    struct Accepted { const char *json; bool accepted; };
    for (const Accepted &c : {Accepted{R"({})", true}, Accepted{R"({"accepted":false})", false},
                              Accepted{R"({"accepted":0})", false}, Accepted{R"({"accepted":"no"})", true}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ModeMenuHTTP::Result::read(obj(c.json)).accepted, c.accepted);
    }
    EXPECT_EQ(ModeMenuHTTP::Result::read(obj(R"({"winner":"w","board_target":"b","reason":"late","mode":"master"})")),
              (ModeMenuHTTP::Result{true, QStringLiteral("master"), QStringLiteral("w"), QStringLiteral("b"), QStringLiteral("late")}));
}
