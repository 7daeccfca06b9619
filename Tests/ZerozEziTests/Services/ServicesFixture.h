#pragma once
#include "Services/AccountPrefsSync.h"
#include "Services/CapabilityHub.h"
#include "Services/CapabilityStore.h"
#include "Services/SecretBackend.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

// A throwaway home, secrets in memory (never the keyring), no account, jobs inline.
class ServicesTest : public ::testing::Test {
protected:
    ServicesTest()
    {
        Secrets::install(secrets);
        CapabilityStore::setHomeOverride(std::nullopt);
        CapabilityHub::setAccountSignedIn(std::nullopt);
        AccountPrefsSync::setTokenProvider([] { return QString(); });
        AccountPrefsSync::setTransport(std::nullopt);
        AccountPrefsSync::useInlineExecutor();
    }
    ~ServicesTest() override
    {
        AccountPrefsSync::setTransport(std::nullopt);
        AccountPrefsSync::setTokenProvider([] { return QString(); });
        AccountPrefsSync::useBackgroundExecutor();
    }
    [[nodiscard]] std::optional<QString> secret(const QString &account) const
    {
        return secrets->read(CapabilityStore::secretService, account);
    }
    QString writeDoc(const QByteArray &json) const
    {
        return env.writeFile(QStringLiteral("home/.local/share/Rodaza/capabilities.json"), json);
    }

    TestEnvironment env;
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
};
