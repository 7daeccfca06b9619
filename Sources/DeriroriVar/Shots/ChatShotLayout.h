#pragma once
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <cmath>

// The shot viewer's own colours and the numbers its layers share with the diagram card and the
// viewer's buttons (QML: ChatShotLayout.scrim …). Each colour is made once and never changes.
class ChatShotLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor scrim READ scrim CONSTANT)
    Q_PROPERTY(QColor meta READ meta CONSTANT)
    Q_PROPERTY(QColor buttonFill READ buttonFill CONSTANT)
    Q_PROPERTY(QColor diagram READ diagram CONSTANT)
    Q_PROPERTY(QColor headerFill READ headerFill CONSTANT)
    Q_PROPERTY(QColor footerFill READ footerFill CONSTANT)
    Q_PROPERTY(double buttonHeight READ buttonHeight CONSTANT)
    Q_PROPERTY(double buttonRadius READ buttonRadius CONSTANT)
    Q_PROPERTY(double disabledOpacity READ disabledOpacity CONSTANT)
    Q_PROPERTY(double chromeButtonWidth READ chromeButtonWidth CONSTANT)
    Q_PROPERTY(double chromeButtonGap READ chromeButtonGap CONSTANT)
    Q_PROPERTY(double chromeSpacing READ chromeSpacing CONSTANT)
    Q_PROPERTY(double chromeBottom READ chromeBottom CONSTANT)
    Q_PROPERTY(double stageSide READ stageSide CONSTANT)
    Q_PROPERTY(double stageTop READ stageTop CONSTANT)
    Q_PROPERTY(double stageBottom READ stageBottom CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] static QColor scrim()
    {
        static const QColor made = QColor::fromRgb(0, 0, 0, 176);
        return made;
    }
    [[nodiscard]] static QColor meta()
    {
        static const QColor made = QColor::fromRgb(248, 250, 252);
        return made;
    }
    [[nodiscard]] static QColor buttonFill()
    {
        static const QColor made = QColor::fromRgb(15, 23, 42);
        return made;
    }
    [[nodiscard]] static QColor diagram()
    {
        static const QColor made = QColor::fromRgb(13, 17, 23);
        return made;
    }
    [[nodiscard]] static QColor headerFill()
    {
        static const QColor made = QColor::fromRgb(17, 24, 39);
        return made;
    }
    [[nodiscard]] static QColor footerFill()
    {
        static const QColor made = QColor::fromRgb(11, 14, 20);
        return made;
    }

    [[nodiscard]] static constexpr double buttonHeight() { return 28; }
    [[nodiscard]] static constexpr double buttonRadius() { return 8; }
    [[nodiscard]] static constexpr double disabledOpacity() { return 0.35; }
    [[nodiscard]] static constexpr double chromeButtonWidth() { return 96; }
    [[nodiscard]] static constexpr double chromeButtonGap() { return 8; }
    [[nodiscard]] static constexpr double chromeSpacing() { return 6; }
    [[nodiscard]] static constexpr double chromeBottom() { return 12; }
    // The raster stage's padding inside the viewer: both sides, top, bottom (room for the chrome).
    [[nodiscard]] static constexpr double stageSide() { return 28; }
    [[nodiscard]] static constexpr double stageTop() { return 16; }
    [[nodiscard]] static constexpr double stageBottom() { return 72; }
    [[nodiscard]] static constexpr double stageMin() { return 40; }
    // The band the board's hint line takes under the viewer: 12 above the bottom edge, as tall as
    // its two lines of 12-point text with 4 above and below, at least 34. While the hint line
    // shows, the chrome and the stage stand this much higher, so nothing lies over the hint.
    [[nodiscard]] static double hintRoom()
    {
        QFont font;
        font.setPixelSize(12);
        const double twoLines = std::ceil(2 * QFontMetricsF(font).lineSpacing()) + 8;
        return 12 + std::max(34.0, twoLines);
    }
};
