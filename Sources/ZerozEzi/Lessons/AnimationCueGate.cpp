#include "Lessons/AnimationCueGate.h"

#include "Lessons/PageHead.h"
#include "Support/Text.h"

#include <QRandomGenerator>

namespace AnimationCueGate {

namespace {

bool sameToken(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    // Compares every byte, so the time taken does not tell how much matched.
    uchar diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= uchar(a.at(i)) ^ uchar(b.at(i));
    return diff == 0;
}

bool isLoopbackHost(const QByteArray &host, quint16 port)
{
    const QByteArray h = host.trimmed().toLower();
    const QByteArray suffix = ':' + QByteArray::number(port);
    for (const char *name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (h == QByteArray(name) + suffix)
            return true;
    }
    return false;
}

// The page server's own pages post from the origin they were served from, which is the
// loopback host and port the request names; any other page, or none, is refused.
bool isOwnOrigin(const QByteArray &origin, const QByteArray &host)
{
    return origin.toLower() == "http://" + host.trimmed().toLower();
}

} // namespace

QString newRunToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QString withRunToken(const QString &html, const QString &token)
{
    const QString meta = QStringLiteral("\n<meta name=\"") + tokenMetaName + QStringLiteral("\" content=\"")
        + token.toHtmlEscaped() + QStringLiteral("\">\n");
    return PageHead::insert(html, meta);
}

int refusal(const Request &request, const QString &runToken, quint16 port)
{
    if (request.method != "POST")
        return 405;
    if (!isLoopbackHost(request.host, port))
        return 421;
    if (!isOwnOrigin(request.origin, request.host) || !sameToken(request.token, runToken.toUtf8()))
        return 403;
    if (request.body.size() > maxBodyBytes)
        return 413;
    return 0;
}

bool wantsSpeech(const AnimationCourse::Cue &cue, const EnvMap &env)
{
    return !AnimationCourse::playbackMuted(env) && cue.action == QLatin1String("speak") && !Text::trimmed(cue.speech).isEmpty();
}

} // namespace AnimationCueGate
