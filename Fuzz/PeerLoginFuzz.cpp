#include "FuzzInput.h"

#include "PhoneLink/PeerLogin.h"
#include "Support/Json.h"
#include "Support/Text.h"

// The phone's "/session/login" body, pulled or answering a push.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = FuzzInput::bytes(data, size);
    if (const auto grant = PeerLogin::parsePullPayload(body)) {
        FUZZ_CHECK(grant->issuedAt >= 0);
        // Characters as the pupil sees them, not UTF-16 units: 512 emoji are a legal token.
        const qsizetype characters = Text::graphemeCount(grant->token);
        FUZZ_CHECK(grant->token.isEmpty() || (characters >= 8 && characters <= 512));
        (void)PeerLogin::decide(QStringLiteral("desk-token-1"), grant->token, 1'772'352'000, grant->issuedAt);
        (void)PeerLogin::pushRequest(*grant);
    }
    (void)PeerLogin::pushAccepted(Json::parseObject(body));
    // Tokens travel only over a cable, to a loopback forward.
    const QString host = QString::fromUtf8(body);
    FUZZ_CHECK(!PeerLogin::carriesTokens(PeerLogin::Route::Wifi, host));
    if (PeerLogin::isLoopbackHost(host)) {
        const QString name = host.trimmed().toLower();
        FUZZ_CHECK(name == QStringLiteral("127.0.0.1") || name == QStringLiteral("localhost") || name == QStringLiteral("::1"));
    }
    return 0;
}
