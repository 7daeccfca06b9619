#pragma once
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class HttpClient;
class QRegularExpression;

// Model keys pasted into the chat: finding and masking them, the vendors that may have issued
// a key, asking that vendor's OpenAI-compatible model list whether it accepts it, and the line
// the pupil sees. A key only ever leaves the desk towards the one vendor its published prefix
// names, or towards the one vendor the pupil picked where the prefix names several or none.
namespace DialogSkills {

struct KeyScan {
    QString display;  // keys masked: what the chat shows
    QString outbound; // keys replaced by "‹密钥#n›": no key left in it
    QStringList keys; // in text order
    [[nodiscard]] bool found() const { return !keys.isEmpty(); }
    bool operator==(const KeyScan &) const = default;
};

struct Provider {
    QString id;
    QString name;
    QString base; // the model list lies at base + "/models"
    QStringList prefixes;
    QStringList prefer; // chat models, best first
    bool operator==(const Provider &) const = default;
};

struct SetupOutcome {
    bool ok = false;
    QString message;
    // Filled only when ok.
    QString provider;
    QString providerId;
    QString base;
    QString model;
    bool operator==(const SetupOutcome &) const = default;
};

// Replied while a pasted key is being checked. The key is sent to its vendor to be checked,
// so the line says that rather than promising it stays off the network.
inline const QString checkingLine = QStringLiteral("正在识别这把 Key，只存在这台 Mac 上，只发给它的服务商核对…");
inline const QString unsupportedLine =
    QStringLiteral("这把 Key 的服务商暂不支持（需要兼容 OpenAI 接口的服务商，如 DeepSeek、通义、Kimi、智谱）");
inline const QString rejectedLine =
    QStringLiteral("这把 Key 没有通过：DeepSeek、通义、Kimi、智谱等服务商都没有接受它，请检查是否复制完整、是否还有余额");
// A key whose prefix does not name one vendor is sent nowhere until the pupil names it.
inline const QString pickVendorLine =
    QStringLiteral("看不出这把 Key 是哪家服务商的，请先选好服务商（如 DeepSeek、通义、Kimi、智谱），我只把它发给那一家核对");
inline const QString unreadableKeyLine = QStringLiteral("这把 Key 里有换行或看不见的字符，请重新复制后再粘贴");

// The vendors in probing order.
[[nodiscard]] const QList<Provider> &providers();
[[nodiscard]] std::optional<Provider> provider(const QString &id);
// Keys with a known vendor prefix; long random-looking tokens; model ids that are not for chat.
[[nodiscard]] const QRegularExpression &known();
[[nodiscard]] const QRegularExpression &generic();
[[nodiscard]] const QRegularExpression &notChat();

// Where keys lie in a text: keys with a known vendor prefix, long random-looking tokens, and
// every repeat of a key found; in text order, never overlapping.
struct KeySpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const KeySpan &) const = default;
};
[[nodiscard]] QList<KeySpan> findKeys(const QString &text);
// The known vendor prefix a key starts with, the longest one: "sk-proj-…" -> "sk-proj-";
// empty when none.
[[nodiscard]] QString keyPrefix(const QString &key);
[[nodiscard]] KeyScan scanKeys(const QString &text);
// At least 24 characters, 4 letters, 3 digits, 10 distinct characters and one full stop at most.
[[nodiscard]] bool looksRandom(const QString &token);
// A short prefix, "…" and the last four characters: "sk-…9f2a"; "****" for a key under 12
// characters, where that would show most of it.
[[nodiscard]] QString maskTail(const QString &key);
// 1 -> "‹密钥#1›".
[[nodiscard]] QString placeholder(int n);
// True when the key's prefix does not name one vendor: none of the known prefixes, or the
// "sk-" that several vendors share.
[[nodiscard]] bool needsVendorChoice(const QString &key);
// The vendors to ask: at most one. The vendor the prefix names; else chosenId (the vendor the
// pupil picked) when it is one of those sharing the prefix, or any vendor for a key without one.
[[nodiscard]] QList<Provider> keyCandidates(const QString &key, const QString &chosenId = {});
// A preferred model (case ignored, returned as listed), else the first chat model.
[[nodiscard]] std::optional<QString> chooseModel(const Provider &provider, const QStringList &models);

// GET base + "/models" with the key as bearer token, 8 s limit; the listed model ids, or
// nothing for any failure. A key holding a line break or control character is never sent.
// Completes on the calling thread; http must outlive the task.
[[nodiscard]] QCoro::Task<std::optional<QStringList>> listModels(const HttpClient &http, QString base, QString key);
// Must not be a capturing coroutine lambda; a lambda returning listModels(...) is fine.
using ModelLister = std::function<QCoro::Task<std::optional<QStringList>>(const QString &base, const QString &key)>;
// Asks the candidate vendor whether it lists models; pickVendorLine when the pupil must pick.
[[nodiscard]] QCoro::Task<SetupOutcome> probeKey(QString key, ModelLister lister, QString chosenId = {});
}
