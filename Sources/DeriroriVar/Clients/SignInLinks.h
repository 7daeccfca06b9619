#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// How the desk reads a sign-in link ("rodaza://…" or "vorn://…"). Pure; any thread.
namespace SignInLinks {

// The lower-cased host, then the lower-cased path's parts, empty ones dropped:
// "rodaza://Auth-Code/x/?a" -> {"auth-code", "x"}; "vorn:///family-auth" -> {"family-auth"}.
[[nodiscard]] QStringList routeParts(const QUrl &url);
[[nodiscard]] bool isLinkScheme(const QUrl &url); // "rodaza" or "vorn", any case

// One "&"-separated piece of the fragment cut at its first "=" (leading "=" skipped); pieces
// with an empty key or value are left out. The value is as written, still percent-encoded.
struct Pair {
    QString key;
    QString value;
    bool operator==(const Pair &) const = default;
};
[[nodiscard]] QList<Pair> fragmentPairs(const QUrl &url);
// Percent-decodes as UTF-8; a text that does not decode stays as it is: "a%2Bb" -> "a+b", "a%zz" -> "a%zz".
[[nodiscard]] QString decoded(const QString &raw);

// The token of a family-auth link: the whole fragment first, then its "token" pairs, then the
// first "token" query item; 8 to 128 characters after cleaning, else nullopt.
[[nodiscard]] std::optional<QString> familyAuthToken(const QUrl &url);
// The first "code", "bind_code" or "bindcode" item (query, then fragment) holding exactly six
// digits among other characters: "?code=12-34-56" -> "123456". Empty when none does.
[[nodiscard]] QString bindCode(const QUrl &url);
// "stub_123456" -> "123456"; empty for any other token.
[[nodiscard]] QString stubDigits(const QString &token);
// The "nonce" the login page hands back: the first query item, else the first fragment pair.
[[nodiscard]] QString nonce(const QUrl &url);
// The arguments of a command line that are sign-in links, in order: "--auto" and other words dropped.
[[nodiscard]] QStringList linkArguments(const QStringList &arguments);

}
