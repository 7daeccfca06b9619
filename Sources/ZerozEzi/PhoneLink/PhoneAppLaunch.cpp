#include "PhoneAppLaunch.h"

#include "PhoneModeFollow.h"
#include "Support/Files.h"
#include "Support/Places.h"
#include "Support/Text.h"

#include <QRegularExpression>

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
    return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
}

QStringList devicectlArguments(const QString &device, const QString &bundle, const Request &request)
{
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
        for (auto it = request.environment.cbegin(); it != request.environment.cend(); ++it)
            pairs << u'"' + escaped(it.key()) + QStringLiteral("\":\"") + escaped(it.value()) + u'"';
        out << QStringLiteral("--environment-variables") << u'{' + pairs.join(u',') + u'}';
    }
    out << bundle;
    if (!request.arguments.isEmpty())
        out << QStringLiteral("--") << request.arguments;
    return out;
}

std::optional<QString> menuChoice(const std::optional<QString> &requested, const QString &phase, const QDateTime &now,
                                  const QDateTime &until)
{
    if (phase == QStringLiteral("open") && now < until && requested
        && (*requested == QStringLiteral("master") || *requested == QStringLiteral("camera")))
        return requested;
    return std::nullopt;
}

bool holdBoard(bool wantBoard, const QString &mode, std::optional<double> frameAge, bool withinLaunch)
{
    if (!wantBoard || PhoneModeFollow::showsBoard(mode) != false)
        return false;
    return frameAge ? *frameAge < 2.0 : withinLaunch;
}

} // namespace PhoneAppLaunch

namespace PhoneWake {

QString toString(Kind kind)
{
    switch (kind) {
    case Kind::Ok: return QStringLiteral("ok");
    case Kind::Locked: return QStringLiteral("locked");
    case Kind::NotInstalled: return QStringLiteral("notInstalled");
    case Kind::NotFound: return QStringLiteral("notFound");
    case Kind::NotTrusted: return QStringLiteral("notTrusted");
    case Kind::DeveloperMode: return QStringLiteral("developerMode");
    case Kind::DevicectlMissing: return QStringLiteral("devicectlMissing");
    case Kind::Disabled: return QStringLiteral("disabled");
    case Kind::Failed: return QStringLiteral("failed");
    }
    return {};
}

QString deviceArgument(const QString &usbSerial)
{
    const QString trimmed = Text::trimmed(usbSerial);
    const QString compact = QString(trimmed).remove(u'-').toUpper();
    static const QRegularExpression hex24(QStringLiteral("^[0-9A-F]{24}$"));
    if (hex24.match(compact).hasMatch())
        return compact.left(8) + u'-' + compact.right(16);
    return trimmed.isEmpty() ? fallbackCoreDeviceID : trimmed;
}

Kind classify(int status, const QString &output)
{
    if (status == 0)
        return Kind::Ok;
    const QString text = output.toLower();
    struct Row { std::initializer_list<const char *> needles; Kind kind; };
    const Row rows[] = {
        {{"not installed", "valid bundle identifier"}, Kind::NotInstalled},
        {{"developer mode"}, Kind::DeveloperMode},
        {{"not paired", "untrusted", "trust this computer"}, Kind::NotTrusted},
        {{"not found", "no devices", "unavailable", "not connected", "unable to connect"}, Kind::NotFound},
        {{"locked", "passcode", "unlock the device"}, Kind::Locked},
        {{"unable to find utility", "xcrun: error", "no such file", "posix"}, Kind::DevicectlMissing},
    };
    for (const Row &row : rows) {
        for (const char *needle : row.needles) {
            if (text.contains(QLatin1String(needle)))
                return row.kind;
        }
    }
    return Kind::Failed;
}

std::optional<QString> nextBundle(Kind after, const QString &tried)
{
    if (after == Kind::NotInstalled && tried == bundleID)
        return legacyBundleID;
    return std::nullopt;
}

bool shouldRetry(Kind kind)
{
    return kind == Kind::Locked || kind == Kind::NotFound;
}

QString userFacing(Kind kind, const QString &bundle)
{
    const QString name = bundle == legacyBundleID ? legacyDisplayName : displayName;
    switch (kind) {
    case Kind::Ok: return QStringLiteral("已打开") + name + QStringLiteral("（") + bundle + QStringLiteral("）");
    case Kind::Locked: return QStringLiteral("请解锁 iPhone，解锁后会自动再试。要打开的是") + displayName + QStringLiteral("。");
    case Kind::NotInstalled: return QStringLiteral("手机上没有安装voze（com.tamrel.rodaza）。");
    case Kind::NotFound: return QStringLiteral("没有发现已连接的 iPhone。插上数据线后会自动再试。");
    case Kind::NotTrusted: return QStringLiteral("请在 iPhone 上点信任此电脑，然后再试。");
    case Kind::DeveloperMode: return QStringLiteral("请打开 iPhone 的开发者模式，然后重新打开voze。");
    case Kind::DevicectlMissing: return QStringLiteral("找不到 devicectl。请安装 Xcode 后再试。");
    case Kind::Disabled: return QStringLiteral("自动唤醒已关闭。");
    case Kind::Failed: return QStringLiteral("唤醒失败。请看唤醒日志。");
    }
    return {};
}

bool allowsLaunch(std::optional<bool> defaultsFlag)
{
    return defaultsFlag.value_or(true);
}

AutomaticWake automaticWake(bool enabled, bool pictureUp, bool controlUp, bool listening, int triesUsed)
{
    using D = AutomaticWake::Decision;
    if (!enabled)
        return {D::Skip, QStringLiteral("disabled")};
    if (pictureUp || controlUp)
        return {D::Skip, QStringLiteral("link")};
    if (listening)
        return {D::Skip, QStringLiteral("running")};
    if (triesUsed >= maxTriesPerEdge)
        return {D::Tap, {}};
    return {D::Launch, {}};
}

bool shouldConnectWhenUSBAppears(bool seen, bool wasSeen, bool videoUp, const QString &source)
{
    return seen && !wasSeen && !videoUp && (source == QStringLiteral("phone") || source.startsWith(QStringLiteral("cam:")));
}

QString autoWakeStatus(bool enabled)
{
    return enabled ? QStringLiteral("当前：开。没有画面、也没有控制连接，而且 iPhone 上的voze没在运行时才会唤醒，同一轮最多 3 次。")
                   : QStringLiteral("当前：关。打开这台电脑上的voze时，不会自动打开 iPhone。");
}

} // namespace PhoneWake

namespace PhoneWakeLog {

QString fileURL()
{
    QString state = Text::trimmed(qEnvironmentVariable("XDG_STATE_HOME"));
    if (state.isEmpty() || !state.startsWith(u'/'))
        state = Places::home() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/voze/wake.log");
}

QString clip(const QString &text, int limit)
{
    QString flat = text;
    flat.replace(u'\r', u' ').replace(u'\n', u' ');
    flat = flat.simplified();
    return Text::graphemeCount(flat) > limit ? Text::graphemePrefix(flat, limit) : flat;
}

QString line(const QDateTime &at, const QString &device, PhoneWake::Kind kind, const QString &reason,
             const QString &detail, const QString &bundle)
{
    const QString time = at.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
    return QStringList{time, PhoneWake::toString(kind), device, bundle, reason, clip(detail, 300)}.join(QStringLiteral(" | "));
}

bool append(const QString &line, const QString &path)
{
    return Files::appendLine(path, (line + u'\n').toUtf8());
}

} // namespace PhoneWakeLog
