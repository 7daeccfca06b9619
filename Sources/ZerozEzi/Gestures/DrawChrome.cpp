/*
 * Tests each side separately, so a long, flat box counts too.
 */
#include "Gestures/DrawChrome.h"

namespace DrawChrome {

bool hidesChrome(const QRectF &box)
{
    return box.width() > 0.02 || box.height() > 0.02;
}

}
