#pragma once
#include <QString>

// The caption of the phone's orientation setting (the flip-180 and follow-gravity switches).
namespace PhoneOrientationCaption {
[[nodiscard]] QString text(bool flip180, bool gravity);
}
