#pragma once
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <functional>
#include <optional>

class HttpClient;
class QRegularExpression;

// Short typed or spoken sentences that are commands rather than questions: their plain
// form, the router that names the command, the reply styles and lengths two of the commands
// switch between, the style layer of the tutor's system prompt and the help text; model keys
// pasted into the chat; usage tips and the chat's text size. Everything but the key check
// (listModels, probeKey) is pure and may run on any thread. The key and tip parts are built
// from DialogSkillsKeys.cpp and DialogSkillsTips.cpp.
namespace DialogSkills {

// One routed command: ("style", "minimal"), ("help", "").
struct Action {
    QString skill;
    QString arg;
    bool operator==(const Action &) const = default;
};

struct Style {
    QString id;
    QString label;
    QString blurb;
    bool operator==(const Style &) const = default;
};

struct Length {
    QString id;
    QString label;
    QString line; // the sentence the style layer puts into the prompt
    bool operator==(const Length &) const = default;
};

// Longest plain sentence, in characters, that can still be a command.
inline constexpr int maxLen = 14;
// The closing rules of every restyled prompt.
inline const QString floor = QStringLiteral(
    "只输出纯文本，不用 Markdown 符号，分数写成 a/b。不要写出最终数值、选项或填空答案；学生要答案时，告诉他说「我要答案」请导师授权。");
[[nodiscard]] const QStringList &gestureMissed();
[[nodiscard]] const QStringList &gestureFalse();
// "socratic", "minimal", "detailed", in this order.
[[nodiscard]] const QList<Style> &styles();
// "short", "normal", "long", "free", in this order.
[[nodiscard]] const QList<Length> &lengths();

// Lower-cased, white space and punctuation gone, polite words stripped at both ends:
// "请帮我把字号调大一点吧" -> "字号调大一点". A text equal to a polite word is kept: "请" -> "请".
[[nodiscard]] QString normalize(const QString &text);

// The command a sentence stands for; nothing for an ordinary question. tipPending lets a
// short yes ("好的", "ok") accept the tip offered last.
[[nodiscard]] std::optional<Action> route(const QString &sentence, bool tipPending);
// "missed" or "false" for a report about the last pinch box; n is already normalised.
[[nodiscard]] std::optional<QString> gestureLabel(const QString &n);

// Exact id match; unknown ids give the "socratic" row and the "normal" row.
[[nodiscard]] Style style(const QString &id);
[[nodiscard]] Length length(const QString &id);
// The prompt layer after the answer-lock seal: socratic + normal leave the prompt as it is,
// another length adds its line, "minimal" and "detailed" replace the prompt by their own.
[[nodiscard]] QString styledSystemPrompt(const QString &prompt, const QString &styleId, const QString &lengthId);
struct DeskMeans;
// Every command with example phrases, one per line, no line break at the end; on a desk
// without a microphone the commands are typed, and the tutor's answer and the system model
// wait for an account.
[[nodiscard]] QString helpText(const DeskMeans &desk);
[[nodiscard]] QString helpText();

// Model keys pasted into the chat: finding and masking them, the vendors that may have issued
// a key, asking that vendor's OpenAI-compatible model list whether it accepts it, and the line
// the pupil sees. A key only ever leaves the desk towards the one vendor its published prefix
// names, or towards the one vendor the pupil picked where the prefix names several or none.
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
inline const QString checkingLine = QStringLiteral("正在识别这把 Key，只存在这台电脑上，只发给它的服务商核对…");
inline const QString unsupportedLine =
    QStringLiteral("这把 Key 的服务商暂不支持（需要兼容 OpenAI 接口的服务商，如 DeepSeek、通义、Kimi、智谱）");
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
// The line of a key the one vendor asked did not accept: it names that vendor only.
// "DeepSeek" -> "这把 Key 没有通过：DeepSeek 没有接受它，请检查是否复制完整、是否还有余额".
[[nodiscard]] QString rejectedLine(const QString &vendorName);
// The vendor the pupil picked, read from the settings' model base: a vendor is picked when the
// desk talks to that vendor's own base (a key given at first run, a personal vendor row). The
// system model's base, a blank one or any other names no vendor: "".
[[nodiscard]] QString pickedVendor(const QString &modelBase);
// Whether two model bases name one address: blanks around them, trailing slashes and case
// aside. A blank one matches nothing.
[[nodiscard]] bool sameBase(const QString &a, const QString &b);
// The vendors to ask: at most one. The vendor the prefix names; else chosenId (the vendor the
// pupil picked) when it is one of those sharing the prefix, or any vendor for a key without one.
[[nodiscard]] QList<Provider> keyCandidates(const QString &key, const QString &chosenId = {});
// A preferred model (case ignored, returned as listed), else the first chat model.
[[nodiscard]] std::optional<QString> chooseModel(const Provider &provider, const QStringList &models);

// GET base + "/models" with the key as bearer token, 8 s limit; the listed model ids, or
// nothing for any failure. A key holding a line break or control character is never sent.
// Completes on the calling thread; http must outlive the task.
[[nodiscard]] QCoro::Task<std::optional<QStringList>> listModels(const HttpClient &http, QString base, QString key);
// A vendor's model list: {"data":[{"id":…},…]} -> the non-empty string ids; nothing when the
// body is no such object, an entry is no object, or no id is left.
[[nodiscard]] std::optional<QStringList> parseModelList(const QByteArray &body);
// Must not be a capturing coroutine lambda; a lambda returning listModels(...) is fine.
using ModelLister = std::function<QCoro::Task<std::optional<QStringList>>(const QString &base, const QString &key)>;
// Asks the candidate vendor whether it lists models; pickVendorLine when the pupil must pick.
[[nodiscard]] QCoro::Task<SetupOutcome> probeKey(QString key, ModelLister lister, QString chosenId = {});

// Usage tips after tutor replies (which one, spaced out over turns and days) and the chat's
// text size: the size commands the router tries first and the scale arithmetic.
struct Tip {
    QString id;   // tips answering a stated wish begin with "want-"
    QString text; // "💡 Tips：…"
    Action action;
    bool operator==(const Tip &) const = default;
};

struct WeightedTip {
    Tip tip;
    double weight = 0;
    bool operator==(const WeightedTip &) const = default;
};

struct WantedTip {
    QStringList words;
    Tip tip;
};

// The tip bookkeeping, kept by the caller in the user defaults under "skills.tips".
struct TipState {
    qint64 questions = 0;
    double installedAt = 0; // seconds since 1970
    qint64 turn = 0;
    bool enabled = true;
    QMap<QString, qint64> shown;
    QMap<QString, qint64> lastTurn;
    QStringList used;
    QMap<QString, qint64> shownDay;
    bool operator==(const TipState &) const = default;

