#include "FuzzInput.h"

#include "Dialog/DialogSkills.h"
#include "Mentor/AnswerQrWait.h"
#include "Mentor/AnswerRecords.h"

// Small replies of the account service (answer requests, support feedback) and the stored
// tip record, all read from the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    (void)AnswerQrWait::reply(bytes);
    for (const int status : {200, 401, 500})
        (void)AnswerRecords::noteFromFeedbackResponse(status, bytes);
    if (const auto state = DialogSkills::TipState::fromJson(bytes))
        FUZZ_CHECK(DialogSkills::TipState::fromJson(state->toJson()) == state);
    return 0;
}
