/*
 * Finds an adb program, asks it for the state of the first device it lists, and turns that state
 * and the USB listing into a hint. chargeOnlyRuntimeHintIfNeeded runs the whole chain: USB listing
 * first, then adb, then ConnectionGuide for the wording. Nothing is kept between calls except the
 * compiled patterns.
 */
#include "AndroidAdbChargeProbe.h"

#include "Guides/ConnectionGuide.h"
#include "PhoneLink/AndroidUsbPresence.h"
#include "Support/Places.h"
#include "Support/Regex.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace AndroidAdbChargeProbe {

QStringList adbCandidates(const QString &home, const QString &appDir, const QString &path)
{
    QStringList out;
    // An app in /usr/bin gives /usr/share/zizivizo/bin/adb. The order of the list matters, since
    // adbPath takes the first file that exists.
    if (!appDir.isEmpty())
        out << QDir::cleanPath(appDir + QStringLiteral("/../share/zizivizo/bin/adb"));
    out << Places::installedDataFolder() + QStringLiteral("/bin/adb");
    out << home + QStringLiteral("/Android/Sdk/platform-tools/adb");
    out << QStringLiteral("/usr/local/bin/adb");
    for (const QString &entry : path.split(u':', Qt::SkipEmptyParts))
        out << entry + QStringLiteral("/adb");
    return out;
}

std::optional<QString> adbPath()
{
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    for (const QString &candidate : adbCandidates(Places::home(), appDir, qEnvironmentVariable("PATH"))) {
        const QFileInfo info(candidate);
        if (info.exists() && !info.isDir())
            return candidate;
    }
    return std::nullopt;
}

std::optional<QString> parseFirstDeviceState(const QString &devicesOutput)
{
    static const QRegularExpression lineBreak(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\x{85}\\v\\f]+"));
    static const QRegularExpression blanks = Regex::compiled(QStringLiteral("\\s+"));
    for (const QString &line : devicesOutput.split(lineBreak, Qt::SkipEmptyParts)) {
        const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
        // The heading "List of devices attached" also has two words or more, so it is skipped by
        // its first word; otherwise the state would come out as "of".
        if (words.size() < 2 || words.first() == QStringLiteral("List"))
            continue;
        return words.at(1);
    }
    return std::nullopt;
}

std::optional<QString> firstDeviceState(double timeoutSeconds)
{
    const auto adb = adbPath();
    if (!adb)
        return std::nullopt;
    const auto out = AndroidUsbPresence::captureCommand(*adb, {QStringLiteral("devices")}, timeoutSeconds);
    // A missing adb, a failed run and an empty device list all end as the same absent state.
    return out ? parseFirstDeviceState(*out) : std::nullopt;
}

std::optional<QString> hintFor(const std::optional<QString> &usbListing, const std::optional<QString> &adbState,
                               const QString &model)
{
    if (!usbListing || !AndroidUsbPresence::containsAndroidVid(*usbListing))
        return std::nullopt;
    return ConnectionGuide::attachedHint(true, adbState, model);
}

std::optional<QString> chargeOnlyRuntimeHintIfNeeded(const QString &model)
{
    const auto usb = AndroidUsbPresence::listing();
    // hintFor makes the same check, but its arguments are worked out before it starts, so without
    // this one adb would run for up to 8 seconds for nothing.
    if (!usb || !AndroidUsbPresence::containsAndroidVid(*usb))
        return std::nullopt; // no Android phone: adb is not even asked
    return hintFor(usb, firstDeviceState(8), model);
}

} // namespace AndroidAdbChargeProbe
