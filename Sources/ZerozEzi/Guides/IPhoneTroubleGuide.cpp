/*
 * Turns the probe line and the state of the two channels into a card for the phone page. The phase
 * is read from the wording of IPhoneLinkGuide::line, so those texts act as an interface between
 * the two.
 */
#include "IPhoneTroubleGuide.h"

#include "ConnectionGuide.h"
#include "Support/Text.h"

QString toString(IPhoneTroublePhase phase)
{
    switch (phase) {
    case IPhoneTroublePhase::Disconnected: return QStringLiteral("disconnected");
    case IPhoneTroublePhase::ConnectedUntrusted: return QStringLiteral("connectedUntrusted");
    case IPhoneTroublePhase::TrustedNotLaunched: return QStringLiteral("trustedNotLaunched");
    case IPhoneTroublePhase::LinkAlive: return QStringLiteral("linkAlive");
    }
    return {};
}

// Tries each phase against toString, so the names stand in one place; a new phase must join this
// list too.
std::optional<IPhoneTroublePhase> iPhoneTroublePhaseFromString(const QString &raw)
{
    for (auto p : {IPhoneTroublePhase::Disconnected, IPhoneTroublePhase::ConnectedUntrusted,
                   IPhoneTroublePhase::TrustedNotLaunched, IPhoneTroublePhase::LinkAlive}) {
        if (toString(p) == raw)
            return p;
    }
    return std::nullopt;
}

namespace IPhoneTroubleGuide {

IPhoneTroubleCard card(const QString &probe, bool controlUp, bool videoUp)
{
    using P = IPhoneTroublePhase;
    if (videoUp || controlUp)
        return {P::LinkAlive, cableConnected, aliveNext, false};
    // Android steps keep the cable headline but bring no next step of their own.
    if (ConnectionGuide::holdsTheCable(probe))
        return {P::ConnectedUntrusted, cableConnected, QString(), false};
    const QString trimmed = Text::trimmed(probe);
    if (trimmed.contains(QStringLiteral("已发现 USB iPhone")))
        return {P::TrustedNotLaunched, cableConnected, openNext, false};
    if (trimmed.contains(QStringLiteral("看到了 USB iPhone")))
        return {P::ConnectedUntrusted, cableConnected, trustNext, false};
    // Only this case asks for the static list, as no cable is known.
    return {P::Disconnected, QString(), QString(), true};
}

} // namespace IPhoneTroubleGuide
