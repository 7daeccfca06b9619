/*
 * Checks which trouble card is picked from the link probe text and the two live signals, control
 * and video. A live signal outranks the probe; without one, the probe text settles the phase. The
 * probe lines are mostly taken from the guides that word them, so rewording a guide without
 * teaching the card to read the new text fails here.
 */
#include "Guides/ConnectionGuide.h"
#include "Guides/IPhoneLinkGuide.h"
#include "Guides/IPhoneTroubleGuide.h"
#include "Support/Printers.h"

#include <gtest/gtest.h>

TEST(IPhoneTroubleGuide, Cards)
{
    using P = IPhoneTroublePhase;
    namespace G = IPhoneTroubleGuide;
    // The expected card holds the phase, the cable text, the next-step text and a flag that is
    // true in the Disconnected rows, where both texts are empty.
    struct Case { const char *name; QString probe; bool control, video; IPhoneTroubleCard expected; };
    const Case cases[] = {
        {"nothing", QString(), false, false, {P::Disconnected, {}, {}, true}},
        {"video alone is alive, whatever the probe", QStringLiteral("没有连上 usbmux。"), false, true,
         {P::LinkAlive, G::cableConnected, QStringLiteral("链路已经接通。"), false}},
        {"control alone", QString(), true, false, {P::LinkAlive, G::cableConnected, G::aliveNext, false}},
        {"trusted", IPhoneLinkGuide::line(true, true, QStringLiteral("SERIAL")), false, false,
         {P::TrustedNotLaunched, G::cableConnected, QStringLiteral("请在 iPhone 上点开voze。"), false}},
        {"untrusted", IPhoneLinkGuide::line(true, true, QString()), false, false,
         {P::ConnectedUntrusted, G::cableConnected, QStringLiteral("请先解锁 iPhone，再点「信任此电脑」。"), false}},
        {"no iPhone", IPhoneLinkGuide::line(true, false, QString()), false, false, {P::Disconnected, {}, {}, true}},
        {"no usbmux", IPhoneLinkGuide::line(false, false, QString()), false, false, {P::Disconnected, {}, {}, true}},
        {"Android charge-only", ConnectionGuide::attachedModeHint(QStringLiteral("P60")), false, false,
         {P::ConnectedUntrusted, QStringLiteral("✅ 数据线已连接"), QString(), false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IPhoneTroubleGuide::card(c.probe, c.control, c.video), c.expected);
    }
}

TEST(IPhoneTroubleGuide, PhaseNames)
{
    for (auto p : {IPhoneTroublePhase::Disconnected, IPhoneTroublePhase::ConnectedUntrusted,
                   IPhoneTroublePhase::TrustedNotLaunched, IPhoneTroublePhase::LinkAlive})
        EXPECT_EQ(iPhoneTroublePhaseFromString(toString(p)), p);
    EXPECT_EQ(toString(IPhoneTroublePhase::TrustedNotLaunched), QStringLiteral("trustedNotLaunched"));
    // Names are matched by exact spelling, so the capitalised enumerator name gives nullopt
    // instead of being folded to the stored form.
    EXPECT_EQ(iPhoneTroublePhaseFromString(QStringLiteral("LinkAlive")), std::nullopt);
}
