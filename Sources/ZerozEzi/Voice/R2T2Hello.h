#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <span>

// The gateway's streaming recognition over a WebSocket: the socket address, the audio format
// (16 kHz, 16-bit little-endian mono, no header), the end text and the folding of replies.
namespace VoiceModelTab {
inline const QString streamPath = QStringLiteral("/asr_stream_api_v1");
inline const QString eosText = QStringLiteral("YOUDAO_ONETIME_ASR_STREAM_EOS");
inline constexpr qsizetype frameBytes = 5120; // 2,560 samples, 160 ms

// "https://gw.example/v1" -> "wss://gw.example/asr_stream_api_v1". The access key travels in
// the clear on ws, so ws is kept only for a loopback host; every other host gets wss.
[[nodiscard]] std::optional<QString> streamWebSocketURL(const QString &base);
// " https://gw.example/v1// " -> "https://gw.example/v1/audio/speech".
[[nodiscard]] QString speechURL(const QString &gatewayBase);
// One reply folded into the running transcript: appended, or replacing it on "reset".
[[nodiscard]] QString applyStreamEvent(const QString &accumulated, const QJsonObject &payload);
// Samples at any rate -> 16 kHz PCM16 by picking the nearest earlier sample (no filter).
[[nodiscard]] QByteArray downsampleFloatToPCM16k(std::span<const float> samples, double rate);
[[nodiscard]] QByteArray downsampleInt16ToPCM16k(std::span<const qint16> samples, double rate);
}

// The first text frame of a recognition stream.
namespace R2T2Hello {
[[nodiscard]] QJsonObject meta(const QString &key, const QString &requestId);
[[nodiscard]] std::optional<QString> jsonString(const QString &key, const QString &requestId);
}
