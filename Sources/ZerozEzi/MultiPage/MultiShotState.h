#pragma once
#include "MultiPage/MultiShotRules.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

struct MultiShotPage {
    QUuid id;
    QByteArray jpeg;
    QByteArray thumbnail; // for the strip
    quint64 dhash = 0;
    QDateTime addedAt;
    bool operator==(const MultiShotPage &) const = default;
};

struct MultiShotAddResult {
    std::optional<int> index; // the new page's 1-based number when added
    QString reason;           // why not, when rejected
    [[nodiscard]] static MultiShotAddResult added(int index) { return {index, {}}; }
    [[nodiscard]] static MultiShotAddResult rejected(const QString &reason) { return {std::nullopt, reason}; }
    [[nodiscard]] bool isAdded() const { return index.has_value(); }
    bool operator==(const MultiShotAddResult &) const = default;
};

struct MultiShotTickAction {
    enum class Kind { Countdown, None, ShootNow, EmptyTimeout };
    Kind kind = Kind::None;
    int secondsRemaining = 0; // Countdown only
    [[nodiscard]] static MultiShotTickAction countdown(int seconds) { return {Kind::Countdown, seconds}; }
    [[nodiscard]] static MultiShotTickAction of(Kind kind) { return {kind, 0}; }
    bool operator==(const MultiShotTickAction &) const = default;
};

// One multi-page capture session, owned and changed by the desk on its main thread. Times
// are wall-clock points from the desk's clock; differences are taken in seconds.
struct MultiShotState {
    bool active = false;
    MultiShotGoal goal = MultiShotGoal::grade();
    std::optional<int> targetPages;
    QList<MultiShotPage> pages;
    bool paused = false;     // the page limit was reached
    bool autoLocked = false; // after a shot, automatic capture waits for the picture to change
    QDateTime startedAt;
    QDateTime lastAddedAt;   // last page added or removed, or the session start
    std::optional<QDateTime> stillSince;
    std::optional<QDateTime> countdownDeadline;
    std::optional<quint64> prevHash;
    std::optional<quint64> lastShotHash;
    std::optional<quint64> manualOverrideHash; // cleared here, kept for the desk
    QString statusHint;

    explicit MultiShotState(const QDateTime &createdAt) : startedAt(createdAt), lastAddedAt(createdAt) {}

    void start(const MultiShotGoal &goal, std::optional<int> targetPages, const QDateTime &now);
    void cancel();
    // `manual` is accepted for the caller's sake; both kinds of shot follow the same rules.
    MultiShotAddResult addPage(const QByteArray &jpeg, const QByteArray &thumbnail, quint64 dhash, bool manual,
                               const QDateTime &now);
    // The removed page's 1-based number; absent (nothing changes) when there is no such page.
    std::optional<int> undo(std::optional<int> oneBasedPage, const QDateTime &now);
    // One step of automatic capture, every 0.25 s: meanDiff of the 16x16 grid against the
    // last tick's, dhash of the 9x8 grid.
    MultiShotTickAction tickAuto(double meanDiff, quint64 dhash, const QDateTime &now);

    bool operator==(const MultiShotState &) const = default;
};
