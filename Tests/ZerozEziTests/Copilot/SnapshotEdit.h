#pragma once
#include "Copilot/AiAutomationCopilot.h"

#include <functional>

// Table rows state only what differs from the default snapshot.
using SnapshotEdit = std::function<void(AiAutomationCopilot::SnapshotInput &)>;

inline AiAutomationCopilot::SnapshotInput editedSnapshot(const SnapshotEdit &edit)
{
    AiAutomationCopilot::SnapshotInput in;
    if (edit)
        edit(in);
    return in;
}
