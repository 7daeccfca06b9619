#pragma once
#include <QString>

// The one-line report of a question-and-answer round that was read aloud.
namespace QAFlowProof {
// "qa-flow ok speak=1 stop-for-listen=0", plus " mute=1" when muted.
[[nodiscard]] QString line(bool spoke, bool stoppedForListen, bool muted);
}
