#include "UrlEncoding.h"

namespace UrlEncoding {

static const char *extras(Allowed allowed)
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

QString encode(const QString &text, Allowed allowed)
{
    const QByteArray keep(extras(allowed));
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || (c < 0x80 && keep.contains(ch))) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return QString::fromLatin1(out);
}

} // namespace UrlEncoding
