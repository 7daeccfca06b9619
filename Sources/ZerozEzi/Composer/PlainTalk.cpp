/*
 * Works out what a tap on the plain-words chip sends: nothing while an answer is running, the bare
 * prompt when the pinned question carries the context, otherwise the chat so far with the prompt
 * as its last line.
 */
#include "Composer/PlainTalk.h"

#include <QStringList>

namespace PlainTalk {

const QString modelPrompt = QStringLiteral(
    "用大白话再讲一遍。请把刚才讲的这一步，换成生活里看得见、摸得着的说法，重新解释一遍，帮我听懂这道题到底在问什么、"
    "这一步在干什么。先用大白话点明题目在问的那一件事，再打一个短比方把这一步讲活，最后留一个我能马上试的小问题。"
    "说人话，少用术语。可以是好几句，不要分点，不要把整道题一次讲完，也不要直接给出最终答案。按系统提示词里的字数写。");

Decision decide(bool solving, bool hasPin, const QList<Turn> &turns)
{
    if (solving)
        return {Decision::Kind::Hold, heldLine};
    if (hasPin)
        return {Decision::Kind::Send, {}, visible, modelPrompt, true};
    return {Decision::Kind::Send, {}, visible, conversation(turns), false};
}

QString conversation(const QList<Turn> &turns)
{
    QStringList lines;
    for (const Turn &turn : turns) {
        QString role = turn.role.toLower();
        if (role == QLatin1String("parent"))
            role = QStringLiteral("assistant");
        else if (role != QLatin1String("user") && role != QLatin1String("assistant") && role != QLatin1String("system"))
            continue;
        lines.append(role + QStringLiteral("：") + turn.text);
    }
    // With no turns, or only turns of unknown roles, the prompt goes alone, without a leading line
    // break.
    if (lines.isEmpty())
        return modelPrompt;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + modelPrompt;
}
}
