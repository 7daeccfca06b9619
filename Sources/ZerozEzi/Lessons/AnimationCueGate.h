#pragma once
#include "Lessons/AnimationCourse.h"
#include "Support/Places.h"

#include <QByteArray>
#include <QString>

// Who may post narration cues to the desk's loopback page server. Lesson pages are written
// by a model and other local pages can reach loopback too, so a cue counts only when it
// carries the token of this run, names the server by a loopback host, comes from the page
// server's own origin and stays small.
namespace AnimationCueGate {
inline const QByteArray tokenHeader = QByteArrayLiteral("X-Rodaza-Cue-Token");
inline const QString tokenMetaName = QStringLiteral("rodaza-cue-token");
// Larger cue bodies are refused unread; a real cue is a few hundred bytes.
inline constexpr qsizetype maxBodyBytes = 16 * 1024;

struct Request {
    QByteArray method;
    QByteArray host;  // the Host header as sent
    QByteArray token; // the token header as sent
    QByteArray body;
    QByteArray origin; // the Origin header as sent
};

// 32 hex digits from the system's random source, made once per run of the page server.
[[nodiscard]] QString newRunToken();
// The page as served: a meta element with the run token first in its head, where the
// narration script finds it before anything the page itself declares.
[[nodiscard]] QString withRunToken(const QString &html, const QString &token);
// 0 when the cue may be handled; otherwise the HTTP status to answer with (405 not a POST,
// 421 not a loopback host of this port, 403 another origin or a missing or wrong token,
// 413 body too large).
[[nodiscard]] int refusal(const Request &request, const QString &runToken, quint16 port);
// Whether the server should have the cue read aloud: not muted, a "speak" cue, and
// narration text that is not blank.
[[nodiscard]] bool wantsSpeech(const AnimationCourse::Cue &cue, const EnvMap &env);
}
