#pragma once
#include "Mentor/ParentGate.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>
#include <optional>
#include <utility>

// Where the parent approval of one question stands, the bound parent, and the standing grant
// under which answers pass without asking. A plain value: operations return a new flow (or
// nothing when they do not apply); the caller passes the time and time zone.
struct ParentFlow {
    enum class Phase { Choose, Lan, Idle, Pending, Released };
    enum class Grant { Always, Today, Week, Hour };

    Phase phase = Phase::Choose;
    QString phone;
    QString token;    // the pairing token of the pairing link; a new one each time a parent binds
    QString question; // at most 800 characters
    QString sealed;   // the answer held back until the parent releases it
    Grant grant = Grant::Always;
    std::optional<QDateTime> grantUntil;
    QString secret;                       // handed to the bound parent; release needs it
    std::optional<QDateTime> pendingSince; // when the open request was made

    bool operator==(const ParentFlow &) const = default;

    // A pending request older than this is withdrawn (expirePending).
    static constexpr qint64 pendingTimeout = 1800;
    // The parent never receives the answer text.
    static constexpr bool parentSeesAnswer = false;

    [[nodiscard]] static QString toString(Phase phase);
    [[nodiscard]] static std::optional<Phase> phaseFromString(const QString &text);
    [[nodiscard]] static QString toString(Grant grant);
    [[nodiscard]] static std::optional<Grant> grantFromString(const QString &text);
    [[nodiscard]] static QString grantTitle(Grant grant);
    [[nodiscard]] static QList<Grant> allGrants();
    // The deadline a grant given at now runs to; nullopt for always. "today" ends 86400 s after
    // the start of now's day in zone, so on a daylight-saving day it misses midnight by an hour.
    [[nodiscard]] static std::optional<QDateTime> deadline(Grant grant, const QDateTime &now, const QTimeZone &zone);

    [[nodiscard]] static ParentFlow fresh(const QString &token);

    [[nodiscard]] bool bound() const;
    [[nodiscard]] ParentGate::Desk desk() const { return {token, phone, secret}; }

    [[nodiscard]] ParentFlow openAsk() const;
    [[nodiscard]] ParentFlow chooseLAN() const;
    // Binds the number and rotates the pairing token to nextToken, so the shown pairing link no
    // longer binds anyone; parentSecret is what the parent's later requests must carry.
    [[nodiscard]] std::optional<ParentFlow> bind(const QString &phone, const QString &nextToken,
                                                 const QString &parentSecret) const;
    [[nodiscard]] std::optional<ParentFlow> request(const QString &question, const QDateTime &now) const;
    [[nodiscard]] ParentFlow seal(const QString &answer) const;
    // The released flow and the held answer.
    [[nodiscard]] std::optional<std::pair<ParentFlow, QString>> release() const;
    [[nodiscard]] ParentFlow unbind(const QString &newToken) const;
    [[nodiscard]] ParentFlow cancelPending() const;
    // cancelPending once the request has waited pendingTimeout seconds; otherwise unchanged.
    [[nodiscard]] ParentFlow expirePending(const QDateTime &now) const;

    void applyGrant(Grant newGrant, const QDateTime &now, const QTimeZone &zone);
    // Ends any grant at that moment.
    void revoke(const QDateTime &at);

    [[nodiscard]] std::optional<QDateTime> deadline(const QDateTime &from, const QTimeZone &zone) const;
    [[nodiscard]] bool grantAllowsAuto(const QDateTime &at) const;
    [[nodiscard]] QString grantPickerLabel(const QDateTime &at) const;
};
