#include "CapabilityHub.h"

#include "Services/AccountPrefsSync.h"
#include "Services/SharedDefaults.h"
#include "Support/Text.h"

#include <QSet>

#include <atomic>
#include <mutex>

namespace CapabilityHub {

namespace {

const QString cloudBadge = QStringLiteral("云端");
const QString localBadge = QStringLiteral("本地");
const QString officialOrigin = QStringLiteral("官方免费");
const QString deviceOrigin = QStringLiteral("手机自带");
const QString userOrigin = QStringLiteral("用户自定义");
const QString okStatus = QStringLiteral("ok");

struct Hooks {
    std::mutex mutex;
    std::function<QList<CapabilityItem>()> extraLocalItems = [] { return QList<CapabilityItem>(); };
    std::optional<std::function<bool()>> accountSignedIn;
};

Hooks &hooks()
{
    static Hooks h;
    return h;
}

std::atomic<qint64> s_revision{0};

CapabilityItem localItem(const QString &id, CapabilityKind kind, const QString &label)
{
    return {id, kind, CapabilitySource::Local, label, localBadge, deviceOrigin, false, okStatus, {}};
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
    return CapError::make(QStringLiteral("network"), prefix + itemId, CapabilityKinds::toString(kind), itemId);
}

std::optional<std::function<bool()>> accountSignedIn()
{
    std::lock_guard guard(hooks().mutex);
    return hooks().accountSignedIn;
}
}

QString failoverFallback(CapabilityKind kind)
{
    return systemId(kind);
}

void setExtraLocalItems(std::function<QList<CapabilityItem>()> provider)
{
    std::lock_guard guard(hooks().mutex);
    hooks().extraLocalItems = std::move(provider);
}

QList<CapabilityItem> extraLocalItems()
{
    std::function<QList<CapabilityItem>()> provider;
    {
        std::lock_guard guard(hooks().mutex);
        provider = hooks().extraLocalItems;
    }
    return provider ? provider() : QList<CapabilityItem>();
}

void setAccountSignedIn(std::optional<std::function<bool()>> hook)
{
    std::lock_guard guard(hooks().mutex);
    hooks().accountSignedIn = std::move(hook);
}

qint64 revision()
{
    return s_revision.load();
}

bool enabled()
{
    return qEnvironmentVariable("RODAZA_CAP_HUB") != QStringLiteral("0");
}

CapabilityItem systemItem(CapabilityKind kind, const CapabilityStore::Doc &doc, bool vision)
{
    QString model = Text::trimmed(doc.system.value(CapabilityKinds::toString(kind) + QStringLiteral("Model")));
    if (model.isEmpty() && kind == CapabilityKind::Llm)
        model = SharedDefaults::defaultLLMModel();
    return {systemId(kind), kind, CapabilitySource::System, systemItemLabel, cloudBadge, officialOrigin, vision, okStatus,
            model};
}

Catalog catalog(bool)
{
    const CapabilityStore::Doc doc = CapabilityStore::load();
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
        if (!kind || id.isEmpty())
            continue;
        const auto name = row.constFind(QStringLiteral("name"));
        const QString vision = row.value(QStringLiteral("vision"));
        lists[*kind].append(personalItem(CapabilityStore::itemIdForRow(id), *kind,
                                         name != row.constEnd() ? *name : id,
                                         vision == QStringLiteral("1") || vision.toLower() == QStringLiteral("true")));
    }
    return lists;
}

