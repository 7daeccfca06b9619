/*
 * Looks for an Android phone on USB, asks adb what state it is in, and words the result for the
 * user. The USB part reduces both sysfs and lsusb to lines with "0x" and a vendor id, so that a
 * single check serves either source. The adb part uses that check before it starts adb, then
 * passes the state word to ConnectionGuide. The last part only cuts ConnectionGuide's charge-only
 * text in two and depends on neither of the others.
 */
#include "AndroidProbes.h"

#include "Guides/ConnectionGuide.h"
#include "Support/ChildProcess.h"
#include "Support/Files.h"
#include "Support/Places.h"
#include "Support/Regex.h"
#include "Support/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AndroidUsbPresence {

const QSet<QString> &androidVids()
{
    static const QSet<QString> vids{
        QStringLiteral("12d1"), QStringLiteral("339b"), QStringLiteral("2717"), QStringLiteral("22d9"),
        QStringLiteral("2a70"), QStringLiteral("2d95"), QStringLiteral("04e8"), QStringLiteral("18d1"),
        QStringLiteral("22b8"), QStringLiteral("17ef"), QStringLiteral("19d2"), QStringLiteral("2a45"),
        QStringLiteral("0bb4"), QStringLiteral("1004"), QStringLiteral("0fce"),
    };
    return vids;
}

std::optional<QString> captureCommand(const QString &executable, const QStringList &arguments, double timeoutSeconds)
{
    // The limit is passed on in whole milliseconds, 4 seconds as 4000, and a negative one becomes
    // 0.
    return ChildProcess::capture(executable, arguments, int(std::max(0.0, timeoutSeconds) * 1000));
}

bool containsAndroidVid(const QString &listing)
{
    // Lower-casing the listing lets "0x12D1" and "idVendor" match, as the ids and the search text
    // are lower case.
    const QString text = listing.toLower();
    for (const QString &vid : androidVids()) {
        if (text.contains(QStringLiteral("0x") + vid))
            return true;
        // The registry form holds the id in decimal, so hex 12d1 is looked for as 4817.
        if (text.contains(QStringLiteral("idvendor\" = ") + QString::number(vid.toInt(nullptr, 16))))
            return true;
    }
    return false;
}

QString sysfsListing(const QString &root)
{
    QString out;
    const QDir dir(root);
    for (const QString &entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const auto read = Files::readAll(dir.filePath(entry) + QStringLiteral("/idVendor"), 64);
        const QString vid = QString::fromLatin1(read.bytes).trimmed().toLower();
        // Entries without a readable idVendor file, such as the interfaces of a device, add no
        // line. A missing root has no entries and gives an empty listing.
        if (read.ok && !vid.isEmpty())
            out += QStringLiteral("idVendor 0x") + vid + u'\n';
    }
    return out;
}

QString lsusbListing(const QString &lsusbOutput)
{
    // The product id must be there but is not captured, so it can't be taken for a vendor: "ID
    // 12D1:107e" becomes "idVendor 0x12d1".
    static const QRegularExpression id = Regex::compiled(QStringLiteral("\\bID ([0-9A-Fa-f]{4}):[0-9A-Fa-f]{4}"));
    QString out;
    for (auto it = id.globalMatch(lsusbOutput); it.hasNext();)
        out += QStringLiteral("idVendor 0x") + it.next().captured(1).toLower() + u'\n';
    return out;
}

std::optional<QString> listing()
{
    const QString fromSysfs = sysfsListing();
    // Any USB device with an id ends the search here, phone or not; lsusb is tried only when sysfs
    // gives no ids at all.
    if (!fromSysfs.isEmpty())
        return fromSysfs;
    const QString lsusb = QStandardPaths::findExecutable(QStringLiteral("lsusb"));
    if (lsusb.isEmpty())
        return std::nullopt;
    const auto out = captureCommand(lsusb, {}, 4);
    if (!out)
        return std::nullopt;
    const QString converted = lsusbListing(*out);
    // An empty result becomes absent, so a caller that gets a listing can count on at least one
    // line.
    return converted.isEmpty() ? std::nullopt : std::optional(converted);
}

bool pluggedIn()
{
    const auto text = listing();
    return text && containsAndroidVid(*text);
}

bool pluggedInFast()
{
    // Starts no other program, so it can't be held up by the 4 second limit that listing allows
    // lsusb.
    return containsAndroidVid(sysfsListing());
}

} // namespace AndroidUsbPresence

namespace AndroidAdbChargeProbe {

QStringList adbCandidates(const QString &home, const QString &appDir, const QString &path)
{
    QStringList out;
    // An empty appDir is left out, as it would otherwise point to /share at the root of the disk.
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
    // Qt can tell the program's folder only once an application object exists; without one that
    // candidate is dropped and the others still count.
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
        // Lines with fewer than two words carry no state, and "List" marks the heading. From a
        // line of serial number and "unauthorized", the second word is returned.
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
    return out ? parseFirstDeviceState(*out) : std::nullopt;
}

std::optional<QString> hintFor(const std::optional<QString> &usbListing, const std::optional<QString> &adbState,
                               const QString &model)
{
    // The state from adb does not matter here: without an Android vendor id in the listing there
    // is no hint, whatever adb said.
    if (!usbListing || !AndroidUsbPresence::containsAndroidVid(*usbListing))
        return std::nullopt;
    return ConnectionGuide::attachedHint(true, adbState, model);
}

std::optional<QString> chargeOnlyRuntimeHintIfNeeded(const QString &model)
{
    const auto usb = AndroidUsbPresence::listing();
    // Has to stay ahead of the hintFor call, whose firstDeviceState argument runs adb before
    // hintFor can look at the listing.
    if (!usb || !AndroidUsbPresence::containsAndroidVid(*usb))
        return std::nullopt; // no Android phone: adb is not even asked
    return hintFor(usb, firstDeviceState(8), model);
}

} // namespace AndroidAdbChargeProbe

namespace AndroidLinkGuide {

QString chargeOnlyLine(const QString &model)
{
    return ConnectionGuide::attachedModeHint(model);
}

Split split(const QString &text)
{
    const qsizetype stop = text.indexOf(QStringLiteral("。"));
    if (stop < 0)
        return {text, QString()};
    // The stop is one character long, so stop + 1 keeps it in the headline and starts the detail
    // just behind it.
    return {text.left(stop + 1), Text::trimmedBlanks(text.mid(stop + 1))};
}

Split chargeOnly(const QString &model)
{
    return split(chargeOnlyLine(model));
}

} // namespace AndroidLinkGuide
