/*
 * Starts the iPhone app through devicectl and records how it went. launch() takes a copy of the
 * configuration off the main thread; launchOffMain() first rules out an Android target and a
 * switched-off automatic wake, then marks the wake, runs the tool, tries another bundle where one
 * is offered, and logs the result. runDevicectl() picks the executable, and run() supplies the
 * environment and time limit. The exit status and output are classified to decide both the retries
 * and the reported outcome.
 */
#include "Transport/PhoneWakeLaunch.h"

#include "PhoneLink/LinkStateFile.h"
#include "PhoneLink/PhoneWakeLog.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"
#include "Transport/PhoneWakeTool.h"

#include <QFileInfo>
#include <QSettings>

PhoneWakeLaunchConfig PhoneWakeLaunchConfig::system()
{
    PhoneWakeLaunchConfig c;
    c.xcrun = PhoneWakeTool::launchTool;
    c.xcodeDevicectl = PhoneWakeTool::xcodeDevicectl;
    c.developerDir = PhoneWakeTool::xcodeDeveloperDir;
    c.linkStatePath = LinkStateFile::url();
    c.wakeLogPath = PhoneWakeLog::fileURL();
    c.now = [] { return QDateTime::currentDateTimeUtc(); };
    return c;
}

PhoneWakeLaunch::PhoneWakeLaunch(Config config) : m_config(std::move(config)) {}

// Gives a value only for a real bool or the exact words "true" and "false". Anything else, a
// missing key or "1" included, is nullopt, so a caller can tell unset from off.
std::optional<bool> PhoneWakeLaunch::autoWakeFlag(const QSettings &settings)
{
    const QVariant stored = settings.value(autoWakeKey);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // The settings file keeps a flag as its word.
    if (stored.typeId() == QMetaType::QString) {
        if (stored.toString() == QStringLiteral("true"))
            return true;
        if (stored.toString() == QStringLiteral("false"))
            return false;
    }
    return std::nullopt;
}

QString PhoneWakeLaunch::traceArguments(const QStringList &arguments)
{
    QStringList shown = arguments;
    const qsizetype at = shown.indexOf(QStringLiteral("--environment-variables"));
    // Only the value after the flag is masked, which keeps the environment's contents out of the
    // trace; a flag that ends the list has nothing to mask.
    if (at >= 0 && at + 1 < shown.size())
        shown[at + 1] = QStringLiteral("{…}");
    return shown.join(u' ');
}

void PhoneWakeLaunch::launch(const PhoneAppLaunch::Request &request, bool automatic, QObject *context,
                             std::function<void(const Outcome &)> completion) const
{
    // The config is copied: the work may outlive this object.
    const auto work = [launcher = PhoneWakeLaunch(m_config), request, automatic] {
        return launcher.launchOffMain(request, automatic);
    };
    runOffMain(context, work, [completion = std::move(completion)](const Outcome &outcome) {
        if (completion)
            completion(outcome);
    });
}

