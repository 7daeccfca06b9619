#pragma once
#include "ServicesFixture.h"
#include "Services/AccountPrefsSync.h"
#include "Services/AccountProvidersSync.h"
#include "Support/FakeAccount.h"
#include "Support/HttpClient.h"
#include "Support/LoopbackHttpServer.h"

// The catalogue fixture plus a loopback account service and gateway, a providers file in the
// throwaway home and a signed-in account.
class AccountSyncTest : public ServicesTest {
protected:
    AccountSyncTest()
    {
        env.set("RODAZA_PUBLIC_URL", server.baseUrl());
        env.unset("DUZAVA_PUBLIC_URL");
        env.set("RODAZA_GATEWAY_BASE", server.baseUrl() + QStringLiteral("/v1"));
        env.unset("RODAZA_SYSTEM_GATEWAY_BASE");
        env.unset("RODAZA_PROVIDERS_FILE");
    }

    [[nodiscard]] QString providersPath() const { return env.dataHome() + QStringLiteral("/Rodaza/providers.json"); }

    LoopbackHttpServer server;
    HttpClient http;
    FakeAccount account;
    AccountProvidersSync providers{hub, providersPath()};
};
