/*
 * Reads the phone's interface mode from its reports and decides what follows from it. mode picks
 * the raw word, showsBoard turns it into true, false or undecided, and ownerFollow, action and
 * drainEvents build on that three-way answer. An unknown word gives no mode change and no action,
 * and drops a batch of events, while a batch that carries no mode at all still gets its events
 * through. Nothing is remembered between calls, so the caller passes in the earlier mode or the
 * desk's state.
 */
#include "PhoneModeFollow.h"

#include "Support/Json.h"
#include "Support/Text.h"
#include "TouchPad/PadCommand.h"

#include <QJsonArray>

namespace PhoneModeFollow {

const QStringList &modeKeyOrder()
{
    static const QStringList keys{QStringLiteral("ui_mode"), QStringLiteral("phone_mode"), QStringLiteral("mode")};
    return keys;
}

const QSet<QString> &displayOps()
{
    static const QSet<QString> ops{QStringLiteral("toggle_extended"), QStringLiteral("open_extended"),
                                   QStringLiteral("toggle_screen"), QStringLiteral("switch_extended"),
                                   QStringLiteral("切大屏")};
    return ops;
}

QString mode(const QJsonObject &report)
{
    for (const QString &key : modeKeyOrder()) {
        const QString value = Text::trimmed(Json::string(report, key).value_or(QString()));
        // A blank value does not end the search: a blank "ui_mode" beside "mode": "home" gives
        // "home".
        if (!value.isEmpty())
            return value;
    }
    return {};
}

std::optional<bool> showsBoard(const QString &mode)
{
    const QString word = Text::trimmed(mode).toLower();
    if (word == QLatin1String("master") || word == QLatin1String("extended") || word == QLatin1String("controller"))
        return true;
    if (word == QLatin1String("camera") || word == QLatin1String("sensor") || word == QLatin1String("home"))
        return false;
    return std::nullopt;
}

bool keepsCommand(const PadCommand &command)
{
    // The id is compared as it stands, without the trimming that drainEvents gives an op.
    return command.kind == PadCommand::Kind::Named && displayOps().contains(command.id);
}

std::optional<QString> ownerFollow(const QString &reported, std::optional<bool> deskShowsBoard)
{
    const QString word = Text::trimmed(reported).toLower();
    // "home" differs from "camera" and "sensor" only when the desk's state is absent: it then
    // changes nothing, whereas they return "camera".
    if (word == QLatin1String("home")) {
        // The phone left the board for its home screen: the desk goes back to the camera picture.
        if (deskShowsBoard == true)
            return QStringLiteral("camera");
        return std::nullopt;
    }
    const std::optional<bool> board = showsBoard(word);
    if (!board)
        return std::nullopt;
    if (deskShowsBoard == board)
        return std::nullopt;
    return *board ? QStringLiteral("master") : QStringLiteral("camera");
}

QString action(const QString &previous, const QString &current)
{
    const std::optional<bool> now = showsBoard(current);
    if (!now)
        return {};
    const std::optional<bool> before = showsBoard(previous);
    // With no usable earlier mode a board counts as newly opened, but leaving one cannot be told,
    // so there is nothing to restore.
    if (!before)
        return *now ? QStringLiteral("extended") : QString();
    if (*now && !*before)
        return QStringLiteral("extended");
    if (!*now && *before)
        return QStringLiteral("restore");
    return {};
}

DrainEvents drainEvents(const QJsonObject &batch)
{
    const QString phoneMode = mode(batch);
    const std::optional<bool> board = showsBoard(phoneMode);
    if (!board && !phoneMode.isEmpty())
        return {};
    const std::optional<QJsonArray> events = Json::array(batch, QStringLiteral("events"));
    if (!events)
        return {};
    DrainEvents kept;
    for (const QJsonValue &element : *events) {
        if (!element.isObject())
            continue;
        QJsonObject event = element.toObject();
        const QString op = Text::trimmed(Json::string(event, QStringLiteral("op")).value_or(QString()));
        if (op.isEmpty())
            continue;
        if (board.value_or(false) && !displayOps().contains(op))
            continue;
        // event is a copy, so the default source goes into the kept object and the batch itself
        // stays unchanged.
        if (Text::trimmed(Json::string(event, QStringLiteral("source")).value_or(QString())).isEmpty())
            event.insert(QStringLiteral("source"), PadCommand::defaultSource);
        // Both lists grow together, so ops[i] belongs to events[i]; the event keeps its own "op"
        // untrimmed.
        kept.ops.append(op);
        kept.events.append(event);
    }
    return kept;
}

} // namespace PhoneModeFollow
