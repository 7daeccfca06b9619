#include "FuzzInput.h"

#include "PhoneLink/PhoneBatteryText.h"

// The phone tools' battery reports: adb's dumpsys, the device tool's details, lockdown lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString report = FuzzInput::text(data, size);
    for (const PhoneBatteryReading &reading :
         {PhoneBatteryText::parseADB(report, 0), PhoneBatteryText::parseDevicectl(report), PhoneBatteryText::parseLockdown(report)}) {
        FUZZ_CHECK(reading.known == (reading.level >= 0));
        (void)reading.line();
    }
    return 0;
}
