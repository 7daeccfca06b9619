/*
 * Gives GoogleTest quoted text for Qt strings; argument-dependent lookup finds these overloads
 * because they sit in Qt's namespace.
 */
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <ostream>

// Failures show Qt texts as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &b, std::ostream *os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '[';
    // The comma precedes later items only: ["a", "b"], and [] when empty.
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", \"" : "\"") << l.at(i).toStdString() << '"';
    *os << ']';
}
QT_END_NAMESPACE
