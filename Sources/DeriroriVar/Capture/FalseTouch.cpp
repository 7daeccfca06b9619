/*
 * Handles both false-touch buttons in the same order: find the box, write the sample, then remove
 * what the trigger made. Writing comes first because the sample is built from the box and crop
 * that are about to go. The transcript path also ends a running ask and rebuilds the message list;
 * the composer path only empties the staged crop. Both finish by removing the box, clearing the
 * chat shot and, if the sample was written, setting the status line.
 */
#include "Capture/FalseTouch.h"

#include "Ask/AnswerReveal.h"
#include "Ask/AskPipeline.h"
#include "Capture/FireShotBook.h"
#include "Chat/ChatPlain.h"
#include "Gestures/FalseTouchSample.h"
#include "Records/DeskFiles.h"
#include "Session/AskTrace.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"

#include <QSet>

using AskTrace::trace;

namespace {
// Ids are compared as text below, so both sides must come through this one form: upper case, no
// braces.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<FalseTouchSample::Box> sampleBox(const std::optional<QuestionBox> &box)
{
    if (!box)
        return std::nullopt;
    return FalseTouchSample::Box{box->rect.x(), box->rect.y(), box->rect.width(), box->rect.height(),
                                 uuidText(box->id)};
}

// An answer cut short keeps what it had written; only a bubble with nothing of its own yet
// (blank, or a drawing's placeholder) reads as stopped alone.
QString stoppedText(const QString &text)
{
    // Trimmed for the test only; text that is kept goes on with its own spacing, followed by a
    // blank line and the stopped line.
    const QString kept = Text::trimmed(text);
    if (kept.isEmpty() || kept == AskPipeline::animatePlaceholder || kept == AskPipeline::diagramPlaceholder)
        return ChatPlain::stoppedLine;
    return text + QStringLiteral("\n\n") + ChatPlain::stoppedLine;
}
}

FalseTouch::FalseTouch(SessionStore &store)
    : SessionController(store)
{
}

QString FalseTouch::watchFolder() const
{
    return DeskFiles::shotDirectory(store().root(), FireShotBook::watchFolder);
}

void FalseTouch::markFalseTouch(const QUuid &messageID)
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    const QList<ChatMessage> messages = chat.messages();
    const auto target = std::find_if(messages.cbegin(), messages.cend(),
                                     [&](const ChatMessage &m) { return m.id == messageID; });
    if (target == messages.cend())
        return;

    QList<FalseTouchSample::Bubble> bubbles;
    for (const ChatMessage &m : messages)
        bubbles.append({uuidText(m.id), ChatRoles::toString(m.role), m.streaming, m.text});
    // The rule may drop more bubbles than the one pressed, so every later test asks this set and
    // not messageID.
    const QStringList dropList = FalseTouchSample::dropIDs(bubbles, uuidText(messageID));
    const QSet<QString> drop(dropList.cbegin(), dropList.cend());

    // Stays empty when the bubble names no box or that box is no longer listed; the sample then
    // has no box and none is removed.
    std::optional<QuestionBox> box;
    if (target->boxID) {
        for (const QuestionBox &b : s.hands()->boxes())
            if (b.id == *target->boxID)
                box = b;
    }
    const auto written = FalseTouchSample::record(watchFolder(), platform, sampleBox(box), uuidText(messageID),
                                                  target->image, FalseTouchSample::bubbleText, false, s.clock().now());

    if (chat.solving()) {
        if (auto *pipeline = s.controller<AskPipeline>())
            pipeline->abandonAsk();
    }
    // Built from the list read at the start, before the ask was abandoned, so a bubble that was
    // streaming then is closed here by hand.
    QList<ChatMessage> kept;
    for (ChatMessage m : messages) {
        if (drop.contains(uuidText(m.id)))
            continue;
        if (m.streaming) {
            m.streaming = false;
            m.text = stoppedText(m.text);
            // Counted after the stopped line was added, so the reveal covers the whole new text.
            m.revealCount = AnswerReveal::characters(m.text);
        }
        kept.append(m);
    }
    chat.setMessages(kept);
    // A follow-up must not point at a bubble that has just left the transcript.
    if (chat.followID() && drop.contains(uuidText(*chat.followID())))
        chat.setFollowID(std::nullopt);
    removeFalseTouchBox(box);
    chat.setChatShot(std::nullopt);
    // The line says the sample was kept, so it is shown only when it was.
    if (const auto line = FalseTouchSample::doneLineFor(written))
        chat.setStatusLine(*line);
    trace(QStringLiteral("false touch bubble id=") + uuidText(messageID));
}

void FalseTouch::markPendingFalseTouch()
{
    SessionStore &s = store();
    ChatState &chat = *s.chat();
    PendingShotState pending = chat.pendingShot();
    // An empty staged crop is recorded as no crop, not as an empty picture.
    const std::optional<QByteArray> crop = pending.jpeg.isEmpty() ? std::nullopt : std::optional(pending.jpeg);
    std::optional<QuestionBox> box;
    if (auto *pipeline = s.controller<AskPipeline>())
        box = pipeline->currentBox();
    const auto written = FalseTouchSample::record(watchFolder(), platform, sampleBox(box), QString(), crop,
                                                  FalseTouchSample::pendingText, true, s.clock().now());
    // A crop still being prepared for this attempt is refused when it arrives.
    pending.remove();
    chat.setPendingShot(pending);
    removeFalseTouchBox(box);
    chat.setChatShot(std::nullopt);
    if (const auto line = FalseTouchSample::doneLineFor(written))
        chat.setStatusLine(*line);
    trace(QStringLiteral("false touch pending"));
}

void FalseTouch::removeFalseTouchBox(const std::optional<QuestionBox> &box)
{
    if (!box)
        return;
    HandsState &hands = *store().hands();
    QList<QuestionBox> boxes = hands.boxes();
    boxes.removeIf([&](const QuestionBox &b) { return b.id == box->id; });
    hands.setBoxes(boxes);
    // The selection would otherwise name a box that is no longer in the list.
    if (hands.selected() == box->id)
        hands.setSelected(std::nullopt);
}
