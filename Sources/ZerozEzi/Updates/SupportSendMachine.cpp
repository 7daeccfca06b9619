/*
 * Turns the state or result of a send into button text, notes and paints, keeping nothing between
 * calls.
 */
#include "SupportSendMachine.h"

#include "Support/Text.h"

namespace SupportSendMachine {

QString buttonTitle(bool sending)
{
    return sending ? QStringLiteral("发送中…") : QStringLiteral("发送给管理员");
}

bool buttonEnabled(bool sending)
{
    return !sending;
}

QString sendingNote(const QString &email)
{
    return QStringLiteral("正在发送邮件至管理员邮箱 ") + email + QStringLiteral("…");
}

QString successNote(const QString &recordId)
{
    const QString id = Text::trimmed(recordId);
    return id.isEmpty() ? plainSuccessNote : plainSuccessNote + QStringLiteral("（") + id + QStringLiteral("）");
}

SupportSendPaint paint(bool ok, const QString &note)
{
    // The key phrase may stand anywhere in the note, so a line from successNote with its record id
    // passes whole.
    if (ok)
        return {false, true, note.contains(plainSuccessNote) ? note : plainSuccessNote};
    // A failure note with the key phrase keeps its own wording; blank or other text becomes
    // failNote.
    return {false, false, note.contains(QStringLiteral("没发出去")) ? note : failNote};
}

SupportSendPaint timeoutPaint()
{
    return {false, false, failNote};
}

} // namespace SupportSendMachine
