/*
 * Writes the HTTP requests for the phone's mode menu and reads its JSON replies. The request
 * functions put a path and a body together through get and post, which add the same host,
 * connection and mode header lines. Replies go the other way: object extracts the JSON, offer or
 * result finds the relevant part whether it is nested or flat, and the matching read function
 * copies it into a plain struct. Missing fields become defaults instead of errors, and nothing
 * here opens a connection.
 */
#include "ModeMenuHTTP.h"

#include "PhoneLink/ModeMenu.h"
#include "PhoneLink/TouchDrainClient.h"
#include "Services/SharedDefaults.h"
#include "Support/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ModeMenuHTTP {

namespace {

QByteArray line(const QString &text)
{
    // Adds the line end, so callers pass the text without it.
    return text.toUtf8() + "\r\n";
}

QByteArray hostLine()
{
    // The port is asked for again on each request, so this line follows the current setting.
    return line(QStringLiteral("Host: 127.0.0.1:") + QString::number(port()));
}

} // namespace

quint16 port()
{
    return SharedDefaults::usbControlPort();
}

QString header()
{
    return SharedDefaults::modeHeaderLine();
}

QByteArray get(const QString &path)
{
    // The last line end, on its own, makes the blank line that closes the head; without it the
    // receiver would go on waiting for headers.
    return line(QStringLiteral("GET ") + path + QStringLiteral(" HTTP/1.1")) + hostLine()
           + "Connection: close\r\n"
             "Accept: application/json\r\n"
           + line(header()) + "\r\n";
}

QByteArray post(const QString &path, const QByteArray &body, const QString &contentType)
{
    // The length is counted on the encoded bytes, not on characters: one Chinese character in a
    // UTF-8 body counts as 3. The body must follow the blank line directly, with nothing after it.
    return line(QStringLiteral("POST ") + path + QStringLiteral(" HTTP/1.1")) + hostLine()
           + "Connection: close\r\n" + line(QStringLiteral("Content-Type: ") + contentType)
           + "Accept: application/json\r\n" + line(header())
           + line(QStringLiteral("Content-Length: ") + QString::number(body.size())) + "\r\n" + body;
}

QByteArray post(const QString &path, const QJsonObject &json)
{
    return post(path, QJsonDocument(json).toJson(QJsonDocument::Compact), QStringLiteral("application/json"));
}

std::optional<QJsonObject> object(const QByteArray &reply, bool streamEnded)
{
    // streamEnded tells the body reader whether more bytes can still come. No body yet and a body
    // that is no JSON object both give an absent result.
    const std::optional<QByteArray> body = TouchDrainClient::body(reply, streamEnded);
    return body ? Json::parseObject(*body) : std::nullopt;
}

QByteArray healthRequest()
{
    return get(QStringLiteral("/health"));
}

QByteArray offerRequest()
{
    return get(QStringLiteral("/mode/offer"));
}

QJsonObject offerBody(const QString &cause, const ModeMenuContext &context)
{
    // Stored settings are cleaned before they are sent: a default of "extended" goes out as
    // "master" and an unknown last mode as "". The cable and peer values are fixed, so only the
    // display comes from the context; its autoMenu and companionUp are not sent.
    return {
        {QStringLiteral("cause"), cause},
        {QStringLiteral("default_mode"), ModeMenu::storedDefault(context.defaultMode)},
        {QStringLiteral("last_mode"), ModeMenu::storedLast(context.lastMode)},
        {QStringLiteral("probe"),
         QJsonObject{{QStringLiteral("usb"), QStringLiteral("cable")},
                     {QStringLiteral("display"), context.display},
                     {QStringLiteral("peer"), QStringLiteral("lan")}}},
    };
}

QByteArray offerPost(const QString &cause, const ModeMenuContext &context)
{
    return post(QStringLiteral("/mode/offer"), offerBody(cause, context));
}

