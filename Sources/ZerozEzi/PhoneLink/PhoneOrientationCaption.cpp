/*
 * Picks one caption from the two orientation switches; the flip is tested first, so with both on
 * the text announces the locked left side.
 */
#include "PhoneOrientationCaption.h"

namespace PhoneOrientationCaption {

QString text(bool flip180, bool gravity)
{
    if (flip180)
        return gravity ? QStringLiteral("倒置横屏 (充电口在左侧 · 270°) · 重力开着也锁左侧")
                       : QStringLiteral("倒置横屏 (充电口在左侧 · 270°)");
    return gravity ? QStringLiteral("屏幕方向跟随重力感应")
                   : QStringLiteral("标准横屏 (充电口在右侧 · 90°)");
}

} // namespace PhoneOrientationCaption
