#pragma once
#include <QString>

struct DeskSettings;

// A sign-in kept by the account session files: token, e-mail, bind code and issue time.
struct SavedLogin {
    QString token;    // trimmed
    QString email;    // trimmed and lower-case
    QString bindCode; // ASCII digits, at most 6
    qint64 issuedAt = 0; // seconds since 1970; 0 when unknown

    bool operator==(const SavedLogin &) const = default;

    // Copies this login into the account fields of settings. Nothing changes (false) without a
    // token, or when preferDisk is false and settings already hold another token.
    bool applyTo(DeskSettings &settings, bool preferDisk) const;
};
