#include "FirstRunKeySheetState.h"

#include "Account/ModelKeyActions.h"
#include "Dialog/DialogSkills.h"
#include "Services/SharedDefaults.h"
#include "Session/SessionStore.h"

#include <QUuid>

FirstRunKeySheetState::FirstRunKeySheetState(QObject *parent) : QObject(parent) {}

void FirstRunKeySheetState::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

QString FirstRunKeySheetState::explanation()
{
    return QStringLiteral("默认是 DeepSeek（") + SharedDefaults::defaultLLMModel() +
           QStringLiteral("）。Key 只存在这台电脑上，提问时只发给 DeepSeek。语音是本机离线的，不需要 Key。");
}

QString FirstRunKeySheetState::placeholder()
{
    const std::optional<DialogSkills::Provider> vendor = DialogSkills::provider(QStringLiteral("deepseek"));
    const QString prefix = vendor && !vendor->prefixes.isEmpty() ? vendor->prefixes.first() : QString();
    return QStringLiteral("粘贴 DeepSeek API Key（") + prefix + QStringLiteral("…）");
}

void FirstRunKeySheetState::testAndSave()
{
    auto *keys = m_session ? m_session->controller<ModelKeyActions>() : nullptr;
    if (busy() || (!m_save && !keys))
        return;
    setBusy(true);
    setNote(testingNote);
    // Untrimmed: the session trims it.
    QCoro::Task<QString> test = m_save ? m_save(m_key) : keys->saveFirstRunKey(m_key);
    QCoro::connect(std::move(test), this, [this](const QString &line) {
        // A save that worked, a skip or the board's dismissal closed the sheet: nothing to show.
        if (!m_session || !m_session->sheets()->showFirstRunKey())
            return;
        setNote(line);
        setBusy(false);
    });
}

void FirstRunKeySheetState::skip()
{
    if (!m_session)
        return;
    m_session->start().firstRunToken = QUuid::createUuid();
    m_session->sheets()->setShowFirstRunKey(false);
}

// Compiled here, where the types its properties name are complete.
#include "moc_FirstRunKeySheetState.cpp"
