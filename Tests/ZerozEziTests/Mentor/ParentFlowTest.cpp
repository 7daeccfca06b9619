#include "Mentor/ParentFlow.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

using Phase = ParentFlow::Phase;
using Grant = ParentFlow::Grant;

namespace {
const QString phone = QStringLiteral("13812345678");
const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);

ParentFlow boundFlow()
{
    return *ParentFlow::fresh(QStringLiteral("tok1")).chooseLAN().bind(QStringLiteral("+86 138 1234 5678"), QStringLiteral("tok2"),
                                                                       QStringLiteral("sec"));
}
}

TEST(ParentFlow, StoredTexts)
{
    for (const Phase p : {Phase::Choose, Phase::Lan, Phase::Idle, Phase::Pending, Phase::Released})
        EXPECT_EQ(ParentFlow::phaseFromString(ParentFlow::toString(p)), p);
    EXPECT_EQ(ParentFlow::toString(Phase::Lan), QStringLiteral("lan"));
    EXPECT_EQ(ParentFlow::phaseFromString(QStringLiteral("Pending")), std::nullopt);
    EXPECT_EQ(ParentFlow::allGrants(), (QList<Grant>{Grant::Always, Grant::Today, Grant::Week, Grant::Hour}));
    QStringList titles;
    for (const Grant g : ParentFlow::allGrants()) {
        EXPECT_EQ(ParentFlow::grantFromString(ParentFlow::toString(g)), g);
        titles.append(ParentFlow::grantTitle(g));
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("一直给答案"), QStringLiteral("今天"), QStringLiteral("本周"), QStringLiteral("一小时")}));
    EXPECT_EQ(ParentFlow::grantFromString(QStringLiteral("month")), std::nullopt);
}

TEST(ParentFlow, OneQuestionFromChoiceToRelease)
{
    const ParentFlow fresh = ParentFlow::fresh(QStringLiteral("tok1"));
    EXPECT_EQ(fresh.phase, Phase::Choose);
    EXPECT_EQ(fresh.grant, Grant::Always);
    EXPECT_FALSE(fresh.bound());
    EXPECT_EQ(fresh.chooseLAN().phase, Phase::Lan);
    EXPECT_EQ(fresh.request(QStringLiteral("q"), t0), std::nullopt);

    EXPECT_EQ(fresh.bind(QStringLiteral("23812345678"), QStringLiteral("tok2"), QStringLiteral("sec")), std::nullopt);
    EXPECT_EQ(ParentFlow::fresh({}).bind(phone, QStringLiteral("tok2"), QStringLiteral("sec")), std::nullopt);
    EXPECT_EQ(fresh.bind(phone, {}, QStringLiteral("sec")), std::nullopt);
    EXPECT_EQ(fresh.bind(phone, QStringLiteral("tok2"), {}), std::nullopt);

    // Binding rotates the pairing token: the link that was shown binds nobody else.
    const ParentFlow bound = boundFlow();
    EXPECT_EQ(bound.phase, Phase::Idle);
    EXPECT_EQ(bound.phone, phone);
    EXPECT_EQ(bound.token, QStringLiteral("tok2"));
    EXPECT_EQ(bound.desk(), (ParentGate::Desk{QStringLiteral("tok2"), phone, QStringLiteral("sec")}));
    EXPECT_EQ(ParentGate::access(bound.desk(), QStringLiteral("tok1"), {}), ParentGate::Access::Expired);
    EXPECT_EQ(bound.openAsk(), bound);
    EXPECT_EQ(bound.chooseLAN().phase, Phase::Idle);

    const auto pending = bound.request(QStringLiteral("  解方程 \n"), t0);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->phase, Phase::Pending);
    EXPECT_EQ(pending->question, QStringLiteral("解方程"));
    EXPECT_EQ(pending->request(QStringLiteral("另一题"), t0), std::nullopt);
    EXPECT_EQ(pending->chooseLAN(), *pending);
    EXPECT_EQ(pending->release(), std::nullopt); // nothing sealed yet

    const ParentFlow sealed = pending->seal(QStringLiteral(" x=2 \n"));
    EXPECT_EQ(sealed.phase, Phase::Pending);
    const auto released = sealed.release();
    ASSERT_TRUE(released);
    EXPECT_EQ(released->first.phase, Phase::Released);
    EXPECT_EQ(released->first.sealed, QStringLiteral("x=2"));
    EXPECT_EQ(released->second, QStringLiteral("x=2"));
    EXPECT_EQ(released->first.cancelPending(), released->first);

    const ParentFlow withdrawn = sealed.cancelPending();
    EXPECT_EQ(withdrawn.phase, Phase::Idle);
    EXPECT_TRUE(withdrawn.question.isEmpty());
    EXPECT_TRUE(withdrawn.sealed.isEmpty());
}

TEST(ParentFlow, RequestTextRules)
{
    EXPECT_EQ(boundFlow().request(QStringLiteral(" \n"), t0)->question, ParentGate::unnamedQuestion);
    EXPECT_EQ(boundFlow().request(QStringLiteral("字").repeated(1000), t0)->question, QStringLiteral("字").repeated(800));
}

