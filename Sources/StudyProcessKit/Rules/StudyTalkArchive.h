#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One chat turn as the desk hands it over.
struct StudyTalkTurn {
    QString id;
    QString role; // "user", "assistant"; others are ignored
    QString text;
    bool streaming = false;
    bool operator==(const StudyTalkTurn &) const = default;
};

// The pupil's conversations with the tutor as talk records, newest (most recently updated)
// first, at most 40, in memory only. A record: {"id", "title", "started_at", "updated_at",
// "messages": [{"role", "text"}]}. Not locked; its owner calls it under its own lock.
class StudyTalkArchive {
public:
    // A conversation as its record holds it.
    struct Laid {
        QString id;
        QString title;
        QJsonArray messages;
    };

    // Updates (and moves to the front) or adds the record of the conversation in turns.
    void note(const QList<StudyTalkTurn> &turns, double now);
    // The same for turns noted last, which are laid out already; false, and nothing noted,
    // for other turns: they are laid out first (lay, on any thread) and handed in with take.
    [[nodiscard]] bool noteAgain(const QList<StudyTalkTurn> &turns, double now);
    void take(const QList<StudyTalkTurn> &turns, std::optional<Laid> laid, double now);
    [[nodiscard]] static std::optional<Laid> lay(const QList<StudyTalkTurn> &turns);
    [[nodiscard]] const QList<QJsonObject> &recordsForPage() const { return m_records; }

private:
    void record(double now);

    QList<QJsonObject> m_records;
    // The turns last noted and how they were laid out: the owner notes the same conversation
    // every tick, and laying out thousands of turns again each time would hold its thread.
    std::optional<QList<StudyTalkTurn>> m_lastTurns;
    std::optional<Laid> m_lastLaid;
};
