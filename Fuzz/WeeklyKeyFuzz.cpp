/*
 * Applies a JSON object as a key reply, checks the key it yields, then tries each value in the
 * object as an expiry; other input is skipped.
 */
#include "FuzzInput.h"

#include "Chat/LLMDefaults.h"
#include "Support/Json.h"

// The account service's weekly-key reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<QJsonObject> json = Json::parseObject(FuzzInput::bytes(data, size));
    if (!json)
        return 0;
    // A fixed clock keeps a failing input repeatable.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'772'352'000, Qt::UTC);
    if (const auto applied = LLMDefaults::apply(*json, now, QStringLiteral("tutor-1"),
                                                QStringLiteral("https://gateway.rodaza.com/v1"))) {
        // A reply that applies must carry a key with no white space around it.
        FUZZ_CHECK(!applied->apiKey.isEmpty() && applied->apiKey == applied->apiKey.trimmed());
        (void)LLMDefaults::statusText(applied->apiKey, true, applied->expiresAt, QString());
        (void)LLMDefaults::isoString(applied->expiresAt);
    }
    for (const QJsonValue &value : *json)
        (void)LLMDefaults::parseExpiry(value, now);
    return 0;
}
