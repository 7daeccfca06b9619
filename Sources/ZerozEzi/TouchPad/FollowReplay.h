#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Steps through recorded mode reports and drain batches with the mode-follow rules and keeps
// what they produced. An event is {"e": "drain", "payload": {...}} or a report
// {"previous": ..., "current": ...}; "previous" defaults to the last known mode.
struct FollowReplay {
    QString phoneMode;
    QString reportedMode;
    QString action;
    QStringList actions;
    std::optional<bool> showsBoard;
    QStringList keptOps;
    QList<QJsonObject> events;

    bool operator==(const FollowReplay &) const = default;

    void apply(const QJsonObject &event);
};
