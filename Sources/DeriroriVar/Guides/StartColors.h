/*
 * Gives QML one shared set of fixed colours for the start page. Each property reads a static
 * getter that builds its colour from red, green and blue fractions between 0 and 1, with alpha
 * left at its default of 1. The properties are CONSTANT, so bindings read them once and are told
 * of no later change.
 */
#pragma once
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The start page's palette (sRGB, opaque): the nine named colours and the few single-use ones.
class StartColors : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor bg READ bg CONSTANT)
    Q_PROPERTY(QColor card READ card CONSTANT)
    Q_PROPERTY(QColor cardOn READ cardOn CONSTANT)
    Q_PROPERTY(QColor edge READ edge CONSTANT)
    Q_PROPERTY(QColor cyan READ cyan CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor gray READ gray CONSTANT)
    Q_PROPERTY(QColor dim READ dim CONSTANT)
    Q_PROPERTY(QColor versionEdge READ versionEdge CONSTANT)
    Q_PROPERTY(QColor subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QColor status READ status CONSTANT)
    Q_PROPERTY(QColor hoverFill READ hoverFill CONSTANT)
    Q_PROPERTY(QColor litEdge READ litEdge CONSTANT)
public:
    using QObject::QObject;

    // As 8-bit channels this is about 11, 18, 32, for example 0.071 * 255 = 18.1. It is the
    // darkest fill: card, cardOn and hoverFill each rise above the one before in all three
    // channels.
    [[nodiscard]] static QColor bg() { return QColor::fromRgbF(0.043f, 0.071f, 0.125f); }
    [[nodiscard]] static QColor card() { return QColor::fromRgbF(0.07f, 0.10f, 0.17f); }
    [[nodiscard]] static QColor cardOn() { return QColor::fromRgbF(0.086f, 0.15f, 0.23f); }
    // Brighter than all four fills in each channel, though only just above hoverFill (0.20 against
    // 0.19 in green), so lightening that fill would swallow the outline.
    [[nodiscard]] static QColor edge() { return QColor::fromRgbF(0.14f, 0.20f, 0.29f); }
    [[nodiscard]] static QColor cyan() { return QColor::fromRgbF(0.49f, 0.88f, 1.0f); }
    [[nodiscard]] static QColor green() { return QColor::fromRgbF(0.20f, 0.83f, 0.60f); }
    [[nodiscard]] static QColor white() { return QColor::fromRgbF(0.95f, 0.96f, 0.98f); }
    // The neutral tones rise in each channel from dim through gray and subtitle to white; keep
    // that order when changing one.
    [[nodiscard]] static QColor gray() { return QColor::fromRgbF(0.39f, 0.45f, 0.55f); }
    [[nodiscard]] static QColor dim() { return QColor::fromRgbF(0.28f, 0.33f, 0.41f); }
    // The version pill's outline.
    [[nodiscard]] static QColor versionEdge() { return QColor::fromRgbF(0.11f, 0.26f, 0.33f); }
    [[nodiscard]] static QColor subtitle() { return QColor::fromRgbF(0.58f, 0.64f, 0.72f); }
    [[nodiscard]] static QColor status() { return QColor::fromRgbF(0.99f, 0.90f, 0.54f); }
    // A usable phone row under the pointer.
    [[nodiscard]] static QColor hoverFill() { return QColor::fromRgbF(0.11f, 0.19f, 0.28f); }
    // A lit method row's outline.
    [[nodiscard]] static QColor litEdge() { return QColor::fromRgbF(0.12f, 0.44f, 0.33f); }
};
