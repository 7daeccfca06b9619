/*
 * Reads the reply and checks each stored choice; a reply without prefs ends the run early.
 */
#include "FuzzInput.h"

#include "Services/AccountPrefsSync.h"
#include "Support/Text.h"

// The account's reply to the capability-choices request.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<AccountPrefsSync::Choices> choices = AccountPrefsSync::readChoices(FuzzInput::bytes(data, size));
    if (!choices || !choices->prefs)
        return 0;
    for (auto it = choices->prefs->cbegin(); it != choices->prefs->cend(); ++it) {
        FUZZ_CHECK(CapabilityKinds::all().contains(it.key()));
        // Both "" and " a " would fail here: values must arrive trimmed and non-empty.
        FUZZ_CHECK(!it->isEmpty() && Text::trimmed(*it) == *it);
    }
    return 0;
}
