#pragma once
#include "Services/CapabilityHub.h"
#include "Services/CapabilityStore.h"
#include "Services/MemorySecrets.h"
#include "Support/RunTask.h"

#include <gtest/gtest.h>

// The capability services of one test: secrets in memory (never the desktop keyring), the store
// in folder (by default where the desk keeps it, inside the test's throwaway home), the
// catalogue on top. Nothing process-wide: every test makes its own.
struct CapabilityKit {
    explicit CapabilityKit(const QString &folder = CapabilityStore::defaultFolder(), CapabilityHub::SignedIn signedIn = {})
        : store(folder, secrets)
        , hub(store, std::move(signedIn))
    {
    }

    [[nodiscard]] std::optional<QString> secret(const QString &account) const
    {
        return secrets.peek(CapabilityStore::secretService, account);
    }
    // Selects id for kind as the pupil's own pick.
    void pick(CapabilityKind kind, const QString &id)
    {
        ASSERT_FALSE(runTask(store.setSelected(kind, id)));
        ASSERT_FALSE(runTask(store.setPicked(kind, true)));
    }
    // Replaces the personal rows of the stored catalogue.
    void rows(const QList<CapabilityStore::Row> &personal)
    {
        CapabilityStore::Doc doc = runTask(store.load());
        doc.personal = personal;
        ASSERT_FALSE(runTask(store.save(doc)));
    }

    MemorySecrets secrets;
    CapabilityStore store;
    CapabilityHub hub;
};
