#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// Requests to the phone's speech service on its control port, in the common request forms.
namespace PhoneSpeechHTTP {
[[nodiscard]] quint16 port();
[[nodiscard]] QString header();

[[nodiscard]] QByteArray get(const QString &path);
[[nodiscard]] QByteArray postJSON(const QString &path, const QJsonObject &object);
[[nodiscard]] QByteArray postBytes(const QString &path, const QByteArray &body, const QString &contentType);

// {"rate": 0.88, "text": ...} for rate 0.876; the caller trims and caps the text.
[[nodiscard]] QByteArray speakRequest(const QString &text, double rate);
[[nodiscard]] QByteArray playRequest(const QByteArray &wav);
[[nodiscard]] QByteArray silenceRequest();
[[nodiscard]] QByteArray statusRequest();
// "/speech/listen?engine=pcm&attach=1"; an engine other than "pcm" or "native" is left out.
[[nodiscard]] QByteArray listenRequest(const QString &engine, bool attach);

// The reply's JSON object; absent while incomplete or when the body is no object.
[[nodiscard]] std::optional<QJsonObject> object(const QByteArray &reply, bool streamEnded = false);
// "ok" / "speaking": true or a non-zero integer.
[[nodiscard]] bool isOK(const std::optional<QJsonObject> &reply);
[[nodiscard]] bool isSpeaking(const std::optional<QJsonObject> &reply);
}
