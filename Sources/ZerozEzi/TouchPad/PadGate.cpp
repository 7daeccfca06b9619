/*
 * Tests the kind of command before the clock, so free commands neither wait for the cooldown nor
 * restart it.
 */
#include "PadGate.h"

#include "TouchPad/PadCommand.h"

bool PadGate::isCostly(const PadCommand &command)
{
    using Kind = PadCommand::Kind;
    if (command.kind == Kind::SendText)
        return true;
    return command.kind == Kind::Named
        && (command.id == QLatin1String("continue") || command.id == QLatin1String("mindmap")
            || command.id == QLatin1String("animation"));
}

bool PadGate::allow(const PadCommand &command, double now)
{
    if (!isCostly(command))
        return true;
    // A refused command leaves lastCostly alone: after one let through at 10.0, 12.4 is refused
    // and 12.5 passes.
    if (lastCostly && now - *lastCostly < cooldown)
        return false;
    lastCostly = now;
    return true;
}
