#pragma once
#include "../Services/ServicesFixture.h"

// The services fixture with the catalogue in its own folder and no voice-side switches set.
class CatalogueTest : public ServicesTest {
protected:
    CatalogueTest()
    {
        CapabilityStore::setHomeOverride(env.root() + QStringLiteral("/Rodaza"));
        env.unset("RODAZA_CAP_HUB");
        env.unset("RODAZA_MODEL_KEY_PUSH");
    }
    ~CatalogueTest() override { CapabilityStore::setHomeOverride(std::nullopt); }
};
