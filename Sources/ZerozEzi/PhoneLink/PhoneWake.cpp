/*
 * Holds the rules for waking the phone app as functions that keep no state and launch nothing
 * themselves. automaticWake() decides whether to launch, deviceArgument() gives the device to
 * name, and classify() turns the tool's exit status and output into a Kind. That Kind then drives
 * shouldRetry(), nextBundle() and userFacing(). The caller keeps the try count and the earlier USB
 * state and passes them in.
 */
#include "PhoneWake.h"

#include "Support/Text.h"

#include <QRegularExpression>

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
    // The pattern is tested on the bare upper-case digits, so "abcdef01-23456789abcdef01" gives
    // "ABCDEF01-23456789ABCDEF01" with or without its dash. A serial that does not match keeps its
    // own dashes and case.
    const QString compact = QString(trimmed).remove(u'-').toUpper();
    static const QRegularExpression hex24(QStringLiteral("^[0-9A-F]{24}$"));
    if (hex24.match(compact).hasMatch())
        return compact.left(8) + u'-' + compact.right(16);
    return trimmed.isEmpty() ? fallbackCoreDeviceID : trimmed;
}

Kind classify(int status, const QString &output)
{
    // A zero status settles it; the output is not searched, even if it holds one of the phrases
    // below.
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
    // The first matching row wins, so row order decides mixed output: "device not found or locked"
    // gives NotFound, not Locked. The needles must stay lower case, because the text was lowered.
    for (const Row &row : rows) {
        for (const char *needle : row.needles) {
            if (text.contains(QLatin1String(needle)))
                return row.kind;
        }
    }
    return Kind::Failed;
}

// Offers a single step, from the current identifier to the legacy one; after the legacy one the
// result is empty, which ends the chain.
std::optional<QString> nextBundle(Kind after, const QString &tried)
{
    if (after == Kind::NotInstalled && tried == bundleID)
        return legacyBundleID;
    return std::nullopt;
}

// Must agree with userFacing(), whose texts for these two kinds promise an automatic retry.
bool shouldRetry(Kind kind)
{
    return kind == Kind::Locked || kind == Kind::NotFound;
}

QString userFacing(Kind kind, const QString &bundle)
{
    // Only the Ok text uses this name; the Locked text names the current app whichever bundle was
    // tried.
    const QString name = bundle == legacyBundleID ? legacyDisplayName : displayName;
    switch (kind) {
    case Kind::Ok: return QStringLiteral("已打开") + name + QStringLiteral("（") + bundle + QStringLiteral("）");
    case Kind::Locked: return QStringLiteral("请解锁 iPhone，解锁后会自动再试。要打开的是") + displayName + QStringLiteral("。");
    case Kind::NotInstalled: return QStringLiteral("手机上没有安装voze（com.tamrel.rodaza）。");
    case Kind::NotFound: return QStringLiteral("没有发现已连接的 iPhone。插上数据线后会自动再试。");
    case Kind::NotTrusted: return QStringLiteral("请在 iPhone 上点信任此电脑，然后再试。");
    case Kind::DeveloperMode: return QStringLiteral("请打开 iPhone 的开发者模式，然后重新打开voze。");
    case Kind::DevicectlMissing: return QStringLiteral("这台电脑不能直接打开手机上的voze。请在 iPhone 上点开voze。");
    case Kind::Disabled: return QStringLiteral("自动唤醒已关闭。");
    case Kind::Failed: return QStringLiteral("唤醒失败。请看唤醒日志。");
    }
    return {};
}

bool allowsLaunch(std::optional<bool> defaultsFlag)
{
    // With no stored setting, launching is allowed.
    return defaultsFlag.value_or(true);
}

AutomaticWake automaticWake(bool enabled, bool pictureUp, bool controlUp, bool listening, int triesUsed)
{
    using D = AutomaticWake::Decision;
    // The order of the tests fixes the reported reason: a disabled wake with a live link says
    // "disabled", not "link".
    if (!enabled)
        return {D::Skip, QStringLiteral("disabled")};
    if (pictureUp || controlUp)
        return {D::Skip, QStringLiteral("link")};
    if (listening)
        return {D::Skip, QStringLiteral("running")};
    // With 0, 1 or 2 tries used it launches; from 3 on the user is asked to tap instead.
    if (triesUsed >= maxTriesPerEdge)
        return {D::Tap, {}};
    return {D::Launch, {}};
}

bool shouldConnectWhenUSBAppears(bool seen, bool wasSeen, bool videoUp, const QString &source)
{
    // Reacts to the change from unseen to seen; the caller must pass the previous state as
    // wasSeen, or a device that stays plugged in would ask for a connection again.
    return seen && !wasSeen && !videoUp && (source == QStringLiteral("phone") || source.startsWith(QStringLiteral("cam:")));
}

QString autoWakeStatus(bool enabled)
{
    // The "3" is written out in this text and has to follow maxTriesPerEdge.
    return enabled ? QStringLiteral("当前：开。没有画面、也没有控制连接，而且 iPhone 上的voze没在运行时才会唤醒，同一轮最多 3 次。"
                                    "这台电脑不能直接打开手机上的voze，唤醒时会提示你在 iPhone 上点开。")
                   : QStringLiteral("当前：关。打开这台电脑上的voze时，不会自动打开 iPhone。");
}

} // namespace PhoneWake
