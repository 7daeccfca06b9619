#pragma once
#include <QColor>
#include <QSizeF>
#include <QString>
#include <optional>

// The numbers that place the board's layers: the room the open drawer takes, the hint line's
// width, the drawer's height, the board's measured size and the gesture chip's colours.
// Lengths are points.
namespace BoardMath {
// The drawer card's width plus its padding on both sides.
inline constexpr double drawerReserve = 436;
// Below this measured width the board counts as not measured yet.
inline constexpr double measuredWidth = 200;
inline constexpr double unmeasuredHintWidth = 720;
inline constexpr double hintSideRoom = 48;
inline constexpr double narrowestHint = 180;
// The drawer's height is fixed only above this board height.
inline constexpr double fixedDrawerAbove = 160;

// 0 while the drawer is closed; open, 436 plus how far it was dragged left: (true, -30) -> 466.
[[nodiscard]] double chatHintReserve(bool chatOpen, double chatOffsetX);
// The hint line's widest: 720 while unmeasured, else width - reserve - 48, never below 180:
// (1100, 0) -> 1052, (1100, 436) -> 616, (300, 436) -> 180.
[[nodiscard]] double hintMaxWidth(double boardWidth, double reserve);
// How far the centred layers move left so they stay centred beside the drawer.
[[nodiscard]] double shiftLeft(double reserve);
// The drawer's fixed height on a board taller than 160, else none (its natural height):
// (161, 0) -> 145, (160, 0) -> none.
[[nodiscard]] std::optional<double> drawerHeight(double boardHeight, double chatOffsetY);
// The board's size preference: a later report replaces the kept one unless it is 0 x 0.
[[nodiscard]] QSizeF keepBoardSize(const QSizeF &kept, const QSizeF &reported);

// The hint line's close button shows only for a visible grading notice the pupil has not
// closed, and never while listening or while an utterance waits.
[[nodiscard]] bool hintDismissable(bool listening, bool voicePending, const QString &gradeNotice,
                                   const QString &dismissedNotice);

struct ChipColours {
    QColor fill;
    QColor stroke;
    QColor foreground;
    bool operator==(const ChipColours &) const = default;
};
// Cyan while no hand is counted, green from the first hand on.
[[nodiscard]] ChipColours gestureChip(qint64 handCount);
}
