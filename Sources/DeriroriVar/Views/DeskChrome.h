#pragma once
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The board's palette, one set of named colours for every board, drawer and settings view
// (QML: DeskChrome.muted …) and for C++ painting.
class DeskChrome : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor bg READ bg CONSTANT)
    Q_PROPERTY(QColor panel READ panel CONSTANT)
    Q_PROPERTY(QColor card READ card CONSTANT)
    Q_PROPERTY(QColor border READ border CONSTANT)
    Q_PROPERTY(QColor text READ text CONSTANT)
    Q_PROPERTY(QColor muted READ muted CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor greenText READ greenText CONSTANT)
    Q_PROPERTY(QColor greenBg READ greenBg CONSTANT)
    Q_PROPERTY(QColor cyan READ cyan CONSTANT)
    Q_PROPERTY(QColor cyanBg READ cyanBg CONSTANT)
    Q_PROPERTY(QColor cyanBorder READ cyanBorder CONSTANT)
    Q_PROPERTY(QColor amberBg READ amberBg CONSTANT)
    Q_PROPERTY(QColor amberText READ amberText CONSTANT)
    Q_PROPERTY(QColor amberBorder READ amberBorder CONSTANT)
    Q_PROPERTY(QColor liveBg READ liveBg CONSTANT)
    Q_PROPERTY(QColor liveBorder READ liveBorder CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] static QColor bg() { return QColor::fromRgbF(0.051f, 0.067f, 0.09f); }
    [[nodiscard]] static QColor panel() { return QColor::fromRgbF(0.071f, 0.082f, 0.11f); }
    [[nodiscard]] static QColor card() { return QColor::fromRgbF(0.102f, 0.114f, 0.149f); }
    [[nodiscard]] static QColor border() { return QColor::fromRgbF(0.176f, 0.204f, 0.275f); }
    [[nodiscard]] static QColor text() { return QColor::fromRgbF(0.886f, 0.91f, 0.941f); }
    [[nodiscard]] static QColor muted() { return QColor::fromRgbF(0.58f, 0.639f, 0.722f); }
    [[nodiscard]] static QColor green() { return QColor::fromRgbF(0.133f, 0.773f, 0.369f); }
    [[nodiscard]] static QColor greenText() { return QColor::fromRgbF(0.525f, 0.937f, 0.675f); }
    [[nodiscard]] static QColor greenBg() { return QColor::fromRgbF(0.024f, 0.306f, 0.231f); }
    [[nodiscard]] static QColor cyan() { return QColor::fromRgbF(0.22f, 0.949f, 1.0f); }
    [[nodiscard]] static QColor cyanBg() { return QColor::fromRgbF(0.051f, 0.18f, 0.212f); }
    [[nodiscard]] static QColor cyanBorder() { return QColor::fromRgbF(0.082f, 0.369f, 0.459f); }
    [[nodiscard]] static QColor amberBg() { return QColor::fromRgbF(0.227f, 0.165f, 0.071f); }
    [[nodiscard]] static QColor amberText() { return QColor::fromRgbF(0.992f, 0.902f, 0.541f); }
    [[nodiscard]] static QColor amberBorder() { return QColor::fromRgbF(0.573f, 0.251f, 0.055f); }
    [[nodiscard]] static QColor liveBg() { return QColor::fromRgbF(0.078f, 0.188f, 0.125f); }
    [[nodiscard]] static QColor liveBorder() { return QColor::fromRgbF(0.086f, 0.396f, 0.204f); }
};
