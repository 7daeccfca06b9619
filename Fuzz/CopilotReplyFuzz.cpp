#include "FuzzInput.h"

#include "Copilot/AiAutomationCopilot.h"

// The copilot model's reply, checked against a healthy desk and against one with a problem.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = FuzzInput::text(data, size);
    using namespace AiAutomationCopilot;
    for (const SnapshotInput &input : {SnapshotInput{}, injectSnapshot(QStringLiteral("black"))}) {
        const CopilotDecision decision = parseCopilotResponse(reply, input);
        FUZZ_CHECK(decision.actionId == QStringLiteral("NONE") || allowedActions().contains(decision.actionId));
        (void)decision.buttonLabel();
    }
    return 0;
}
