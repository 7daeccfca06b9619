#include "FuzzInput.h"

#include "Records/DeskFiles.h"

#include <QJsonDocument>

// "settings.json" of any earlier version: what decodes is a whole record, and written back
// as the desk writes it (its secrets in the keyring), it decodes to the same record with
// nothing left to repair.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DeskFiles::SettingsInputs inputs;
    inputs.env = {{QStringLiteral("HOME"), FuzzInput::scratchFolder()}};
    const auto decoded = DeskFiles::decodeSettings(FuzzInput::bytes(data, size), inputs);
    if (!decoded)
        return 0;
    // The desk keeps the secrets in the keyring, not in the file, and reads them back from there.
    DeskSettings onDisk = decoded->settings;
    DeskFiles::SettingsInputs reload = inputs;
    for (const QString &key : DeskSettings::secretKeys()) {
        reload.keyringSecrets.insert(key, onDisk.secret(key));
        onDisk.setSecret(key, {});
    }
    const auto again = DeskFiles::decodeSettings(QJsonDocument(onDisk.toJson()).toJson(), reload);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->settings == decoded->settings);
    FUZZ_CHECK(again->defaulted.isEmpty());
    return 0;
}
