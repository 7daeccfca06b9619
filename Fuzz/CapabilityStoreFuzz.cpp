#include "FuzzInput.h"

#include "Services/CapabilityHub.h"
#include "Services/CapabilityStore.h"
#include "Services/MemorySecrets.h"

#include "Support/Json.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

// "capabilities.json" as another program may have left it. A document without keys in the
// clear is written as read and reads back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MemorySecrets secrets;
    CapabilityStore store(FuzzInput::scratchFolder(), secrets);
    const CapabilityHub hub(store);
    FuzzInput::writeScratch(CapabilityStore::fileName, FuzzInput::bytes(data, size));
    const CapabilityStore::Doc doc = FuzzInput::settled(store.load());
    // The catalogue built on it: every kind's items and the choice in effect.
    (void)FuzzInput::settled(hub.catalog());
    for (const CapabilityKind kind : {CapabilityKind::Llm, CapabilityKind::Asr, CapabilityKind::Tts}) {
        const CapabilityHub::Lookup chosen = FuzzInput::settled(hub.selected(kind));
        if (chosen.ok())
            (void)CapabilityHub::displayLabel(chosen.value());
    }
    const bool keysInClear = std::any_of(doc.personal.begin(), doc.personal.end(),
                                         [](const CapabilityStore::Row &row) { return row.contains(QStringLiteral("apiKey")); });
    FUZZ_CHECK(!FuzzInput::settled(store.save(doc)));
    // No provider row keeps its key in the file.
    QFile file(store.path());
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const QJsonObject written = Json::parseObject(file.readAll()).value_or(QJsonObject());
    for (const QJsonValue &row : written.value(QStringLiteral("personal")).toArray())
        FUZZ_CHECK(!row.toObject().contains(QStringLiteral("apiKey")));
    if (!keysInClear)
        FUZZ_CHECK(FuzzInput::settled(store.load()) == doc);
    return 0;
}
