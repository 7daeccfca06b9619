/*
 * Builds the list of language, recognition and speech items from the stored document and works out
 * which one is in effect for each kind. Reads go from effectiveId, which settles the id, through
 * lookup, which turns the id into an item. select writes a choice under the store's choice lock
 * and then announces it, while syncPersonal replaces the account's rows. When a kind has no usable
 * choice, the system item stands in for it. The store is held by reference and has to outlive the
 * hub.
 */
#include "CapabilityHub.h"

#include "Services/SharedDefaults.h"
#include "Support/Text.h"

#include <QSet>

namespace {

const QString cloudBadge = QStringLiteral("云端");
const QString localBadge = QStringLiteral("本地");
const QString officialOrigin = QStringLiteral("官方免费");
const QString phoneOrigin = QStringLiteral("手机自带");
const QString computerOrigin = QStringLiteral("电脑自带");
const QString userOrigin = QStringLiteral("用户自定义");
const QString okStatus = QStringLiteral("ok");

// Only the phone's recognition runs on the phone; every other local engine is this computer's.
CapabilityItem localItem(const QString &id, CapabilityKind kind, const QString &label)
{
    // The colon in the prefix matters: "local:phone:x" counts as the phone, while "local:phonex"
    // would count as this computer.
    const bool onPhone = id == QStringLiteral("local:phone") || id.startsWith(QStringLiteral("local:phone:"));
    return {id, kind, CapabilitySource::Local, label, localBadge, onPhone ? phoneOrigin : computerOrigin, false, okStatus, {}};
}

CapabilityItem personalItem(const QString &id, CapabilityKind kind, const QString &label, bool vision)
{
    return {id, kind, CapabilitySource::Personal, label, cloudBadge, userOrigin, vision, okStatus, {}};
}

QString systemId(CapabilityKind kind)
{
    return CapabilityIds::make(CapabilitySource::System, CapabilityKinds::toString(kind));
}

CapError lookupError(CapabilityKind kind, const QString &prefix, const QString &itemId)
{
    // Since make gets a non-empty message, the table's text for "network" is not used; the user
    // sees the prefix followed by the id that failed.
    return CapError::make(QStringLiteral("network"), prefix + itemId, CapabilityKinds::toString(kind), itemId);
}

}

QString CapabilityHub::failoverFallback(CapabilityKind kind)
{
    return systemId(kind);
}

bool CapabilityHub::enabled()
{
    // Only the exact value "0" switches the hub off. An unset variable reads as an empty string
    // and leaves it on.
    return qEnvironmentVariable("RODAZA_CAP_HUB") != QStringLiteral("0");
}

