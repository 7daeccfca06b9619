/*
 * Sorts a raw header value into a kind by checking its digits before converting it, so a
 * conversion that then fails can only mean a number beyond 64 bits.
 */
#include "ContentLength.h"

ContentLength ContentLength::parse(const std::optional<QString> &raw)
{
    if (!raw)
        return {};
    const QString &value = *raw;
    qsizetype digitsFrom = 0;
    if (value.startsWith(u'+') || value.startsWith(u'-'))
        digitsFrom = 1;
    // A bare sign or an empty string has no digits left: "+" gives 1 >= 1.
    if (digitsFrom >= value.size())
        return {Kind::Unreadable};
    for (qsizetype i = digitsFrom; i < value.size(); ++i) {
        if (value.at(i) < u'0' || value.at(i) > u'9')
            return {Kind::Unreadable};
    }
    bool ok = false;
    const qint64 length = value.toLongLong(&ok);
    if (!ok || length < 0) // too long for 64 bits, or negative
        return {Kind::Malformed};
    return {Kind::Length, length};
}
