/*
 * Builds the device tool's command line for three fixed ways to start the phone app, and settles
 * two questions around a launch: whether a menu choice still applies and whether the board stays
 * up. foreground, master and camera hand out shared constant requests, which devicectlArguments
 * turns into arguments. The order of those arguments matters: tool options, then the bundle, then
 * what the app itself receives.
 */
#include "PhoneAppLaunch.h"

#include "TouchPad/PhoneModeFollow.h"

namespace PhoneAppLaunch {

const Request &foreground()
{
    static const Request r{};
    return r;
}

const Request &master()
{
    static const Request r{true, {{QStringLiteral("RODAZA_CONTROLLER_EXTENDED"), QStringLiteral("1")}},
                           {QStringLiteral("-VornStartController")}};
    return r;
}

const Request &camera()
{
    static const Request r{true, {{QStringLiteral("RODAZA_MAC_DESK"), QStringLiteral("1")}}, {QStringLiteral("-RodazaMacDesk")}};
    return r;
}

static QString escaped(QString text)
{
    // Backslashes go first; in the other order the backslash put before a quote would be doubled
    // as well. a"b becomes a\"b.
    return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
}

QStringList devicectlArguments(const QString &device, const QString &bundle, const Request &request)
{
    // A plain foreground start has a form of its own, the one that carries a 20 timeout, placed
    // before "process".
    if (!request.terminateExisting && request.environment.isEmpty() && request.arguments.isEmpty()) {
        return {QStringLiteral("device"), QStringLiteral("--timeout"), QStringLiteral("20"), QStringLiteral("process"),
                QStringLiteral("launch"), QStringLiteral("--device"), device, bundle};
    }
    QStringList out{QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("launch"),
                    QStringLiteral("--device"), device};
    if (request.terminateExisting)
        out << QStringLiteral("--terminate-existing");
    if (!request.environment.isEmpty()) {
        QStringList pairs;
        // Builds a JSON object by hand; camera() gives {"RODAZA_MAC_DESK":"1"}.
        for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it)
            pairs << u'"' + escaped(it.key()) + QStringLiteral("\":\"") + escaped(it.value()) + u'"';
        out << QStringLiteral("--environment-variables") << u'{' + pairs.join(u',') + u'}';
    }
    out << bundle;
    // The "--" keeps the tool from reading the app's arguments, which start with a dash, as its
    // own options.
    if (!request.arguments.isEmpty())
        out << QStringLiteral("--") << request.arguments;
    return out;
}

std::optional<QString> menuChoice(const std::optional<QString> &requested, const QString &phase, const QDateTime &now,
                                  const QDateTime &until)
{
    // The choice lapses at the moment until is reached, and words other than these two are
    // dropped.
    if (phase == QStringLiteral("open") && now < until && requested
        && (*requested == QStringLiteral("master") || *requested == QStringLiteral("camera")))
        return requested;
    return std::nullopt;
}

bool holdBoard(bool wantBoard, const QString &mode, std::optional<double> frameAge, bool withinLaunch)
{
    if (!wantBoard || PhoneModeFollow::showsBoard(mode) != false)
        return false;
    // A known frame age outranks the launch window: 1.9 holds the board, 2.0 lets it go even while
    // withinLaunch is true.
    return frameAge ? *frameAge < 2.0 : withinLaunch;
}

} // namespace PhoneAppLaunch
