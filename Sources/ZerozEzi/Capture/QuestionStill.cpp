/*
 * Sizes and checks the still for a question and picks the note for a failure.
 */
#include "Capture/QuestionStill.h"

#include <algorithm>
#include <cmath>

namespace QuestionStill {

QSize scaledDimensions(int width, int height, int maxEdge)
{
    if (width < 1 || height < 1)
        return {std::max(width, 0), std::max(height, 0)};
    const int cap = std::max(maxEdge, 2);
    const int longest = std::max(width, height);
    if (cap >= longest)
        return {width, height};
    const double scale = double(cap) / longest;
    // One factor keeps the proportions: (4000, 3000) capped at 1600 gives (1600, 1200).
    return {std::max(2, int(std::round(width * scale))), std::max(2, int(std::round(height * scale)))};
}

bool shouldAttachTextContext(bool usingSample, bool staticImportActive, bool hasBox, bool hasPriorShot)
{
    if (!usingSample)
        return true;
    // With the sample in use, a box alone is not enough; it needs a prior shot too, unless a
    // static import is active.
    return staticImportActive || (hasBox && hasPriorShot);
}

bool isJPEG(const QByteArray &bytes)
{
    // Plain char may be signed, and 0xFF would then read as -1 and never match.
    return bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8;
}

std::optional<QByteArray> modelBytes(const std::optional<QByteArray> &still, bool fallback)
{
    if (fallback || !still || !isJPEG(*still))
        return std::nullopt;
    return still;
}

QString failureNote(bool timedOut, bool hadBody)
{
    // A timeout takes precedence, whether or not a body arrived.
    if (timedOut)
        return timeoutNote;
    return hadBody ? badNote : missingNote;
}

bool previewFailed(double mean)
{
    return mean >= 0 && mean < 8;
}

}
