/*
 * Gives GoogleTest readable output for pad commands and JSON objects, and gives tests a short way
 * to write an object as text.
 */
#pragma once
#include "Support/Printers.h"
#include "TouchPad/PadCommand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <ostream>

// Failures show a command with every value, the text included.
inline void PrintTo(const PadCommand &c, std::ostream *os)
{
    *os << c.controlObject().value(QStringLiteral("op")).toString().toStdString() << "(source=\""
        << c.source.toStdString() << "\" id=\"" << c.id.toStdString() << "\" text=\"" << c.text.toStdString()
        << "\" factor=" << c.factor << " dx=" << c.dx << " dy=" << c.dy << ")";
}

// GoogleTest finds PrintTo in the argument's own namespace, so this overload must stand where
// QJsonObject is declared.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QJsonObject &o, std::ostream *os)
{
    *os << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}
QT_END_NAMESPACE

inline QJsonObject jsonObject(const char *text)
{
    // Broken JSON gives an empty object, not an error.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}
