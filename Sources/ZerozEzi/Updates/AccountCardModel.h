#pragma once
#include <QString>

// The account card's state and which of its controls show. Switching lasts only while
// signed in: the old sign-in stays valid until the new one succeeds.
struct AccountCardModel {
    bool signedIn = false;
    bool switching = false;
    QString token; // trimmed

    AccountCardModel() = default;
    AccountCardModel(bool signedIn, const QString &token, bool switching);
    bool operator==(const AccountCardModel &) const = default;

    [[nodiscard]] bool showSummary() const { return signedIn && !switching; }
    [[nodiscard]] bool showSwitchNote() const { return signedIn && switching; }
    [[nodiscard]] bool showLoginControls() const { return !signedIn || switching; }
    [[nodiscard]] bool showLogout() const { return signedIn; }
    [[nodiscard]] bool showSwitch() const { return signedIn; }
    [[nodiscard]] static bool showExit() { return true; }
    [[nodiscard]] static bool showProfile() { return true; }
    [[nodiscard]] static bool showSupport() { return true; }

    void beginSwitch();
    // A token blank after trimming signs out.
    void loginSucceeded(const QString &token);
    void confirmLogout();
    // Quitting never signs out.
    [[nodiscard]] static bool exitClearsLogin() { return false; }
    // "未登录"; "当前账号 a***@b.com" for a masked e-mail; "当前账号已登录" otherwise.
    [[nodiscard]] static QString identityLine(bool signedIn, const QString &masked);
};
