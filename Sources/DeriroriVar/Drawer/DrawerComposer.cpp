/*
 * Derives the state of the input row (microphone, send and explain buttons) from the session and
 * passes presses on to its controllers. follow() ties the signals of chat, voice and pipeline to
 * the single signal changed(), after which QML reads the values again. Most of them are computed
 * on each read; only the microphone and sound server facts are cached, and readMicrophone()
 * refreshes those. buttons() decides the row from plain values, and press() acts on the kinds it
 * hands out.
 */
#include "Drawer/DrawerComposer.h"

#include "Ask/AskPipeline.h"
#include "Capture/MultiShot.h"
#include "Drawer/ChatActions.h"
#include "Drawer/DrawerActions.h"
#include "Drawer/StagedShot.h"
#include "MultiPage/MultiShotRules.h"
#include "Platform/SoundServer.h"
#include "Session/SessionStore.h"
#include "Speech/DeskMeansReading.h"

#include <QVariantMap>

#include <utility>

namespace {
// One explain button. The word is both the kind that press() receives and the value solvingVisual
// is compared with, so the two must match.
struct Kind {
    QString word;
    QString title;
    QString ident;
};
const QList<Kind> &kinds()
{
    // Built once, on the first call; the order here is the order of the buttons in the row.
    static const QList<Kind> made{
        {QStringLiteral("diagram"), QStringLiteral("图示讲解 [M]"), QStringLiteral("ChatDiagram")},
        {QStringLiteral("animate"), QStringLiteral("动画讲解 [D]"), QStringLiteral("ChatAnimate")},
        {QStringLiteral("grade"), QStringLiteral("整页批改 [G]"), QStringLiteral("ChatGrade")},
    };
    return made;
}
}

void DrawerComposer::follow(SessionStore *session)
{
    // Cuts the same three sources that are connected below, so the old session no longer triggers
    // updates.
    if (m_session) {
        disconnect(m_session->chat(), nullptr, this, nullptr);
        disconnect(m_session->voice(), nullptr, this, nullptr);
        if (auto *pipeline = m_session->controller<AskPipeline>())
            disconnect(pipeline, nullptr, this, nullptr);
    }
    m_session = session;
    if (m_session) {
        ChatState *chat = m_session->chat();
        connect(chat, &ChatState::solvingChanged, this, &DrawerComposer::changed);
        connect(chat, &ChatState::solvingVisualChanged, this, &DrawerComposer::changed);
        connect(chat, &ChatState::pendingShotChanged, this, &DrawerComposer::changed);
        connect(m_session->voice(), &VoiceState::listeningChanged, this, &DrawerComposer::changed);
        connect(m_session->voice(), &VoiceState::voicePendingChanged, this, &DrawerComposer::changed);
        connect(chat, &ChatState::chatOpenChanged, this, &DrawerComposer::readMicrophone);
        if (auto *pipeline = m_session->controller<AskPipeline>())
            connect(pipeline, &AskPipeline::heldFlowChanged, this, &DrawerComposer::changed);
    }
    // Both facts are set directly, not through readMicrophone(), because changed() is sent at the
    // end in any case. The sound server is followed once for the life of this object: the exchange
    // returns the old flag, so later calls skip it. The callback reads m_session when it runs and
    // thus works for a later session too.
    m_microphone = m_session && DeskMeansReading::read(*m_session).microphone;
    m_noServer = SoundServer::now().state == SoundServer::State::Gone;
    // The microphone comes and goes with the sound server, and with the microphones it lists.
    if (!std::exchange(m_following, true))
        SoundServer::follow(this, [this](const SoundServer::Facts &) { readMicrophone(); });
    Q_EMIT changed();
}

void DrawerComposer::readMicrophone()
{
    const bool microphone = m_session && DeskMeansReading::read(*m_session).microphone;
    const bool noServer = SoundServer::now().state == SoundServer::State::Gone;
    // Runs whenever the drawer opens or closes and on each report from the sound server, so it
    // stays silent unless one of the two facts differs.
    if (microphone == m_microphone && noServer == m_noServer)
        return;
    m_microphone = microphone;
    m_noServer = noServer;
    Q_EMIT changed();
}

bool DrawerComposer::solving() const
{
    return m_session && m_session->chat()->solving();
}

bool DrawerComposer::heldGoing() const
{
    auto *pipeline = m_session ? m_session->controller<AskPipeline>() : nullptr;
    return pipeline && pipeline->heldGoing();
}

bool DrawerComposer::micActive() const
{
    // A turn still being set up counts as active, so the title and ident change at the press,
    // before listening begins.
    return m_session && (m_session->voice()->listening() || m_session->voice()->voicePending());
}

