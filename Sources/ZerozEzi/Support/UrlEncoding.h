#pragma once
#include <QByteArray>
#include <QString>

// Percent-encoding with the character sets URLs are built with. Every byte of the UTF-8
// form outside the set becomes %XX (upper-case hex).
namespace UrlEncoding {
enum class Allowed {
    Query,      // letters, digits and !$&'()*+,-./:;=?@_~
    QueryValue, // Query without &+=? so a value cannot split its query
    Path,       // letters, digits and !$&'()*+,-./:=@_~
    PathSegment,// Path without /
    Host,       // letters, digits and !$&'()*+,-.:;=[]_~
    Unreserved, // letters, digits and -._~
};
[[nodiscard]] QString encode(const QString &text, Allowed allowed);
// Keeps every letter, mark and digit of any script, and the ASCII characters in extras;
// the rest becomes %XX of its UTF-8 bytes. ("题 1/2", "/") -> "题%201/2".
[[nodiscard]] QString encodeKeepingLetters(const QString &text, const QString &extras);
}
