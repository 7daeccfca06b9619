/*
 * Writes the flags in a fixed order, leaving the mute field out when not muted.
 */
#include "VoiceRoute/QAFlowProof.h"

namespace QAFlowProof {

QString line(bool spoke, bool stoppedForListen, bool muted)
{
    return QStringLiteral("qa-flow ok speak=") + (spoke ? u'1' : u'0') + QStringLiteral(" stop-for-listen=")
        + (stoppedForListen ? u'1' : u'0') + (muted ? QStringLiteral(" mute=1") : QString());
}

}
