/*
 * Replays one event per call, with phoneMode carried over as the default for a missing previous
 * mode. The kept ops and events are the latest call's alone, while actions grows with each call.
 */
#include "FollowReplay.h"

#include "Support/Json.h"
#include "TouchPad/PhoneModeFollow.h"

void FollowReplay::apply(const QJsonObject &event)
{
    const bool drain = Json::string(event, QStringLiteral("e")) == QStringLiteral("drain");
    keptOps.clear();
    events.clear();
    const QString previous = Json::string(event, QStringLiteral("previous")).value_or(phoneMode);

    QString current;
    if (drain) {
        const QJsonObject payload = Json::object(event, QStringLiteral("payload")).value_or(QJsonObject());
        current = PhoneModeFollow::mode(payload);
        const PhoneModeFollow::DrainEvents kept = PhoneModeFollow::drainEvents(payload);
        keptOps = kept.ops;
        events = kept.events;
    } else {
        current = Json::string(event, QStringLiteral("current")).value_or(QString());
    }

    action = PhoneModeFollow::action(previous, current);
    actions.append(action);

    showsBoard = PhoneModeFollow::showsBoard(current);
    // Tests that the mode is decided, not that the answer is true: a mode without the board
    // becomes phoneMode too.
    if (showsBoard)
        phoneMode = current;
    else if (PhoneModeFollow::showsBoard(previous))
        phoneMode = previous; // an undecided event keeps the last mode that meant something

    reportedMode = drain && !current.isEmpty() ? current : phoneMode;
}
