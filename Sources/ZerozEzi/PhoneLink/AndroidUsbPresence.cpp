/*
 * Tells whether a USB device with one of a fixed set of vendor ids is attached. Sysfs is read
 * first and lsusb is run only if that yields nothing; both are turned into the same "idVendor 0x"
 * lines, which containsAndroidVid searches. Each call looks afresh, so the answer follows plugging
 * and unplugging.
 */
#include "AndroidUsbPresence.h"

#include "Support/ChildProcess.h"
#include "Support/Files.h"
#include "Support/Regex.h"

#include <QDir>
#include <QStandardPaths>
#include <algorithm>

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
    // Cuts the limit to whole milliseconds, so 0.5 gives 500; below zero it is raised to 0.
    return ChildProcess::capture(executable, arguments, int(std::max(0.0, timeoutSeconds) * 1000));
}

bool containsAndroidVid(const QString &listing)
{
    const QString text = listing.toLower();
    for (const QString &vid : androidVids()) {
        if (text.contains(QStringLiteral("0x") + vid))
            return true;
        // toInt reads the id as base 16 and number writes it in base 10: "0bb4" becomes 2996.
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
        // The file's text ends in a line break, which trimming removes; the line break added here
        // keeps the ids apart.
        if (read.ok && !vid.isEmpty())
            out += QStringLiteral("idVendor 0x") + vid + u'\n';
    }
    return out;
}

QString lsusbListing(const QString &lsusbOutput)
{
    // lsusb prints ids without "0x", so its raw output would never match in containsAndroidVid.
    static const QRegularExpression id = Regex::compiled(QStringLiteral("\\bID ([0-9A-Fa-f]{4}):[0-9A-Fa-f]{4}"));
    QString out;
    for (auto it = id.globalMatch(lsusbOutput); it.hasNext();)
        out += QStringLiteral("idVendor 0x") + it.next().captured(1).toLower() + u'\n';
    return out;
}

std::optional<QString> listing()
{
    const QString fromSysfs = sysfsListing();
    if (!fromSysfs.isEmpty())
        return fromSysfs;
    const QString lsusb = QStandardPaths::findExecutable(QStringLiteral("lsusb"));
    if (lsusb.isEmpty())
        return std::nullopt;
    const auto out = captureCommand(lsusb, {}, 4);
    if (!out)
        return std::nullopt;
    const QString converted = lsusbListing(*out);
    // Absent covers a missing lsusb, a failed run and output without ids; pluggedIn takes them all
    // as no phone.
    return converted.isEmpty() ? std::nullopt : std::optional(converted);
}

bool pluggedIn()
{
    const auto text = listing();
    return text && containsAndroidVid(*text);
}

bool pluggedInFast()
{
    // A phone that only lsusb would show is missed here, the price of not starting a program.
    return containsAndroidVid(sysfsListing());
}

} // namespace AndroidUsbPresence
