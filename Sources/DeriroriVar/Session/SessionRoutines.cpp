/*
 * Stateless helpers that features call for dictation audio, local addresses, picture conversion
 * and the wording of probe lines and prompts. Failure comes back as an empty result and not as an
 * error text.
 */
#include "SessionRoutines.h"

#include "Chat/VisualPrompt.h"
#include "Support/LiveProof.h"

#include <QBuffer>
#include <QImage>

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

namespace SessionRoutines {

std::optional<AudioFormat> prepareDictationFormat(DictationInput &input)
{
    const AudioFormat own = input.outputFormat();
    if (own.usable())
        return own;
    const AudioFormat device = input.inputFormat();
    if (!device.usable())
        return std::nullopt;
    // Connecting can change what the input puts out, so the output format is read again below; a
    // usable device format alone is not enough.
    input.silenceAndConnect(device);
    const AudioFormat repaired = input.outputFormat();
    if (!repaired.usable())
        return std::nullopt;
    LiveProof::appendLocked(QStringLiteral("status mic format repaired rate=%1 ch=%2\n")
                                .arg(qint64(repaired.sampleRate))
                                .arg(repaired.channels));
    return repaired;
}

QStringList ipv4Hosts()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    QStringList hosts;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs() lists interfaces without an address too, with a null ifa_addr, so the
        // pointer is tested before its family.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char host[NI_MAXHOST + 1] = {};
        if (::getnameinfo(entry->ifa_addr, sizeof(sockaddr_in), host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0)
            continue;
        const QString text = QString::fromLatin1(host);
        if (!text.isEmpty())
            hosts.append(text);
    }
    ::freeifaddrs(list);
    return hosts;
}

std::optional<QByteArray> pngEncoded(const QByteArray &data)
{
    const QImage picture = QImage::fromData(data);
    if (picture.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The encoder writes through the buffer into png, so a failed save must not hand out those
    // bytes.
    if (!picture.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

bool probeAnswered(const QString &text)
{
    return text.startsWith(QStringLiteral("连通 ·")) && text.contains(QStringLiteral("HTTP 200"));
}

bool probeEmptyText(const QString &text)
{
    // An empty reply still counts as answered, so a caller that tells the two apart has to ask
    // this one first.
    return probeAnswered(text) && text.contains(QStringLiteral("空回复"));
}

QString stagedShotPrompt(const QString &typed)
{
    return typed.isEmpty() ? VisualPrompt::solveUser : typed;
}

} // namespace SessionRoutines
