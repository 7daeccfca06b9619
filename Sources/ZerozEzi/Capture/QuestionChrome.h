/*
 * Holds the colours, widths, radii and opacities for question boxes, their badges and the paper
 * outline. Each colour is stored twice, as channel fractions and as a hex string; neither is
 * derived from the other, so both must change together.
 */
#pragma once
#include <QList>
#include <QString>

// How question boxes and the paper outline are drawn on the board view (points).
namespace QuestionChrome {
struct RGB {
    double red = 0; // 0 to 1
    double green = 0;
    double blue = 0;
    QString hex;
    bool operator==(const RGB &) const = default;
};

// The numerators are the hex pairs in decimal: 6B is 107, E6 is 230, 7A is 122.
inline const RGB box{107 / 255.0, 230 / 255.0, 122 / 255.0, QStringLiteral("#6BE67A")};
inline const RGB selected{255 / 255.0, 140 / 255.0, 46 / 255.0, QStringLiteral("#FF8C2E")};
inline const RGB badgeFill{18 / 255.0, 21 / 255.0, 28 / 255.0, QStringLiteral("#12151C")};
inline const RGB badgeStroke{45 / 255.0, 52 / 255.0, 70 / 255.0, QStringLiteral("#2D3446")};

inline const QList<double> paperDash = {8, 6};
inline constexpr double paperLineWidth = 2;
inline constexpr double paperStrokeAlpha = 200 / 255.0;
inline constexpr double paperFillAlpha = 6 / 255.0;
inline constexpr double paperCornerRadius = 3;
inline constexpr double boxCornerRadius = 6;
inline constexpr double boxLineWidth = 2;
inline constexpr double selectedLineWidth = 2.5;
inline constexpr double fillAlpha = 20 / 255.0;
// Selected boxes are filled more strongly, about 0.14 against 0.08.
inline constexpr double selectedFillAlpha = 35 / 255.0;
inline constexpr double badgeHeight = 20;
inline constexpr double badgeMinWidth = 64;
inline constexpr double badgeCornerRadius = 4;
inline constexpr double badgeGap = 2;
inline constexpr double badgeFontSize = 10;
}
