#include "SpeechRates.h"

#include <algorithm>
#include <cmath>

namespace SpeechRates {

double normalized(double multiplier)
{
    double m = std::isfinite(multiplier) ? multiplier : 1.5;
    m = std::clamp(m, 0.65, 2.0);
    return std::round(m * 100.0) / 100.0; // std::round takes halves away from zero
}

int wordsPerMinute(double multiplier)
{
    return std::clamp(static_cast<int>(std::round(175.0 * normalized(multiplier))), 80, 500);
}

double synthesizerRate(double multiplier)
{
    return std::clamp(normalized(multiplier) - 1.0, -1.0, 1.0);
}

QList<double> menu(double current)
{
    QList<double> rates{0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
    const double c = normalized(current);
    // 1e-9 absorbs the binary error of two-decimal values, so 1.01 counts as within 0.01 of 1.0.
    const bool listed = std::any_of(rates.cbegin(), rates.cend(), [c](double r) { return std::abs(r - c) <= 0.01 + 1e-9; });
    if (!listed) {
        rates.append(c);
        std::sort(rates.begin(), rates.end());
    }
    return rates;
}

QString title(double multiplier)
{
    return QString::asprintf("%.2f", multiplier) + QStringLiteral("×");
}

} // namespace SpeechRates
