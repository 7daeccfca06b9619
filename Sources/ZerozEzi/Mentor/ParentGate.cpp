/*
 * Decides what a parent's phone may see and builds the links, replies and pages for it, working
 * only from its arguments and constants. A Desk counts as bound when its token is set and
 * normalizePhone() accepts its number; access() combines that with the token and secret of a
 * request, and pageHTML() picks its page from the result. Variable text goes through htmlEscape()
 * on its way into a page and through queryValue() on its way into a link. The remaining functions
 * choose the address and ports to offer and the wording of the question.
 */
#include "Mentor/ParentGate.h"

#include "Chat/ChatPlain.h"
#include "Support/DeskVersion.h"
#include "Support/Text.h"
#include "Support/UrlEncoding.h"

#include <QRandomGenerator>

namespace ParentGate {
namespace {

// The shorter limit cuts a single text of the pupil, in ask() and askQuestion(); the longer one
// cuts the question together with its supplement.
constexpr qsizetype sentQuestionLength = 240;
constexpr qsizetype parentQuestionLength = 800;

QString queryValue(const QString &text)
{
    return UrlEncoding::encode(text, UrlEncoding::Allowed::QueryValue);
}

// An optional sign and decimal digits only, 0…255, however many zeros lead: "0010" is 10.
std::optional<int> octet(const QString &part)
{
    QStringView digits(part);
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    int value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Stopping at the first value above 255 keeps the next step at 2559 or less, so a digit
        // string of any length cannot overflow int.
        if (value > 255)
            return std::nullopt;
    }
    // A minus sign is tolerated only on zero: "-0" is 0, "-5" is no octet.
    if ((negative && value != 0) || value > 255)
        return std::nullopt;
    return value;
}

const QString pageStyle = QStringLiteral(
    "body{font-family:system-ui,-apple-system,sans-serif;padding:24px}"
    "input,button{font-size:18px;padding:8px}");

QString paragraph(const QString &text)
{
    return QStringLiteral("<p>") + htmlEscape(text) + QStringLiteral("</p>");
}

// Escapes the title but inserts body as it is, so callers must pass finished markup with its texts
// already escaped.
QString page(const QString &title, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>")
        + htmlEscape(title) + QStringLiteral("</title><style>") + pageStyle + QStringLiteral("</style></head><body>")
        + body + QStringLiteral("</body></html>");
}

QString expiredPage()
{
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>voze</title></head><body>")
        + paragraph(tokenExpired) + QStringLiteral("</body></html>");
}

}

bool Desk::bound() const
{
    return !token.isEmpty() && normalizePhone(phone).has_value();
}

std::optional<QString> normalizePhone(const QString &typed)
{
    QString digits;
    // Whole code points are needed because some digits lie outside the 16-bit range and would
    // otherwise arrive as two surrogates. Characters that are no number, such as "+", "-" and
    // spaces, are skipped.
    for (const char32_t c : typed.toUcs4()) {
        if (!QChar::isNumber(c))
            continue;
        // A decimal digit of any script ("８", "٨") is that ASCII digit; a number that is no
        // decimal digit ("①", "½") cannot be part of a phone number.
        if (QChar::category(c) != QChar::Number_DecimalDigit)
            return std::nullopt;
        digits.append(QChar(u'0' + QChar::digitValue(c)));
    }
    // The country code is dropped only when exactly 13 digits remain: "+86 138-1234-5678" gives
    // 8613812345678, then 13812345678. With "0086" in front there are 15 digits, and the number is
    // refused.
    if (digits.size() == 13 && digits.startsWith(QLatin1String("86")))
        digits.remove(0, 2);
    if (digits.size() != 11 || !digits.startsWith(u'1'))
        return std::nullopt;
    return digits;
}

QString maskPhone(const QString &phone)
{
    // Three leading and four trailing characters are kept; in a shorter text the two pieces would
    // overlap and repeat characters.
    if (Text::graphemeCount(phone) < 7)
        return phone;
    return Text::graphemePrefix(phone, 3) + QStringLiteral("****") + Text::graphemeSuffix(phone, 4);
}

std::optional<int> lanRank(const QString &address)
{
    const QStringList parts = address.split(u'.', Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return std::nullopt;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        const auto value = octet(parts.at(i));
        if (!value)
            return std::nullopt;
        n[i] = *value;
    }
    const int a = n[0];
    const int b = n[1];
    // Another device cannot reach this computer through a loopback, link-local or 0.x address, so
    // these get no rank at all.
    if (a == 0 || a == 127 || (a == 169 && b == 254))
        return std::nullopt;
    if (a == 192 && b == 168)
        return 0;
    if (a == 10)
        return 1;
    if (a == 172 && b >= 16 && b <= 31)
        return 2;
    if (a == 100 && b >= 64 && b <= 127)
        return 4;
    return 3;
}

