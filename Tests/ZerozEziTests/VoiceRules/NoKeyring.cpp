#include "Services/SecretBackend.h"

#include <gtest/gtest.h>

namespace {
// No test here may reach the desktop keyring: secrets live in memory from the start.
class NoKeyring : public ::testing::Environment {
public:
    void SetUp() override { Secrets::install(std::make_shared<MemorySecrets>()); }
};
const auto *const noKeyring = ::testing::AddGlobalTestEnvironment(new NoKeyring);
}
