/*
 * Works out the drawer card's offset and frame from drag distances and the board size. dock and
 * clamp each turn a raw offset into a usable one, and cardOrigin builds the frame from the offset,
 * taking its height from cardHeight.
 */
#include "Chat/ChatDrawerDrag.h"

#include <algorithm>
#include <cmath>

namespace ChatDrawerDrag {
namespace {

bool isGivenSize(double size)
{
    return std::isfinite(size) && size > 0;
}

// Board sizes assumed before the board has reported its own.
constexpr double fallbackSpan = 844;
constexpr double fallbackLowest = 680;
constexpr double minVisibleHeight = 120;

} // namespace

Offset dock(double x, double y)
{
    if (std::isfinite(x) && std::isfinite(y) && std::fabs(x) <= dockSlack && std::fabs(y) <= dockSlack)
        return {0, 0};
    // Non-finite values pass through here; clamp turns them into 0.
    return {x, y};
}

Offset clamp(double x, double y, double boardWidth, double boardHeight)
{
    Offset out;
    if (std::isfinite(x)) {
        // A 1000 wide board leaves 1000 - 420 - 16 = 564, so x runs from -564 to 0. A board
        // narrower than card and margins pins x at 0.
        const double span = isGivenSize(boardWidth) ? boardWidth - drawerWidth - 2 * margin : fallbackSpan;
        const double lowest = span > 0 ? -span : 0;
        out.x = std::min(std::max(x, lowest), 0.0);
    }
    if (std::isfinite(y)) {
        const double highest =
            std::max(isGivenSize(boardHeight) ? boardHeight - minVisibleHeight : fallbackLowest, 0.0);
        out.y = std::min(std::max(y, 0.0), highest);
    }
    return out;
}

double cardHeight(double boardHeight, double offsetY)
{
    const double start = (isGivenSize(boardHeight) ? boardHeight : 0) - 2 * margin;
    const double drop = (std::isfinite(offsetY) && offsetY > 0) ? offsetY : 0;
    return std::max(start - drop, 0.0);
}

Frame cardOrigin(double boardWidth, double boardHeight, double offsetX, double offsetY)
{
    const double width = isGivenSize(boardWidth) ? boardWidth : 0;
    const double shift = std::isfinite(offsetX) ? offsetX : 0;
    // The y stays at the margin whatever offsetY is; a downward drag only shortens the card: board
    // 800, offset 100 gives 684.
    return {width - margin - drawerWidth + shift, margin, drawerWidth, cardHeight(boardHeight, offsetY)};
}

} // namespace ChatDrawerDrag
