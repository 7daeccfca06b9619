/*
 * Looks up version and build in an app's info values and falls back to fixed constants when the
 * identifier has another prefix or the value is missing or blank. The overloads without an
 * argument ask about the values compiled into this build.
 */
#include "DeskVersion.h"

#include "Support/Text.h"

namespace DeskVersion {

AppInfo runningApp()
{
    return AppInfo{
        QStringLiteral(VOZE_APP_ID),
        {
            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral(VOZE_VERSION)},
            {QStringLiteral("CFBundleVersion"), QStringLiteral(VOZE_BUILD_NUMBER)},
        },
    };
}

std::optional<QString> appValue(const AppInfo &app, const QString &key)
{
    if (!app.identifier.startsWith(QStringLiteral("com.tamrel.")))
        return std::nullopt;
    const auto it = app.values.constFind(key);
    if (it == app.values.constEnd())
        return std::nullopt;
    // Trimmed before the empty check, so a value of spaces alone also gives way to the fallback.
    const QString value = Text::trimmed(*it);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QString marketing(const AppInfo &app)
{
    return appValue(app, QStringLiteral("CFBundleShortVersionString")).value_or(fallbackMarketing);
}

QString buildNumber(const AppInfo &app)
{
    return appValue(app, QStringLiteral("CFBundleVersion")).value_or(fallbackBuild);
}

QString marketing()
{
    return marketing(runningApp());
}

QString buildNumber()
{
    return buildNumber(runningApp());
}

} // namespace DeskVersion
