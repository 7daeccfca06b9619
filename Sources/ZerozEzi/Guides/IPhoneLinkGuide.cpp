/*
 * Chooses one line for the USB iPhone link; muxUp matters only while no phone is seen.
 */
#include "Guides/IPhoneLinkGuide.h"

#include "Support/Text.h"

namespace IPhoneLinkGuide {

QString line(bool muxUp, bool usbSeen, const QString &serial)
{
    if (!usbSeen) {
        return muxUp ? QStringLiteral("没有发现 USB iPhone。请用数据线连上，先解锁，再点「信任此电脑」。")
                     : QStringLiteral("没有连上 usbmux。请用数据线连接 iPhone，先解锁，再点「信任此电脑」。");
    }
    const QString trimmed = Text::trimmed(serial);
    if (trimmed.isEmpty())
        return QStringLiteral("看到了 USB iPhone，但没有序列号。请先解锁 iPhone，再点「信任此电脑」。");
    // IPhoneTroubleGuide::card searches for the opening words of this line, so both must change
    // together.
    return QStringLiteral("已发现 USB iPhone，序列号 ") + trimmed + QStringLiteral("。");
}

} // namespace IPhoneLinkGuide
