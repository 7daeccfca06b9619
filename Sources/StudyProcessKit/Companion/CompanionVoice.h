#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

// What the study companion says: fixed line tables, picks that never repeat the previous pick
// under the same key, milestones, the model request for a fresh line and the check of a line
// the model made up. Not locked; the engine calls it under its own lock.
class CompanionVoice {
public:
    // The facts of the current study run.
    struct Ctx {
        int minutes = 0;
        int pages = 0;
        int questions = 0;
        int words = 0; // characters read on the last page
        int hour = 12; // local hour of day
        bool stuck = false;
        bool operator==(const Ctx &) const = default;
    };
    // Random source: n -> an integer, taken modulo n. The default is uniform in 0 ..< max(n, 1).
    using Next = std::function<int(int)>;

    explicit CompanionVoice(Next next = {});

    QString pick(const QString &key, const QStringList &lines);
    // A greeting for the hour, followed by a blank and a question except late at night.
    QString greet(int hour);
    QString start();
    QString stuck();
    QString farewell(const Ctx &ctx);
    // The first due milestone not yet in done: "min10", "min20", "min30", "pages3", "ask3",
    // "break45", "min60", "pages6", "ask6", "break90", "min120", "pages10", "words".
    [[nodiscard]] static std::optional<QString> nextMilestone(const Ctx &ctx, const QSet<QString> &done);
    QString milestone(const QString &key, const Ctx &ctx);

    // None of the words a child should not hear about being watched.
    [[nodiscard]] static bool clean(const QString &text);
    // The first non-empty line of a model reply, trimmed of blanks and quotes, when it has 6 to
    // 40 characters, is clean, has no link or address and names no subject.
    [[nodiscard]] static std::optional<QString> acceptLearned(const std::optional<QString> &reply);
    // Time-of-day word of the model request: 5-10 "早上", 11-13 "中午", 14-17 "下午", 18-21 "晚上", else "深夜".
    [[nodiscard]] static QString band(int hour);
    // (system, user) texts of one request for a fresh line.
    [[nodiscard]] static std::pair<QString, QString> coachPrompt(const Ctx &ctx);
    // "{min}", "{pages}", "{q}", "{words}" (rounded down to a multiple of 50) filled in.
    [[nodiscard]] static QString fill(QString line, const Ctx &ctx);

    static const QStringList morning, day, evening, late, anytime, prompts;
    static const QStringList startLines, stuckLines, farewellLines;
    static const QStringList minutesLines, pagesLines, asksLines, breaksLines, wordsLines;
    static const QStringList banned, subjects;
    [[nodiscard]] static QStringList allTemplates();

private:
    Next m_next;
    QHash<QString, int> m_last;
};
