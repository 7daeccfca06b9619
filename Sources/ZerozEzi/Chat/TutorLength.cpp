#include "Chat/TutorLength.h"

#include "Chat/LLMDefaults.h"
#include "Services/SharedDefaults.h"
#include "Support/Regex.h"

namespace TutorLength {

QString sentence()
{
    return LLMDefaults::lengthSentence(SharedDefaults::companionMinChars(), SharedDefaults::companionMaxChars());
}

bool containsRule(const QString &text)
{
    // Unicode digits and white space, as the prompt editor may hold full-width forms.
    static const QRegularExpression rule = Regex::compiled(QStringLiteral("\\d+\\s*到\\s*\\d+\\s*个?\\s*字"));
    return rule.match(text).hasMatch();
}

} // namespace TutorLength
