/*
 * Builds the three presets, finds them by name, and words their numbers for the settings line and
 * the phone's banner. Two ways lead from a name to a preset: resolve forgives case, outer blanks
 * and unknown words, while fromString accepts only the exact words toString writes.
 */
#include "PadPreset.h"

#include "Support/FixedPoint.h"
#include "Support/Text.h"

#include <cmath>

namespace {

int wholePoints(double v)
{
    // Casting a NaN or infinity to int is undefined, so those become 0; a fraction is cut, 35.9 to
    // 35.
    return std::isfinite(v) ? static_cast<int>(v) : 0;
}

int milliseconds(double seconds)
{
    const double ms = seconds * 1000;
    // Rounded, not cut, because a product such as 0.28 * 1000 need not land exactly on a whole
    // number.
    return std::isfinite(ms) ? static_cast<int>(std::lround(ms)) : 0;
}

} // namespace

PadPreset PadPreset::stable()
{
    // The values go by position, in the order of the struct's fields; swapping two double fields
    // there would still compile and silently mix up the thresholds.
    return {Kind::Stable, 35, 8, 0.30, 0.28, 1.5, 50};
}

PadPreset PadPreset::fast()
{
    return {Kind::Fast, 20, 4, 0.18, 0.28, 2.4, 30};
}

PadPreset PadPreset::conservative()
{
    return {Kind::Conservative, 56, 16, 0.48, 0.28, 0.9, 80};
}

PadPreset PadPreset::resolve(const std::optional<QString> &name)
{
    if (!name)
        return stable();
    const QString word = Text::trimmed(*name).toLower();
    if (word == QLatin1String("fast") || word == QLatin1String("sensitive"))
        return fast();
    if (word == QLatin1String("conservative"))
        return conservative();
    return stable();
}

QString PadPreset::toString(Kind kind)
{
    switch (kind) {
    case Kind::Stable: return QStringLiteral("stable");
    case Kind::Fast: return QStringLiteral("fast");
    case Kind::Conservative: return QStringLiteral("conservative");
    }
    return {};
}

std::optional<PadPreset::Kind> PadPreset::fromString(const QString &raw)
{
    // A new kind has to join this list as well as the switch in toString, or its name is not
    // recognised.
    for (const Kind kind : {Kind::Stable, Kind::Fast, Kind::Conservative}) {
        if (toString(kind) == raw)
            return kind;
    }
    return std::nullopt;
}

QString PadPreset::menuTitle() const
{
    switch (kind) {
    case Kind::Stable: return QStringLiteral("稳定 Stable");
    case Kind::Fast: return QStringLiteral("灵敏 Fast");
    case Kind::Conservative: return QStringLiteral("保守 Conservative");
    }
    return {};
}

QString PadPreset::detail(const QString &sentTo) const
{
    return QStringLiteral("滑动 %1 pt，滚动步长 %2 pt，按住 %3 ms，指针增益 %4。点选后立刻%5。")
        .arg(wholePoints(swipeMin))
        .arg(wholePoints(scrollStep))
        .arg(milliseconds(holdSeconds))
        .arg(FixedPoint::text(gain, 1), sentTo);
}

QString PadPreset::phoneBanner() const
{
    return QStringLiteral("触控") + menuTitle() + QStringLiteral(" 滑动") + QString::number(wholePoints(swipeMin))
        + QStringLiteral(" 按住") + QString::number(milliseconds(holdSeconds)) + QStringLiteral("ms");
}
