/*
 * Turns a model key pasted into the chat into the tutor's model. applySkillKey posts the bubbles
 * and starts run, which probes the key for its vendor, hands a recognised one to installSkillKey
 * and rewrites the waiting bubble with the outcome. The installation tests the key, then writes
 * the secret, the row and the selection in that order, so a failed test or a refused secret leaves
 * the later records untouched. The tasks can outlive this object, so after a wait its members are
 * reached only behind a QPointer check.
 */
#include "SkillKeyInstall.h"

#include "Chat/ChatPlain.h"
#include "Platform/TraceText.h"
#include "Records/ChatMessage.h"
#include "Services/CapabilityIds.h"
#include "Services/CapabilityProbes.h"
#include "Services/CapabilityStore.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Support/Text.h"

#include <QPointer>

namespace {

// The row carries no key; the secret is saved apart under the item id. Flags are the strings "0"
// and "1", and baseUrl is the vendor's own base, not the one m_address may map it to.
CapabilityStore::Row personalRow(const DialogSkills::SetupOutcome &outcome)
{
    return {
        {QStringLiteral("id"), SkillKeyInstall::rowId(outcome.providerId)},
        {QStringLiteral("capability"), QStringLiteral("llm")},
        {QStringLiteral("name"), outcome.provider + QStringLiteral("（我的）")},
        {QStringLiteral("protocol"), QStringLiteral("openai-compatible")},
        {QStringLiteral("baseUrl"), outcome.base},
        {QStringLiteral("model"), outcome.model},
        {QStringLiteral("vision"), QStringLiteral("0")},
        {QStringLiteral("checked"), QStringLiteral("1")},
        {QStringLiteral("local"), QStringLiteral("1")},
    };
}

void dropRows(CapabilityStore::Doc &doc, const QString &rawId)
{
    // Removes every row with this id, so duplicates go together; with no match the list stays as
    // it is.
    doc.personal.removeIf([&](const CapabilityStore::Row &row) { return row.value(QStringLiteral("id")) == rawId; });
}

}

SkillKeyInstall::SkillKeyInstall(SessionStore &store)
    : SessionController(store)
    , m_address([](const QString &base) { return base; })
{
}

QString SkillKeyInstall::rowId(const QString &providerId)
{
    return QStringLiteral("chat-") + providerId;
}

QCoro::Task<> SkillKeyInstall::chooseModel(CapabilityStore &caps, QString itemId, bool picked)
{
    // The hold lives until the coroutine ends and so covers both writes below; releasing it
    // between them would let another holder of the lock see the new model with the old flag.
    const AsyncLock::Hold turn = co_await caps.choiceLock().hold();
    // An empty id is replaced by the fallback item's id before it is stored.
    const QString id = itemId.isEmpty() ? CapabilityHub::failoverFallback(CapabilityKind::Llm) : itemId;
    (void)co_await caps.setSelected(CapabilityKind::Llm, id);
    (void)co_await caps.setPicked(CapabilityKind::Llm, picked);
}

std::function<void()> SkillKeyInstall::modelUndo(CapabilityHub &hub, const QString &selected, bool picked)
{
    // Captures the hub and copies of the earlier choice, never this object, and uses the hub as
    // the connection's context. Calling the function starts the task and returns without waiting
    // for it.
    return [hub = &hub, selected, picked] { QCoro::connect(chooseModel(hub->store(), selected, picked), hub, [] {}); };
}

QUuid SkillKeyInstall::reply(const QString &said, const QString &line)
{
    if (m_hooks.reply)
        return m_hooks.reply(said, line);
    // Until the dialog skills lend theirs: the same pair of local bubbles.
    ChatState &chat = *store().chat();
    // Edits a copy and sets it once, so both bubbles appear in a single change.
    QList<ChatMessage> messages = chat.messages();
    messages.append(ChatMessage::notice(ChatRole::User, said));
    const ChatMessage answer = ChatMessage::notice(ChatRole::Assistant, line);
    messages.append(answer);
    chat.setMessages(messages);
    if (!chat.chatOpen())
        chat.setChatOpen(true);
    // This must be the answer's id, not the said sentence's: run looks it up to replace the
    // checking line.
    return answer.id;
}

void SkillKeyInstall::applySkillKey(const QString &key, const QString &shown)
{
    // The bubble is posted before the task starts, because run needs its id to deliver the final
    // line.
    const QUuid bubble = reply(shown, DialogSkills::checkingLine);
    QCoro::connect(run(key, bubble), this, [] {});
}

