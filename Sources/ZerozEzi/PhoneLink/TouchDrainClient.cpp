/*
 * Reads touch-drain answers from bytes that may still be arriving. read() splits head from body
 * and judges whether the body is whole, body() narrows that to an optional, and events() parses it
 * into commands. Nothing is kept between calls, so the caller must pass the reply from its first
 * byte each time.
 */
#include "TouchDrainClient.h"

#include "PhoneLink/ContentLength.h"
#include "PhoneLink/DeskPresence.h"
#include "PhoneLink/ModeMenuHTTP.h"
#include "Support/Json.h"
#include "TouchPad/PadCommand.h"
#include "TouchPad/PhoneModeFollow.h"

namespace TouchDrainClient {

namespace {
const QByteArray headEnd("\r\n\r\n");
}

quint16 port()
{
    return ModeMenuHTTP::port();
}

Reply read(const QByteArray &bytes, bool streamEnded)
{
    const qsizetype end = bytes.indexOf(headEnd);
    if (end < 0)
        return {};
    const QString head = QString::fromLatin1(bytes.left(end));
    const QByteArray rest = bytes.mid(end + headEnd.size());
    const ContentLength length = ContentLength::parse(DeskPresence::header(QStringLiteral("Content-Length"), head));
    switch (length.kind) {
    case ContentLength::Kind::Malformed:
        return {Reply::State::Malformed, {}};
    case ContentLength::Kind::Missing:
    case ContentLength::Kind::Unreadable:
        // Only the close tells where such a body ends; a first read may hold half of it.
        if (!streamEnded)
            return {};
        return {Reply::State::Complete, rest};
    case ContentLength::Kind::Length:
        break;
    }
    if (rest.size() < length.length)
        return {};
    // For a Content-Length of 5, "abc" is still incomplete, while "abcdefg" yields "abcde".
    return {Reply::State::Complete, rest.left(length.length)};
}

std::optional<QByteArray> body(const QByteArray &bytes, bool streamEnded)
{
    Reply reply = read(bytes, streamEnded);
    // Incomplete and malformed replies look alike from here on; a caller that must stop at a
    // malformed one needs read().
    if (reply.state != Reply::State::Complete)
        return std::nullopt;
    return std::move(reply.body);
}

QByteArray request()
{
    return ModeMenuHTTP::get(QStringLiteral("/touch/drain"));
}

std::optional<QList<PadCommand>> events(const QByteArray &reply, bool streamEnded)
{
    const std::optional<QByteArray> content = body(reply, streamEnded);
    if (!content)
        return std::nullopt;
    const std::optional<QJsonObject> batch = Json::parseObject(*content);
    // An empty list, not an absent one: the reply is finished, so waiting for more bytes would
    // bring nothing.
    if (!batch)
        return QList<PadCommand>{};
    return PadCommand::parseDrainObject(*batch);
}

QString phoneMode(const QByteArray &reply, bool streamEnded)
{
    const std::optional<QJsonObject> object = ModeMenuHTTP::object(reply, streamEnded);
    // An unfinished reply gives the same empty string as one that names no mode.
    return object ? PhoneModeFollow::mode(*object) : QString();
}

} // namespace TouchDrainClient
