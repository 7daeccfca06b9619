#include "VoiceRoute/VoiceCascade.h"

#include "Support/Text.h"

namespace VoiceCascade {

bool isUnset(const QString &route)
{
    const QString t = Text::trimmed(route);
    return t.isEmpty() || t == QLatin1String("none");
}

}
