#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

struct ModeMenuContext;

// Requests to the phone's control port and the reading of their replies. Every request asks
// for its own connection to be closed after the reply; lines end with CR LF.
namespace ModeMenuHTTP {
// The control port and "X-Rodaza-Mode: 1" (configurable), read anew for every request.
[[nodiscard]] quint16 port();
[[nodiscard]] QString header();

// "GET /health HTTP/1.1", "Host: 127.0.0.1:28284", "Connection: close",
// "Accept: application/json", the mode header, the empty line.
[[nodiscard]] QByteArray get(const QString &path);
// The same with "Content-Type: application/json", a compact JSON body and its Content-Length.
[[nodiscard]] QByteArray post(const QString &path, const QJsonObject &json);
// The POST form with any body and content type.
[[nodiscard]] QByteArray post(const QString &path, const QByteArray &body, const QString &contentType);

// The body of a raw reply as a JSON object; absent while incomplete, or when not an object.
// A reply without Content-Length counts only once streamEnded is true.
[[nodiscard]] std::optional<QJsonObject> object(const QByteArray &reply, bool streamEnded = false);

// The five requests of the mode-menu conversation.
[[nodiscard]] QByteArray healthRequest();
[[nodiscard]] QByteArray offerRequest(); // GET: the offer now open
// POST: ask for a new offer ("retry" when the user asks for the menu again).
[[nodiscard]] QByteArray offerPost(const QString &cause, const ModeMenuContext &context);
[[nodiscard]] QJsonObject offerBody(const QString &cause, const ModeMenuContext &context);
// source is "desktop" for a choice made on the desk; user only when a person chose.
[[nodiscard]] QByteArray selectRequest(const QString &offerId, const QString &mode, const QString &source,
                                       bool user);
[[nodiscard]] QByteArray resultRequest();

// The phone understands the mode menu when its /health says "mode_menu" above 0.
[[nodiscard]] bool understandsMenu(const QJsonObject &health);
// The offer in a /mode/offer reply: {"offer": {...}}, or the reply itself when it carries a
// text "offer_id" or "op" "mode_offer"; {"offer": null} is none.
[[nodiscard]] std::optional<QJsonObject> offer(const QJsonObject &reply);
// The result in a /mode/select or /mode/result reply: {"result": {...}}, or the reply itself
// when it has a text "winner" or any "accepted"; {"result": null} is none.
[[nodiscard]] std::optional<QJsonObject> result(const QJsonObject &reply);

// What the desk reads of an offer; missing fields stay empty.
struct Offer {
    QString offerId;
    QString state; // "open" or "committed"
    QString reason;
    qint64 remainingMs = 0;
    QString defaultMode;
    QStringList choices;
    QString mode;
    bool operator==(const Offer &) const = default;
    [[nodiscard]] static Offer read(const QJsonObject &offer);
};
// What the desk reads of a result. accepted: a Bool or a number; anything else counts as true.
struct Result {
    bool accepted = true;
    QString mode;
    QString winner;
    QString boardTarget;
    QString reason; // "timeout" and "late" matter to the desk
    bool operator==(const Result &) const = default;
    [[nodiscard]] static Result read(const QJsonObject &result);
};
}
