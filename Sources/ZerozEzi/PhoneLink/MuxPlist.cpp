/*
 * Turns variants into XML property lists and back, refusing a whole document rather than returning
 * part of one. toXml() puts a fixed prologue before what write() produces by recursing through
 * maps and lists; fromXml() runs a Reader, whose element() recurses over the stream as
 * nextElement() moves from tag to tag. The Reader makes a single forward pass, so each step relies
 * on where the last one left the stream. The two directions differ in reach: real, data and date
 * can be read but not written.
 */
#include "PhoneLink/MuxPlist.h"

#include <QDateTime>
#include <QXmlStreamReader>

namespace MuxPlist {

namespace {

// Limits the recursion in both directions, so the nesting of the input does not decide how far the
// stack grows. The outermost value has depth 0 and the tests use "greater than", so 33 levels pass
// and the next is refused.
constexpr int maxDepth = 32;

// XML 1.0 carries tab, line feed, carriage return and everything from U+0020 on.
bool escapeInto(QByteArray &out, const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            return false;
        if (u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    // Going byte by byte is enough: in UTF-8 every byte of a multi-byte character is 0x80 or
    // higher and so never equals one of these marks.
    for (const char b : text.toUtf8()) {
        switch (b) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break; // a reader would turn a bare one into a line feed
        default: out += b;
        }
    }
    return true;
}

// A false result may leave half-written text in out; toXml() then drops the buffer.
bool write(QByteArray &out, const QVariant &value, int depth)
{
    if (depth > maxDepth)
        return false;
    const QByteArray indent(depth, '\t');
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        if (map.isEmpty()) {
            out += indent + "<dict/>\n";
            return true;
        }
        out += indent + "<dict>\n";
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out += indent + "\t<key>";
            if (!escapeInto(out, it.key()))
                return false;
            out += "</key>\n";
            if (!write(out, it.value(), depth + 1))
                return false;
        }
        out += indent + "</dict>\n";
        return true;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        if (list.isEmpty()) {
            out += indent + "<array/>\n";
            return true;
        }
        out += indent + "<array>\n";
        for (const QVariant &item : list) {
            if (!write(out, item, depth + 1))
                return false;
        }
        out += indent + "</array>\n";
        return true;
    }
    case QMetaType::QString:
        out += indent + "<string>";
        if (!escapeInto(out, value.toString()))
            return false;
        out += "</string>\n";
        return true;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        out += indent + "<integer>" + QByteArray::number(value.toLongLong()) + "</integer>\n";
        return true;
    case QMetaType::Bool:
        out += indent + (value.toBool() ? "<true/>\n" : "<false/>\n");
        return true;
    // Types without a case, quint16 and double among them, fail the whole document; integers of
    // other widths have to be widened to qint64 first.
    default:
        return false;
    }
}

class Reader {
public:
    // toByteArray() copies, so the reader does not depend on the caller's buffer.
    explicit Reader(QByteArrayView bytes) : m_xml(bytes.toByteArray()) {}

    std::optional<QVariant> document()
    {
        if (!nextElement() || m_xml.name() != u"plist")
            return std::nullopt;
        if (!nextElement())
            return std::nullopt;
        auto value = element(0);
        if (!value)
            return std::nullopt;
        // Nothing but the closing </plist> may follow.
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement() || (m_xml.isCharacters() && !m_xml.isWhitespace()))
                return std::nullopt;
        }
        // atEnd() is also true after an error, so a document cut off before the closing plist tag
        // leaves the loop normally and is caught only here.
        if (m_xml.hasError())
            return std::nullopt;
        return value;
    }

private:
    // Moves to the next start element; false at an end element, the end or an error.
    bool nextElement()
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                return false;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    return false;
                break;
            default:
                break;
            }
        }
        return false;
    }

    std::optional<QString> text()
    {
        const QString t = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError())
            return std::nullopt;
        return t;
    }

    // The value of the start element the reader stands on; leaves it after its end element.
    std::optional<QVariant> element(int depth)
    {
        if (depth > maxDepth)
            return std::nullopt;
        const QStringView name = m_xml.name();
        if (name == u"dict") {
            QVariantMap map;
            while (nextElement()) {
                if (m_xml.name() != u"key")
                    return std::nullopt;
                const auto key = text();
                if (!key || !nextElement())
                    return std::nullopt;
                auto value = element(depth + 1);
                if (!value)
                    return std::nullopt;
                // With a repeated key the later value replaces the earlier.
                map.insert(*key, *value);
            }
            // nextElement() also returns false on stray text, so without the end-element test a
            // dict holding just the letter x would pass for an empty one.
            return m_xml.hasError() || !m_xml.isEndElement() ? std::nullopt : std::optional<QVariant>(map);
        }
        if (name == u"array") {
            QVariantList list;
            while (nextElement()) {
                auto value = element(depth + 1);
                if (!value)
                    return std::nullopt;
                list.append(*value);
            }
            return m_xml.hasError() || !m_xml.isEndElement() ? std::nullopt : std::optional<QVariant>(list);
        }
        if (name == u"true" || name == u"false") {
            // Settled before text() reads on, because name is a view into the reader's own
            // storage; kind below is a copy for the same reason.
            const bool flag = name == u"true";
            const auto t = text();
            if (!t || !t->trimmed().isEmpty())
                return std::nullopt;
            return QVariant(flag);
        }
        const QString kind = name.toString();
        const auto t = text();
        if (!t)
            return std::nullopt;
        if (kind == u"string")
            return QVariant(*t);
        if (kind == u"integer") {
            const QString digits = t->trimmed();
            bool ok = false;
            // 0x1F gives 31. A value outside the signed 64-bit range, such as 9223372036854775808,
            // clears ok and fails the document.
            const qint64 n = digits.startsWith(u"0x", Qt::CaseInsensitive) ? digits.mid(2).toLongLong(&ok, 16)
                                                                             : digits.toLongLong(&ok, 10);
            return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
        }
        if (kind == u"real") {
            bool ok = false;
            const double d = t->trimmed().toDouble(&ok);
            return ok ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
        }
        if (kind == u"data") {
            QByteArray compact = t->toLatin1();
            // Line breaks and indentation are ordinary inside data, but the strict decoding below
            // stops at any character outside the Base64 alphabet.
            compact.replace(' ', "").replace('\t', "").replace('\n', "").replace('\r', "");
            const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            return decoded ? std::optional<QVariant>(QVariant(*decoded)) : std::nullopt;
        }
        if (kind == u"date") {
            const QDateTime when = QDateTime::fromString(t->trimmed(), Qt::ISODate);
            return when.isValid() ? std::optional<QVariant>(QVariant(when)) : std::nullopt;
        }
        // An unknown tag is refused, not skipped, and the nullopt travels up through all enclosing
        // dicts and arrays.
        return std::nullopt;
    }

    QXmlStreamReader m_xml;
};

} // namespace

std::optional<QByteArray> toXml(const QVariant &value)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n";
    if (!write(out, value, 0))
        return std::nullopt;
    out += "</plist>\n";
    return out;
}

std::optional<QVariant> fromXml(QByteArrayView bytes)
{
    return Reader(bytes).document();
}

std::optional<qint64> integer(const QVariant &value)
{
    // The Reader stores integers as qint64, so this test keeps out the text "5", the real 5.0 and
    // true, which toLongLong() would convert. A missing key arrives as an invalid variant and
    // gives nullopt too.
    if (value.typeId() != QMetaType::LongLong)
        return std::nullopt;
    return value.toLongLong();
}

} // namespace MuxPlist
