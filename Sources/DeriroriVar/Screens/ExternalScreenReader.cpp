/*
 * Reduces each listed screen's facts to built-in, mirrored and virtual flags, combining what the
 * platform reports with checks on the name and panel identity.
 */
#include "Screens/ExternalScreenReader.h"

#include "Platform/ScreenFacts.h"

namespace ExternalScreenReader {

std::optional<ScreenSignal> signal(const ScreenFacts &screen)
{
    if (!screen.displayNumber)
        return std::nullopt;
    ScreenSignal out;
    out.builtin = screen.builtin || ExternalScreenNotice::nameLooksBuiltin(screen.name);
    out.mirrored = screen.mirrored;
    // Built-in wins: a built-in panel that lacks vendor or model identity is not taken for
    // virtual.
    out.isVirtual = !out.builtin
        && (ExternalScreenNotice::nameLooksVirtual(screen.name)
            || ExternalScreenNotice::lacksPanelIdentity(screen.vendor, screen.model));
    return out;
}

QList<ScreenSignal> allSignals(ScreenSource &source)
{
    QList<ScreenSignal> out;
    for (const ScreenFacts &screen : source.screens().value_or(QList<ScreenFacts>())) {
        if (const auto s = signal(screen))
            out.append(*s);
    }
    return out;
}

}