QByteArray selectRequest(const QString &offerId, const QString &mode, const QString &source, bool user)
{
    // user travels as a JSON boolean, apart from source, which is free text.
    return post(QStringLiteral("/mode/select"), QJsonObject{{QStringLiteral("offer_id"), offerId},
                                                            {QStringLiteral("mode"), mode},
                                                            {QStringLiteral("source"), source},
                                                            {QStringLiteral("user"), user}});
}

QByteArray resultRequest()
{
    return get(QStringLiteral("/mode/result"));
}

bool understandsMenu(const QJsonObject &health)
{
    // A health reply without the key gives 0 and so no menu. The value must be a number of at
    // least 1: 0.5 is cut to 0, and true is not a number.
    return ModeMenu::intValue(health.value(QStringLiteral("mode_menu"))) > 0;
}

std::optional<QJsonObject> offer(const QJsonObject &reply)
{
    const QJsonValue inner = reply.value(QStringLiteral("offer"));
    // An explicit null means there is no offer and ends the search. A missing key is undefined
    // rather than null, so it passes this test and the reply itself is then examined.
    if (inner.isNull())
        return std::nullopt;
    if (inner.isObject())
        return inner.toObject();
    // A flat reply is taken as the offer when it carries an offer id or names itself "mode_offer".
    if (Json::string(reply, QStringLiteral("offer_id")))
        return reply;
    if (Json::string(reply, QStringLiteral("op")) == QStringLiteral("mode_offer"))
        return reply;
    return std::nullopt;
}

std::optional<QJsonObject> result(const QJsonObject &reply)
{
    const QJsonValue inner = reply.value(QStringLiteral("result"));
    // As in offer, null means no result yet, while a missing key goes on to the flat form.
    if (inner.isNull())
        return std::nullopt;
    if (inner.isObject())
        return inner.toObject();
    // The presence of "accepted" is enough, whatever its value, so a refusal is also passed on as
    // a result.
    if (Json::string(reply, QStringLiteral("winner")) || reply.contains(QStringLiteral("accepted")))
        return reply;
    return std::nullopt;
}

Offer Offer::read(const QJsonObject &offer)
{
    Offer out;
    out.offerId = Json::string(offer, QStringLiteral("offer_id")).value_or(QString());
    out.state = Json::string(offer, QStringLiteral("state")).value_or(QString());
    out.reason = Json::string(offer, QStringLiteral("reason")).value_or(QString());
    // Without a usable time the rest is 0, which secondsLeft shows as 1 second.
    out.remainingMs = Json::integer(offer, QStringLiteral("remaining_ms")).value_or(0);
    out.defaultMode = Json::string(offer, QStringLiteral("default_mode")).value_or(QString());
    for (const QJsonValue &choice : Json::array(offer, QStringLiteral("choices")).value_or(QJsonArray())) {
        // Entries that are not strings are dropped and the order is kept: ["camera", 1, "master"]
        // gives camera and master.
        if (choice.isString())
            out.choices.append(choice.toString());
    }
    out.mode = Json::string(offer, QStringLiteral("mode")).value_or(QString());
    return out;
}

Result Result::read(const QJsonObject &result)
{
    Result out;
    const QJsonValue accepted = result.value(QStringLiteral("accepted"));
    // Accepts both true and a number, where anything but 0 means yes. Any other type, or a missing
    // key, leaves the struct's own default in place.
    if (accepted.isBool())
        out.accepted = accepted.toBool();
    else if (accepted.isDouble())
        out.accepted = accepted.toDouble() != 0;
    out.mode = Json::string(result, QStringLiteral("mode")).value_or(QString());
    out.winner = Json::string(result, QStringLiteral("winner")).value_or(QString());
    out.boardTarget = Json::string(result, QStringLiteral("board_target")).value_or(QString());
    out.reason = Json::string(result, QStringLiteral("reason")).value_or(QString());
    return out;
}

} // namespace ModeMenuHTTP
