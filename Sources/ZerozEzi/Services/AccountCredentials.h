#pragma once
#include <QString>

#include <qcoro/qcorotask.h>

// The signed-in account as the account sync sees it: the app's session gives the real one,
// tests a fake. Called on the sync's thread.
class AccountCredentials {
public:
    virtual ~AccountCredentials() = default;
    // The account token as stored; blank when signed out, and then nothing syncs or uploads.
    [[nodiscard]] virtual QString token() const = 0;
    // Fetches fresh credentials (the weekly key) before a sync; done when the task ends.
    virtual QCoro::Task<> remintCredentials() = 0;
};
