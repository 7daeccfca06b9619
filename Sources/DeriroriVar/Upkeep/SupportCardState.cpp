/*
 * Turns the support card's paint into the values the page binds to, and takes the written message
 * to the session's support mail. send() asks the card for a generation, starts the mail as a
 * coroutine and returns; the result comes back to finish(), which hands it to the card under that
 * same generation. The page repaints at the start of a send and again when the card accepts its
 * result.
 */
#include "SupportCardState.h"

#include "Account/SystemPageActions.h"
#include "Services/AccountGate.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"
#include "Updates/SupportSendMachine.h"
#include "Views/DeskChrome.h"

SupportCardState::SupportCardState(QObject *parent) : QObject(parent) {}

void SupportCardState::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

bool SupportCardState::neutral() const
{
    // A finished send whose note is empty is neutral too, so ok() and the colour take sides only
    // when there is a line to show.
    const SupportSendPaint &paint = m_card.paint();
    return paint.sending || paint.note.isEmpty();
}

QVariant SupportCardState::ok() const
{
    // A variant holding nullptr reaches QML as null, a third answer beside true and false.
    return neutral() ? QVariant::fromValue(nullptr) : QVariant(m_card.paint().ok);
}

QColor SupportCardState::statusColor() const
{
    if (neutral())
        return DeskChrome::cyan();
    return m_card.paint().ok ? QColor::fromRgbF(0.431f, 0.906f, 0.718f) : QColor::fromRgbF(0.984f, 0.749f, 0.141f);
}

QString SupportCardState::buttonTitle() const
{
    return SupportSendMachine::buttonTitle(sending());
}

QString SupportCardState::adminEmail()
{
    return AccountGate::adminSupportEmail;
}

QString SupportCardState::intro()
{
    // Names the button by the label it wears when idle.
    return QStringLiteral("有问题或建议？在下方输入内容点击「") + SupportSendMachine::buttonTitle(false)
        + QStringLiteral("」，系统将自动发送邮件至管理员邮箱（") + adminEmail() +
           QStringLiteral("）并保存反馈记录。");
}

void SupportCardState::send()
{
    if (sending())
        return;
    const quint64 generation = m_card.start(m_draft, adminEmail());
    // Emitted before the generation is tested, so whatever start() painted shows for a refused
    // message as well.
    Q_EMIT paintChanged();
    auto *actions = m_session ? m_session->controller<SystemPageActions>() : nullptr;
    if (generation == 0 || !actions)
        return;
    const DeskSettings &s = m_session->records()->settings();
    const QString account = AccountGate::maskedLoginID(s.accountEmail, s.accountToken, {});
    // With this as the context, the callback is dropped when the card is destroyed before the mail
    // is done.
    QCoro::connect(actions->sendSupport(Text::trimmed(m_draft), account), this,
                   [this, generation](const AnswerRecords::FeedbackResult &result) {
                       finish(generation, result.ok, result.note);
                   });
}

void SupportCardState::finish(quint64 generation, bool sent, const QString &note)
{
    // Must be read before settle(): the change from sending to not sending is how this method
    // knows that the card took the result.
    const bool wasSending = sending();
    m_card.settle(generation, sent, note);
    if (wasSending && !sending()) {
        Q_EMIT paintChanged();
        if (m_session)
            m_session->chat()->setStatusLine(m_card.paint().note);
    }
    // After a failure the text stays in the input for another try.
    if (sent)
        setDraft(QString());
}

// Compiled here, where the types its properties name are complete.
#include "moc_SupportCardState.cpp"
