#pragma once
#include "Services/CapabilityHub.h"
#include "Services/CapabilityStore.h"
#include "Services/SecretBackend.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

// A throwaway home with the capability catalogue's secrets in memory and no account hook.
class CatalogueTest : public ::testing::Test {
protected:
    CatalogueTest()
    {
        Secrets::install(std::make_shared<MemorySecrets>());
        CapabilityStore::setHomeOverride(env.root() + QStringLiteral("/Rodaza"));
        CapabilityHub::setAccountSignedIn(std::nullopt);
        env.unset("RODAZA_CAP_HUB");
        env.unset("RODAZA_MODEL_KEY_PUSH");
    }
    ~CatalogueTest() override { CapabilityStore::setHomeOverride(std::nullopt); }

    void pick(CapabilityKind kind, const QString &id)
    {
        ASSERT_FALSE(CapabilityStore::setSelected(kind, id));
        CapabilityStore::setPicked(kind, true);
    }
    void rows(const QList<CapabilityStore::Row> &personal)
    {
        CapabilityStore::Doc doc = CapabilityStore::load();
        doc.personal = personal;
        ASSERT_FALSE(CapabilityStore::save(doc));
    }

    TestEnvironment env;
};
