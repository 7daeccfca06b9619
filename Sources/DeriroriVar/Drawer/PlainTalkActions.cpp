/*
 * Sends two ready-made requests from the drawer. plainTalk builds its own request from the
 * conversation and hands it to the ask pipeline in a coroutine, with a fresh crop of the question
 * if none is staged; exampleTalk fills the input and sends it through the composer. Both first
 * give way to watch mode and to an answer still being generated.
 */
#include "PlainTalkActions.h"

#include "Ask/AskPipeline.h"
#include "Ask/SystemPrompt.h"
#include "Capture/QuestionPicture.h"
#include "Composer/PlainTalk.h"
#include "Drawer/StagedShot.h"
#include "Records/ChatRole.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Voice/SpeechReader.h"

#include <QPointer>
#include <QSettings>

using AskTrace::flag;
using AskTrace::trace;

namespace {

// Everything the request needs, taken when the chip is tapped.
struct PlainAsk {
    AskRequest request;
    std::optional<QuestionBox> box;
    bool attachCrop = false;
};

// The arguments are taken by value because the coroutine outlives the call that starts it.
QCoro::Task<> askPlain(QPointer<SessionStore> store, PlainAsk plain)
{
    if (plain.attachCrop) {
        auto *picture = store ? store->controller<QuestionPicture>() : nullptr;
        if (!picture)
            co_return;
        // A crop that comes back empty does not stop the ask.
        const std::optional<QByteArray> crop = co_await picture->questionJPEGKeepingText(plain.box);
        plain.request.jpeg = crop;
    }
    // The session may have gone while the crop was awaited, so the pointer is tested again.
    auto *pipeline = store ? store->controller<AskPipeline>() : nullptr;
    if (!pipeline)
        co_return;
    co_await pipeline->ask(std::move(plain.request));
}
}

// True means the tap must do nothing more; it is then noted as a mistaken touch, if there is a
// pipeline to tell.
bool PlainTalkActions::watching()
{
    if (!store().records()->settings().watchFire)
        return false;
    if (auto *pipeline = store().controller<AskPipeline>())
        Q_EMIT pipeline->misTouchNoted();
    return true;
}

void PlainTalkActions::stopReadingForAsk()
{
    SessionStore &s = store();
    // Any one of the three sources of speech is enough to ask for a stop.
    if (!s.voice()->speaking() && !s.services().reader().isSpeaking() && !s.speech().phoneSpeakID)
        return;
    if (auto *pipeline = s.controller<AskPipeline>())
        Q_EMIT pipeline->stopSpeakingRequested();
    trace(QStringLiteral("speak stop for ask"));
}

void PlainTalkActions::plainTalk()
{
    if (watching())
        return;
    ChatState &chat = *store().chat();
    QList<PlainTalk::Turn> turns;
    for (const ChatMessage &message : chat.messages())
        turns.append({ChatRoles::toString(message.role), message.text});
    const PlainTalk::Decision decision = PlainTalk::decide(chat.solving(), chat.followID().has_value(), turns);
    // Held before anything is touched: reading goes on and only the status line changes.
    if (decision.kind == PlainTalk::Decision::Kind::Hold) {
        chat.setStatusLine(decision.notice);
        trace(QStringLiteral("plain talk held"));
        return;
    }
    // Looked up before the reading is stopped, so speech is not cut off for a question that cannot
    // be sent.
    auto *pipeline = store().controller<AskPipeline>();
    if (!pipeline)
        return;
    stopReadingForAsk();
    PlainAsk plain;
    plain.request.user = decision.shown;
    plain.request.modelUser = decision.model;
    plain.request.system = SystemPrompt::systemPrompt(store().records()->settings(), QSettings());
    // The anchor and ignoreFollow go together: with the pin the request carries the followed
    // identifier, without it there is no anchor and following is switched off.
    plain.request.contextAnchor = decision.usesPin ? chat.followID() : std::nullopt;
    plain.request.ignoreFollow = !decision.usesPin;
    plain.box = pipeline->currentBox();
    // A staged or preparing crop is the question's picture: no fresh crop beside it.
    PendingShotState pending = chat.pendingShot();
    plain.attachCrop = !pending.liveCropBlocked();
    // liveCropBlocked was called on a copy; writing it back brings anything the call changed in it
    // to the chat.
    chat.setPendingShot(pending);
    trace(QStringLiteral("plain talk pin=%1 chars=%2").arg(flag(decision.usesPin), AskTrace::chars(decision.model)));
    // Returns while the request is still running; nothing here waits for its end, hence the empty
    // callback.
    QCoro::connect(askPlain(QPointer<SessionStore>(&store()), std::move(plain)), this, [] {});
}

void PlainTalkActions::exampleTalk()
{
    if (watching())
        return;
    ChatState &chat = *store().chat();
    if (chat.solving()) {
        chat.setStatusLine(PlainTalk::heldLine);
        trace(QStringLiteral("example talk held"));
        return;
    }
    // The prompt must be in the input first: sendComposer is given no text, only a flag.
    chat.setInput(PlainTalk::examplePrompt);
    if (auto *composer = store().controller<StagedShot>())
        composer->sendComposer(false);
}
