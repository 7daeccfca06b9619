#pragma once
#include "Support/Places.h"

#include <QDateTime>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class HttpClient;

// Animated lessons: a paged HTML page that the model writes to explain a reply, each page
// with a short narration read aloud while it is shown. Prompts, account settings, the
// narration script put into the page, and the desk's handling of the page's cues.
namespace AnimationCourse {

// The lesson settings of one account; any voice or interaction outside the known words
// falls back ("system", "auto"), and lessons are always stepwise.
struct Config {
    QString voice = QStringLiteral("system");      // "system", "local" or "account"
    QString interaction = QStringLiteral("auto");  // "off" or "auto"
    bool stepwise = true;
    Config() = default;
    Config(const QString &voice, const QString &interaction);
    static Config defaults() { return {}; }
    bool operator==(const Config &) const = default;
};

// One narration cue posted by a lesson page.
struct Cue {
    qint64 index = 0; // page index from 0, within 0...maxCueIndex
    QString speech;
    QString action = QStringLiteral("翻页"); // "speak", "prev" or "next" as the page sends them
    QString title;
    bool operator==(const Cue &) const = default;
};

// A page index beyond this is taken as this: lessons have a handful of pages, and the
// record's page number must stay a small number.
inline constexpr qint64 maxCueIndex = 999;
// The day's record stops growing at this size; further entries are skipped.
inline constexpr qint64 maxRecordBytes = 1024 * 1024;

inline const QString restriction = QStringLiteral("不要写出最终数值、选项或填空答案。");
inline const QString recordFolder = QStringLiteral("动画讲解");
// A <script id="rodaza-anim-speech"> element; once per page; active only when a
// ".rodaza-slide" has a non-blank data-speech. It posts each cue to "/anim-cue" with the
// page's run token (see AnimationCueGate).
[[nodiscard]] QString speechScript();

// The voice of this run's lessons, set from the account settings; "system" at start.
[[nodiscard]] QString voice();
void setVoice(const QString &voice);

// Five lines; a sixth (the restriction) when the answer may not be shown.
[[nodiscard]] QString systemPrompt(bool answerOpen);
[[nodiscard]] QString userPrompt(const QString &explanation, const QString &extra, const QString &interaction);
// Defaults on anything unreadable; "data" is used when it is an object.
[[nodiscard]] Config parseConfig(const QByteArray &body);
inline constexpr int configTimeoutMs = 3000;
// GET <base>/v1/account/animation-config with the bearer token, timeoutMs for the whole
// exchange; nullopt on any failure and without a request when base or token is blank.
// Completes on the calling thread; http must outlive the task.
[[nodiscard]] QCoro::Task<std::optional<Config>> fetchConfig(const HttpClient &http, QString base, QString token,
                                                             int timeoutMs = configTimeoutMs);
// The URL fetchConfig asks, or nullopt when it would not ask.
[[nodiscard]] std::optional<QString> configUrl(const QString &base, const QString &token);
// Never fails: anything but a JSON object is the empty cue.
[[nodiscard]] Cue parseCue(const QByteArray &body);
// Records the cue (failures ignored) and answers the page:
// {"ok":true,"spoken":false,"advance":true,"voice":"system"}
[[nodiscard]] QByteArray handleCue(const QByteArray &body, const QString &directory, bool spoken,
                                   const QDateTime &now = QDateTime::currentDateTime());
// Appends one entry to <directory>/动画讲解/<yyyy-MM-dd>.md (local date), writing the header
// first on a new day. Each text is one line: "\", line breaks and control characters escaped. The path of the day's file, or nullopt when the file system failed.
[[nodiscard]] std::optional<QString> record(const QString &title, qint64 index, const QString &speech,
                                            const QString &action, const QString &voice, const QDateTime &now,
                                            const QString &directory);
// The page to narrate next, or -1: (2, 3, true) -> -1, (0, 3, true) -> 1, (0, 1, true) -> -1.
[[nodiscard]] qint64 nextIndex(qint64 index, qint64 pageCount, bool spoke);
// RODAZA_FORCE_MUTE of 1/true/yes/on (any case, blanks trimmed) or a test runner silences.
[[nodiscard]] bool playbackMuted(const EnvMap &env);
}
