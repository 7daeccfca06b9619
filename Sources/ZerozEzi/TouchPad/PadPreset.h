#pragma once
#include <QString>
#include <optional>

// Sensitivity of the phone's touch pad: the desk stores the name, sends the numbers to the
// phone, and the phone's stroke machine recognises swipes, scrolls, holds and taps with them.
struct PadPreset {
    enum class Kind { Stable, Fast, Conservative };

    Kind kind = Kind::Stable;
    double swipeMin = 35;     // points a horizontal stroke must exceed to swipe
    double scrollStep = 8;    // points of vertical travel per scroll command
    double holdSeconds = 0.3; // press time that starts push-to-talk
    double tapMax = 0.28;     // longest press that is still a tap
    double gain = 1.5;        // pointer gain the desk applies to pad moves
    double cancelUp = 50;     // upward slide during a hold that cancels the recording

    bool operator==(const PadPreset &) const = default;

    [[nodiscard]] static PadPreset stable();
    [[nodiscard]] static PadPreset fast();
    [[nodiscard]] static PadPreset conservative();
    // " FAST\n" and "sensitive" -> fast, "conservative" -> conservative, anything else or absent -> stable.
    [[nodiscard]] static PadPreset resolve(const std::optional<QString> &name);

    [[nodiscard]] static QString toString(Kind kind); // "stable", "fast", "conservative"
    [[nodiscard]] static std::optional<Kind> fromString(const QString &raw);

    [[nodiscard]] QString menuTitle() const;   // "稳定 Stable"
    // The settings window's line of numbers, ending with where a pick goes.
    [[nodiscard]] QString detail(const QString &sentTo = QStringLiteral("发给 iPhone")) const;
    [[nodiscard]] QString phoneBanner() const; // "触控稳定 Stable 滑动35 按住300ms"
};
