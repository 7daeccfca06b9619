#pragma once
#include "Services/AccountProvidersSync.h"
#include "Services/CapabilityHub.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <span>

// The five-row voice and model card of the settings window as pure data: microphone,
// recognition, language model, synthesis and speaker, with source badges. Also the fixed ids
// of the built-in engines and the tests that recognise them, and the rules of the gateway's
// streaming recognition socket.
namespace VoiceModelTab {
inline const QString addItemID = QStringLiteral("__add_model__");
inline const QString addItemLabel = QStringLiteral("＋ 新增");
inline const QString asrLocalID = QStringLiteral("computer");
inline const QString asrLocalLabel = QStringLiteral("本地");
inline const QString r2t2ID = QStringLiteral("asr-confucius-r2t2");
inline const QString r2t2Model = QStringLiteral("confucius-r2t2");
inline const QString r2t2Label = QStringLiteral("子曰 R2T2 流式（网易）");
inline const QString ttsLocalID = QStringLiteral("computer");
inline const QString ttsLocalLabel = QStringLiteral("本地朗读");
inline const QString zaruzRouteID = QStringLiteral("@system");
inline const QString zaruzLabel = QStringLiteral("VerorEzari（系统网关）");
inline const QString phoneID = QStringLiteral("phone");
// The origin of a model the pupil brought: a personal item, or the pupil's own key.
inline const QString customOrigin = QStringLiteral("用户自定义");
inline const QString legend =
    QStringLiteral("识别、朗读、大模型写明来源：电脑自带、手机自带、官方免费、用户自定义。绿色角标是本地，琥珀色是云端。");

struct Item {
    QString id;
    QString label;
    bool operator==(const Item &) const = default;
};
inline size_t qHash(const Item &item, size_t seed = 0) { return qHashMulti(seed, item.id, item.label); }
struct Badge {
    QString locality; // "本地" or "云端"
    QString origin;   // "官方免费", "用户自定义", …
    bool local = false; // green when true, amber otherwise
    bool operator==(const Badge &) const = default;
};
struct Menu {
    QList<Item> options;
    QString current;
    bool operator==(const Menu &) const = default;
};
struct Device {
    QString id;
    QString name;
    bool operator==(const Device &) const = default;
};
inline size_t qHash(const Device &device, size_t seed = 0) { return qHashMulti(seed, device.id, device.name); }
struct Saved {
    QString mic;     // "phone" ("in:phone", "out:phone"), else the computer or a device
    QString asr;
    QString tts;
    QString speaker;
    QString llmPreset; // "core" or a personal provider id
    QString llmModel;  // model of the system model
    QList<AccountProvidersSync::Choice> personal;
    QString rememberedInputName;
    QString rememberedOutputName;
    bool operator==(const Saved &) const = default;
};
struct Card {
    Menu mic;
    Menu asr;
    Menu llm;
    Menu tts;
    Menu speaker;
    Badge asrBadge;
    Badge ttsBadge;
    Badge llmBadge;
    QString llmName;
    bool probedAudio = false; // a device list was supplied, even an empty one
    bool operator==(const Card &) const = default;
};

[[nodiscard]] bool isAdd(const QString &id);
// Picking the add entry never changes the selection.
[[nodiscard]] QString selection(const QString &picked, const QString &current);
// The gateway's streaming recognition: " Confucius-R2T2 ", "netease-asr", "网易识别" …
[[nodiscard]] bool isR2T2(const QString &id);
// The gateway's speech synthesis: "@system", "system", "gateway", "…verorezari…".
[[nodiscard]] bool isZaruz(const QString &id);
// Vendors the product does not offer.
[[nodiscard]] bool isBanned(const QString &id);
// "deepseek-chat" -> "DeepSeek · Chat", "" -> "系统大模型 · Flash", " gpt-4o " -> "gpt-4o".
[[nodiscard]] QString llmDisplayName(const QString &model);
// "https://h5.example//" -> "https://h5.example/features/models.html#new".
[[nodiscard]] QString addModelPageURL(const QString &base);

// Built from the capability catalogue as hub shows it, or the fixed legacy rows when
// RODAZA_CAP_HUB is "0" (hub is then not read).
[[nodiscard]] Card card(const Saved &saved, const std::optional<QList<Device>> &inputDevices,
                        const std::optional<QList<Device>> &outputDevices, const CapabilityHub::Snapshot &hub);

// One catalogue row from the items of its kind and the item in effect (nullopt when the
// lookup failed).
struct HubRow {
    Menu menu;
    Badge badge;
    QString name;
    bool operator==(const HubRow &) const = default;
};
[[nodiscard]] HubRow hubMenu(CapabilityKind kind, const QList<CapabilityItem> &items,
                             const std::optional<CapabilityItem> &effective);
[[nodiscard]] Menu deviceMenu(const QString &saved, const QString &rememberedName,
                              const std::optional<QList<Device>> &devices, const QString &phoneLabel,
                              const QString &computerLabel);

// The gateway's streaming recognition over a WebSocket: the socket address, the audio format
// (16 kHz, 16-bit little-endian mono, no header), the end text and the folding of replies.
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
