#pragma once
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Starting the phone app on a cabled iPhone with the device tool.
namespace PhoneAppLaunch {
struct Request {
    bool terminateExisting = false;
    QMap<QString, QString> environment; // sorted by key, as the tool receives it
    QStringList arguments;
    bool operator==(const Request &) const = default;
};
[[nodiscard]] const Request &foreground();
[[nodiscard]] const Request &master();
[[nodiscard]] const Request &camera();
// The arguments after "devicectl".
[[nodiscard]] QStringList devicectlArguments(const QString &device, const QString &bundle, const Request &request);
[[nodiscard]] std::optional<QString> menuChoice(const std::optional<QString> &requested, const QString &phase,
                                                const QDateTime &now, const QDateTime &until);
[[nodiscard]] bool holdBoard(bool wantBoard, const QString &mode, std::optional<double> frameAge, bool withinLaunch);
}
