/*
 * Hands QML a set of fixed strings through a singleton. Each property is CONSTANT and has no
 * notify signal, so a binding reads its text without waiting for a later change; a text that could
 * vary at run time would not fit here. The getters behind the properties are static, so C++ code
 * can take the same strings without an instance, and the class keeps no state of its own.
 */
#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The transcript's and the bubbles' fixed texts for QML (ChatBubbleTexts.writing …), each
// the rules library's own.
class ChatBubbleTexts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString writing READ writing CONSTANT)
    Q_PROPERTY(QString cursor READ cursor CONSTANT)
    Q_PROPERTY(QString thumbHelp READ thumbHelp CONSTANT)
    Q_PROPERTY(QString thumbLabel READ thumbLabel CONSTANT)
    Q_PROPERTY(QString menuActual READ menuActual CONSTANT)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)
    Q_PROPERTY(QString diagramHelp READ diagramHelp CONSTANT)
    Q_PROPERTY(QString diagramLabel READ diagramLabel CONSTANT)
    Q_PROPERTY(QString playTitle READ playTitle CONSTANT)
    Q_PROPERTY(QString falseTouchID READ falseTouchID CONSTANT)
public:
    using QObject::QObject;
    [[nodiscard]] static QString writing();
    [[nodiscard]] static QString cursor();
    [[nodiscard]] static QString thumbHelp();
    [[nodiscard]] static QString thumbLabel();
    [[nodiscard]] static QString menuActual();
    [[nodiscard]] static QString saveTitle();
    [[nodiscard]] static QString diagramHelp();
    [[nodiscard]] static QString diagramLabel();
    [[nodiscard]] static QString playTitle();
    [[nodiscard]] static QString falseTouchID();
};
