/*
 * Translates three roles by exact, case-sensitive match; an empty role stays empty.
 */
#include "VoiceRoute/TranscriptRole.h"

namespace TranscriptRole {

QString label(const QString &role)
{
    if (role == u"user")
        return QStringLiteral("你");
    if (role == u"assistant")
        return QStringLiteral("zu");
    if (role == u"parent")
        return QStringLiteral("父母");
    return role;
}

}
