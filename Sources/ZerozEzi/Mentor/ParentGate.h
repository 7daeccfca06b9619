#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Rules of the parent's route over the local network: phone numbers, the desk's address and
// listening ports, the pairing link, the question offered to the parent, who may see which
// parent page, the parent endpoints' replies and their pages. Pure; safe on any thread.
namespace ParentGate {

// What the desk knows of its binding. secret is the per-parent secret handed out when the
// parent bound; only requests carrying it see the question or release the answer.
struct Desk {
    QString token;
    QString phone;
    QString secret;
    [[nodiscard]] bool bound() const;
    bool operator==(const Desk &) const = default;
};

// The question goes to the parent (sentText) or nothing goes out because no parent is bound.
struct Ask {
    std::optional<QString> sentText;
    [[nodiscard]] static Ask sent(const QString &text) { return {text}; }
    [[nodiscard]] static Ask notSentUnbound() { return {}; }
    [[nodiscard]] bool isSent() const { return sentText.has_value(); }
    bool operator==(const Ask &) const = default;
};

// Who a parent-port request is: a stale or forged link, someone who may bind (right pairing
// token, nobody bound yet), or the bound parent (right token and the parent's secret).
enum class Access { Expired, Bind, Parent };

inline constexpr bool cloudLoginEnabled = false;
inline const QStringList forbiddenParentJSONKeys{QStringLiteral("answer"), QStringLiteral("sealed"),
                                                 QStringLiteral("history"), QStringLiteral("frame"),
                                                 QStringLiteral("jpeg")};
inline const QString tokenExpired = QStringLiteral("二维码已失效，请让学生重新打开绑定");
inline const QString phoneInvalid = QStringLiteral("请填写 11 位手机号");
inline const QString noLANCaption = QStringLiteral("这台电脑没有局域网地址，父母手机扫了也连不上。");
inline const QString answerNotReady = QStringLiteral("答案还没写好。");
// Stands in for a question the pupil did not put into words.
inline const QString unnamedQuestion = QStringLiteral("当前画面里的这道题");

// "+86 138-1234-5678" -> "13812345678", "１３８…" -> "138…" (decimal digits of any script become
// ASCII); anything but 11 digits starting with 1 -> nullopt.
[[nodiscard]] std::optional<QString> normalizePhone(const QString &typed);
// "13812345678" -> "138****5678"; fewer than 7 characters come back unchanged.
[[nodiscard]] QString maskPhone(const QString &phone);
// 192.168.x.x 0, 10.x 1, 172.16-31.x 2, other 3, 100.64-127.x 4; loopback, link-local, 0.x and
// anything that is no dotted IPv4 address -> nullopt. Octets are decimal, leading zeros and all.
[[nodiscard]] std::optional<int> lanRank(const QString &address);
// The lowest rank, the first among equals; "127.0.0.1" when none ranks.
[[nodiscard]] QString preferredLAN(const QStringList &addresses);
[[nodiscard]] QString addressCaption(const QString &host, quint16 port);
// "rodaza://parent-bind?v=1&host=…&port=…&token=…&name=%E4%B9%A6%E6%A1%8C", host and token
// percent-encoded so neither can add or split a query member.
[[nodiscard]] QString pairingURL(const QString &host, quint16 port, const QString &token);
// [p, 39216, system-chosen] or [39216, system-chosen]; ports below 1024 become 39216.
[[nodiscard]] QList<std::optional<quint16>> listenPlan(quint16 preferred);

[[nodiscard]] Ask ask(const Desk &desk, const QString &question);
// The newest of the pupil's texts that is no request for the answer, else the box label, plus
// the supplement line; at most 800 characters.
[[nodiscard]] QString askQuestion(const QStringList &userTexts, const QString &boxLabel, const QString &supplement);
// Drops the top-level answer, history and picture members.
[[nodiscard]] QJsonObject parentJSON(const QJsonObject &object);

[[nodiscard]] QJsonObject healthPayload(int port, bool bound);
[[nodiscard]] QJsonObject releasePayload();
[[nodiscard]] QJsonObject releaseNotReadyPayload();
[[nodiscard]] QJsonObject pendingPayload(const QString &id, const QString &status, const QString &question,
                                         const QString &grant, double grantUntil, bool autoAnswer, bool bound,
                                         const QString &phoneMask);

// 128 random bits as 32 lower-case hex digits: pairing tokens and parent secrets.
[[nodiscard]] QString newToken();
// Compares without an early exit, so the time taken tells nothing of where texts differ. An
// empty expected text never matches.
[[nodiscard]] bool sameSecret(const QString &given, const QString &expected);
[[nodiscard]] Access access(const Desk &desk, const QString &queryToken, const QString &querySecret);
// Where the bound parent's page lives: "/?token=…&key=…" (after binding and releasing the
// parent's browser is sent there).
[[nodiscard]] QString parentPagePath(const Desk &desk);

// & < > " become entities; single quotes stay.
[[nodiscard]] QString htmlEscape(const QString &text);
// The page for a request: expired, the bind form, or the bound parent's page with the one
// question and the release button. The answer itself is on no page.
[[nodiscard]] QString pageHTML(const Desk &desk, const QString &queryToken, const QString &querySecret,
                               const QString &question, const QString &notice);
}
