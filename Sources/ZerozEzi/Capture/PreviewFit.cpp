/*
 * Caps the longer source side at the clarity's limit and scales both sides by one factor.
 */
#include "Capture/PreviewFit.h"

#include "Support/Text.h"

#include <algorithm>
#include <cmath>

namespace PreviewFit {

int longSide(const QString &clarity)
{
    const QString key = Text::trimmed(clarity).toLower();
    return key == u"720" || key == u"720p" || key == u"720p4m" ? 1280 : 1920;
}

QSize output(int sourceW, int sourceH, const QString &clarity)
{
    if (sourceW < 2 || sourceH < 2)
        return {0, 0};
    const int target = longSide(clarity);
    const int longest = std::max(sourceW, sourceH);
    // A source within the limit keeps its exact size, odd sides included.
    if (target >= longest)
        return {sourceW, sourceH};
    const double scale = double(target) / longest;
    auto side = [scale](int source) {
        int v = int(std::round(scale * source));
        // Odd results step down to even: (1920, 1082) at "720p" gives 721, then 720.
        if (v % 2)
            --v;
        return std::max(v, 2);
    };
    return {side(sourceW), side(sourceH)};
}

bool about1080(int width, int height)
{
    const int longest = std::max(width, height);
    return longest >= 1600 && longest <= 1920 && std::min(width, height) >= 900;
}

bool keepsSourcePixels(int sourceW, int sourceH, const QString &clarity)
{
    // The side check is needed because output answers (0, 0) for a source of (0, 0), which would
    // compare equal.
    return sourceW > 1 && sourceH > 1 && output(sourceW, sourceH, clarity) == QSize(sourceW, sourceH);
}

}
