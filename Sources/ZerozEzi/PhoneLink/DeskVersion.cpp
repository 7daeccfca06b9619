/*
 * Supplies version texts, port numbers to try and a caption for the screen direction, three
 * independent helpers. The version functions without arguments describe the running program
 * through runningApp and pass it to the overloads that take an AppInfo, which look a key up with
 * appValue and use a fixed fallback when it yields nothing.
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
    // Values of an app with another identifier are ignored, so marketing and buildNumber give
    // their fallbacks for it.
    if (!app.identifier.startsWith(QStringLiteral("com.tamrel.")))
        return std::nullopt;
    const auto it = app.values.constFind(key);
    if (it == app.values.constEnd())
        return std::nullopt;
    // A value of blanks only counts as missing.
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

namespace PageListen {

const QSet<quint16> &reserved()
{
    static const QSet<quint16> ports{47210, 47211, 47212, 39216};
    return ports;
}

QList<quint16> candidates(quint16 start, int count)
{
    QList<quint16> out;
    if (count <= 0)
        return out;
    // At most four ports can be skipped as reserved, so count + 8 steps are enough to fill the
    // list; it comes out short only when the ports run out at 65535. Widening count first keeps
    // the sum from overflowing.
    const qint64 budget = qint64(count) + 4 + reserved().size();
    qint64 examined = 0;
    // The counter is wider than a port: a quint16 would wrap from 65535 to 0 and the condition
    // would always hold. Start 47210 with count 2 skips 47210 to 47212 and gives 47213 and 47214.
    for (quint32 port = start; port <= 65535; ++port) {
        ++examined;
        if (!reserved().contains(quint16(port)))
            out.append(quint16(port));
        if (out.size() >= count || examined >= budget)
            break;
    }
    return out;
}

} // namespace PageListen

namespace PhoneOrientationCaption {

QString text(bool flip180, bool gravity)
{
    if (flip180)
        return gravity ? QStringLiteral("倒置横屏 (充电口在左侧 · 270°) · 重力开着也锁左侧")
                       : QStringLiteral("倒置横屏 (充电口在左侧 · 270°)");
    return gravity ? QStringLiteral("屏幕方向跟随重力感应")
                   : QStringLiteral("标准横屏 (充电口在右侧 · 90°)");
}

} // namespace PhoneOrientationCaption
