/*
 * Finds the last model answer that has text, pairs it with the question before it, and sends that
 * question through the ask pipeline again with another model named in the request. The search is a
 * pure function over the message list; switchModelRetry turns its result into a status line and
 * starts the coroutine that builds the request.
 */
#include "Ask/AnswerAgain.h"

#include "Ask/AskPipeline.h"
#include "Ask/SystemPrompt.h"
#include "Board/KeyboardShortcuts.h"
#include "Chat/ChatPlain.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"
#include "Voice/ModelSwitchRules.h"

#include <QSettings>

AnswerAgain::AnswerAgain(SessionStore &store) : SessionController(store)
{
    // Shift-A on the desk runs the same action as the drawer's button.
    if (auto *keys = store.controller<KeyboardShortcuts>())
        keys->hooks().switchModelRetry = [this] { switchModelRetry(); };
}

std::optional<AnswerAgain::Retry> AnswerAgain::findRetry(const QList<ChatMessage> &messages)
{
    // Walks back from the newest message. With user "A", answer "x", user "B" and an answer
    // without text, it stops at "x", so "A" is asked again and not "B". An empty list starts at -1
    // and skips the loop.
    qsizetype answer = messages.size() - 1;
    for (; answer >= 0; --answer) {
        const ChatMessage &m = messages.at(answer);
        if (m.role == ChatRole::Assistant && !m.local && !ChatPlain::sanitize(m.text).isEmpty())
            break;
    }
    if (answer < 0)
        return std::nullopt;
    for (qsizetype i = answer - 1; i >= 0; --i) {
        const ChatMessage &m = messages.at(i);
        if (m.role != ChatRole::User || m.local)
            continue;
        return Retry{Text::trimmed(m.text), m.image, ModelSwitchRules::nextAlternateModel(messages.at(answer).modelTag)};
    }
    return std::nullopt;
}

void AnswerAgain::switchModelRetry()
{
    ChatState &chat = *store().chat();
    if (chat.solving()) {
        chat.setStatusLine(busyLine);
        return;
    }
    const std::optional<Retry> retry = findRetry(chat.messages());
    if (!retry) {
        chat.setStatusLine(nothingLine);
        return;
    }
    chat.setStatusLine(QStringLiteral("换 ") + retry->target + QStringLiteral(" 再答一次"));
    AskTrace::trace(QStringLiteral("switch model target=") + retry->target);
    // The retry is passed by value, so the coroutine keeps its own copy after this function's
    // local one is gone.
    QCoro::connect(askAgain(*retry), this, [] {});
}

QCoro::Task<> AnswerAgain::askAgain(Retry retry)
{
    auto *pipeline = store().controller<AskPipeline>();
    if (!pipeline)
        co_return;
    AskRequest request;
    // A question asked as its picture alone shows that way again; the model gets a request.
    request.user = retry.question;
    if (retry.question.isEmpty())
        request.modelUser = pictureOnlyQuestion;
    request.jpeg = retry.image;
    request.system = SystemPrompt::systemPrompt(store().records()->settings(), QSettings());
    request.ignoreFollow = true;
    request.headerModel = retry.target;
    co_await pipeline->ask(std::move(request));
}
