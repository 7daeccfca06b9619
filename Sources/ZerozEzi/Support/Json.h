#pragma once
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// Lenient JSON readers: a member counts only when it has the expected type, otherwise it
// reads as absent. They never throw. And one writer for the forms Qt lacks.
namespace Json {
[[nodiscard]] std::optional<QJsonObject> parseObject(const QByteArray &bytes);
[[nodiscard]] std::optional<QJsonArray> parseArray(const QByteArray &bytes);

[[nodiscard]] std::optional<QString> string(const QJsonObject &o, const QString &key);
[[nodiscard]] std::optional<bool> boolean(const QJsonObject &o, const QString &key); // true/false only
[[nodiscard]] std::optional<double> number(const QJsonObject &o, const QString &key); // numbers only
// A JSON number by its whole part (2.9 -> 2); a text such as "100" is not a number.
[[nodiscard]] std::optional<qint64> integer(const QJsonObject &o, const QString &key);
[[nodiscard]] std::optional<qint64> integer(const QJsonValue &v);
[[nodiscard]] std::optional<QJsonObject> object(const QJsonObject &o, const QString &key);
[[nodiscard]] std::optional<QJsonArray> array(const QJsonObject &o, const QString &key);
// Walks nested objects: dig(root, {"a", "b"}) is root.a.b, absent when a step is not an object.
[[nodiscard]] std::optional<QJsonValue> dig(const std::optional<QJsonObject> &root, const QStringList &path);

struct WriteOptions {
    bool pretty = false;      // two-space indent, "key" : value
    bool escapeSlash = true;  // "/" -> "\/"
};
// Objects are written with their keys sorted.
[[nodiscard]] QByteArray write(const QJsonValue &value, WriteOptions options = {});
// An object whose top-level keys keep the given order; nested objects are sorted.
using OrderedObject = QList<QPair<QString, QJsonValue>>;
[[nodiscard]] QByteArray writeOrdered(const OrderedObject &members, WriteOptions options = {});
// One JSON string literal with quotes.
[[nodiscard]] QByteArray quote(const QString &text, bool escapeSlash = true);
}
