/*
 * Builds and reads the small HTTP exchange by which a desk tells a phone what it is busy with and
 * learns whether the phone wants to be served. The desk sends request and reads the wish back with
 * want; on the phone, Store::answer takes the label out of the request head, notes the time and
 * replies with the pending wish. The interface leaves that wish with ask and looks at the record
 * through busyNow, seen and isAsking. One mutex guards the record's changing fields, and ages are
 * compared against freshMs and wantTTLMs.
 */
#include "DeskPresence.h"

#include "PhoneLink/ContentLength.h"
#include "Support/Json.h"
#include "Support/Text.h"
#include "Support/UrlEncoding.h"

#include <QStringDecoder>

namespace DeskPresence {

namespace {

const QByteArray headEnd("\r\n\r\n");

qint64 msBetween(const QDateTime &from, const QDateTime &to)
{
    return from.msecsTo(to);
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Absent when a "%" is not followed by two hex digits or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &value)
{
    const QByteArray raw = value.toUtf8();
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) != '%')
            continue;
        // fromPercentEncoding reports no error for a broken escape, so it is caught here. "A%2"
        // fails because at i = 1 the second digit would be at index 3, past the end.
        if (i + 2 >= raw.size() || !isHex(raw.at(i + 1)) || !isHex(raw.at(i + 2)))
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw);
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder converts only when its result is stored in a QString, so hasError must be asked
    // after this line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QByteArray request(const QString &desk, const QString &busy)
{
    // The same label goes into both the query and the header; busy reads only the header.
    const QString label = UrlEncoding::encodeKeepingLetters(busy, QString());
    // The fixed mode header here, not the configurable one: older phones look for exactly it.
    const QString text = QStringLiteral("GET ") + route + QStringLiteral("?busy=") + label
                         + QStringLiteral(" HTTP/1.1\r\n") + QStringLiteral("Host: phone\r\n")
                         + QStringLiteral("X-Rodaza-Mode: 1\r\n") + QStringLiteral("X-Rodaza-Desk: ") + desk
                         + QStringLiteral("\r\n") + busyHeader + QStringLiteral(": ") + label
                         + QStringLiteral("\r\n") + QStringLiteral("Connection: close\r\n\r\n");
    return text.toUtf8();
}

std::optional<QString> want(const QByteArray &reply)
{
    // The body starts after the last blank line; without any blank line the whole reply is taken
    // as the body.
    const qsizetype last = reply.lastIndexOf(headEnd);
    const QByteArray tail = last < 0 ? reply : reply.mid(last + headEnd.size());
    const std::optional<QJsonObject> object = Json::parseObject(tail);
    if (!object)
        return std::nullopt;
    const std::optional<QString> value = Json::string(*object, QStringLiteral("want"));
    // An absent value equals neither string, so a missing "want" falls through to the absent
    // result, as does the "" sent when there is no wish.
    if (value == QStringLiteral("camera") || value == QStringLiteral("master"))
        return value;
    return std::nullopt;
}

bool httpResponseComplete(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf(headEnd);
    if (end < 0)
        return false;
    const QString head = QString::fromUtf8(bytes.left(end));
    const ContentLength length = ContentLength::parse(header(QStringLiteral("Content-Length"), head));
    if (length.kind != ContentLength::Kind::Length)
        return false;
    // Bytes beyond the stated length do no harm. With the blank line at 40 and a length of 5, the
    // reply is complete from 40 + 4 + 5 = 49 bytes on.
    return bytes.size() - (end + headEnd.size()) >= length.length;
}

std::optional<QString> header(const QString &name, const QString &head)
{
    // The colon is part of the prefix, so "Content-Length" does not match a longer name that
    // merely starts the same. The first matching line wins.
    const QString prefix = name.toLower() + u':';
    for (const QString &line : head.split(QStringLiteral("\r\n"))) {
        if (line.toLower().startsWith(prefix))
            return Text::trimmedBlanks(line.mid(prefix.size()));
    }
    return std::nullopt;
}

QString busy(const QString &head)
{
    const std::optional<QString> raw = header(busyHeader, head);
    if (!raw)
        return {};
    // A label that cannot be decoded is kept as it came, so the desk still counts as busy.
    return percentDecoded(*raw).value_or(*raw);
}

QByteArray replyJSON(const QString &want)
{
    return QByteArrayLiteral("{\"ok\":true,\"presence\":1,\"want\":") + Json::quote(want) + '}';
}

QString hint(const QString &busy)
{
    if (busy.isEmpty())
        return QStringLiteral("电脑在用另一台手机 · 点这里换成这台");
    return QStringLiteral("电脑在用另一台手机（") + busy + QStringLiteral("）· 点这里换成这台");
}

// Only isAsking reads this clock; the other timed methods take the time from their caller, so both
// should run on the same time.
Store::Store(Clock clock) : m_clock(std::move(clock)) {}

QByteArray Store::answer(const QString &head, const QDateTime &now)
{
    const QString label = busy(head);
    const std::lock_guard lock(m_mutex);
    m_lastAt = now;
    m_busyLabel = label;
    // A wish exactly 20,000 ms old has already expired. It must be read before the two fields are
    // cleared below, and they are cleared even when it expired, so an old wish cannot come back.
    const bool wishValid = m_wantAt && msBetween(*m_wantAt, now) < wantTTLMs;
    const QString given = wishValid ? m_want : QString();
    m_want.clear();
    m_wantAt.reset();
    return replyJSON(given);
}

std::optional<QString> Store::busyNow(const QDateTime &now) const
{
    const std::lock_guard lock(m_mutex);
    // An empty label means a desk is there but names no other phone: this returns nothing while
    // seen still returns true.
    if (!m_lastAt || msBetween(*m_lastAt, now) >= freshMs || m_busyLabel.isEmpty())
        return std::nullopt;
    return m_busyLabel;
}

bool Store::seen(const QDateTime &now) const
{
    const std::lock_guard lock(m_mutex);
    return m_lastAt && msBetween(*m_lastAt, now) < freshMs;
}

void Store::ask(const QString &want, const QDateTime &now)
{
    const std::lock_guard lock(m_mutex);
    // A second wish replaces the first and starts its 20 seconds again.
    m_want = want;
    m_wantAt = now;
}

bool Store::isAsking() const
{
    const QDateTime now = m_clock.now();
    const std::lock_guard lock(m_mutex);
    // An expired wish is only reported as gone here; answer is what clears it.
    return m_wantAt && msBetween(*m_wantAt, now) < wantTTLMs;
}

} // namespace DeskPresence
