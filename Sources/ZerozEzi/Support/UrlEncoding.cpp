/*
 * Percent-encodes text one code point at a time. Both public functions hand encodeWith a test for
 * what stands as it is, and the rest goes through appendPercent as UTF-8 bytes. No set in extras
 * holds the percent sign, so encode is not idempotent: "%20" comes out as "%2520".
 */
#include "UrlEncoding.h"

#include <QList>

namespace UrlEncoding {

namespace {

const char *extras(Allowed allowed)
{
    switch (allowed) {
    case Allowed::Query: return "!$&'()*+,-./:;=?@_~";
    case Allowed::QueryValue: return "!$'()*,-./:;@_~";
    case Allowed::Path: return "!$&'()*+,-./:=@_~";
    case Allowed::PathSegment: return "!$&'()*+,-.:=@_~";
    case Allowed::Host: return "!$&'()*+,-.:;=[]_~";
    case Allowed::Unreserved: return "-._~";
    }
    return "";
}

bool isAsciiAlnum(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void appendPercent(QString &out, const QByteArray &utf8)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        out += u'%';
        out += QLatin1Char(hex[c >> 4]);
        out += QLatin1Char(hex[c & 0xF]);
    }
}

// Walks code points; keep decides which stand as they are.
template <typename Keep>
QString encodeWith(const QString &text, Keep keep)
{
    QString out;
    out.reserve(text.size());
    // Going by code point keeps a surrogate pair together; half of one has no UTF-8 form of its
    // own.
    for (const uint cp : text.toUcs4()) {
        const char32_t c32 = cp;
        const QString one = QString::fromUcs4(&c32, 1);
        if (keep(cp))
            out += one;
        else
            appendPercent(out, one.toUtf8());
    }
    return out;
}

} // namespace

QString encode(const QString &text, Allowed allowed)
{
    const QByteArray keep(extras(allowed));
    // The range check must come before the cast: U+012F cut to a char is 0x2F, which would pass as
    // a slash.
    return encodeWith(text, [&](char32_t c) { return isAsciiAlnum(c) || (c < 0x80 && keep.contains(char(c))); });
}

QString encodeKeepingLetters(const QString &text, const QString &extras)
{
    return encodeWith(text, [&](char32_t c) {
        return QChar::isLetterOrNumber(c) || QChar::isMark(c) || (c < 0x80 && extras.contains(QChar(c)));
    });
}

} // namespace UrlEncoding
