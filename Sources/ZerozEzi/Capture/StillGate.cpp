/*
 * Compares pixel counts and mean brightness against fixed limits.
 */
#include "Capture/StillGate.h"

#include <QtGlobal>

namespace StillGate {

bool areaOK(int previewW, int previewH, int stillW, int stillH)
{
    const qint64 previewArea = qint64(previewW) * previewH;
    if (previewArea < 1 || stillW < 1 || stillH < 1)
        return false;
    // Whole numbers keep the 1.2 exact: 1000 x 1000 needs 1,200,000 pixels.
    return qint64(stillW) * stillH * 10 >= previewArea * 12;
}

bool nearBlack(double meanLuma)
{
    return meanLuma < 8;
}

}
