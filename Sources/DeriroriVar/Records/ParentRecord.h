#pragma once
#include "Mentor/ParentFlow.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// The stored part of the parent gate, "parent.json" in the data root: the parent flow without
// its held answer, plus the port the parent page last listened on.
struct ParentRecord {
    static constexpr quint16 defaultPort = 39216;
    inline static const QString fileName = QStringLiteral("parent.json");

    QString phone;
    QString token;
    QString phase = QStringLiteral("choose");
    QString question;
    QString sealed; // always stored empty
    QString grant = QStringLiteral("always");
    quint16 lastPort = defaultPort;
    double grantUntil = 0; // seconds since 1970; 0 = no end
    QString secret;        // handed to the bound parent; without it no parent request passes
    double pendingSince = 0; // seconds since 1970 the open request was made; 0 = none

    bool operator==(const ParentRecord &) const = default;

    // What a record that cannot be read stands for: nobody bound, and no grant, so no answer
    // passes until a parent binds and grants again.
    [[nodiscard]] static ParentRecord locked();

    // Every key; lastPort as an integer.
    [[nodiscard]] QJsonObject toJson() const;
    // Missing (or null) keys take their defaults; a lastPort missing or outside 1024...65535
    // becomes 39216; a present key of another type (a fractional port too) gives nullopt.
    [[nodiscard]] static std::optional<ParentRecord> fromJson(const QJsonObject &object);

    struct Loaded;
    // Reads "parent.json" in root. No file gives the defaults; an unreadable one the locked
    // record, which is written at once so that no later start reads the gate open.
    [[nodiscard]] static Loaded load(const QString &root, const QDateTime &now);
    // Atomic, 0600 in a 0700 folder.
    [[nodiscard]] bool save(const QString &root) const;

    // The flow a start resumes from, and whether the record must be stored again.
    struct Restored {
        ParentFlow flow;
        bool rewrite = false;
        bool operator==(const Restored &) const = default;
    };
    // A record without a token gets freshToken (and is stored again); a waiting request does
    // not survive a restart; question and held answer start empty; an unknown phase maps like
    // "pending" and an unknown grant counts as no grant.
    [[nodiscard]] Restored restore(const QString &freshToken) const;
    // 32 upper-case hexadecimal digits of 128 random bits.
    [[nodiscard]] static QString newToken();

    // This record updated from the live flow: the held answer is never stored, and lastPort
    // follows activePort only above 1023.
    [[nodiscard]] ParentRecord stored(const ParentFlow &flow, quint16 activePort) const;
};

struct ParentRecord::Loaded {
    ParentRecord record;
    // The file was there but could not be read; it was kept aside under this name and the
    // locked record written in its place.
    std::optional<QString> keptAside;
    bool operator==(const Loaded &) const = default;
};
