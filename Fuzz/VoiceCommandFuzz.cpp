/*
 * Feeds one text to the command parser's entry points and checks that a volume, when there is one,
 * stays within 0 to 100.
 */
#include "FuzzInput.h"

#include "Voice/VoiceCommand.h"

// What the recogniser heard (or a short typed line): command or question, and its numbers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = FuzzInput::text(data, size);
    // Only the volume and score readers below get the normalised text; the others take it raw.
    const QString n = VoiceCommand::normalize(text);
    const VoiceCommand::Route route = VoiceCommand::route(text);
    if (route.volume)
        FUZZ_CHECK(*route.volume >= 0 && *route.volume <= 100);
    (void)VoiceCommand::status(route);
    // The same words are planned for both the idle and the busy state.
    for (const bool busy : {false, true}) {
        const VoiceCommand::Plan plan = VoiceCommand::plan(text, busy);
        if (plan.volume)
            FUZZ_CHECK(*plan.volume >= 0 && *plan.volume <= 100);
    }
    (void)VoiceCommand::parseNumber(text);
    (void)VoiceCommand::volume(n);
    (void)VoiceCommand::scoreShort(n);
    return 0;
}
