#include "FuzzInput.h"

#include "Gestures/GestureRules.h"
#include "Support/Json.h"

// "gesture_rules.json": rules that read whole come back equal through their own writer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const GestureRulesRead read = GestureRules::decode(FuzzInput::bytes(data, size));
    FUZZ_CHECK(read.rules.has_value() != !read.error.isEmpty());
    if (read.rules) {
        const GestureRulesRead again = GestureRules::decode(Json::write(read.rules->toJson()));
        FUZZ_CHECK(again.rules == read.rules);
    }
    return 0;
}