QString DrawerComposer::micTitle() const
{
    return micActive() ? QStringLiteral("正在听") : QStringLiteral("麦克风");
}

QString DrawerComposer::micID() const
{
    return micActive() ? QStringLiteral("ListeningLabel") : QStringLiteral("MicChip");
}

QString DrawerComposer::placeholder() const
{
    return m_session ? m_session->chat()->pendingShot().placeholder() : QString();
}

QString DrawerComposer::sendTitle() const
{
    return solving() ? QStringLiteral("解答中...") : QStringLiteral("发送");
}

bool DrawerComposer::sendEnabled() const
{
    return !solving();
}

bool DrawerComposer::stepsEnabled() const
{
    return !solving();
}

// Works from its arguments alone. While "animate" is solving, its button becomes the stop and the
// other two are disabled, with nothing added. While an ordinary answer runs, all three are
// disabled and a stop follows. With held questions going out but nothing solving, the three stay
// enabled beside the stop. With heldStopped at 2 and nothing running, a button to send them
// follows instead.
QList<DrawerComposer::Button> DrawerComposer::buttons(bool solving, const QString &solvingVisual, bool heldGoing,
                                                      qsizetype heldStopped)
{
    QList<Button> row;
    // Remembers whether one of the three already serves as the stop, so that no second one is
    // added.
    bool visualRuns = false;
    for (const Kind &kind : kinds()) {
        const bool running = solving && solvingVisual == kind.word;
        visualRuns = visualRuns || running;
        if (running)
            row.append({kind.word, stopTitle, stopID, true});
        else
            row.append({kind.word, kind.title, kind.ident, !solving});
    }
    // An ordinary answer streams: its stop is the row's one live control.
    if ((solving && !visualRuns) || (!solving && heldGoing))
        row.append({QStringLiteral("stop"), stopTitle, stopID, true});
    else if (!solving && heldStopped > 0)
        row.append({QStringLiteral("held"), AskPipeline::sendHeldTitle, sendHeldID, true});
    return row;
}

QVariantList DrawerComposer::explainButtons() const
{
    // Packed into maps because QML reads the fields by these key names; a renamed key would have
    // to change there too.
    QVariantList out;
    const QString visual = m_session ? m_session->chat()->solvingVisual() : QString();
    auto *pipeline = m_session ? m_session->controller<AskPipeline>() : nullptr;
    for (const Button &button :
         buttons(solving(), visual, heldGoing(), pipeline ? pipeline->heldStopped() : 0))
        out.append(QVariantMap{{QStringLiteral("kind"), button.kind},
                               {QStringLiteral("title"), button.title},
                               {QStringLiteral("ident"), button.ident},
                               {QStringLiteral("enabled"), button.enabled}});
    return out;
}

void DrawerComposer::toggleMic()
{
    if (auto *actions = m_session ? m_session->controller<DrawerActions>() : nullptr)
        actions->toggleMic();
}

void DrawerComposer::send()
{
    if (auto *staged = m_session ? m_session->controller<StagedShot>() : nullptr)
        staged->sendComposer(true);
}

void DrawerComposer::press(const QString &kind)
{
    auto *actions = m_session ? m_session->controller<ChatActions>() : nullptr;
    // Past this point m_session is known to be set, since a controller was found through it.
    if (!actions)
        return;
    // While solving, the kind does not matter: the stop may carry the word "diagram" as well as
    // "stop", and the other buttons are disabled. A "stop" that arrives after the answer has ended
    // matches no branch below, so it is not mistaken for something to explain.
    if (solving() || (kind == QLatin1String("stop") && heldGoing())) {
        actions->stopSolving();
    } else if (kind == QLatin1String("held")) {
        if (auto *pipeline = m_session->controller<AskPipeline>())
            pipeline->sendHeld();
    } else if (kind != QLatin1String("stop")) {
        actions->explain(kind);
    }
}

void DrawerComposer::continueStep()
{
    if (auto *actions = m_session ? m_session->controller<ChatActions>() : nullptr)
        actions->continueStep();
}

void DrawerComposer::multiShot()
{
    auto *capture = m_session ? m_session->controller<MultiShot>() : nullptr;
    if (!capture)
        return;
    // One button does both: it finishes a capture that is running, or else starts one whose goal
    // is a question with empty text.
    if (m_session->hands()->multiShot().active)
        capture->multiShotFinish(QString());
    else
        capture->startMultiShot(MultiShotGoal::ask(QString()), std::nullopt);
}
