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
    if (ok)
        return {false, true, note.contains(plainSuccessNote) ? note : plainSuccessNote};
    return {false, false, note.contains(QStringLiteral("没发出去")) ? note : failNote};
}

SupportSendPaint timeoutPaint()
{
    return {false, false, failNote};
}

} // namespace SupportSendMachine

quint64 SupportSendCard::start(const QString &message, const QString &adminEmail)
{
    if (Text::trimmed(message).isEmpty()) {
        m_paint.ok = false;
        m_paint.note = SupportSendMachine::emptyMessageNote;
        return 0;
    }
    ++m_generation;
    m_paint = {true, false, SupportSendMachine::sendingNote(adminEmail)};
    return m_generation;
}

bool SupportSendCard::accepts(quint64 generation) const
{
    // Only the newest send, and only its first answer: the other racer lost.
    return generation != 0 && generation == m_generation && m_paint.sending;
}

void SupportSendCard::settle(quint64 generation, bool ok, const QString &note)
{
    if (accepts(generation))
        m_paint = SupportSendMachine::paint(ok, note);
}

void SupportSendCard::expire(quint64 generation)
{
    if (accepts(generation))
        m_paint = SupportSendMachine::timeoutPaint();
}
