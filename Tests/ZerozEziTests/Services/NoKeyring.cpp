#include "Services/SecretBackend.h"

#include <gtest/gtest.h>

namespace {
// Nothing in this executable may reach the desktop keyring, not even a test that forgets its
// fixture: secrets live in memory from the start.
class NoKeyring : public ::testing::Environment {
public:
    void SetUp() override { Secrets::install(std::make_shared<MemorySecrets>()); }
};
const auto *const noKeyring = ::testing::AddGlobalTestEnvironment(new NoKeyring);
}
