#pragma once
#include "../Services/ServicesFixture.h"
#include "Services/AccountProvidersSync.h"
#include "Support/LoopbackHttpServer.h"

#include <chrono>
#include <future>

// The catalogue fixture plus a loopback account service and gateway, a providers file in the
// throwaway home and short time limits.
class AccountSyncTest : public ServicesTest {
protected:
    AccountSyncTest()
    {
        env.set("RODAZA_PUBLIC_URL", server.baseUrl());
        env.unset("DUZAVA_PUBLIC_URL");
        env.set("RODAZA_GATEWAY_BASE", server.baseUrl() + QStringLiteral("/v1"));
        env.unset("RODAZA_SYSTEM_GATEWAY_BASE");
        env.unset("RODAZA_PROVIDERS_FILE");
        AccountProvidersSync::setPathOverride(std::nullopt);
    }
    ~AccountSyncTest() override { AccountProvidersSync::setPathOverride(std::nullopt); }

    [[nodiscard]] QString providersPath() const { return env.dataHome() + QStringLiteral("/Rodaza/providers.json"); }

    // The value a completion delivers on another thread; fails the test after 10 s.
    template <typename T>
    static T awaitValue(std::future<T> future)
    {
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "no completion within 10 s";
            return T{};
        }
        return future.get();
    }

    LoopbackHttpServer server;
};
