/*
 * Turns JSON bytes into Qt values and back. The member readers fetch a value, test its type and
 * return an empty optional on a mismatch, so a missing key, which Qt reports as Undefined, and a
 * wrong type look the same to the caller. On the way out, writeValue() and writeMembers() call
 * each other down the tree, appending to one buffer and passing the depth along for the indent;
 * write() and writeOrdered() differ in which of the two they enter first.
 */
#include "Json.h"

#include <QJsonDocument>
#include <QStringList>
#include <charconv>
#include <cmath>

namespace Json {

std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON of another kind is refused too: "[1]" parses without an error but is no object.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QJsonArray> parseArray(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    return doc.array();
}

std::optional<QString> string(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<bool> boolean(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isBool())
        return std::nullopt;
    return v.toBool();
}

std::optional<double> number(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

std::optional<qint64> integer(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // NaN, infinity and values near the 64-bit limit (about 9.22e18) are refused before the cast,
    // because converting an out-of-range double to an integer is undefined in C++. So 1e19 gives
    // nothing, while -2.9 passes and becomes -2.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
}

std::optional<qint64> integer(const QJsonObject &o, const QString &key)
{
    return integer(o.value(key));
}

std::optional<QJsonObject> object(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isObject())
        return std::nullopt;
    return v.toObject();
}

std::optional<QJsonArray> array(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isArray())
        return std::nullopt;
    return v.toArray();
}

std::optional<QJsonValue> dig(const std::optional<QJsonObject> &root, const QStringList &path)
{
    if (!root)
        return std::nullopt;
    // The walk starts at the root itself, so an empty path returns the whole root.
    QJsonValue current(*root);
    for (const QString &key : path) {
        if (!current.isObject())
            return std::nullopt;
        const QJsonObject o = current.toObject();
        // Asking contains() first keeps a missing key apart from one that holds null: in
        // {"a":{"b":null}} the path a, b yields a null value, while a, c yields nothing.
        if (!o.contains(key))
            return std::nullopt;
        current = o.value(key);
    }
    return current;
}

QByteArray quote(const QString &text, bool escapeSlash)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char ch : utf8) {
        // Bytes of multi-byte characters are 0x80 and up. As a signed char they would be negative,
        // fall under the 0x20 test below and be escaped one by one; as unsigned, the two bytes of
        // "é" (C3 A9) go out unchanged.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += escapeSlash ? "\\/" : "/"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

namespace {

QByteArray number(double d)
{
    // JSON has no form for NaN or infinity.
    if (!std::isfinite(d))
        return "null";
    // Whole numbers are written without a fraction, the rest in their shortest exact form.
    if (std::fabs(d) < 9007199254740992.0 && d == std::trunc(d))
        return QByteArray::number(static_cast<qint64>(d));
    char buf[64];
    // to_chars ignores the locale, so the decimal sign is a point everywhere. It writes no
    // terminator, hence the length taken from res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    return QByteArray(buf, res.ptr - buf);
}

void writeValue(QByteArray &out, const QJsonValue &v, const WriteOptions &o, int depth);

void newline(QByteArray &out, const WriteOptions &o, int depth)
{
    if (!o.pretty)
        return;
    out += '\n';
    out += QByteArray(depth * 2, ' ');
}

// Members go out in list order with no check for repeats, so a key listed twice is written twice.
// They sit one level deeper than their braces: at depth 0, pretty output indents a key by two
// spaces and puts the closing brace in the first column.
void writeMembers(QByteArray &out, const OrderedObject &members, const WriteOptions &o, int depth)
{
    if (members.isEmpty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first)
            out += ',';
        first = false;
        newline(out, o, depth + 1);
        out += quote(key, o.escapeSlash);
        out += o.pretty ? " : " : ":";
        writeValue(out, value, o, depth + 1);
    }
    newline(out, o, depth);
    out += '}';
}

void writeValue(QByteArray &out, const QJsonValue &v, const WriteOptions &o, int depth)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out += "null"; break;
    case QJsonValue::Bool: out += v.toBool() ? "true" : "false"; break;
    case QJsonValue::Double: out += number(v.toDouble()); break;
    case QJsonValue::String: out += quote(v.toString(), o.escapeSlash); break;
    case QJsonValue::Array: {
        const QJsonArray a = v.toArray();
        if (a.isEmpty()) {
            out += "[]";
            break;
        }
        out += '[';
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (i)
                out += ',';
            newline(out, o, depth + 1);
            writeValue(out, a.at(i), o, depth + 1);
        }
        newline(out, o, depth);
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        // QJsonObject iterates its keys in sorted order.
        const QJsonObject obj = v.toObject();
        // The members are copied into a list so that nested objects take the same path through
        // writeMembers() as the caller's own ordered ones.
        OrderedObject members;
        members.reserve(obj.size());
        for (auto it = obj.begin(); it != obj.end(); ++it)
            members.append({it.key(), it.value()});
        writeMembers(out, members, o, depth);
        break;
    }
    }
}

} // namespace

QByteArray write(const QJsonValue &value, WriteOptions options)
{
    QByteArray out;
    writeValue(out, value, options, 0);
    return out;
}

QByteArray writeOrdered(const OrderedObject &members, WriteOptions options)
{
    QByteArray out;
    writeMembers(out, members, options, 0);
    return out;
}

} // namespace Json
