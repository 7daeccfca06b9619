/*
 * Builds the base tutor prompt: the saved text, or the built-in one when that is blank, goes
 * through preferLength, which edits only text carrying a length rule. The limits passed in shape
 * just the built-in text, so a saved prompt keeps its own numbers.
 */
#include "PromptLock.h"

#include "Chat/LLMDefaults.h"
#include "Chat/TutorLength.h"
#include "Services/SharedDefaults.h"
#include "Support/Text.h"

namespace PromptLock {

QString defaultSystem()
{
    return LLMDefaults::defaultSystemPrompt(SharedDefaults::companionMinChars(),
                                            SharedDefaults::companionMaxChars());
}

QString system(const QString &saved)
{
    return system(saved, SharedDefaults::companionMinChars(), SharedDefaults::companionMaxChars());
}

QString system(const QString &saved, int minChars, int maxChars)
{
    const QString text = Text::trimmed(saved);
    return preferLength(text.isEmpty() ? LLMDefaults::defaultSystemPrompt(minChars, maxChars) : text);
}

QString preferLength(const QString &text)
{
    if (!TutorLength::containsRule(text))
        return text;
    QString out = text;
    out.replace(QStringLiteral("一次只问一个很短的问题"), QStringLiteral("一次只问一个问题"));
    out.remove(QStringLiteral("每次只说一两句，问完就停。"));
    out.replace(QStringLiteral("下一个该想的短问题"), QStringLiteral("下一个该想的问题"));
    const QString three = QStringLiteral("\n\n\n");
    // One pass does not rescan what it wrote: four line feeds become three, and the next pass
    // makes them two.
    while (out.contains(three))
        out.replace(three, QStringLiteral("\n\n"));
    out = Text::trimmed(out);
    // The added line contains the first phrase, so a second run does not add it again.
    if (!out.contains(QStringLiteral("不要只回一句话")) && !out.contains(QStringLiteral("不要只回复一句话")))
        out += QStringLiteral("\n可以写好几句，把字数写到要求的范围里，不要只回一句话。和更短的说法冲突时，以字数为准。");
    return out;
}

QString stampUser(const QString &text)
{
    return text;
}

} // namespace PromptLock