QCoro::Task<> SkillKeyInstall::run(QString key, QUuid bubble)
{
    QPointer self(this);
    // A key whose prefix several vendors share goes only to a vendor the pupil picked; the
    // stored default (the system model) picks none, and then the pupil is asked. Talking to
    // the first-run vendor's base means its key was given on the sheet or the settings field.
    const QString modelBase = store().records()->settings().modelBase;
    QString chosen = DialogSkills::pickedVendor(modelBase);
    if (const auto &firstRun = store().services().models().firstRun();
        chosen.isEmpty() && firstRun && DialogSkills::sameBase(modelBase, firstRun->base))
        chosen = firstRun->id;
    const HttpClient *http = &store().services().http();
    const Address address = m_address;
    // Captures the client pointer and a copy of the address function rather than this object,
    // since the probe may call it after the object is gone.
    const DialogSkills::ModelLister lister = [http, address](const QString &base, const QString &k) {
        return DialogSkills::listModels(*http, address(base), k);
    };
    const DialogSkills::SetupOutcome outcome = co_await DialogSkills::probeKey(key, lister, chosen);
    if (!self)
        co_return;
    QString line = outcome.message;
    if (outcome.ok) {
        const QString installed = co_await installSkillKey(key, outcome);
        if (!self)
            co_return;
        line = installed;
    }
    if (m_hooks.wording)
        line = m_hooks.wording(line);
    ChatState &chat = *store().chat();
    // The row is searched by id after the waits, as the list may have changed meanwhile and a
    // remembered index could point at another message. If the bubble is gone nothing is edited,
    // but keySettled is still emitted.
    const QList<ChatMessage> &messages = chat.messages();
    for (qsizetype row = 0; row < messages.size(); ++row) {
        if (messages.at(row).id != bubble)
            continue;
        chat.editMessage(row, [&](ChatMessage &m) {
            m.text = line;
            m.revealCount = Text::graphemeCount(ChatPlain::sanitize(line));
        });
        break;
    }
    Q_EMIT keySettled(line);
}

QCoro::Task<QString> SkillKeyInstall::installSkillKey(QString key, DialogSkills::SetupOutcome outcome)
{
    QPointer self(this);
    CapabilityStore &caps = store().services().capabilityStore();
    CapabilityProbes &probes = store().services().probes();
    const Address address = m_address;
    const QString rawId = rowId(outcome.providerId);
    const QString itemId = CapabilityIds::make(CapabilitySource::Personal, rawId);
    // The earlier choice and its flag are read before anything changes them; the undo entry puts
    // back exactly these two.
    const QString previous = co_await caps.getSelected(CapabilityKind::Llm);
    const bool wasPicked = co_await caps.isPicked(CapabilityKind::Llm);

    // Tried before anything is written: a second key that fails costs the working one nothing.
    const QString token = Text::trimmed(key);
    CapabilityProbes::Endpoint endpoint;
    endpoint.base = address(outcome.base);
    endpoint.key = token;
    endpoint.model = outcome.model;
    // The endpoint carries the key itself, as nothing is stored under itemId yet at the time of
    // the test.
    endpoint.itemId = itemId;
    endpoint.source = CapabilitySource::Personal;
    const CapabilityTestResult tried = co_await probes.test(CapabilityKind::Llm, itemId, endpoint);
    if (!tried.ok)
        co_return outcome.provider + testFailedMiddle + tried.message;
    // The secret first: when the store refuses it, the row (and any earlier key) stays as it was.
    const bool kept = co_await caps.saveSecret(itemId, token);
    if (!kept)
        co_return outcome.provider + notKeptTail;
    // A key for the same vendor replaces the earlier one.
    CapabilityStore::Doc doc = co_await caps.load();
    // Dropping before appending keeps one row per vendor: a provider id of "abc" gives the row id
    // "chat-abc", and a second key for it replaces that row.
    dropRows(doc, rawId);
    doc.personal.append(personalRow(outcome));
    (void)co_await caps.save(doc);
    // Selection follows the secret and the row because it refers to both through itemId.
    co_await chooseModel(caps, itemId, true);
    // The undo needs the live session's hooks; when the session is gone the switch stands without
    // an undo entry.
    if (self && m_hooks.pushUndo)
        m_hooks.pushUndo(undoLabel, modelUndo(store().services().capabilityHub(), previous, wasPicked));
    AskTrace::trace(QStringLiteral("chat key provider=%1 model=%2")
                        .arg(TraceText::clean(outcome.providerId), TraceText::clean(outcome.model)));
    co_return QString(outcome.message);
}

