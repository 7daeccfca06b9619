#include "FuzzInput.h"

#include "Services/AccountProvidersSync.h"
#include "Support/Json.h"

#include <QFile>
#include <QJsonObject>

// "providers.json" as another program may have left it: read, the model picker built from it,
// written back and read again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzInput::writeScratch(QStringLiteral("providers.json"), FuzzInput::bytes(data, size));
    const AccountProvidersSync::Records records = AccountProvidersSync::load(path);
    (void)AccountProvidersSync::hubChoices(records);
    // A rewrite may settle what the file left open (an id taken from an untrimmed key); from
    // then on the records read back unchanged.
    AccountProvidersSync::save(records, path);
    const AccountProvidersSync::Records settled = AccountProvidersSync::load(path);
    FUZZ_CHECK(settled.keys() == records.keys());
    AccountProvidersSync::save(settled, path);
    FUZZ_CHECK(AccountProvidersSync::load(path) == settled);
    // The file keeps every record's "apiKey" member, always empty.
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    const QJsonObject providers = Json::parseObject(file.readAll()).value_or(QJsonObject()).value(QStringLiteral("providers")).toObject();
    for (const QJsonValue &record : providers)
        FUZZ_CHECK(record.toObject().value(QStringLiteral("apiKey")) == QJsonValue(QString()));
    return 0;
}
