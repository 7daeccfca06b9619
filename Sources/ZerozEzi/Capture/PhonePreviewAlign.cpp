/*
 * Each function picks one of two angles half a turn apart.
 */
#include "Capture/PhonePreviewAlign.h"

namespace PhonePreviewAlign {

int uiAngle(bool flip180)
{
    return flip180 ? 270 : 90;
}

int previewAngle(bool flip180)
{
    return flip180 ? 0 : 180;
}

}
