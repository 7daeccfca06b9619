#include "FuzzInput.h"

#include "Dialog/DialogSkills.h"

// A vendor's "/models" reply to a pasted key, and the model picked from it for each vendor.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QStringList> models = DialogSkills::parseModelList(FuzzInput::bytes(data, size));
    if (!models)
        return 0;
    FUZZ_CHECK(!models->isEmpty());
    for (const QString &id : *models)
        FUZZ_CHECK(!id.isEmpty());
    for (const DialogSkills::Provider &provider : DialogSkills::providers()) {
        if (const std::optional<QString> chosen = DialogSkills::chooseModel(provider, *models))
            FUZZ_CHECK(models->contains(*chosen));
    }
    return 0;
}
