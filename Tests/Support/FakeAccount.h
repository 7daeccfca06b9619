#pragma once
#include "Services/AccountCredentials.h"

// The signed-in account of a test: the token it is given, and how often fresh credentials were
// asked for.
class FakeAccount final : public AccountCredentials {
public:
    explicit FakeAccount(QString token = {}) : value(std::move(token)) {}
    [[nodiscard]] QString token() const override { return value; }
    QCoro::Task<> remintCredentials() override
    {
        ++reminted;
        co_return;
    }

    QString value;
    int reminted = 0;
};
