#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The false-touch button's title and help text for QML (FalseTouchText.buttonTitle).
class FalseTouchText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString buttonTitle READ buttonTitle CONSTANT)
    Q_PROPERTY(QString help READ help CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static QString buttonTitle();
    [[nodiscard]] static QString help();
};
