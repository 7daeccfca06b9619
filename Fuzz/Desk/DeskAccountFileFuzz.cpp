#include "FuzzInput.h"

#include "Clients/AccountSession.h"
#include "Services/MemorySecrets.h"
#include "Support/Text.h"

// The account session files: "account_session.json" (the input up to its first NUL byte) and
// the legacy token file (the rest). The login read is tidy: trimmed token, lower-case email, a
// bind code of at most six ASCII digits; read twice it is the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString root = FuzzInput::freshFolder(QStringLiteral("account"));
    const QByteArray input = FuzzInput::bytes(data, size);
    const qsizetype cut = input.indexOf('\0');
    const QString session =
        FuzzInput::writeScratch(QStringLiteral("account/") + AccountSession::sessionFileName, input.left(cut < 0 ? input.size() : cut));
    const QString legacy = FuzzInput::writeScratch(QStringLiteral("account/") + AccountSession::legacyFileName,
                                                   cut < 0 ? QByteArray() : input.mid(cut + 1));
    const EnvMap env{{QStringLiteral("RODAZA_ACCOUNT_SESSION"), session},
                     {QStringLiteral("RODAZA_FAMILY_TOKEN_FILE"), legacy},
                     {QStringLiteral("RODAZA_HOME"), root},
                     {QStringLiteral("HOME"), root}};
    MemorySecrets secrets;
    AccountSession account(secrets, env);
    const SavedLogin login = FuzzInput::settled(account.loadSession());
    FUZZ_CHECK(login.token == Text::trimmed(login.token));
    FUZZ_CHECK(login.email == Text::trimmed(login.email).toLower());
    FUZZ_CHECK(login.bindCode.size() <= 6);
    for (const QChar c : login.bindCode)
        FUZZ_CHECK(c >= u'0' && c <= u'9');
    FUZZ_CHECK(FuzzInput::settled(account.loadSession()) == login);
    return 0;
}
