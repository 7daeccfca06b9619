#pragma once
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Whether a spoken (or short typed) sentence is a command to the desk rather than a question
// for the tutor, and what the session does with it. Substring tests on a normalised copy, in a
// fixed order; short sentences that match no phrase get a fuzzy second chance.
// Characters counted or positioned are user-perceived characters. Pure; any thread.
namespace VoiceCommand {

struct Route {
    QString kind = QStringLiteral("none");
    std::optional<int> volume;      // 0...100, kind "volume" only
    std::optional<int> volumeDelta; // +10 or -10, kind "volume" only
    QString utterance;              // the input trimmed, not normalised
    bool operator==(const Route &) const = default;
};

struct Plan {
    QString kind = QStringLiteral("none");
    bool sendChat = false;
    bool queueChat = false;   // hold until the running answer ends
    QString visual;           // "diagram", "animation" or empty
    bool cancelChat = false;  // stop the answer and read-aloud first
    QString close;            // "chat", "front" or empty
    std::optional<bool> mute;
    std::optional<int> volume;
    std::optional<int> volumeDelta;
    QString status;
    QString utterance;
    bool operator==(const Plan &) const = default;
};

// "零" 0, "一" 1, "二"/"两" 2 … "九" 9.
[[nodiscard]] const QMap<QString, int> &digits();
// (kind, examples) in matching order.
[[nodiscard]] const QList<QPair<QString, QStringList>> &shortExamples();

// Trimmed, lower-cased, "％" -> "%", punctuation and blanks dropped: " 音量，调到 50％！" -> "音量调到50%".
[[nodiscard]] QString normalize(const QString &text);
[[nodiscard]] Route route(const QString &text);
[[nodiscard]] Plan plan(const QString &text, bool chatBusy);
// The status-line caption of a route; empty for "none" and unknown kinds.
[[nodiscard]] QString status(const Route &route);
// A "setting_…" kind or empty, for a normalised sentence.
[[nodiscard]] QString setting(const QString &n);
[[nodiscard]] bool isMute(const QString &n);
[[nodiscard]] bool isDiagram(const QString &n);
[[nodiscard]] bool isAnimation(const QString &n);
// One Arabic or Chinese numeral: "007" -> 7, "二十五" -> 25, "一百" -> 100; "两百" -> none.
[[nodiscard]] std::optional<qint64> parseNumber(const QString &s);
struct Volume {
    std::optional<int> absolute;
    std::optional<int> step;
    bool operator==(const Volume &) const = default;
};
[[nodiscard]] Volume volume(const QString &n);
// Character offset of the earliest of words in text, -1 when none occurs.
[[nodiscard]] int nounAt(const QString &text, const QStringList &words);
// Character bigrams; a single character is its own gram.
[[nodiscard]] QSet<QString> grams(const QString &text);
// A kind of the short examples when one is clearly the closest, else empty.
[[nodiscard]] QString scoreShort(const QString &n);
}
