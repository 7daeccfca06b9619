#pragma once
#include <QString>

// Where the drawer card sits on the desk board and how far its title may drag it. Offsets are
// 0 when docked at the right edge; x goes negative to the left, y positive downward.
namespace ChatDrawerDrag {
inline const QString help = QStringLiteral("按住标题拖动问答框。默认贴在右侧。");
inline constexpr double drawerWidth = 420;
inline constexpr double margin = 8;
inline constexpr double dockSlack = 28;

struct Offset {
    double x = 0;
    double y = 0;
    bool operator==(const Offset &) const = default;
};
struct Frame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Frame &) const = default;
};

// A drag ending within 28 points of the docked place on both axes snaps back: (-20, 27) -> (0, 0).
[[nodiscard]] Offset dock(double x, double y);
// Keeps the card on the board; a size that is not finite and positive counts as not given.
[[nodiscard]] Offset clamp(double x, double y, double boardWidth, double boardHeight);
[[nodiscard]] double cardHeight(double boardHeight, double offsetY);
[[nodiscard]] Frame cardOrigin(double boardWidth, double boardHeight, double offsetX, double offsetY);
}
