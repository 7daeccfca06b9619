/*
 * Turns the service's JSON reply into a Reply, and runs a blocking poll loop built on three
 * callbacks for fetching, sleeping and checking the dialog.
 */
#include "Mentor/AnswerQrWait.h"

#include "Support/Json.h"

namespace AnswerQrWait {

Reply reply(const QByteArray &body)
{
    const QJsonObject data = Json::object(Json::parseObject(body).value_or(QJsonObject{}), QStringLiteral("data"))
                                 .value_or(QJsonObject{});
    return {Json::string(data, QStringLiteral("status")).value_or(QString()),
            Json::string(data, QStringLiteral("message")).value_or(QString()),
            Json::string(data, QStringLiteral("mentor_name")).value_or(QString())};
}

Outcome wait(const std::function<std::optional<QString>()> &fetchStatus, const std::function<bool()> &dialogOpen,
             const std::function<void(double)> &sleep, double interval, double limit)
{
    const double step = interval > 0 ? interval : pollInterval;
    double slept = 0;
    if (!dialogOpen())
        return Outcome::Closed;
    while (true) {
        if (slept >= limit)
            return Outcome::TimedOut;
        sleep(step);
        // Counts only requested sleep, not time spent fetching: interval 1 and limit 3 give three
        // fetches, then TimedOut.
        slept += step;
        if (!dialogOpen())
            return Outcome::Closed;
        if (fetchStatus() == QStringLiteral("authorized"))
            return Outcome::Authorized;
        // The dialog may close during a fetch; an approval that fetch brought still wins.
        if (!dialogOpen())
            return Outcome::Closed;
    }
}
}