TEST(ParentFlow, UnboundFlowsReturnToChoice)
{
    ParentFlow lan = ParentFlow::fresh(QStringLiteral("tok1")).chooseLAN();
    lan.question = QStringLiteral("旧");
    const ParentFlow reopened = lan.openAsk();
    EXPECT_EQ(reopened.phase, Phase::Choose);
    EXPECT_TRUE(reopened.question.isEmpty());

    ParentFlow pendingWithoutParent = lan;
    pendingWithoutParent.phase = Phase::Pending;
    EXPECT_EQ(pendingWithoutParent.cancelPending().phase, Phase::Choose);

    ParentFlow granted = boundFlow();
    granted.applyGrant(Grant::Week, t0, QTimeZone::utc());
    const ParentFlow unbound = granted.unbind(QStringLiteral("tok9"));
    EXPECT_EQ(unbound, (ParentFlow{Phase::Choose, {}, QStringLiteral("tok9"), {}, {}, Grant::Hour, std::nullopt}));
    EXPECT_EQ(unbound.grantPickerLabel(t0), QStringLiteral("定时未开启"));
    EXPECT_FALSE(unbound.grantAllowsAuto(t0));
}

TEST(ParentFlow, PendingRequestsExpireAfterTheTimeout)
{
    const ParentFlow pending = *boundFlow().request(QStringLiteral("题"), t0);
    EXPECT_EQ(pending.expirePending(t0.addSecs(1799)), pending);
    const ParentFlow expired = pending.expirePending(t0.addSecs(1800));
    EXPECT_EQ(expired.phase, Phase::Idle);
    EXPECT_TRUE(expired.question.isEmpty());

    ParentFlow ageless = pending;
    ageless.pendingSince.reset();
    EXPECT_EQ(ageless.expirePending(t0).phase, Phase::Idle);
    EXPECT_EQ(boundFlow().expirePending(t0.addSecs(99999)), boundFlow());
}

TEST(ParentFlow, Grants)
{
    ParentFlow flow = boundFlow();
    EXPECT_TRUE(flow.grantAllowsAuto(t0));
    EXPECT_EQ(flow.grantPickerLabel(t0), QStringLiteral("一直给答案"));

    flow.applyGrant(Grant::Hour, t0, QTimeZone::utc());
    EXPECT_EQ(flow.grantUntil, t0.addSecs(3600));
    EXPECT_TRUE(flow.grantAllowsAuto(t0.addSecs(3599)));
    EXPECT_FALSE(flow.grantAllowsAuto(t0.addSecs(3600)));
    EXPECT_EQ(flow.grantPickerLabel(t0), QStringLiteral("一小时"));
    EXPECT_EQ(flow.grantPickerLabel(t0.addSecs(3600)), QStringLiteral("定时已过"));

    flow.applyGrant(Grant::Week, t0, QTimeZone::utc());
    EXPECT_EQ(flow.grantUntil, t0.addSecs(604800));
    EXPECT_EQ(flow.grantPickerLabel(t0), QStringLiteral("本周"));

    flow.revoke(t0);
    EXPECT_EQ(flow.grant, Grant::Hour);
    EXPECT_EQ(flow.grantPickerLabel(t0), QStringLiteral("定时已过"));
    EXPECT_FALSE(flow.grantAllowsAuto(t0));

    flow.applyGrant(Grant::Always, t0, QTimeZone::utc());
    EXPECT_EQ(flow.grantUntil, std::nullopt);
    EXPECT_TRUE(flow.grantAllowsAuto(t0.addYears(5)));
}

TEST(ParentFlow, TodayEndsAtTheZonesMidnightAcrossDaylightSaving)
{
    const QTimeZone shanghai(QByteArrayLiteral("Asia/Shanghai"));
    const QTimeZone berlin(QByteArrayLiteral("Europe/Berlin"));
    const QTimeZone santiago(QByteArrayLiteral("America/Santiago"));
    ASSERT_TRUE(shanghai.isValid() && berlin.isValid() && santiago.isValid());
    const auto at = [](const QTimeZone &zone, int y, int m, int d, int h, int min) {
        return QDateTime(QDate(y, m, d), QTime(h, min), zone);
    };
    struct Case { const char *name; QTimeZone zone; QDateTime now; QDateTime expected; };
    const Case cases[] = {
        {"23:59 gives midnight, one minute later", shanghai, at(shanghai, 2026, 5, 1, 23, 59), at(shanghai, 2026, 5, 2, 0, 0)},
        // Clocks go forward: the day is 23 hours long, so 86400 s end at 01:00 the next day.
        {"spring forward in Berlin", berlin, at(berlin, 2026, 3, 29, 10, 0), at(berlin, 2026, 3, 30, 1, 0)},
        // Clocks go back: a 25-hour day, so the grant ends at 23:00.
        {"fall back in Berlin", berlin, at(berlin, 2026, 10, 25, 10, 0), at(berlin, 2026, 10, 25, 23, 0)},
        // Santiago skips midnight itself: the day starts at 01:00 and has 23 hours.
        {"day without a midnight in Santiago", santiago, at(santiago, 2026, 9, 6, 12, 0), at(santiago, 2026, 9, 7, 1, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ParentFlow flow = boundFlow();
        // The desk's time arrives in UTC; only the zone decides the calendar day.
        flow.applyGrant(Grant::Today, c.now.toUTC(), c.zone);
        ASSERT_TRUE(flow.grantUntil);
        EXPECT_EQ(flow.grantUntil->toSecsSinceEpoch(), c.expected.toSecsSinceEpoch())
            << flow.grantUntil->toTimeZone(c.zone).toString(Qt::ISODate).toStdString();
        EXPECT_EQ(flow.deadline(c.now, c.zone), flow.grantUntil);
        EXPECT_EQ(flow.grantPickerLabel(c.now), QStringLiteral("今天"));
    }
}