QString preferredLAN(const QStringList &addresses)
{
    std::optional<int> bestRank;
    QString best = QStringLiteral("127.0.0.1");
    for (const QString &address : addresses) {
        const auto rank = lanRank(address);
        if (rank && (!bestRank || *rank < *bestRank)) {
            bestRank = rank;
            best = address;
        }
    }
    return best;
}

QString addressCaption(const QString &host, quint16 port)
{
    if (!lanRank(host))
        return noLANCaption;
    return QStringLiteral("局域网地址 ") + host + u':' + QString::number(port);
}

QString pairingURL(const QString &host, quint16 port, const QString &token)
{
    return QStringLiteral("rodaza://parent-bind?v=1&host=") + queryValue(host) + QStringLiteral("&port=")
        + QString::number(port) + QStringLiteral("&token=") + queryValue(token)
        + QStringLiteral("&name=%E4%B9%A6%E6%A1%8C");
}

QList<std::optional<quint16>> listenPlan(quint16 preferred)
{
    const quint16 port = preferred < 1024 ? DeskVersion::parentPort : preferred;
    // Also catches a low port replaced just above, so the same port is not tried twice: 80 gives
    // two entries, 8080 gives three.
    if (port == DeskVersion::parentPort)
        return {port, std::nullopt};
    return {port, DeskVersion::parentPort, std::nullopt};
}

Ask ask(const Desk &desk, const QString &question)
{
    if (desk.token.isEmpty() || !normalizePhone(desk.phone))
        return Ask::notSentUnbound();
    const QString q = Text::trimmed(question);
    return Ask::sent(Text::graphemePrefix(q.isEmpty() ? unnamedQuestion : q, sentQuestionLength));
}

QString askQuestion(const QStringList &userTexts, const QString &boxLabel, const QString &supplement)
{
    QString question;
    // Walks from the end, so userTexts must run from oldest to newest. With "第3题怎么做" followed by
    // "请父母直接给答案", the second is skipped and the first becomes the question.
    for (auto it = userTexts.crbegin(); it != userTexts.crend(); ++it) {
        const QString t = Text::trimmed(*it);
        // The pupil's own "give me the answer" lines are no question.
        if (t.isEmpty() || t.startsWith(QStringLiteral("请父母直接给")) || t.startsWith(QStringLiteral("请父母给出")))
            continue;
        question = Text::graphemePrefix(t, sentQuestionLength);
        break;
    }
    if (question.isEmpty()) {
        question = Text::trimmed(boxLabel);
        if (question.isEmpty())
            question = unnamedQuestion;
    }
    const QString extra = ChatPlain::studentSupplement(supplement);
    if (!extra.isEmpty())
        question += u'\n' + extra;
    // The supplement stands last, so it is what gets shortened first when the whole is too long.
    return Text::graphemePrefix(question, parentQuestionLength);
}

QJsonObject parentJSON(const QJsonObject &object)
{
    QJsonObject out = object;
    for (const QString &key : forbiddenParentJSONKeys)
        out.remove(key);
    return out;
}

QJsonObject healthPayload(int port, bool bound)
{
    return {{QStringLiteral("ok"), true}, {QStringLiteral("port"), port}, {QStringLiteral("bound"), bound}};
}

QJsonObject releasePayload()
{
    // Success is reported without the answer text, in keeping with forbiddenParentJSONKeys.
    return {{QStringLiteral("ok"), true}};
}

QJsonObject releaseNotReadyPayload()
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), answerNotReady}};
}

QJsonObject pendingPayload(const QString &id, const QString &status, const QString &question, const QString &grant,
                           double grantUntil, bool autoAnswer, bool bound, const QString &phoneMask)
{
    // Nothing is masked or filtered here: phoneMask must arrive already masked, and question goes
    // out as passed.
    return {{QStringLiteral("ok"), true},          {QStringLiteral("id"), id},
            {QStringLiteral("status"), status},    {QStringLiteral("question"), question},
            {QStringLiteral("grant"), grant},      {QStringLiteral("grant_until"), grantUntil},
            {QStringLiteral("auto"), autoAnswer},  {QStringLiteral("bound"), bound},
            {QStringLiteral("phone_mask"), phoneMask}};
}

