#include "FuzzInput.h"

#include "Dialog/DialogSkills.h"

#include <algorithm>

// Text pasted into the chat: every key found is gone from what goes to the model, and shown
// only masked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = FuzzInput::text(data, size);
    const DialogSkills::KeyScan scan = DialogSkills::scanKeys(text);
    for (const QString &key : scan.keys) {
        FUZZ_CHECK(!key.isEmpty() && !scan.outbound.contains(key));
        if (key.size() >= 12)
            FUZZ_CHECK(!DialogSkills::maskTail(key).contains(key.chopped(4)));
        // A key goes only to a vendor whose prefix it carries, or to the one the pupil picked.
        const auto carries = [&key](const DialogSkills::Provider &vendor) {
            return std::any_of(vendor.prefixes.begin(), vendor.prefixes.end(),
                               [&key](const QString &prefix) { return key.startsWith(prefix); });
        };
        for (const DialogSkills::Provider &vendor : DialogSkills::keyCandidates(key))
            FUZZ_CHECK(carries(vendor));
        const QString picked = DialogSkills::providers().constLast().id;
        for (const DialogSkills::Provider &vendor : DialogSkills::keyCandidates(key, picked))
            FUZZ_CHECK(vendor.id == picked || carries(vendor));
        if (DialogSkills::needsVendorChoice(key))
            FUZZ_CHECK(DialogSkills::keyCandidates(key).isEmpty());
    }
    if (!scan.found())
        FUZZ_CHECK(scan.outbound == text);
    return 0;
}
