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
    // Selects id for kind as the pupil's own pick.
    void pick(CapabilityKind kind, const QString &id)
    {
        ASSERT_FALSE(CapabilityStore::setSelected(kind, id));
        CapabilityStore::setPicked(kind, true);
    }
    // Replaces the personal rows of the stored catalogue.
    void rows(const QList<CapabilityStore::Row> &personal)
    {
        CapabilityStore::Doc doc = CapabilityStore::load();
        doc.personal = personal;
        ASSERT_FALSE(CapabilityStore::save(doc));
    }
    QString writeDoc(const QByteArray &json) const
    {
        return env.writeFile(QStringLiteral("home/.local/share/Rodaza/capabilities.json"), json);
    }

    TestEnvironment env;
    std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
};
