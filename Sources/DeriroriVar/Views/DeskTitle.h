#pragma once
#include "DeskShell/PhoneBoardChrome.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The main desk window's title, "voze v" and the marketing version (QML: DeskTitle.text); the
// tray and the window gate know the main window by it.
class DeskTitle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString text READ text CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static QString text() { return PhoneBoardChrome::deskTitle(); }
};
