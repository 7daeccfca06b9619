/*
 * Supplies the hardware panel's row labels in one fixed order, built on the first call and
 * returned by reference after that.
 */
#include "HardwareDetailCopy.h"

namespace HardwareDetailCopy {

const QStringList &labels()
{
    static const QStringList rows{
        QStringLiteral("硬件类型"), QStringLiteral("分辨率"),   QStringLiteral("麦克风"),
        QStringLiteral("扬声器"),   QStringLiteral("连接状况"), QStringLiteral("电量"),
        QStringLiteral("速率"),     QStringLiteral("语音识别"), QStringLiteral("朗读"),
        QStringLiteral("21点手势"),
    };
    return rows;
}

} // namespace HardwareDetailCopy
