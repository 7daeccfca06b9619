#pragma once
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

struct PadCommand;

// The phone's interface mode and what the desk makes of it. Mode words are compared trimmed
// and lower-cased: "master", "extended", "controller" show the board; "camera", "sensor",
// "home" do not; anything else is undecided.
namespace PhoneModeFollow {
// "ui_mode", "phone_mode", "mode": where a report carries the mode, first one wins.
[[nodiscard]] const QStringList &modeKeyOrder();
// Named commands that switch the extended screen; the only ones kept while the phone shows the board.
[[nodiscard]] const QSet<QString> &displayOps();

// The first mode key holding a non-blank text, trimmed with its case kept; else empty.
[[nodiscard]] QString mode(const QJsonObject &report);
// " CONTROLLER " -> true, "camera" -> false, "" or an unknown word -> absent.
[[nodiscard]] std::optional<bool> showsBoard(const QString &mode);
[[nodiscard]] bool keepsCommand(const PadCommand &command);
// The mode the desk should commit after a report ("master" or "camera"), absent when it stays.
[[nodiscard]] std::optional<QString> ownerFollow(const QString &reported, std::optional<bool> deskShowsBoard);
// "extended", "restore" or empty: camera -> master is "extended", master -> home "restore".
[[nodiscard]] QString action(const QString &previous, const QString &current);

struct DrainEvents {
    QStringList ops;           // trimmed
    QList<QJsonObject> events; // the kept objects, a missing source filled in
    bool operator==(const DrainEvents &) const = default;
};
[[nodiscard]] DrainEvents drainEvents(const QJsonObject &batch);
}
