#pragma once
#include "Support/CapabilityKit.h"
#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

// The catalogue in its own folder of a throwaway home, secrets in memory, and no voice-side
// switches set.
class CatalogueTest : public ::testing::Test {
protected:
    CatalogueTest()
    {
        env.unset("RODAZA_CAP_HUB");
        env.unset("RODAZA_MODEL_KEY_PUSH");
    }
    void pick(CapabilityKind kind, const QString &id) { kit.pick(kind, id); }
    void rows(const QList<CapabilityStore::Row> &personal) { kit.rows(personal); }
    // The language model in effect, absent when the choice does not resolve.
    [[nodiscard]] std::optional<CapabilityItem> llmInEffect() const
    {
        const CapabilityHub::Lookup found = runTask(kit.hub.selected(CapabilityKind::Llm));
        return found.ok() ? std::optional<CapabilityItem>(found.value()) : std::nullopt;
    }

    TestEnvironment env;
    CapabilityKit kit{env.root() + QStringLiteral("/Rodaza")};
};
