/*
 * Converts the launcher's settings between the struct and JSON, and moves them to and from disk.
 * load() passes the file's bytes to decode(), and save() writes what encode() returns; both
 * directions share the key constants, so renaming one changes reading and writing together and
 * makes existing files read as incomplete. setEnabled() saves to configURL(), whichever path the
 * record was loaded from.
 */
#include "Config/LauncherConfig.h"

#include "Support/Files.h"
#include "Support/Json.h"
#include "Support/Places.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString enabledKey = QStringLiteral("enabled");
const QString pairKey = QStringLiteral("pair");
const QString phoneIdKey = QStringLiteral("phone_id");
const QString phoneAppKey = QStringLiteral("phone_app");
const QString deskAppKey = QStringLiteral("desk_app");
const QString devLaunchKey = QStringLiteral("dev_launch");
const QString deviceToolKey = QStringLiteral("device_tool");

} // namespace

LauncherConfig LauncherConfig::decode(const QByteArray &json)
{
    const auto o = Json::parseObject(json);
    if (!o)
        return factory();
    const auto enabled = Json::boolean(*o, enabledKey);
    const auto pair = Json::string(*o, pairKey);
    const auto phoneId = Json::string(*o, phoneIdKey);
    const auto phoneApp = Json::string(*o, phoneAppKey);
    const auto deskApp = Json::string(*o, deskAppKey);
    const auto devLaunch = Json::boolean(*o, devLaunchKey);
    // No merge: one missing key costs the whole file.
    if (!enabled || !pair || !phoneId || !phoneApp || !deskApp || !devLaunch)
        return factory();
    // Files from before the setting lack it; one of the wrong type costs the file as well.
    const auto deviceTool = o->contains(deviceToolKey) ? Json::string(*o, deviceToolKey) : std::optional<QString>(QString());
    if (!deviceTool)
        return factory();
    // The values fill the fields in their declared order; swapping two neighbouring strings would
    // still compile and mix up the settings.
    return {*enabled, *pair, *phoneId, *phoneApp, *deskApp, *devLaunch, *deviceTool};
}

LauncherConfig LauncherConfig::load(const QString &path)
{
    const auto read = Files::readAll(path, 256 * 1024);
    // A failed read and bad JSON end in the same factory record, so the caller cannot tell them
    // apart.
    return read.ok ? decode(read.bytes) : factory();
}

QByteArray LauncherConfig::encode() const
{
    QJsonObject o{{enabledKey, enabled}, {pairKey, pair},         {phoneIdKey, phone_id},
                  {phoneAppKey, phone_app}, {deskAppKey, desk_app}, {devLaunchKey, dev_launch}};
    // decode() turns an absent key back into an empty string, so leaving it out loses nothing on a
    // round trip.
    if (!device_tool.isEmpty())
        o.insert(deviceToolKey, device_tool);
    return Json::write(o, {.pretty = true});
}

QString LauncherConfig::save(const QString &path) const
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("could not create folder ") + folder;
    if (!Files::writeAtomically(path, encode()))
        return QStringLiteral("could not write ") + path;
    return {};
}

QString LauncherConfig::setEnabled(bool value)
{
    // The field changes before the write, so it keeps the new value even when save() returns an
    // error.
    enabled = value;
    return save(configURL());
}

QString LauncherConfig::supportDirectory()
{
    return Places::serviceRoot(false);
}

QString LauncherConfig::configURL()
{
    return supportDirectory() + QStringLiteral("/launcher.json");
}

QString LauncherConfig::logURL()
{
    return supportDirectory() + QStringLiteral("/logs/launcher.log");
}
