#pragma once
#include <QString>

// Headline and detail of the phone link banner in the settings window.
struct PhoneLinkFace {
    QString headline;
    QString detail;
    bool operator==(const PhoneLinkFace &) const = default;
};

namespace PhoneLinkFaceBook {
// The detail is the link state (streaming, else control, else waiting); the headline is the
// trimmed status line, or that state when the line is blank.
[[nodiscard]] PhoneLinkFace face(const QString &linkStatus, bool controlUp, bool videoUp);
}
