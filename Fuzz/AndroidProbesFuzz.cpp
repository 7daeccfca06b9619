/*
 * Feeds one fuzzed text to the lsusb and adb parsers and discards their results, so only a crash
 * or sanitizer report fails a run.
 */
#include "FuzzInput.h"

#include "PhoneLink/AndroidAdbChargeProbe.h"
#include "PhoneLink/AndroidLinkGuide.h"
#include "PhoneLink/AndroidUsbPresence.h"

// What the Android cable probes read from tools: lsusb's listing and "adb devices".
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = FuzzInput::text(data, size);
    const QString listing = AndroidUsbPresence::lsusbListing(output);
    (void)AndroidUsbPresence::containsAndroidVid(listing);
    (void)AndroidUsbPresence::containsAndroidVid(output);
    // A hint is asked for only when the text yields a device state.
    if (const auto state = AndroidAdbChargeProbe::parseFirstDeviceState(output))
        (void)AndroidAdbChargeProbe::hintFor(listing, state, QStringLiteral("Pixel 8"));
    (void)AndroidLinkGuide::split(output);
    return 0;
}
