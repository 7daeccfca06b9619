#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>
#include <optional>

// The XML form of property lists, as the usbmuxd daemon reads and writes it. Values map to
// QVariant: dict -> QVariantMap, array -> QVariantList, string -> QString,
// integer -> qint64, real -> double, true/false -> bool, data -> QByteArray, date -> QDateTime.
namespace MuxPlist {
// Apple's layout (declaration, doctype, one element per line, tab indents); dictionaries
// come out with sorted keys because QVariantMap keeps them sorted. Only dictionaries,
// arrays, strings, integers and booleans are written; anything else, or a text with a
// character XML cannot carry, gives nullopt.
[[nodiscard]] std::optional<QByteArray> toXml(const QVariant &value);
// The value inside <plist>; nullopt for anything that is not a well-formed XML property
// list (unknown element, a key without a value, an integer that is not one, nesting deeper
// than 32). The binary form is not read: the daemon answers an XML request in XML.
[[nodiscard]] std::optional<QVariant> fromXml(QByteArrayView bytes);
// The integer an element held; a real, a bool or a text is not one.
[[nodiscard]] std::optional<qint64> integer(const QVariant &value);
}
