/*
 * Backs the first-run key sheet: it builds the texts shown, starts the test of the pasted key and
 * closes the sheet on a skip. testAndSave() hands the key to the injected save or the session's
 * ModelKeyActions and puts the line that comes back in the note. The session's show flag decides
 * whether that answer still matters.
 */
#include "FirstRunKeySheetState.h"

#include "Account/ModelKeyActions.h"
#include "Clients/ModelClient.h"
#include "Dialog/DialogSkills.h"
#include "Services/SharedDefaults.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Speech/DeskMeansReading.h"
#include "Voice/LocalRecognizer.h"

#include <QUuid>

FirstRunKeySheetState::FirstRunKeySheetState(QObject *parent) : QObject(parent) {}

void FirstRunKeySheetState::setSession(SessionStore *session)
{
    // explanation notifies through sessionChanged too, so setting the same session again must not
    // make bindings re-read it.
    if (m_session == session)
        return;
    m_session = session;
    Q_EMIT sessionChanged();
}

QString FirstRunKeySheetState::explanation() const
{
    // The model the key is tried with and then asked with, not the gateway's.
    const std::optional<ModelPreset> vendor =
        m_session ? m_session->services().models().firstRun() : ModelClient::defaultFirstRun();
    const QString model = vendor ? vendor->model : SharedDefaults::defaultLLMModel();
    const bool offlineVoice = m_session && LocalRecognizer::hasModel(LocalRecognizer::modelFolder(m_session->root()));
    // Without a session both flags are false, so the text ends after the key part and says nothing
    // of voice.
    const bool microphone = m_session && DeskMeansReading::read(*m_session).microphone;
    return explanation(model, offlineVoice, microphone);
}

QString FirstRunKeySheetState::explanation(const QString &model, bool offlineVoice, bool microphone)
{
    const QString key =
        QStringLiteral("默认是 DeepSeek（") + model + QStringLiteral("）。Key 只存在这台电脑上，提问时只发给 DeepSeek。");
    if (!microphone)
        return key;
    return key + (offlineVoice ? offlineVoiceNote : onlineVoiceNote);
}

QString FirstRunKeySheetState::placeholder()
{
    const std::optional<DialogSkills::Provider> vendor = DialogSkills::provider(QStringLiteral("deepseek"));
    // With no such provider, or one listing no prefixes, the brackets hold just the ellipsis.
    const QString prefix = vendor && !vendor->prefixes.isEmpty() ? vendor->prefixes.first() : QString();
    return QStringLiteral("粘贴 DeepSeek API Key（") + prefix + QStringLiteral("…）");
}

void FirstRunKeySheetState::testAndSave()
{
    auto *keys = m_session ? m_session->controller<ModelKeyActions>() : nullptr;
    if (busy() || (!m_save && !keys))
        return;
    // Raised before the task is made, so a second press returns at the busy() check above instead
    // of starting another test.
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
    // saveFirstRunKey() copies this token before its probe and compares it afterwards; a new one
    // makes it give up without saving. The show flag alone would not do: if the sheet were shown
    // again before the old probe ended, the flag would be true once more.
    m_session->start().firstRunToken = QUuid::createUuid();
    m_session->sheets()->setShowFirstRunKey(false);
}

// Compiled here, where the types its properties name are complete.
#include "moc_FirstRunKeySheetState.cpp"
