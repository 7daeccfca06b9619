#pragma once
#include "Support/CapabilityKit.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

// A throwaway home with the catalogue services of this test in it: secrets in memory, no
// account.
class ServicesTest : public ::testing::Test {
protected:
    [[nodiscard]] std::optional<QString> secret(const QString &account) const { return kit.secret(account); }
    void pick(CapabilityKind kind, const QString &id) { kit.pick(kind, id); }
    void rows(const QList<CapabilityStore::Row> &personal) { kit.rows(personal); }
    QString writeDoc(const QByteArray &json) const
    {
        return env.writeFile(QStringLiteral("home/.local/share/Rodaza/capabilities.json"), json);
    }

    TestEnvironment env;
    CapabilityKit kit;
    MemorySecrets &secrets = kit.secrets;
    CapabilityStore &store = kit.store;
    CapabilityHub &hub = kit.hub;
};
