/*
 * Puts the same bytes through three independent parts of the update check: as a JSON manifest to
 * classify, as a package address, and as a pair of version texts. No part uses another's result.
 */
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
    // Input that fails to parse gives a null document, whose array() is empty, so the manifest is
    // then an empty array.
    const QJsonValue manifest = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    (void)UpdateCheck::version(manifest);
    const UpdateCheck::Outcome outcome = UpdateCheck::classify(QStringLiteral("0.8.75"), manifest);
    (void)UpdateCheck::note(QStringLiteral("0.8.75"), outcome);
    // The release is looked at only for a newer version.
    if (outcome.kind == UpdateCheck::Outcome::Kind::Newer) {
        (void)UpdateCheck::isInstallable(outcome.release);
        (void)outcome.release.macArtifactURL();
    }

    // A package address from the manifest is fetched only from the service itself.
    const QString trusted = QStringLiteral("https://rodaza.com");
    if (const std::optional<QUrl> url = UpdateCheck::macDownloadURL(QString::fromUtf8(bytes), trusted)) {
        // Parsed again from its encoded text, so the checks see the address as it would be written
        // out.
        const QUrl again(url->toString(QUrl::FullyEncoded));
        FUZZ_CHECK(again.scheme() == QStringLiteral("https") && again.host() == QStringLiteral("rodaza.com"));
        // port(443) yields 443 when no port is written, so only an explicit other port fails.
        FUZZ_CHECK(again.port(443) == 443 && again.userInfo().isEmpty());
        // Decoded, so "%2e%2e" shows up as ".."; lower case, so ".DMG" counts as ".dmg".
        const QString path = again.path(QUrl::FullyDecoded).toLower();
        FUZZ_CHECK(!path.contains(QStringLiteral("..")));
        FUZZ_CHECK(path.endsWith(QStringLiteral(".dmg")) || path.endsWith(QStringLiteral(".pkg")) || path.endsWith(QStringLiteral(".zip")));
    }

    // Two versions, one per line: the order is a total order.
    const qsizetype cut = bytes.indexOf('\n');
    // Without a line break a is empty and b is the whole input; "1.2\n1.10" gives "1.2" and
    // "1.10".
    const QString a = QString::fromUtf8(bytes.left(cut < 0 ? 0 : cut));
    const QString b = QString::fromUtf8(bytes.mid(cut + 1));
    using UpdateCheck::Order;
    const Order ab = UpdateCheck::compare(a, b);
    const Order ba = UpdateCheck::compare(b, a);
    FUZZ_CHECK(UpdateCheck::compare(a, a) == Order::Same);
    // Swapping the arguments must mirror the answer: Ascending one way has to be Descending the
    // other way.
    FUZZ_CHECK((ab == Order::Same) == (ba == Order::Same));
    FUZZ_CHECK((ab == Order::Ascending) == (ba == Order::Descending));
    return 0;
}