    [[nodiscard]] static TipState fresh(double installedAt);
    // All eight members, always.
    [[nodiscard]] QByteArray toJson() const;
    // Missing members take their defaults; a member of the wrong type (or not a whole number
    // where one is due) makes the record unreadable.
    [[nodiscard]] static std::optional<TipState> fromJson(const QByteArray &bytes);
};

inline const QString tipsKey = QStringLiteral("skills.tips");
inline constexpr int gap = 5;
[[nodiscard]] const QList<WantedTip> &wantedTips();

// Uniform in 0 ..< n (0 when n < 2).
[[nodiscard]] qint64 randomPick(qint64 n);

// The tip after one reply, or none; counts the turn even with tips off. pick chooses among
// the three best tips when no tip weighs 1 or more.
[[nodiscard]] std::optional<Tip> pickTip(TipState &state, const QString &reply, const QString &user, bool onSystemModel,
                                         const QString &style, double now,
                                         const std::function<qint64(qint64)> &pick = randomPick,
                                         const QTimeZone &zone = QTimeZone::systemTimeZone());
// pickTip among tips already found by candidates(), the slow part for a long reply.
[[nodiscard]] std::optional<Tip> pickTipAmong(TipState &state, const QList<WeightedTip> &found, double now,
                                              const std::function<qint64(qint64)> &pick = randomPick,
                                              const QTimeZone &zone = QTimeZone::systemTimeZone());
// Remembers that the pupil used a command, so tips teaching it weigh less.
void markUsed(TipState &state, const QString &skill);
// What the desk takes besides typing, so that a tip or the help offers only what is there:
// speaking needs a microphone, boxing with both hands the hand models and a live picture of
// the desk (hands are seen only in a picture that streams, never on the sample page), the
// camera's picture a live picture, the tutor's answer an account a tutor can be bound to.
// Without a microphone, "说「下一步」" reads "输入「下一步」".
struct DeskMeans {
    bool microphone = true;
    bool handModels = true;  // the tracker loads them
    bool livePicture = true; // a phone or camera streams the desk
    bool signedIn = true;
    bool heard = true; // nothing says that what the desk reads aloud cannot be heard
    [[nodiscard]] bool hands() const { return handModels && livePicture; }
    bool operator==(const DeskMeans &) const = default;
};
// A line as this desk can follow it: without a microphone nothing is said but typed, and the
// talk key is not named.
[[nodiscard]] QString typedWithoutMicrophone(QString line, const DeskMeans &desk);
[[nodiscard]] QList<WeightedTip> candidates(const QString &reply, const QString &user, bool onSystemModel,
                                            const QString &style, const DeskMeans &desk = {});
// Non-overlapping occurrences of each word, added up.
[[nodiscard]] int hits(const QString &text, const QStringList &words);
// Local day number of a moment: floor((seconds + zone offset) / 86400).
[[nodiscard]] qint64 dayOf(double seconds, const QTimeZone &zone);
[[nodiscard]] bool isNewUser(const TipState &state, double now);

// ("text_size", "up" | "down" | "reset") for a normalised sentence about the text size.
[[nodiscard]] std::optional<Action> textSizeAction(const QString &n);

namespace TextScale {
inline const QString key = QStringLiteral("chatTextScale");
inline constexpr double minScale = 0.4;
inline constexpr double maxScale = 2.2;
inline constexpr double step = 1.15;
inline constexpr double lineMultiplier = 1.5;
// Into 0.4 ... 2.2 on whole hundredths; not a number -> 0.4.
[[nodiscard]] double clamp(double scale);
[[nodiscard]] double next(double scale, bool bigger);
// 1.15 -> "115%".
[[nodiscard]] QString percent(double scale);
// Half the font size on one decimal: 15 -> 7.5.
[[nodiscard]] double lineSpacing(double fontSize);
}
}
