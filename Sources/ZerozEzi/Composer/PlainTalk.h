#pragma once
#include <QList>
#include <QString>

// The two chips under the chat that ask again about the last explanation: in plain words,
// or with an example.
namespace PlainTalk {
inline const QString chipTitle = QStringLiteral("大白话");
inline const QString chipHelp = QStringLiteral("用更形象、生动的大白话，把刚才这一步再讲一遍");
inline const QString chipID = QStringLiteral("PlainChip");
inline const QString exampleTitle = QStringLiteral("举个例子");
inline const QString exampleHelp = QStringLiteral("给刚才的讲解举一个具体的例子");
inline const QString exampleID = QStringLiteral("ChatExample");
inline const QString examplePrompt = QStringLiteral("请给刚才的讲解举一个具体的例子。");
inline const QString visible = QStringLiteral("用大白话再讲一遍");
inline const QString heldLine = QStringLiteral("正在解答，这一句先不送。等这一轮结束再点。");
// One line, no line feed.
extern const QString modelPrompt;

struct Turn {
    QString role; // "user", "assistant", "system", "parent", …
    QString text;
    bool operator==(const Turn &) const = default;
};

struct Decision {
    enum class Kind { Hold, Send };
    Kind kind = Kind::Hold;
    QString notice; // hold
    QString shown;  // send: the pupil's bubble
    QString model;  // send: the request
    bool usesPin = false; // send: rides on the pinned question context the caller keeps
    bool operator==(const Decision &) const = default;
};

[[nodiscard]] Decision decide(bool solving, bool hasPin, const QList<Turn> &turns);
// "assistant：A\nuser：B\n" + modelPrompt; parent turns speak as the assistant, unknown roles drop.
[[nodiscard]] QString conversation(const QList<Turn> &turns);
}
