/*
 * Builds the read-aloud report: line() takes its speaking digit from speakingBit(), so the route
 * passed in decides which of the two busy flags counts.
 */
#include "VoiceRoute/ChatSpeakProof.h"

#include "Support/Text.h"

namespace ChatSpeakProof {

QString observedRoute(bool muted, const QString &ttsRoute)
{
    if (muted)
        return QStringLiteral("muted");
    // Tested before trimming, but a padded " phone " still ends as "phone" below, and a route of
    // blanks only becomes "unset".
    if (ttsRoute == u"phone" || ttsRoute == u"computer" || ttsRoute == u"cloud")
        return ttsRoute;
    const QString t = Text::trimmed(ttsRoute);
    return t.isEmpty() ? QStringLiteral("unset") : t;
}

int speakingBit(const QString &route, bool sessionSpeaking, bool readerSpeaking)
{
    if (route == u"computer")
        return readerSpeaking ? 1 : 0;
    if (route == u"phone")
        return sessionSpeaking ? 1 : 0;
    return 0;
}

QString line(const QString &route, bool sessionSpeaking, bool readerSpeaking, const QString &engine,
             const QString &status)
{
    // Works on a copy; a line feed left in status would split the one-line report.
    const QString s = QString(status).replace(u'\n', u' ');
    const QString bit = QString::number(speakingBit(route, sessionSpeaking, readerSpeaking));
    if (route == u"computer")
        return QStringLiteral("chat speak route=computer speaking=") + bit + QStringLiteral(" engine=")
            + (engine.isEmpty() ? QStringLiteral("none") : engine) + QStringLiteral(" status=") + s;
    if (route == u"phone")
        return QStringLiteral("chat speak route=phone speaking=") + bit + QStringLiteral(" status=") + s;
    return QStringLiteral("chat speak route=") + route + QStringLiteral(" speaking=0 status=") + s;
}

}
