#include "FuzzInput.h"

#include "Updates/UpdateCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A fetched "latest.json", and the version comparison on the texts it may carry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonValue manifest = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    (void)UpdateCheck::version(manifest);
    const UpdateCheck::Outcome outcome = UpdateCheck::classify(QStringLiteral("0.8.75"), manifest);
    (void)UpdateCheck::note(QStringLiteral("0.8.75"), outcome);
    if (outcome.kind == UpdateCheck::Outcome::Kind::Newer) {
        (void)UpdateCheck::isInstallable(outcome.release);
        (void)outcome.release.macArtifactURL();
    }

    // Two versions, one per line: the order is a total order.
    const qsizetype cut = bytes.indexOf('\n');
    const QString a = QString::fromUtf8(bytes.left(cut < 0 ? 0 : cut));
    const QString b = QString::fromUtf8(bytes.mid(cut + 1));
    using UpdateCheck::Order;
    const Order ab = UpdateCheck::compare(a, b);
    const Order ba = UpdateCheck::compare(b, a);
    FUZZ_CHECK(UpdateCheck::compare(a, a) == Order::Same);
    FUZZ_CHECK((ab == Order::Same) == (ba == Order::Same));
    FUZZ_CHECK((ab == Order::Ascending) == (ba == Order::Descending));
    return 0;
}
