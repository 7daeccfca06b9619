#include "FuzzInput.h"

#include "Services/AccountProvidersSync.h"
#include "Services/CapabilityHub.h"
#include "Services/CapabilityStore.h"
#include "Services/MemorySecrets.h"
#include "Support/Json.h"

#include <QFile>
#include <QJsonObject>

// "providers.json" as another program may have left it: read, the model picker built from it,
// written back and read again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzInput::writeScratch(QStringLiteral("providers.json"), FuzzInput::bytes(data, size));
    MemorySecrets secrets;
    CapabilityStore store(FuzzInput::scratchFolder(), secrets);
    CapabilityHub hub(store);
    const AccountProvidersSync mirror(hub, path);
    const AccountProvidersSync::Records records = FuzzInput::settled(mirror.load());
    (void)AccountProvidersSync::hubChoices(records);
    // A rewrite may settle what the file left open (an id taken from an untrimmed key); from
    // then on the records read back unchanged.
    FuzzInput::settled(mirror.save(records));
    const AccountProvidersSync::Records settled = FuzzInput::settled(mirror.load());
    FUZZ_CHECK(settled.keys() == records.keys());
    FuzzInput::settled(mirror.save(settled));
    FUZZ_CHECK(FuzzInput::settled(mirror.load()) == settled);
    // The file keeps every record's "apiKey" member, always empty.
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const QJsonObject providers = Json::parseObject(file.readAll()).value_or(QJsonObject()).value(QStringLiteral("providers")).toObject();
    for (const QJsonValue &record : providers)
        FUZZ_CHECK(record.toObject().value(QStringLiteral("apiKey")) == QJsonValue(QString()));
    return 0;
}