CapabilityHub::CapabilityHub(CapabilityStore &store, SignedIn signedIn, ExtraItems extraItems, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_signedIn(std::move(signedIn))
    , m_extraItems(std::move(extraItems))
{
}

QList<CapabilityItem> CapabilityHub::extraLocalItems() const
{
    return m_extraItems ? m_extraItems() : QList<CapabilityItem>();
}

CapabilityItem CapabilityHub::systemItem(CapabilityKind kind, const CapabilityStore::Doc &doc, bool vision)
{
    // The key is the kind's name plus "Model", such as "llmModel". Only the language model gets a
    // default here; for the other kinds the model may stay empty, and displayLabel then supplies a
    // name.
    QString model = Text::trimmed(doc.system.value(CapabilityKinds::toString(kind) + QStringLiteral("Model")));
    if (model.isEmpty() && kind == CapabilityKind::Llm)
        model = SharedDefaults::defaultLLMModel();
    return {systemId(kind), kind, CapabilitySource::System, systemItemLabel, cloudBadge, officialOrigin, vision, okStatus,
            model};
}

CapabilityHub::Catalog CapabilityHub::catalogOf(const CapabilityStore::Doc &doc)
{
    // Each of the three kinds gets its list before personal rows are added, so lookup can call
    // at() for a kind without personal rows. The system item comes first in each list.
    Catalog lists;
    lists[CapabilityKind::Llm] = {systemItem(CapabilityKind::Llm, doc, true)};
    lists[CapabilityKind::Asr] = {systemItem(CapabilityKind::Asr, doc, false),
                                  localItem(QStringLiteral("local:apple-speech"), CapabilityKind::Asr, QStringLiteral("本机识别")),
                                  localItem(QStringLiteral("local:phone"), CapabilityKind::Asr, QStringLiteral("手机识别"))};
    lists[CapabilityKind::Tts] = {systemItem(CapabilityKind::Tts, doc, false),
                                  localItem(QStringLiteral("local:avspeech"), CapabilityKind::Tts, QStringLiteral("本机朗读"))};
    for (const CapabilityStore::Row &row : doc.personal) {
        const QString id = row.value(QStringLiteral("id"));
        const auto kind = CapabilityKinds::fromString(row.value(QStringLiteral("capability"), QStringLiteral("llm")));
        // A row with an unknown capability or without an id is left out of the list but stays in
        // the document. A row with no capability member at all counts as "llm".
        if (!kind || id.isEmpty())
            continue;
        const auto name = row.constFind(QStringLiteral("name"));
        const QString vision = row.value(QStringLiteral("vision"));
        // The name falls back to the id only when the member is absent; an empty name is kept as
        // it is.
        lists[*kind].append(personalItem(CapabilityStore::itemIdForRow(id), *kind,
                                         name != row.constEnd() ? *name : id,
                                         vision == QStringLiteral("1") || vision.toLower() == QStringLiteral("true")));
    }
    return lists;
}

QCoro::Task<CapabilityHub::Catalog> CapabilityHub::catalog() const
{
    const CapabilityStore::Doc doc = co_await m_store.load();
    co_return catalogOf(doc);
}

QString CapabilityHub::displayLabel(const CapabilityItem &item)
{
    // System items are told apart by model, so their label shows it in place of badge and origin.
    // Others join label, badge and origin, skipping an empty badge or origin.
    if (item.source == CapabilitySource::System) {
        QString model = Text::trimmed(item.model);
        if (model.isEmpty()) {
            switch (item.capability) {
            case CapabilityKind::Llm: model = QStringLiteral("deepseek-flash"); break;
            case CapabilityKind::Asr: model = QStringLiteral("whisper-1"); break;
            case CapabilityKind::Tts: model = QStringLiteral("verorezari"); break;
            }
        }
        return systemItemLabel + QStringLiteral(" · ") + model;
    }
    QStringList parts{item.label};
    for (const QString &part : {item.badge, item.origin}) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(QStringLiteral(" · "));
}

bool CapabilityHub::isAccountPersonalItem(const QString &id, const CapabilityStore::Doc &doc)
{
    const ParsedCapabilityId parsed = CapabilityIds::parse(id);
    if (parsed.source != CapabilitySource::Personal)
        return false;
    // remove() edits the string in place, so it works on a copy of id.
    const QString providerId = parsed.providerId.value_or(QString(id).remove(QStringLiteral("personal:")));
    for (const CapabilityStore::Row &row : doc.personal) {
        const QString rowId = row.value(QStringLiteral("id"));
        // Rows may hold the bare provider id or the full item id, so both are compared. The
        // contains() check keeps a row without an id from matching an empty provider id.
        if (row.contains(QStringLiteral("id")) && (rowId == providerId || rowId == id))
            return row.value(QStringLiteral("local")) != QStringLiteral("1");
    }
    // No row names this id, so its form decides: a "chat-" prefix means it is not an account item,
    // and anything else is treated as one.
    return !providerId.startsWith(QStringLiteral("chat-"));
}

QCoro::Task<QString> CapabilityHub::effectiveId(CapabilityKind kind) const
{
    // Until the user has picked something for this kind, the stored selection is ignored and the
    // system item applies.
    if (!co_await m_store.isPicked(kind))
        co_return systemId(kind);
    const CapabilityStore::Doc doc = co_await m_store.load();
    const QString chosen = Text::trimmed(doc.selected.value(CapabilityKinds::toString(kind),
                                                            CapabilityStore::defaultSelected().value(CapabilityKinds::toString(kind))));
    if (chosen.isEmpty())
        co_return systemId(kind);
    // An account item needs a signed-in user. The stored choice is not touched, so it takes effect
    // again after the next sign-in. Without a sign-in callback this check is skipped.
    if (m_signedIn && isAccountPersonalItem(chosen, doc) && !m_signedIn())
        co_return systemId(kind);
    co_return chosen;
}

CapabilityHub::Lookup CapabilityHub::lookup(const Catalog &catalog, const CapabilityStore::Doc &doc, CapabilityKind cap,
                                            const QString &itemId)
{
    const ParsedCapabilityId parsed = CapabilityIds::parse(itemId);
    // Has to come before the switch below, which dereferences parsed.source.
    if (!parsed.valid)
        return lookupError(cap, QStringLiteral("未知能力项："), itemId);
    for (const CapabilityItem &item : catalog.at(cap)) {
        if (item.id == itemId)
            return item;
    }
    // A well-formed id that the catalogue does not list still yields an item for local and
    // personal sources, labelled with its engine or provider id and without vision. So a choice
    // whose row has gone still resolves instead of failing.
    switch (*parsed.source) {
    case CapabilitySource::Local:
        return localItem(itemId, cap, parsed.engine.value_or(QString()));
    case CapabilitySource::Personal:
        return personalItem(itemId, cap, parsed.providerId.value_or(QString()), false);
    case CapabilitySource::System:
        // A system id belongs to one kind: the speech item's id asked for under recognition ends
        // in the "not found" error.
        if (parsed.cap == cap)
            return systemItem(cap, doc, cap == CapabilityKind::Llm);
        break;
    }
    return lookupError(cap, QStringLiteral("找不到能力项："), itemId);
}

QCoro::Task<CapabilityHub::Lookup> CapabilityHub::findItem(CapabilityKind cap, QString itemId) const
{
    // Checked before the load so that a malformed id costs no read of the store.
    if (!CapabilityIds::parse(itemId).valid)
        co_return lookupError(cap, QStringLiteral("未知能力项："), itemId);
    const CapabilityStore::Doc doc = co_await m_store.load();
    co_return lookup(catalogOf(doc), doc, cap, itemId);
}

QCoro::Task<CapabilityHub::Lookup> CapabilityHub::selected(CapabilityKind kind) const
{
    const QString id = co_await effectiveId(kind);
    co_return co_await findItem(kind, id);
}

QCoro::Task<CapabilityHub::Snapshot> CapabilityHub::snapshot() const
{
    Snapshot snap;
    QMap<CapabilityKind, QString> inEffect;
    for (CapabilityKind kind : CapabilityKinds::all()) {
        const QString id = co_await effectiveId(kind);
        inEffect.insert(kind, id);
    }
    // Loaded once after the ids are settled, so the catalogue and the items in effect come from
    // the same document. A kind whose lookup fails gets nullopt and does not spoil the others.
    const CapabilityStore::Doc doc = co_await m_store.load();
    snap.catalog = catalogOf(doc);
    for (CapabilityKind kind : CapabilityKinds::all()) {
        const Lookup found = lookup(snap.catalog, doc, kind, inEffect.value(kind));
        snap.inEffect[kind] = found.ok() ? std::optional<CapabilityItem>(found.value()) : std::nullopt;
    }
    co_return snap;
}

QCoro::Task<std::optional<CapabilityHub::SelectError>> CapabilityHub::select(CapabilityKind kind, QString itemId)
{
    if (!CapabilityIds::parse(itemId).valid)
        co_return SelectError{lookupError(kind, QStringLiteral("无效能力项："), itemId), std::nullopt};
    QString previous;
    {
        // The lock covers reading the old choice and both writes, so another holder cannot slip in
        // between them. The block ends before the signal is emitted, so a slot that calls select
        // again does not find this lock still held.
        const AsyncLock::Hold turn = co_await m_store.choiceLock().hold();
        // previous stays empty for a kind never picked, so a first pick is announced even when it
        // equals the stored default.
        if (co_await m_store.isPicked(kind))
            previous = co_await m_store.getSelected(kind);
        // The id is written before the flag, so a kind is not marked as picked while it still
        // holds an older id. An error from either write returns before the revision and the
        // signal.
        if (auto error = co_await m_store.setSelected(kind, itemId))
            co_return SelectError{std::nullopt, error};
        if (auto error = co_await m_store.setPicked(kind, true))
            co_return SelectError{std::nullopt, error};
    }
    ++m_revision;
    // Picking the same item again raises the revision but sends no signal.
    if (itemId != previous)
        Q_EMIT picked(kind, itemId);
    co_return std::nullopt;
}

QCoro::Task<std::optional<CapabilityHub::SelectError>> CapabilityHub::applyFailover(CapabilityKind kind)
{
    // Goes through select, so the fallback is stored as a real pick and announced like one made by
    // hand.
    co_return co_await select(kind, failoverFallback(kind));
}

QJsonObject CapabilityHub::failoverPolicy(CapabilityKind cap, const CapabilityItem &item)
{
    const bool personal = item.source == CapabilitySource::Personal;
    // Both fallback members stay present as JSON null for items that are not personal. Wrapping
    // both branches in QJsonValue gives the conditional a single type.
    return {
        {QStringLiteral("silent_rotate"), false},
        {QStringLiteral("button"), personal ? QJsonValue(failoverButton) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("fallback_id"), personal ? QJsonValue(failoverFallback(cap)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("use_builtin_keys"), false},
        {QStringLiteral("use_fallback_keyed_llm"), false},
    };
}

QJsonObject CapabilityHub::visionDecision(const CapabilityItem &item, bool hasImage)
{
    const ImageDecision decision = CapError::shouldSendImage(item.vision, hasImage);
    QJsonObject out{{QStringLiteral("send_image"), decision.send}};
    if (decision.error) {
        out.insert(QStringLiteral("code"), decision.error->code);
        out.insert(QStringLiteral("message_zh"), decision.error->messageZh);
    }
    return out;
}

QCoro::Task<Result<QJsonObject, CapError>> CapabilityHub::dropdownView(CapabilityKind cap, QString model, QString name) const
{
    const Lookup found = co_await selected(cap);
    if (!found.ok())
        co_return found.error();
    const CapabilityItem &item = found.value();
    QString label = item.label;
    // The caller's model name replaces the label only for the system language model, and its name
    // only for personal items. Local items and the system speech and recognition items keep their
    // own label.
    if (item.id == systemId(CapabilityKind::Llm) && item.source == CapabilitySource::System && !model.isEmpty())
        label = model;
    else if (item.source == CapabilitySource::Personal && !name.isEmpty())
        label = name;
    co_return QJsonObject{{QStringLiteral("id"), item.id},
                          {QStringLiteral("badge"), item.badge},
                          {QStringLiteral("origin"), item.origin},
                          {QStringLiteral("label"), label},
                          {QStringLiteral("no_detecting"), true}};
}

QCoro::Task<std::optional<CapabilityStore::WriteError>> CapabilityHub::syncPersonal(QList<CapabilityStore::Row> rows, Clock clock)
{
    CapabilityStore::Doc doc = co_await m_store.load();
    QSet<QString> incoming;
    for (const CapabilityStore::Row &row : rows) {
        if (row.contains(QStringLiteral("id")))
            incoming.insert(row.value(QStringLiteral("id")));
    }
    QList<CapabilityStore::Row> kept;
    QStringList dropped;
    // Sorts the stored rows into three groups. With a (local "1"), b and c stored, and c and d
    // arriving, a is kept, b is dropped and the stored c gives way to the new one, so the result
    // is a, c, d. An empty list drops each row not marked local. An arriving row also replaces a
    // local one with the same id.
    for (const CapabilityStore::Row &row : doc.personal) {
        const QString id = row.value(QStringLiteral("id"));
        if (incoming.contains(id))
            continue;
        if (row.value(QStringLiteral("local")) == QStringLiteral("1"))
            kept.append(row);
        else if (!id.isEmpty())
            dropped.append(id);
    }
    doc.personal = kept + rows;
    doc.personalSyncedAt = clock.now().toUTC().toString(Qt::ISODate);
    // Saving moves every incoming "apiKey" into the secret store under the row's item id.
    const auto error = co_await m_store.save(std::move(doc));
    // Returning here leaves the dropped rows' keys in place, since a failed save may mean the file
    // still names them.
    if (error)
        co_return error;
    // Rows the sync dropped take their keys with them, once the file no longer names them.
    for (const QString &id : dropped)
        (void)co_await m_store.deleteSecret(CapabilityStore::itemIdForRow(id));
    co_return std::nullopt;
}
