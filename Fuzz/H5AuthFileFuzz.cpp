#include "FuzzInput.h"

#include "Services/AccountGate.h"

// "h5_auth.json", the saved web sign-in base, and the pages built on it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzInput::writeScratch(QStringLiteral("h5_auth.json"), FuzzInput::bytes(data, size));
    const EnvMap env{{QStringLiteral("RODAZA_H5_AUTH_STORE"), path}};
    const std::optional<QString> saved = AccountGate::loadSavedH5AuthBase(env);
    const QString base = AccountGate::h5AuthBase(env, std::nullopt);
    FUZZ_CHECK(AccountGate::isHTTPBase(base));
    for (const QString &page : {AccountGate::h5AuthLoginURL(env, std::nullopt), AccountGate::h5AuthMentorURL(env, std::nullopt),
                                AccountGate::h5AuthStatusURL(QStringLiteral("req 1"), env, std::nullopt)})
        FUZZ_CHECK(page.startsWith(base));
    if (!saved)
        return 0;
    FUZZ_CHECK(AccountGate::isHTTPBase(*saved));
    FUZZ_CHECK(!saved->endsWith(u'/'));
    // A base that was read is saved and read back the same.
    FUZZ_CHECK(AccountGate::saveH5AuthBase(*saved, env));
    FUZZ_CHECK(AccountGate::loadSavedH5AuthBase(env) == saved);
    return 0;
}
