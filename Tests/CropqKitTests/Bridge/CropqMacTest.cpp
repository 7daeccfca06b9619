/*
 * Drives a CropqMac through hold, claim, noteDrop and finishOCR, then reads back the JSON lines
 * that reached its store. The fixture collects the expiry callbacks in a list and gives the
 * recorder a timer that does nothing, so a wait ends only when a test calls its callback. Events
 * pass through the recorder before they reach the store, which is why the tests sync it before
 * they look at lines or files.
 */
#include "Bridge/CropqMac.h"

#include "Support/Json.h"
#include "Support/Printers.h"
#include "Support/TestEnvironment.h"

#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// The defaults show up in the records: phone gives the mode "phone_master", no sample gives the
// source "live", and the negative height must come out as 0.
struct FakeSession : CropqSessionView {
    bool sample = false;
    bool phone = true;
    int width = 1920, height = -5, turn = 180;
    bool usingSample() const override { return sample; }
    bool phoneIsMaster() const override { return phone; }
    int frameWidth() const override { return width; }
    int frameHeight() const override { return height; }
    int rotation() const override { return turn; }
    GestureTuning tuning() const override { return GestureTuning::sensitive; }
};

// The bridge on a session facade; its 20 s waits and the recorder's timers are the test's.
class CropqMacTest : public ::testing::Test {
protected:
    TestEnvironment env;
    FakeSession session;
    // Gets one callback per accepted hold(), in order, so waits[0] belongs to the first box and
    // waits.last() to the newest.
    QList<std::function<void()>> waits;
    // Declared last so that it is destroyed first, while the session it points to and the list its
    // callback fills still exist.
    std::unique_ptr<CropqMac> mac;

    void SetUp() override
    {
        CropqMac::Options o;
        o.directory = env.root() + QStringLiteral("/account");
        o.after = [this](qint64 ms, std::function<void()> fire) {
            EXPECT_EQ(ms, CropqMac::pendingMs);
            waits.append(std::move(fire));
        };
        // The recorder's hold never runs out here, so an event left open stays open until a later
        // call closes it.
        o.recorder.arm = [](qint64, std::function<void()>) {};
        mac = std::make_unique<CropqMac>(o);
        mac->setSession(&session);
        mac->setEnabled(true);
    }

    QRectF box() const { return QRectF(0.1, 0.2, 0.3, 0.4); }

    // Closes the open event before waiting for the recorder; without that the newest event could
    // be absent from the store. Calling it therefore changes state. A line that does not parse
    // becomes an empty object, which keeps the line count right and lets the field checks fail.
    QList<QJsonObject> written()
    {
        mac->recorder().finalizeOpen();
        mac->recorder().sync([] {});
        QList<QJsonObject> out;
        for (const QString &line : mac->store().lines())
            out.append(Json::parseObject(line.toUtf8()).value_or(QJsonObject()));
        return out;
    }
};

// Gives strings as they are and other values as JSON text, so the number 180 can be compared with
// "180". An empty group reads the key from the top level.
QString field(const QJsonObject &o, const QString &group, const QString &key)
{
    const QJsonValue v = group.isEmpty() ? o.value(key) : o.value(group).toObject().value(key);
    return v.isString() ? v.toString() : QString::fromUtf8(Json::write(v));
}