PhoneWakeLaunch::Outcome PhoneWakeLaunch::launchOffMain(const PhoneAppLaunch::Request &request, bool automatic) const
{
    using PhoneWake::Kind;
    const QStringList iphones = m_config.iphoneSerials ? m_config.iphoneSerials() : QStringList();
    const PhoneLinkTarget target =
        m_config.currentTarget ? m_config.currentTarget(iphones) : PhoneLinkTarget::resolve(QString(), iphones, {});
    // This return and the one for a switched-off wake come before the wake mark and the log, so a
    // wake that was not attempted leaves neither.
    if (target.isAndroid())
        return {false, QStringLiteral("当前选中安卓手机，不唤醒 iPhone。"), Kind::Disabled, QString(), PhoneWake::bundleID};

    const std::optional<bool> allowed = m_config.autoWake ? m_config.autoWake() : std::nullopt;
    const QString device = PhoneWake::deviceArgument(m_config.preferredUSBSerial ? m_config.preferredUSBSerial() : QString());
    // Only an explicit false stops the launch, and only an automatic one: an unset flag lets it
    // through, and a launch that is not automatic goes ahead even when the flag is off.
    if (automatic && allowed == false)
        return {false, PhoneWake::userFacing(Kind::Disabled, PhoneWake::bundleID), Kind::Disabled, device, PhoneWake::bundleID};

    const QDateTime started = m_config.now ? m_config.now() : QDateTime::currentDateTimeUtc();
    // Marked before any tool runs, so the mark stands for an attempt, not a success.
    LinkStateFile::markPhoneWake(m_config.linkStatePath, started);

    QString bundle = PhoneWake::bundleID;
    if (m_config.xcrun.isEmpty()) {
        // Nothing here can start the app: one honest line, and the log says no tool ran.
        const Kind none = Kind::DevicectlMissing;
        const QString reason = PhoneWake::userFacing(none, bundle);
        const QDateTime at = m_config.now ? m_config.now() : QDateTime::currentDateTimeUtc();
        (void)PhoneWakeLog::append(
            PhoneWakeLog::line(at, device, none, reason, QStringLiteral("status=-1 no app launch tool on this computer"), bundle),
            m_config.wakeLogPath);
        return {false, reason, none, device, bundle};
    }
    Run kept = runDevicectl(device, bundle, request);
    Kind kind = PhoneWake::classify(kept.status, kept.output);
    // When nextBundle() offers another bundle, one more run is made. Its result replaces the first
    // unless it is NotInstalled; then the first run's result and bundle are the ones reported and
    // logged.
    if (const auto older = PhoneWake::nextBundle(kind, bundle)) {
        const Run second = runDevicectl(device, *older, request);
        const Kind secondKind = PhoneWake::classify(second.status, second.output);
        if (secondKind != Kind::NotInstalled) {
            kept = second;
            kind = secondKind;
            bundle = *older;
        }
    }

    QString reason = PhoneWake::userFacing(kind, bundle);
    const QString cleaned = PhoneWakeLog::clip(kept.output, 80);
    // A general failure shows the tool's own words in clipped form, while the unclipped output
    // goes into the log detail below.
    if (kind == Kind::Failed && !cleaned.isEmpty())
        reason = QStringLiteral("唤醒失败：") + cleaned;

    const QDateTime at = m_config.now ? m_config.now() : QDateTime::currentDateTimeUtc();
    const QString detail = QStringLiteral("status=%1 ").arg(kept.status) + kept.output;
    (void)PhoneWakeLog::append(PhoneWakeLog::line(at, device, kind, reason, detail, bundle), m_config.wakeLogPath);
    return {kind == Kind::Ok, reason, kind, device, bundle};
}

PhoneWakeLaunch::Run PhoneWakeLaunch::runDevicectl(const QString &device, const QString &bundle,
                                                   const PhoneAppLaunch::Request &request) const
{
    const QStringList arguments = PhoneAppLaunch::devicectlArguments(device, bundle, request);
    LiveProof::appendLocked(QStringLiteral("status phone argv ") + traceArguments(arguments) + u'\n');
    Run result = run(m_config.xcrun, QStringList{QStringLiteral("devicectl")} + arguments);
    // The second executable is a fallback for when devicectl was not found through xcrun. It is
    // the tool itself, so it gets the arguments without the leading "devicectl" that xcrun needs.
    if (result.status != 0 && PhoneWake::classify(result.status, result.output) == PhoneWake::Kind::DevicectlMissing
        && !m_config.xcodeDevicectl.isEmpty() && QFileInfo::exists(m_config.xcodeDevicectl))
        result = run(m_config.xcodeDevicectl, arguments);
    return result;
}

PhoneWakeLaunch::Run PhoneWakeLaunch::run(const QString &executable, const QStringList &arguments) const
{
    // The developer directory counts only when it is set and exists as a directory; this is
    // checked anew on each run.
    const QProcessEnvironment env = PhoneWakeTool::environment(
        QProcessEnvironment::systemEnvironment(),
        !m_config.developerDir.isEmpty() && QFileInfo(m_config.developerDir).isDir(), true);
    const PhoneWakeTool::Result r = PhoneWakeTool::run(executable, arguments, m_config.limitMs, env);
    // Both streams are joined because classify() takes a single text and the telling words may be
    // on either.
    return {r.status, r.out + u' ' + r.err};
}
