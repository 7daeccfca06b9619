/*
 * Holds costly commands to one per cooldown, with a single time shared by all of them; other
 * commands pass and leave that time alone.
 */
#include "GestureGate.h"

#include "TouchPad/GestureCommand.h"

bool GestureGate::isCostly(const GestureCommand &command)
{
    using Kind = GestureCommand::Kind;
    if (command.kind == Kind::SendText)
        return true;
    return command.kind == Kind::Named
        && (command.id == QLatin1String("continue") || command.id == QLatin1String("mindmap")
            || command.id == QLatin1String("animation"));
}

bool GestureGate::allow(const GestureCommand &command, double now)
{
    if (!isCostly(command))
        return true;
    if (lastCostly && now - *lastCostly < cooldown)
        return false;
    // Set only when allowed, so refused tries do not prolong the wait.
    lastCostly = now;
    return true;
}
