#include "FuzzInput.h"

#include "Chat/ChatPlain.h"

// A model's grading reply, read and turned into the bubble and the follow-up asks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = FuzzInput::text(data, size);
    if (const auto grade = ChatPlain::parseGrade(reply)) {
        if (grade->score)
            FUZZ_CHECK(*grade->score >= 0 && *grade->score <= 100);
        (void)ChatPlain::formatGradeBubble(1, grade->score, grade->summary, grade->items, true);
        for (qsizetype i = 0; i < grade->items.size(); ++i) {
            (void)ChatPlain::gradeNumber(grade->items[i], i);
            (void)ChatPlain::gradeFollowAsk(grade->items[i], i);
        }
    }
    (void)ChatPlain::shortAnswer(reply);
    return 0;
}
