/*
 * Reads sign-in links: which arguments are links, what route they name, and the token, six-digit
 * code or nonce they carry. Query and fragment are split while still percent-encoded, and each
 * value goes through decoded only afterwards, so an encoded "&" or "=" cannot break a pair apart.
 * The functions hold no state, and a missing or unusable value comes back as empty or nullopt.
 */
#include "Clients/SignInLinks.h"

#include "Clients/AccountSession.h"
#include "Services/AccountGate.h"
#include "Support/Text.h"

#include <QStringDecoder>
#include <QUrlQuery>

#include <cctype>

namespace SignInLinks {

namespace {

// Expects a name already in lower case; callers lower it first.
bool isCodeName(const QString &lowered)
{
    return lowered == QLatin1String("code") || lowered == QLatin1String("bind_code") || lowered == QLatin1String("bindcode");
}

// Exactly six digits among the text's characters, else empty.
QString six(const QString &text)
{
    // Other characters are dropped before counting, so "123 456" gives "123456". Seven digits give
    // an empty string, not the first six.
    const QString digits = AccountSession::asciiDigits(text);
    return digits.size() == 6 ? digits : QString();
}

QList<QPair<QString, QString>> queryItems(const QUrl &url)
{
    // Kept encoded so that a value is decoded once only: "%2541" must become "%41", not "A".
    return QUrlQuery(url).queryItems(QUrl::FullyEncoded);
}

constexpr qsizetype shortestToken = 8;
constexpr qsizetype longestToken = 128;

// "token=" dropped once, decoded, trimmed; 8 to 128 characters.
std::optional<QString> pick(const QString &text)
{
    QString t = Text::trimmed(text);
    if (t.isEmpty())
        return std::nullopt;
    // Removed before decoding and only once, so a token that itself begins with "token=" keeps
    // that part.
    if (t.toLower().startsWith(QLatin1String("token=")))
        t = t.mid(6);
    // Trimmed again because decoding can bring out new spaces, as from "%20"; the length is
    // counted on the final text.
    t = Text::trimmed(decoded(t));
    const qsizetype n = Text::graphemeCount(t);
    if (n < shortestToken || n > longestToken)
        return std::nullopt;
    return t;
}

}

QStringList routeParts(const QUrl &url)
{
    QStringList parts;
    if (const QString host = url.host().toLower(); !host.isEmpty())
        parts.append(host);
    parts.append(url.path().toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts));
    return parts;
}

bool isLinkScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("rodaza") || scheme == QLatin1String("vorn");
}

QList<Pair> fragmentPairs(const QUrl &url)
{
    QList<Pair> pairs;
    for (QString piece : url.fragment(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Leading "=" signs are dropped, so "=code=123456" still yields the key "code". Only the
        // first remaining "=" splits: "a=b=c" is "a" with "b=c". Pieces without a key or a value
        // are skipped.
        while (piece.startsWith(QLatin1Char('=')))
            piece.remove(0, 1);
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq <= 0 || eq + 1 >= piece.size())
            continue;
        pairs.append({piece.left(eq), piece.mid(eq + 1)});
    }
    return pairs;
}

// All or nothing: one bad escape, as in "50%", or bytes that are not UTF-8 return the input
// unchanged. A "+" stays a plus sign.
QString decoded(const QString &raw)
{
    const QByteArray bytes = raw.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes.at(i) != '%')
            continue;
        if (i + 2 >= bytes.size() || !std::isxdigit(uchar(bytes.at(i + 1))) || !std::isxdigit(uchar(bytes.at(i + 2))))
            return raw;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArray::fromPercentEncoding(bytes));
    // Read only after the text above was built, since the conversion is what sets the error state.
    return utf8.hasError() ? raw : text;
}

// A fragment that is not empty decides alone; the query is then not looked at.
std::optional<QString> familyAuthToken(const QUrl &url)
{
    const QString fragment = url.fragment(QUrl::FullyEncoded);
    if (!fragment.isEmpty()) {
        // The whole fragment first: a token may itself hold "&" and "=".
        if (auto whole = pick(fragment))
            return whole;
        for (const Pair &pair : fragmentPairs(url)) {
            // Reached when the whole fragment is not 8 to 128 characters long. The prefix put back
            // here is the one pick removes, so the value itself is not shortened.
            if (pair.key.toLower() == QLatin1String("token"))
                return pick(QStringLiteral("token=") + pair.value);
        }
        return std::nullopt;
    }
    for (const auto &[name, value] : queryItems(url)) {
        if (name.toLower() == QLatin1String("token"))
            return value.isEmpty() ? std::nullopt : pick(value);
    }
    return std::nullopt;
}

// Query before fragment. Unlike the token, an unusable code does not end the search; the next
// matching name is tried.
QString bindCode(const QUrl &url)
{
    for (const auto &[name, value] : queryItems(url)) {
        if (!isCodeName(name.toLower()))
            continue;
        if (const QString code = six(decoded(value)); !code.isEmpty())
            return code;
    }
    for (const Pair &pair : fragmentPairs(url)) {
        if (!isCodeName(pair.key.toLower()))
            continue;
        if (const QString code = six(decoded(pair.value)); !code.isEmpty())
            return code;
    }
    return {};
}

QString stubDigits(const QString &token)
{
    if (!token.startsWith(AccountGate::stubPrefix))
        return {};
    const QString rest = token.mid(AccountGate::stubPrefix.size());
    // Comparing with the rest itself demands six digits and nothing else, where six alone would
    // skip over other characters.
    return rest.size() == 6 && six(rest) == rest ? rest : QString();
}

// The first item of that name decides, even with an empty value, and the query comes before the
// fragment.
QString nonce(const QUrl &url)
{
    for (const auto &[name, value] : queryItems(url)) {
        if (name.toLower() == QLatin1String("nonce"))
            return Text::trimmed(decoded(value));
    }
    for (const Pair &pair : fragmentPairs(url)) {
        if (pair.key.toLower() == QLatin1String("nonce"))
            return Text::trimmed(decoded(pair.value));
    }
    return {};
}

QStringList linkArguments(const QStringList &arguments)
{
    QStringList links;
    for (const QString &argument : arguments) {
        const QString lowered = Text::trimmed(argument).toLower();
        // Lower case serves the comparison only; the link is added in its own case, because a
        // token may depend on it. "rodaza:x" without the slashes passes isLinkScheme but not this
        // test.
        if (lowered.startsWith(QLatin1String("rodaza://")) || lowered.startsWith(QLatin1String("vorn://")))
            links.append(Text::trimmed(argument));
    }
    return links;
}

}
