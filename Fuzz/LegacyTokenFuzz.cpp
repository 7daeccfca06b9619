/*
 * Plants the token file, has persistedToken take it over, then calls it again with the same
 * MemorySecrets, so the second answer can no longer come from the file.
 */
#include "FuzzInput.h"

#include "Services/AccountGate.h"
#include "Services/MemorySecrets.h"

#include <QDir>
#include <QFile>

// "family_token" as an older release left it in ~/.rodaza: moved into the secret store whole,
// and the file gone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzInput::bytes(data, size);
    QDir().mkpath(FuzzInput::scratchFolder() + QStringLiteral("/.rodaza"));
    const QString path = FuzzInput::writeScratch(QStringLiteral(".rodaza/family_token"), bytes);
    MemorySecrets secrets;
    const QString token = FuzzInput::settled(AccountGate::persistedToken(secrets));
    // The token is compared as decoded text, untrimmed: "ab\n" must come back as three characters,
    // and invalid UTF-8 as replacement characters.
    FUZZ_CHECK(token == QString::fromUtf8(bytes));
    FUZZ_CHECK(!QFile::exists(path));
    // An empty token must leave no entry in the store, not an empty one.
    FUZZ_CHECK(secrets.peek(AccountGate::tokenService, AccountGate::tokenAccount)
               == (token.isEmpty() ? std::nullopt : std::optional(token)));
    FUZZ_CHECK(FuzzInput::settled(AccountGate::persistedToken(secrets)) == token);
    (void)AccountGate::resolveSeedToken({}, {}, token);
    (void)AccountGate::hasAccountSession(token);
    (void)AccountGate::maskedLoginID({}, token, {});
    return 0;
}
