/*
 * Shows the prompts that hold back an answer, which are the waiting-for-parent bubble and the
 * approval QR code, and serves as the host of the grant loop. The loop is given this object at
 * construction and started by beginAnswerGrant; the small methods below give it the chat,
 * settings, key, speech and browser. They keep no copies: chat state is read from and written to
 * the store on each call.
 */
#include "AnswerGatePrompts.h"

#include "Account/ModelKeyActions.h"
#include "Ask/AskPipeline.h"
#include "Chat/HintBook.h"
#include "Imaging/ImageWorkPictures.h"
#include "Parent/ParentControl.h"
#include "Services/AccountGate.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"

#include <QDesktopServices>
#include <QPointer>

namespace {

AnswerGrantLoop::Options gateOptions(SessionStore &store)
{
    AnswerGrantLoop::Options o;
    o.env = store.env();
    o.dataRoot = store.root();
    o.clock = store.clock();
    return o;
}
}

AnswerGatePrompts::AnswerGatePrompts(SessionStore &store)
    : SessionController(store)
    , m_openURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_grants(*this, store.services().http(), store.services().models(), gateOptions(store))
{
    // The parent gate is made before this feature; a parent asked again finds the bubble back.
    if (auto *parent = store.controller<ParentControl>()) {
        // The seam is kept by ParentControl, so it holds a guarded pointer: a call that comes
        // after this feature is gone does nothing.
        parent->seams().ensureWaitingBubble = [self = QPointer<AnswerGatePrompts>(this)] {
            if (self)
                self->ensureWaitingBubble();
        };
    }
}

void AnswerGatePrompts::ensureWaitingBubble()
{
    ChatState &chat = *store().chat();
    // Role and text must both match, so asking a parent twice leaves one bubble. In that case the
    // chat is not opened again and no reveal is armed.
    for (const ChatMessage &m : chat.messages()) {
        if (m.role == ChatRole::Parent && m.text == HintBook::waitingParent)
            return;
    }
    ChatMessage bubble;
    bubble.role = ChatRole::Parent;
    bubble.text = HintBook::waitingParent;
    QList<ChatMessage> next = chat.messages();
    next.append(bubble);
    chat.setMessages(next);
    chat.setChatOpen(true);
    // It comes in revealed like any answer; nothing else may be writing to start the reveal.
    if (auto *pipeline = store().controller<AskPipeline>())
        pipeline->reveal().armReveal();
}

void AnswerGatePrompts::presentAnswerQR(const QString &requestId)
{
    ChatState &chat = *store().chat();
    const QString address = AccountGate::h5AuthApproveURL(requestId, store().env());
    chat.setAnswerQRApproveURL(address);
    chat.setAnswerQRRequestID(requestId);
    chat.setAnswerQRImage(ImageWork::qr(address));
    // Raised last, so the address, request id and picture already belong to this request when the
    // code shows.
    chat.setShowAnswerQR(true);
}

void AnswerGatePrompts::closeAnswerQR()
{
    ChatState &chat = *store().chat();
    // Hidden first, then emptied, the reverse of presenting, so the code is not on show while its
    // fields are cleared.
    chat.setShowAnswerQR(false);
    chat.setAnswerQRApproveURL(QString());
    chat.setAnswerQRRequestID(QString());
    chat.setAnswerQRImage(std::nullopt);
}

void AnswerGatePrompts::beginAnswerGrant(const QString &requestID, const QString &question, const QString &account,
                                         const std::optional<QByteArray> &imageJPEG)
{
    m_grants.begin(requestID, question, account, imageJPEG);
}

QList<ChatMessage> AnswerGatePrompts::messages() const
{
    return store().chat()->messages();
}

void AnswerGatePrompts::appendMessage(const ChatMessage &message)
{
    QList<ChatMessage> next = store().chat()->messages();
    next.append(message);
    store().chat()->setMessages(next);
}

void AnswerGatePrompts::setStatusLine(const QString &line)
{
    store().chat()->setStatusLine(line);
}

void AnswerGatePrompts::openChat()
{
    store().chat()->setChatOpen(true);
}

bool AnswerGatePrompts::solving() const
{
    return store().chat()->solving();
}

void AnswerGatePrompts::setSolving(bool solving)
{
    store().chat()->setSolving(solving);
}

DeskSettings AnswerGatePrompts::settings() const
{
    return store().records()->settings();
}

QString AnswerGatePrompts::apiKey() const
{
    // Read anew on each call, so a key that reaches the store's start state during a wait is seen
    // by the next call.
    return store().start().apiKey;
}

bool AnswerGatePrompts::showsAnswerQR(const QString &requestID) const
{
    const ChatState &chat = *store().chat();
    // Both parts are needed: with "r1" on show this is true for "r1" and false for "r2", and once
    // "r2" is presented or the code is closed it is false for "r1" too.
    return chat.showAnswerQR() && chat.answerQRRequestID() == requestID;
}

QCoro::Task<> AnswerGatePrompts::waitForKey()
{
    // Without that feature the task finishes at once, so a caller should still check the key after
    // waiting.
    if (auto *keys = store().controller<ModelKeyActions>())
        co_await keys->waitForKey();
}

void AnswerGatePrompts::speak(const QString &text, const QUuid &messageID)
{
    // Speech leaves as a signal; nothing is played here.
    Q_EMIT speakRequested(text, messageID, false);
}

void AnswerGatePrompts::openInBrowser(const QUrl &url)
{
    m_openURL(url);
}
