/*
 * Works out lengths, sizes and colours for the board's layers from the arguments alone, keeping
 * nothing between calls; the reserve chatHintReserve returns is the input hintMaxWidth and
 * shiftLeft are written for.
 */
#include "Board/BoardMath.h"

#include "Chat/ChatDrawerDrag.h"
#include "Support/Text.h"
#include "Views/DeskChrome.h"

#include <algorithm>
#include <cmath>

namespace BoardMath {

double chatHintReserve(bool chatOpen, double chatOffsetX)
{
    if (!chatOpen)
        return 0;
    // A drawer dragged right keeps the docked reserve; a non-number counts as docked.
    const double dragged = std::isfinite(chatOffsetX) ? std::min(chatOffsetX, 0.0) : 0.0;
    return drawerReserve - dragged;
}

double hintMaxWidth(double boardWidth, double reserve)
{
    // Written as a negated "greater than" so that a width that is not a number counts as
    // unmeasured, as does exactly 200.
    if (!(boardWidth > measuredWidth))
        return unmeasuredHintWidth;
    return std::max(boardWidth - reserve - hintSideRoom, narrowestHint);
}

double shiftLeft(double reserve)
{
    // Losing 436 on one side moves the middle of what is left by half of that, 218.
    return reserve / 2;
}

std::optional<double> drawerHeight(double boardHeight, double chatOffsetY)
{
    if (!(boardHeight > fixedDrawerAbove))
        return std::nullopt;
    return ChatDrawerDrag::cardHeight(boardHeight, chatOffsetY);
}

QSizeF keepBoardSize(const QSizeF &kept, const QSizeF &reported)
{
    // Both sides must be 0 to keep the old size: a report of 0 x 500 replaces it.
    return reported.width() == 0 && reported.height() == 0 ? kept : reported;
}

bool hintDismissable(bool listening, bool voicePending, const QString &gradeNotice, const QString &dismissedNotice)
{
    if (listening || voicePending)
        return false;
    const QString notice = Text::trimmed(gradeNotice);
    return !notice.isEmpty() && notice != dismissedNotice;
}

ChipColours gestureChip(qint64 handCount)
{
    if (handCount < 1)
        return {DeskChrome::cyanBg(), DeskChrome::cyanBorder(), DeskChrome::cyan()};
    return {DeskChrome::greenBg(), DeskChrome::green(), DeskChrome::greenText()};
}

} // namespace BoardMath
