/*
 * Measures a finished reply and words the request for a longer one; expandAsk does not test the
 * length itself, so tooShort has to be asked first.
 */
#include "ReplyLengthGate.h"

#include "Support/Text.h"

namespace ReplyLengthGate {

qsizetype bodyCount(const QString &reply)
{
    return Text::graphemeCount(Text::trimmed(reply));
}

bool tooShort(const QString &reply, int minChars)
{
    const qsizetype count = bodyCount(reply);
    // With a minimum of 100, 99 characters are too short and 100 are enough.
    return count > 0 && count < minChars;
}

QString expandAsk(const QString &previous, int minChars, int maxChars)
{
    return QStringLiteral("上一轮回复只有") + QString::number(bodyCount(previous))
        + QStringLiteral("字，没有写满至少") + QString::number(minChars)
        + QStringLiteral("字。请用苏格拉底方式重写完整回复：至少") + QString::number(minChars)
        + QStringLiteral("个汉字、最多") + QString::number(maxChars)
        + QStringLiteral("个汉字，写成好几句，一次只问一个问题，不要给最终答案。只输出要对学生说的话。");
}

} // namespace ReplyLengthGate