QString displayLabel(const CapabilityItem &item)
{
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

bool isAccountPersonalItem(const QString &id, const CapabilityStore::Doc &doc)
{
    const ParsedCapabilityId parsed = CapabilityIds::parse(id);
    if (parsed.source != CapabilitySource::Personal)
        return false;
    const QString providerId = parsed.providerId.value_or(QString(id).remove(QStringLiteral("personal:")));
    for (const CapabilityStore::Row &row : doc.personal) {
        const QString rowId = row.value(QStringLiteral("id"));
        if (row.contains(QStringLiteral("id")) && (rowId == providerId || rowId == id))
            return row.value(QStringLiteral("local")) != QStringLiteral("1");
    }
    return !providerId.startsWith(QStringLiteral("chat-"));
}

QString effectiveId(CapabilityKind kind)
{
    if (!CapabilityStore::isPicked(kind))
        return systemId(kind);
    const QString chosen = Text::trimmed(CapabilityStore::getSelected(kind));
    if (chosen.isEmpty())
        return systemId(kind);
    if (isAccountPersonalItem(chosen, CapabilityStore::load())) {
        if (const auto signedIn = accountSignedIn(); signedIn && *signedIn && !(*signedIn)())
            return systemId(kind);
    }
    return chosen;
}

Result<CapabilityItem> findItem(CapabilityKind cap, const QString &itemId)
{
    const ParsedCapabilityId parsed = CapabilityIds::parse(itemId);
    if (!parsed.valid)
        return {std::nullopt, lookupError(cap, QStringLiteral("未知能力项："), itemId)};
    const Catalog all = catalog();
    for (const CapabilityItem &item : all.at(cap)) {
        if (item.id == itemId)
            return {item, std::nullopt};
    }
    switch (*parsed.source) {
    case CapabilitySource::Local:
        return {localItem(itemId, cap, parsed.engine.value_or(QString())), std::nullopt};
    case CapabilitySource::Personal:
        return {personalItem(itemId, cap, parsed.providerId.value_or(QString()), false), std::nullopt};
    case CapabilitySource::System:
        if (parsed.cap == cap)
            return {systemItem(cap, CapabilityStore::load(), cap == CapabilityKind::Llm), std::nullopt};
        break;
    }
    return {std::nullopt, lookupError(cap, QStringLiteral("找不到能力项："), itemId)};
}

Result<CapabilityItem> selected(CapabilityKind kind)
{
    return findItem(kind, effectiveId(kind));
}

std::optional<SelectError> select(CapabilityKind kind, const QString &itemId)
{
    if (!CapabilityIds::parse(itemId).valid)
        return SelectError{lookupError(kind, QStringLiteral("无效能力项："), itemId), std::nullopt};
    QString previous;
    const auto writeError = AccountPrefsSync::mutate([&]() -> std::optional<CapabilityStore::WriteError> {
        previous = CapabilityStore::isPicked(kind) ? CapabilityStore::getSelected(kind) : QString();
        if (auto error = CapabilityStore::setSelected(kind, itemId))
            return error;
        CapabilityStore::setPicked(kind, true);
        return std::nullopt;
    });
    if (writeError)
        return SelectError{std::nullopt, writeError};
    ++s_revision;
    if (itemId != previous)
        AccountPrefsSync::pushSelection(kind, itemId);
    return std::nullopt;
}

std::optional<SelectError> applyFailover(CapabilityKind kind)
{
    return select(kind, failoverFallback(kind));
}

QJsonObject failoverPolicy(CapabilityKind cap, const CapabilityItem &item)
{
    const bool personal = item.source == CapabilitySource::Personal;
    return {
        {QStringLiteral("silent_rotate"), false},
        {QStringLiteral("button"), personal ? QJsonValue(failoverButton) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("fallback_id"), personal ? QJsonValue(failoverFallback(cap)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("use_builtin_keys"), false},
        {QStringLiteral("use_fallback_keyed_llm"), false},
    };
}

QJsonObject visionDecision(const CapabilityItem &item, bool hasImage)
{
    const ImageDecision decision = CapError::shouldSendImage(item.vision, hasImage);
    QJsonObject out{{QStringLiteral("send_image"), decision.send}};
    if (decision.error) {
        out.insert(QStringLiteral("code"), decision.error->code);
        out.insert(QStringLiteral("message_zh"), decision.error->messageZh);
    }
    return out;
}

Result<QJsonObject> dropdownView(CapabilityKind cap, const QString &model, const QString &name)
{
    const Result<CapabilityItem> found = findItem(cap, effectiveId(cap));
    if (!found.ok())
        return {std::nullopt, found.error};
    const CapabilityItem &item = *found.value;
    QString label = item.label;
    if (item.id == systemId(CapabilityKind::Llm) && item.source == CapabilitySource::System && !model.isEmpty())
        label = model;
    else if (item.source == CapabilitySource::Personal && !name.isEmpty())
        label = name;
    return {QJsonObject{{QStringLiteral("id"), item.id},
                        {QStringLiteral("badge"), item.badge},
                        {QStringLiteral("origin"), item.origin},
                        {QStringLiteral("label"), label},
                        {QStringLiteral("no_detecting"), true}},
            std::nullopt};
}

void syncPersonal(const QList<CapabilityStore::Row> &rows, const Clock &clock)
{
    CapabilityStore::Doc doc = CapabilityStore::load();
    QSet<QString> incoming;
    for (const CapabilityStore::Row &row : rows) {
        if (row.contains(QStringLiteral("id")))
            incoming.insert(row.value(QStringLiteral("id")));
    }
    QList<CapabilityStore::Row> kept;
    for (const CapabilityStore::Row &row : doc.personal) {
        if (row.value(QStringLiteral("local")) == QStringLiteral("1") && !incoming.contains(row.value(QStringLiteral("id"))))
            kept.append(row);
    }
    doc.personal = kept + rows;
    doc.personalSyncedAt = clock.now().toUTC().toString(Qt::ISODate);
    // Saving moves every incoming "apiKey" into the keyring under the row's item id.
    (void)CapabilityStore::save(doc);
}
}
