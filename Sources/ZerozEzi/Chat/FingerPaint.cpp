/*
 * Colours a joint by the finger it belongs to: the raw name becomes a place in detector order, the
 * place a finger word, and the word a fixed colour. A name that is not known ends in the wrist's
 * white.
 */
#include "FingerPaint.h"

#include "Gestures/Hand21.h"

#include <QStringList>

namespace FingerPaint {
namespace {

RGB fromBytes(int r, int g, int b)
{
    // The hex pads each byte to two digits: 56, 242, 255 gives "#38F2FF".
    return RGB{r / 255.0, g / 255.0, b / 255.0,
               QStringLiteral("#%1%2%3")
                   .arg(r, 2, 16, QLatin1Char('0'))
                   .arg(g, 2, 16, QLatin1Char('0'))
                   .arg(b, 2, 16, QLatin1Char('0'))
                   .toUpper()};
}

} // namespace

QString finger(const QString &jointName)
{
    // Joints come in detector order: the wrist, then four per finger from thumb to little finger.
    static const QStringList fingers{QStringLiteral("thumb"), QStringLiteral("index"), QStringLiteral("middle"),
                                     QStringLiteral("ring"), QStringLiteral("little")};
    const auto joint = VisionJointNames::fromString(jointName);
    const int place = joint ? int(*joint) : 0;
    // Places 1 to 4 divide to 0, the thumb, and 17 to 20 to 4, the little finger. Place 0 must
    // skip the division, since -1 / 4 truncates to 0 and would read as the thumb.
    return place >= 1 ? fingers.at((place - 1) / 4) : QStringLiteral("wrist");
}

RGB rgb(const QString &jointName)
{
    const QString word = finger(jointName);
    if (word == QLatin1String("thumb"))
        return fromBytes(251, 191, 36);
    if (word == QLatin1String("index"))
        return fromBytes(56, 242, 255);
    if (word == QLatin1String("middle"))
        return fromBytes(52, 211, 153);
    if (word == QLatin1String("ring"))
        return fromBytes(251, 146, 60);
    if (word == QLatin1String("little"))
        return fromBytes(244, 114, 182);
    return fromBytes(255, 255, 255);
}

} // namespace FingerPaint