QString newToken()
{
    quint32 words[4];
    // The system generator draws on the operating system's randomness, which a token that must not
    // be guessable needs. Four 32-bit words are 16 bytes, hence 32 hex digits.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

bool sameSecret(const QString &given, const QString &expected)
{
    const QByteArray a = given.toUtf8();
    const QByteArray b = expected.toUtf8();
    // Without this an empty query value would match a desk that has no token or secret yet.
    if (b.isEmpty())
        return false;
    // The length check has to be recorded separately: the loop covers only the expected bytes, so
    // given "abcd" against "abc" shows no difference there. Bytes missing from a shorter given
    // text count as 0.
    unsigned diff = unsigned(a.size() != b.size());
    for (qsizetype i = 0; i < b.size(); ++i)
        diff |= unsigned(uchar(b.at(i)) ^ uchar(i < a.size() ? a.at(i) : 0));
    return diff == 0;
}

Access access(const Desk &desk, const QString &queryToken, const QString &querySecret)
{
    // The token is checked first, so a stale link learns nothing about whether a parent is bound.
    // Once one is bound, Bind is no longer returned, and a wrong secret looks just like an expired
    // link.
    if (!sameSecret(queryToken, desk.token))
        return Access::Expired;
    if (!desk.bound())
        return Access::Bind;
    return sameSecret(querySecret, desk.secret) ? Access::Parent : Access::Expired;
}

QString parentPagePath(const Desk &desk)
{
    return QStringLiteral("/?token=") + queryValue(desk.token) + QStringLiteral("&key=") + queryValue(desk.secret);
}

QString htmlEscape(const QString &text)
{
    QString out = text;
    // The ampersand must go first; replaced later, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    return out;
}

QString pageHTML(const Desk &desk, const QString &queryToken, const QString &querySecret, const QString &question,
                 const QString &notice)
{
    const Access who = access(desk, queryToken, querySecret);
    // Leaves before the notice and question are touched, so neither reaches an expired link.
    if (who == Access::Expired)
        return expiredPage();
    const QString trimmedNotice = Text::trimmed(notice);
    const QString noticeHTML = trimmedNotice.isEmpty() ? QString() : paragraph(trimmedNotice);
    // A visitor who may still bind gets only the form and the notice; the question argument is not
    // used here.
    if (who == Access::Bind) {
        return page(QStringLiteral("voze · 绑定"),
                    QStringLiteral("<h1>绑定这台书桌</h1>") + paragraph(QStringLiteral("未绑定，不会把题目送出。"))
                        + noticeHTML + QStringLiteral("<form method=\"POST\" action=\"")
                        + htmlEscape(QStringLiteral("/bind?token=") + queryValue(desk.token))
                        + QStringLiteral("\"><input type=\"text\" name=\"phone\" inputmode=\"numeric\" "
                                         "placeholder=\"11 位手机号\"> <button type=\"submit\">绑定</button></form>")
                        + paragraph(QStringLiteral("绑定后只看这一次题，看不到历史和画面。")));
    }
    const QString masked = maskPhone(desk.phone);
    const QString q = Text::trimmed(question);
    // Without a question there is nothing to release, so this page has no button.
    if (q.isEmpty()) {
        return page(QStringLiteral("voze · 绑定"),
                    QStringLiteral("<h1>") + htmlEscape(QStringLiteral("已绑定 ") + masked) + QStringLiteral("</h1>")
                        + noticeHTML + paragraph(QStringLiteral("还没有这一次题。请学生再点一次申请答案。"))
                        + paragraph(QStringLiteral("看不到历史和画面。")));
    }
    // Encoded twice for two readers: queryValue() protects the query members, and htmlEscape()
    // below writes the "&" between them as an entity, which the browser turns back before posting.
    const QString releasePath = QStringLiteral("/release?token=") + queryValue(desk.token) + QStringLiteral("&key=")
        + queryValue(desk.secret);
    return page(QStringLiteral("voze · 这一次题"),
                QStringLiteral("<h1>这一次题</h1>")
                    + paragraph(QStringLiteral("已绑定 ") + masked + QStringLiteral("。看不到历史和画面。"))
                    + paragraph(q) + noticeHTML + QStringLiteral("<form method=\"POST\" action=\"")
                    + htmlEscape(releasePath) + QStringLiteral("\"><button type=\"submit\">给答案</button></form>")
                    + paragraph(QStringLiteral("给答案只放行学生电脑上已经写好的那段字。这一页没有答案正文。")));
}
}