TEST_F(CropqMacTest, ClaimDecidesWhetherTheModelRatesTheCrop)
{
    struct Case {
        const char *name;
        bool sendNow, jpeg, grade;
        QString visual;
        bool claimed;
        QString kind; // empty: nothing written, the box still pending
        QString gate, tag;
    };
    const Case cases[] = {
        {"picture, plain question", false, true, false, {}, true, QStringLiteral("box_sent"), QStringLiteral("pass"),
         QStringLiteral("missing")},
        {"picture with a visual request", false, true, false, QStringLiteral("画图"), false, QStringLiteral("box_sent"),
         QStringLiteral("none"), QStringLiteral("n/a")},
        {"sent at once without a picture", true, false, false, {}, false, QStringLiteral("box_sent"),
         QStringLiteral("none"), QStringLiteral("n/a")},
        {"no picture, not sent at once", false, false, false, {}, false, {}, {}, {}},
        {"grading never takes the box", true, true, true, {}, false, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Switching off forgets the pending box and the stored events, so a case does not see what
        // the previous one left behind. The grading case, for one, ends with its box still
        // pending.
        mac->setEnabled(false);
        mac->setEnabled(true);
        mac->hold(box(), c.sendNow);
        // The return value tells whether a rating is expected, not whether the box was used: a box
        // sent at once without a picture returns false and is still written as box_sent, with the
        // tag "n/a" instead of "missing".
        EXPECT_EQ(mac->claim(c.jpeg, c.grade, c.visual), c.claimed);
        EXPECT_EQ(mac->hasPending(), c.kind.isEmpty());
        const QList<QJsonObject> lines = written();
        if (c.kind.isEmpty()) {
            EXPECT_TRUE(lines.isEmpty());
            continue;
        }
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(field(lines[0], {}, QStringLiteral("kind")), c.kind);
        EXPECT_EQ(field(lines[0], QStringLiteral("ocr"), QStringLiteral("gate")), c.gate);
        EXPECT_EQ(field(lines[0], QStringLiteral("llm"), QStringLiteral("tag")), c.tag);
        // The expiry of a claimed box does nothing.
        waits.last()();
        EXPECT_EQ(written().size(), 1);
    }
}

TEST_F(CropqMacTest, UnclaimedBoxIsDroppedAfterTwentySeconds)
{
    mac->hold(box(), false);
    mac->hold(QRectF(-0.01, 0.5, 1.2, 0.25), false);
    ASSERT_EQ(waits.size(), 2);
    // The first box has already been replaced, so its late expiry must leave the second one
    // pending. The replaced box writes no line of its own, hence the single line below.
    waits[0]();
    EXPECT_TRUE(mac->hasPending());
    waits[1]();
    EXPECT_FALSE(mac->hasPending());
    // Only synced, not read through written(): that would call finalizeOpen() and hide whether the
    // expiry closed the event by itself.
    mac->recorder().sync([] {});
    const QStringList lines = mac->store().lines(); // written at once, not at the recorder's timer
    ASSERT_EQ(lines.size(), 1);
    const QJsonObject e = *Json::parseObject(lines[0].toUtf8());
    EXPECT_EQ(field(e, {}, QStringLiteral("kind")), QStringLiteral("box_dropped"));
    EXPECT_EQ(field(e, QStringLiteral("gesture"), QStringLiteral("drop_reason")), QStringLiteral("released_unformed"));
    EXPECT_EQ(field(e, {}, QStringLiteral("mode")), QStringLiteral("phone_master"));
    EXPECT_EQ(field(e, QStringLiteral("box"), QStringLiteral("source")), QStringLiteral("live")) << "a camera picture";
    EXPECT_EQ(field(e, QStringLiteral("box"), QStringLiteral("frame_h")), QStringLiteral("0"));
    EXPECT_EQ(field(e, QStringLiteral("box"), QStringLiteral("rotation")), QStringLiteral("180"));
    EXPECT_EQ(e.value(QStringLiteral("algo")).toObject().value(QStringLiteral("params")).toObject().size(), 16);

    // Sides are brought into the range 0 to 1: x -0.01 becomes 0 and width 1.2 becomes 1.
    EXPECT_EQ(CropqMac::rounded(QRectF(-0.01, 0.5, 1.2, 0.25)), (CropqRect{0, 0.5, 1, 0.25}));
    // A negative width is turned round: 0.5 - 0.2 gives the left edge 0.3 with width 0.2. Height
    // 0.12345 is rounded to thousandths, 0.123.
    EXPECT_EQ(CropqMac::rounded(QRectF(0.5, 0.5, -0.2, 0.12345)), (CropqRect{0.3, 0.5, 0.2, 0.123}));
}

TEST_F(CropqMacTest, DropsAndRejections)
{
    mac->hold(box(), false);
    // The held box is written as a drop of its own before this one, so two noteDrop() calls give
    // three box_dropped lines. "misfire" is not kept as a reason and is recorded as
    // "released_unformed".
    mac->noteDrop(QStringLiteral("misfire"));
    mac->noteDrop(QStringLiteral("hand_lost"));
    mac->hold(box(), false);
    // Finishing while a box is still held records it as rejected, the fourth line.
    mac->finishOCR();
    const QList<QJsonObject> lines = written();
    ASSERT_EQ(lines.size(), 4);
    const QStringList kinds{field(lines[0], {}, QStringLiteral("kind")), field(lines[1], {}, QStringLiteral("kind")),
                            field(lines[2], {}, QStringLiteral("kind")), field(lines[3], {}, QStringLiteral("kind"))};
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("box_dropped"), QStringLiteral("box_dropped"),
                                  QStringLiteral("box_dropped"), QStringLiteral("ocr_rejected")}));
    EXPECT_EQ(field(lines[1], QStringLiteral("gesture"), QStringLiteral("drop_reason")), QStringLiteral("released_unformed"));
    EXPECT_EQ(field(lines[2], QStringLiteral("gesture"), QStringLiteral("drop_reason")), QStringLiteral("hand_lost"));
    EXPECT_EQ(field(lines[3], QStringLiteral("ocr"), QStringLiteral("gate")), QStringLiteral("reject"));
}

TEST_F(CropqMacTest, TurningOffForgetsTheBoxAndTheEvents)
{
    mac->noteDrop(QStringLiteral("hand_lost"));
    mac->hold(box(), true);
    ASSERT_EQ(written().size(), 1);
    // Switching off removes the file already written as well as the pending box; neither the late
    // expiry nor a claim may bring anything back.
    mac->setEnabled(false);
    waits.last()();
    mac->recorder().sync([] {});
    EXPECT_FALSE(QFileInfo::exists(mac->store().fileUrl()));
    EXPECT_FALSE(mac->claim(true, false, {}));

    mac->setEnabled(true);
    mac->hold(box(), true);
    mac->setEnabled(false);
    // Called while off, so it must not record the box held before, and switching on again must not
    // revive that box.
    mac->finishOCR();
    mac->setEnabled(true);
    EXPECT_FALSE(mac->claim(true, false, {}));
    EXPECT_TRUE(written().isEmpty());
}

TEST(CropqMac, RecordsNothingBeforeConsent)
{
    TestEnvironment env;
    CropqMac::Options o;
    o.directory = env.root() + QStringLiteral("/account");
    o.after = [](qint64, std::function<void()>) {};
    // Neither a session nor setEnabled(true) is given: the calls below must do nothing, down to
    // not creating the account directory.
    CropqMac mac(o);
    EXPECT_FALSE(mac.isEnabled());
    mac.hold(QRectF(0, 0, 1, 1), true);
    EXPECT_FALSE(mac.claim(true, false, {}));
    mac.noteDrop(QStringLiteral("hand_lost"));
    mac.recorder().sync([] {});
    EXPECT_FALSE(QFileInfo::exists(o.directory));
}

} // namespace
