#include "FuzzInput.h"

#include "Records/DeskFiles.h"

#include <QJsonDocument>

// "settings.json" of any earlier version: what decodes is a whole record, and written back
// as the desk writes it, it decodes to the same record with nothing left to repair.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DeskFiles::SettingsInputs inputs;
    inputs.env = {{QStringLiteral("HOME"), FuzzInput::scratchFolder()}};
    const auto decoded = DeskFiles::decodeSettings(FuzzInput::bytes(data, size), inputs);
    if (!decoded)
        return 0;
    DeskSettings onDisk = decoded->settings;
    for (const QString &key : DeskSettings::secretKeys())
        onDisk.setSecret(key, {});
    const auto again = DeskFiles::decodeSettings(QJsonDocument(onDisk.toJson()).toJson(), inputs);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->settings == onDisk);
    FUZZ_CHECK(again->defaulted.isEmpty());
    return 0;
}
