/*
 * Sends speech requests to the phone and turns the replies into results. Text is trimmed and cut,
 * wrapped as an HTTP request, and tried on the session link while that is up; without an answer
 * there, a dialled socket carries it. Replies from both routes are parsed in the same place, and
 * failures come back as text in the result.
 */
#include "PhoneSpeechClient.h"

#include "PhoneLink/PhoneSpeechHTTP.h"
#include "PhoneLink/TouchDrainClient.h"
#include "Support/Json.h"
#include "Support/SocketIO.h"
#include "Support/Text.h"
#include "Transport/SessionLinkClient.h"

#include <poll.h>

#include <cerrno>
#include <cmath>

namespace {

int milliseconds(double seconds)
{
    // At least 1, because poll returns at once on 0 and waits without end on a negative number:
    // 0.0004 s rounds to 0 and becomes 1.
    return std::max(1, int(std::lround(seconds * 1000)));
}

PhoneSpeechClient::Result failure(const QString &error)
{
    return {false, {}, error};
}

// Reads until the reply is whole, the peer ends, a wait outlasts the time-out or the cap is
// passed.
QByteArray readReply(int fd, int timeoutMs)
{
    QByteArray bytes;
    // Tested before each read, so the last chunk may carry the total past the cap.
    while (bytes.size() <= PhoneSpeechClient::replyCap) {
        // The time-out starts anew for each wait, so a reply that trickles in can take longer in
        // total.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        // What was read before an end or a failure is kept; the parser judges whether it is
        // enough.
        const SocketIO::Chunk chunk = SocketIO::readSome(fd, 8192);
        bytes += chunk.bytes;
        if (chunk.ended || chunk.failed)
            break;
        if (TouchDrainClient::body(bytes))
            break;
    }
    return bytes;
}

} // namespace

PhoneSpeechClient::Result PhoneSpeechClient::speak(const QString &text, double rate, double timeoutSec) const
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        return failure(QStringLiteral("没有要读的字"));
    return exchange(PhoneSpeechHTTP::speakRequest(Text::graphemePrefix(trimmed, maxSpokenChars), rate), timeoutSec);
}

PhoneSpeechClient::Result PhoneSpeechClient::exchange(const QByteArray &request, double timeoutSec) const
{
    if (m_routes.link && m_routes.link->isUp()) {
        // The link's own time-out and drop replies count as answers: they say what happened.
        if (const auto reply = m_routes.link->exchange(request, timeoutSec))
            return result(*reply);
    }
    // Without a dial function this counts as a miss. Once dialled, the socket is closed here on
    // both paths.
    int fd = m_routes.dial ? m_routes.dial() : -1;
    if (fd < 0)
        return failure(QStringLiteral("phone dial miss"));
    const int timeoutMs = milliseconds(timeoutSec);
    if (!SocketIO::writeAll(fd, request, timeoutMs)) {
        SocketIO::closeFd(fd);
        return failure(QStringLiteral("phone write fail"));
    }
    const QByteArray reply = readReply(fd, timeoutMs);
    SocketIO::closeFd(fd);
    return result(reply);
}

PhoneSpeechClient::Result PhoneSpeechClient::result(const QByteArray &reply)
{
    const auto object = PhoneSpeechHTTP::object(reply, true);
    if (!object)
        return failure(QStringLiteral("phone body miss bytes=") + QString::number(reply.size()));
    // An error text in the reply is kept even when it is ok; a reply that is not ok and gives none
    // gets "phone not ok".
    const bool ok = PhoneSpeechHTTP::isOK(object);
    QString error = Json::string(*object, QStringLiteral("error"))
                        .value_or(ok ? QString() : QStringLiteral("phone not ok"));
    return {ok, *object, error};
}
