/*
 * Finds out the battery state of the phone in use by running command-line tools and parsing what
 * they print. The target decides the order: an Android target goes to adb when adb is found,
 * otherwise the USB iPhone is asked first and adb serves as the last resort. Each tool run appends
 * a line to the LiveProof log with the outcome and the status, so a fallback can leave two lines.
 */
#include "Transport/PhoneBatteryProbe.h"

#include "PhoneLink/PhoneBatteryText.h"
#include "PhoneLink/PhoneWake.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"
#include "Transport/PhoneWakeTool.h"

#include <QRegularExpression>

namespace {

QString known(const PhoneBatteryReading &reading)
{
    return reading.known ? QStringLiteral("1") : QStringLiteral("0");
}

// Output that is no UTF-8 counts as empty.
QString strictUtf8(const QByteArray &bytes)
{
    return ChildProcess::utf8(bytes).value_or(QString());
}

} // namespace

PhoneBatteryProbeConfig PhoneBatteryProbeConfig::system()
{
    PhoneBatteryProbeConfig c;
    c.ideviceinfo = PhoneWakeTool::ideviceinfo;
    return c;
}

PhoneBatteryProbe::PhoneBatteryProbe(Config config) : m_config(std::move(config)) {}

// Takes the first line whose second word is exactly "device", so phones listed as "unauthorized"
// or "offline" are passed over. With "A1 unauthorized" followed by "B2 device" the answer is "B2".
QString PhoneBatteryProbe::adbSerial(const QString &devicesOutput)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n]+"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    for (const QString &raw : devicesOutput.split(lineBreak, Qt::SkipEmptyParts)) {
        const QString line = Text::trimmedBlanks(raw);
        if (line.isEmpty() || line.startsWith(QStringLiteral("List of devices")))
            continue;
        const QStringList pieces = line.split(space, Qt::SkipEmptyParts);
        if (pieces.size() >= 2 && pieces.at(1) == QStringLiteral("device"))
            return pieces.at(0);
    }
    return {};
}

PhoneBatteryReading PhoneBatteryProbe::read() const
{
    const QStringList iphones = m_config.iphoneSerials ? m_config.iphoneSerials() : QStringList();
    const PhoneLinkTarget target =
        m_config.currentTarget ? m_config.currentTarget(iphones) : PhoneLinkTarget::resolve(QString(), iphones, {});
    const auto adb = m_config.adb.path();
    // This answer is final, even when unknown: a served Android phone never gets an iPhone's
    // reading.
    if (target.isAndroid() && adb)
        return readADB(*adb, *target.serial());
    const QString usbSerial = m_config.preferredUSBSerial ? m_config.preferredUSBSerial() : QString();
    if (!usbSerial.isEmpty()) {
        const PhoneBatteryReading reading = readIdeviceinfo(PhoneWake::deviceArgument(usbSerial));
        // An unknown iPhone reading does not end the search; adb is still tried below.
        if (reading.known)
            return reading;
    }
    if (adb)
        return readADB(*adb, QString());
    return PhoneBatteryReading::unknown();
}

PhoneBatteryReading PhoneBatteryProbe::readADB(const QString &adb, const QString &preferredSerial) const
{
    const ChildProcess::Outcome devices = m_config.adb.run(adb, {QStringLiteral("devices")});
    const QString serial = preferredSerial.isEmpty() ? adbSerial(strictUtf8(devices.out)) : preferredSerial;
    QStringList arguments;
    // Without a serial, "-s" is left out and adb picks the phone itself, which works only when
    // exactly one is attached.
    if (!serial.isEmpty())
        arguments << QStringLiteral("-s") << serial;
    arguments << QStringLiteral("shell") << QStringLiteral("dumpsys") << QStringLiteral("battery");
    const ChildProcess::Outcome dump = m_config.adb.run(adb, arguments);
    // A run that did not start, timed out or crashed has no meaningful exit code, so -1 stands for
    // all three in both the parser and the log.
    const int status = !dump.started || dump.timedOut || dump.crashed ? -1 : dump.exitCode;
    // The line break keeps the last line of stdout from running into the first line of stderr.
    const QString detail = strictUtf8(dump.out) + u'\n' + strictUtf8(dump.err);
    const PhoneBatteryReading reading = PhoneBatteryText::parseADB(detail, status);
    LiveProof::appendLocked(QStringLiteral("status battery adb known=") + known(reading)
                            + QStringLiteral(" status=%1\n").arg(status));
    return reading;
}

PhoneBatteryReading PhoneBatteryProbe::readIdeviceinfo(const QString &device) const
{
    const PhoneWakeTool::Result r = PhoneWakeTool::run(
        m_config.ideviceinfo,
        {QStringLiteral("-u"), device, QStringLiteral("-q"), QStringLiteral("com.apple.mobile.battery")},
        m_config.toolLimitMs, QProcessEnvironment::systemEnvironment());
    // A failed run may still print "Key: value" lines of another domain or an error; only a
    // clean answer is read.
    const PhoneBatteryReading reading =
        r.status == 0 ? PhoneBatteryText::parseLockdown(r.out) : PhoneBatteryReading::unknown();
    LiveProof::appendLocked(QStringLiteral("status battery ideviceinfo known=") + known(reading)
                            + QStringLiteral(" status=%1\n").arg(r.status));
    return reading;
}
