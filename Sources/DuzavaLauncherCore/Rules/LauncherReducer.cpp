/*
 * Turns a configured phone, what was sighted of it and a few flags into one launcher action.
 * decide calls idsMatch, which in turn uses the serial-shape test for the iOS pairs. Everything
 * here is a pure function of its arguments, so the order of the checks in decide is the whole
 * policy.
 */
#include "Rules/LauncherReducer.h"

#include "Support/Text.h"

#include <QList>

namespace {

// Letters, marks and digits in the Unicode sense, counted as user-perceived characters.
bool looksLikeAndroidSerial(const QString &id)
{
    const qsizetype count = Text::graphemeCount(id);
    if (count < 8 || count > 16)
        return false;
    // The length counts graphemes but the categories are tested per code point, so a letter with a
    // combining accent counts once and both its code points must pass. A hyphen, space or other
    // sign ends the test with false.
    for (const char32_t c : id.toUcs4()) {
        switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            continue;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

QString DeviceSight::describe() const
{
    if (!isPresent())
        return QStringLiteral("missing");
    return QStringLiteral("present(id: \"%1\", connection: \"%2\")").arg(id, connection);
}

QString toString(LauncherAction action)
{
    switch (action) {
    case LauncherAction::Idle: return QStringLiteral("idle");
    case LauncherAction::Guide: return QStringLiteral("guide");
    case LauncherAction::NoPeer: return QStringLiteral("noPeer");
    case LauncherAction::OpenDesk: return QStringLiteral("openDesk");
    case LauncherAction::WakePhoneDevicectl: return QStringLiteral("wakePhoneDevicectl");
    }
    return {};
}

namespace LauncherReducer {

bool idsMatch(const QString &configured, const QString &seen, const QString &pair)
{
    const QString a = Text::trimmed(configured);
    const QString b = Text::trimmed(seen);
    // Two blank ids are not a match, so an unset value cannot pair with a device that reports no
    // serial.
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (pair == u"ios-mac" || pair == u"ios-windows") {
        // Only the seen id is tested: with "ios-mac", "ABCD1234" is refused even when the
        // configured id is identical.
        if (looksLikeAndroidSerial(b))
            return false;
        return a.compare(b, Qt::CaseInsensitive) == 0;
    }
    if (pair == u"android-mac" || pair == u"android-windows")
        return a == b;
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

LauncherAction decide(const LauncherConfig &config, bool deskRunning, const DeviceSight &sight, bool cooldownActive,
                      bool wantWakePhone)
{
    // Comes before the enabled check, so a launcher without a phone id asks for guidance even when
    // switched off.
    if (Text::trimmed(config.phone_id).isEmpty())
        return LauncherAction::Guide;
    if (!config.enabled || deskRunning || cooldownActive)
        return LauncherAction::Idle;
    if (!sight.isPresent())
        return LauncherAction::NoPeer;
    const QString connection = sight.connection.toLower();
    if (connection == u"unauthorized" || connection == u"offline")
        return LauncherAction::NoPeer;
    if (!idsMatch(config.phone_id, sight.id, config.pair))
        return LauncherAction::NoPeer;
    if (!wantWakePhone)
        return LauncherAction::OpenDesk;
    if (config.dev_launch && config.pair.startsWith(u"ios"))
        return LauncherAction::WakePhoneDevicectl;
    return LauncherAction::OpenDesk;
}

} // namespace LauncherReducer
