#include "FuzzInput.h"

#include "Services/CapabilityStore.h"

#include <QFile>
#include <algorithm>

// "capabilities.json" as another program may have left it. A document without keys in the
// clear is written as read and reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        FuzzInput::keepSecretsInMemory();
        CapabilityStore::setHomeOverride(FuzzInput::scratchFolder());
        return true;
    }();
    (void)ready;
    FuzzInput::writeScratch(CapabilityStore::fileName, FuzzInput::bytes(data, size));
    const CapabilityStore::Doc doc = CapabilityStore::load();
    const bool keysInClear = std::any_of(doc.personal.begin(), doc.personal.end(),
                                         [](const CapabilityStore::Row &row) { return row.contains(QStringLiteral("apiKey")); });
    FUZZ_CHECK(!CapabilityStore::save(doc));
    // Keys never stay in the file.
    QFile file(CapabilityStore::path());
    FUZZ_CHECK(file.open(QIODevice::ReadOnly) && !file.readAll().contains("\"apiKey\""));
    if (!keysInClear)
        FUZZ_CHECK(CapabilityStore::load() == doc);
    return 0;
}
