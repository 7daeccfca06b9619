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
    // Updates (and moves to the front) or adds the record of the conversation in turns.
    void note(const QList<StudyTalkTurn> &turns, double now);
    [[nodiscard]] const QList<QJsonObject> &recordsForPage() const { return m_records; }

private:
    // A conversation as its record holds it.
    struct Laid {
        QString id;
        QString title;
        QJsonArray messages;
    };
    [[nodiscard]] static std::optional<Laid> lay(const QList<StudyTalkTurn> &turns);

    QList<QJsonObject> m_records;
    // The turns last noted and how they were laid out: the owner notes the same conversation
    // every tick, and laying out thousands of turns again each time would hold its thread.
    std::optional<QList<StudyTalkTurn>> m_lastTurns;
    std::optional<Laid> m_lastLaid;
};
