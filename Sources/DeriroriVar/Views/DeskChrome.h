/*
 * Holds a fixed dark palette as static getters, each returning a copy of a colour built on its
 * first call. The QML properties read these same getters, so QML and C++ painting get equal
 * values, and C++ callers need no object. The properties are CONSTANT and have no change signal:
 * if a getter began to return different values, existing bindings would go on showing the old
 * ones.
 */
#pragma once
#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// The board's palette, eighteen named sRGB colours for every board, drawer and settings view
// (QML: DeskChrome.muted …) and for C++ painting. Each is made once and never changes.
class DeskChrome : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor bg READ bg CONSTANT)
    Q_PROPERTY(QColor panel READ panel CONSTANT)
    Q_PROPERTY(QColor card READ card CONSTANT)
    Q_PROPERTY(QColor pill READ pill CONSTANT)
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

    // The first of five greys, bg, panel, card, pill and border, in which every channel rises from
    // one to the next; keep that order when tuning one of them.
    [[nodiscard]] static QColor bg()
    {
        // Components run from 0 to 1: times 255 these are about 13, 17 and 23, or #0d1117.
        static const QColor made = QColor::fromRgbF(0.051f, 0.067f, 0.09f);
        return made;
    }
    [[nodiscard]] static QColor panel()
    {
        static const QColor made = QColor::fromRgbF(0.071f, 0.082f, 0.11f);
        return made;
    }
    [[nodiscard]] static QColor card()
    {
        static const QColor made = QColor::fromRgbF(0.102f, 0.114f, 0.149f);
        return made;
    }
    [[nodiscard]] static QColor pill()
    {
        static const QColor made = QColor::fromRgbF(0.125f, 0.145f, 0.196f);
        return made;
    }
    [[nodiscard]] static QColor border()
    {
        static const QColor made = QColor::fromRgbF(0.176f, 0.204f, 0.275f);
        return made;
    }
    [[nodiscard]] static QColor text()
    {
        static const QColor made = QColor::fromRgbF(0.886f, 0.91f, 0.941f);
        return made;
    }
    // A dimmer companion of text, with about 65% of its red and 77% of its blue, so it leans
    // further towards blue.
    [[nodiscard]] static QColor muted()
    {
        static const QColor made = QColor::fromRgbF(0.58f, 0.639f, 0.722f);
        return made;
    }
    // CopilotBannerFace writes the numbers of green, greenText and greenBg out again for its
    // SILENT_AUTO look, so a change here does not reach that banner.
    [[nodiscard]] static QColor green()
    {
        static const QColor made = QColor::fromRgbF(0.133f, 0.773f, 0.369f);
        return made;
    }
    [[nodiscard]] static QColor greenText()
    {
        static const QColor made = QColor::fromRgbF(0.525f, 0.937f, 0.675f);
        return made;
    }
    [[nodiscard]] static QColor greenBg()
    {
        static const QColor made = QColor::fromRgbF(0.024f, 0.306f, 0.231f);
        return made;
    }
    // Blue is at 1.0, the top of the ordinary range.
    [[nodiscard]] static QColor cyan()
    {
        static const QColor made = QColor::fromRgbF(0.22f, 0.949f, 1.0f);
        return made;
    }
    [[nodiscard]] static QColor cyanBg()
    {
        static const QColor made = QColor::fromRgbF(0.051f, 0.18f, 0.212f);
        return made;
    }
    // Green and blue are about twice those of cyanBg, which keeps the edge visible around that
    // fill.
    [[nodiscard]] static QColor cyanBorder()
    {
        static const QColor made = QColor::fromRgbF(0.082f, 0.369f, 0.459f);
        return made;
    }
    [[nodiscard]] static QColor amberBg()
    {
        static const QColor made = QColor::fromRgbF(0.227f, 0.165f, 0.071f);
        return made;
    }
    // Equal to the badge text of the banner's default look, which has its own copy of the numbers;
    // amberBg differs from that badge's fill.
    [[nodiscard]] static QColor amberText()
    {
        static const QColor made = QColor::fromRgbF(0.992f, 0.902f, 0.541f);
        return made;
    }
    [[nodiscard]] static QColor amberBorder()
    {
        static const QColor made = QColor::fromRgbF(0.573f, 0.251f, 0.055f);
        return made;
    }
    [[nodiscard]] static QColor liveBg()
    {
        static const QColor made = QColor::fromRgbF(0.078f, 0.188f, 0.125f);
        return made;
    }
    // Its green is about twice that of liveBg (0.396 against 0.188), while red hardly differs.
    [[nodiscard]] static QColor liveBorder()
    {
        static const QColor made = QColor::fromRgbF(0.086f, 0.396f, 0.204f);
        return made;
    }
};
