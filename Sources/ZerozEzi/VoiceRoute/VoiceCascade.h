#pragma once
#include <QString>

// Rules of the five-node voice route: capture (采集), recognition (识别), Q&A (问答, always on
// the desk), synthesis (合成) and playback (播出). Routes are "computer" or "phone";
// recognition and synthesis also "cloud" and gateway ids; empty or "none" is unset. Pure.
namespace VoiceCascade {
// " none\n" and "" are unset; "None" is a value.
[[nodiscard]] bool isUnset(const QString &route);
}
