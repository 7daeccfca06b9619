/*
 * Decides where a model or speech call goes: which base address, key and model serve the
 * capability item in effect, and what happens when that item cannot be used. For language models,
 * resolveLLM() gets the item from llmItem() and routes by its source. For speech, speechChoice()
 * picks between a personal endpoint, the local engine and the gateway. Both rely on
 * personalEndpoint(), which pieces a provider's details together from the account records, the
 * stored secrets and the capability document. The methods read members after awaiting, without
 * checking that the object still exists, so it has to outlive any call under way.
 */
#include "Clients/CapabilityRoute.h"

#include "Clients/AccountSession.h"
#include "Clients/WeeklyKeySource.h"
#include "Services/AccountProvidersSync.h"
#include "Services/CapabilityHub.h"
#include "Services/CapabilityIds.h"
#include "Services/MacSpeechPlan.h"
#include "Services/SharedDefaults.h"
#include "Support/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString localLLMMissing = QStringLiteral("本地大模型未接入");
const QString personalMissing = QStringLiteral("找不到个人模型配置");

QString defaultModel(CapabilityKind kind)
{
    switch (kind) {
    case CapabilityKind::Asr:
        return SharedDefaults::defaultASRModel();
    case CapabilityKind::Tts:
        return SharedDefaults::defaultTTSModel();
    case CapabilityKind::Llm:
        break;
    }
    return SharedDefaults::defaultLLMModel();
}

QString systemId(CapabilityKind kind)
{
    return CapabilityIds::make(CapabilitySource::System, CapabilityKinds::toString(kind));
}

// Where the weekly key may be sent: its own base only when the landed rule trusts it (https, or
// this machine), else the gateway.
QString weekBaseOr(const QString &gateway, const QString &weekBase)
{
    // The trust rule is not repeated here but asked for: resolveCall() gets a probe marked as
    // holding a valid weekly key, and only the base it settles on is used.
    LLMDefaults::CallRequest probe;
    probe.requestedBase = gateway;
    probe.weekKey = QStringLiteral("week");
    probe.weekValid = true;
    probe.weekBase = weekBase;
    probe.gatewayBase = gateway;
    return LLMDefaults::resolveCall(probe).base;
}

} // namespace

CapabilityRoute::CapabilityRoute(CapabilityHub &hub, AccountProvidersSync &providers, WeeklyKeySource &weekly,
                                 AccountSession &session, const HttpClient &http, EnvMap env)
    : m_hub(hub)
    , m_providers(providers)
    , m_weekly(weekly)
    , m_session(session)
    , m_http(http)
    , m_env(std::move(env))
{
}

// What llmItem() falls back on when the item in effect is missing or cannot serve the call. It is
// built without asking the hub, so a failed lookup does not matter.
CapabilityItem CapabilityRoute::builtInLLMItem()
{
    return {systemId(CapabilityKind::Llm), CapabilityKind::Llm, CapabilitySource::System, QStringLiteral("系统大模型"),
            QStringLiteral("云端"), QStringLiteral("官方免费"), true, QStringLiteral("ok"), QString()};
}

QStringList CapabilityRoute::espeakDataFolders()
{
    // On multiarch systems the data sits below the architecture's folder, so each folder in
    // /usr/lib yields a candidate: x86_64-linux-gnu gives
    // /usr/lib/x86_64-linux-gnu/espeak-ng-data. Whether a candidate exists is not tested here.
    QStringList folders;
    for (const QString &lib : QDir(QStringLiteral("/usr/lib")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        folders << QStringLiteral("/usr/lib/%1/espeak-ng-data").arg(lib);
    folders << QStringLiteral("/usr/lib/espeak-ng-data") << QStringLiteral("/usr/share/espeak-ng-data");
    return folders;
}

// Needs the program on the PATH and, in at least one folder, cmn_dict, the Mandarin dictionary of
// espeak-ng. An empty folder list gives false.
bool CapabilityRoute::ttsLocalReady(const QStringList &dataFolders)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        return false;
    return std::any_of(dataFolders.begin(), dataFolders.end(),
                       [](const QString &folder) { return QFileInfo::exists(folder + QStringLiteral("/cmn_dict")); });
}

QString CapabilityRoute::gatewayBase() const
{
    return SharedDefaults::systemGatewayBase(m_env);
}

// Goes by the saved token alone: blank text counts as signed out, and nothing here asks a service
// whether the token still works.
QCoro::Task<bool> CapabilityRoute::isSignedIn() const
{
    const AccountSession::Saved saved = co_await m_session.loadSession();
    co_return !Text::trimmed(saved.token).isEmpty();
}

// Empty when the lookup fails. The fallback is the caller's: llmItem() takes the built-in item,
// speechItemId() the system id, and endpoint() passes the emptiness on.
QCoro::Task<std::optional<CapabilityItem>> CapabilityRoute::itemInEffect(CapabilityKind kind) const
{
    const QString id = co_await m_hub.effectiveId(kind);
    const CapabilityHub::Lookup found = co_await m_hub.findItem(kind, id);
    if (!found.ok())
        co_return std::nullopt;
    co_return found.value();
}

// A caller that already knows the sign-in state passes signedIn and spares the session load. Two
// cases replace the item in effect by the built-in one: an account's personal item while signed
// out, and a personal item without vision when the call has an image.
QCoro::Task<CapabilityItem> CapabilityRoute::llmItem(bool hasImage, std::optional<bool> signedIn) const
{
    const std::optional<CapabilityItem> inEffect = co_await itemInEffect(CapabilityKind::Llm);
    const CapabilityItem item = inEffect.value_or(builtInLLMItem());
    bool isIn = false;
    if (signedIn) {
        isIn = *signedIn;
    } else {
        isIn = co_await isSignedIn();
    }
    if (!isIn) {
        const CapabilityStore::Doc doc = co_await m_hub.store().load();
        if (CapabilityHub::isAccountPersonalItem(item.id, doc))
            co_return builtInLLMItem();
    }
    if (hasImage && item.source == CapabilitySource::Personal && !item.vision)
        co_return builtInLLMItem();
    co_return item;
}

QCoro::Task<std::optional<CapabilityRoute::Endpoint>> CapabilityRoute::personalEndpoint(QString itemId,
                                                                                       CapabilityKind capability) const
{
    const ParsedCapabilityId parsed = CapabilityIds::parse(itemId);
    // If parsing yields no provider, the prefix is cut off instead. An id "abc" then gives
    // providerId "abc", and its key is sought under "abc" first and "personal:abc" second.
    const QString providerId = parsed.providerId.value_or(QString(itemId).remove(QStringLiteral("personal:")));

    const AccountProvidersSync::Records records = co_await m_providers.load();
    // A record may be filed under the provider id or under its instance id; the provider id is
    // tried first.
    auto record = records.constFind(providerId);
    if (record == records.constEnd())
        record = records.constFind(AccountProvidersSync::instanceID(providerId));
    QString base;
    QString model;
    QString key;
    if (record != records.constEnd()) {
        base = record->baseUrl;
        model = record->model;
        key = record->apiKey;
    }
    const CapabilityStore &store = m_hub.store();
    // The account record's key wins. The secret store is read only while the key is still empty,
    // first under the item, then under the provider.
    if (key.isEmpty()) {
        const std::optional<QString> underItem = co_await store.loadSecret(itemId);
        key = underItem.value_or(QString());
    }
    if (key.isEmpty()) {
        const QString account = QStringLiteral("personal:") + providerId;
        const std::optional<QString> underProvider = co_await store.loadSecret(account);
        key = underProvider.value_or(QString());
    }

    const CapabilityStore::Doc doc = co_await store.load();
    // The document's row only fills gaps; a base or model from the account record is kept. The
    // first matching row ends the search, even if it has neither value.
    for (const CapabilityStore::Row &row : doc.personal) {
        const QString rowId = row.value(QStringLiteral("id"));
        if (!row.contains(QStringLiteral("id")) || (rowId != providerId && rowId != itemId))
            continue;
        if (base.isEmpty())
            base = row.value(QStringLiteral("baseUrl"));
        if (model.isEmpty())
            model = row.value(QStringLiteral("model"));
        break;
    }
    // Without a base there is nowhere to send a call. A missing key is let through as an empty
    // one, which resolveLLM() reports with a message of its own.
    if (base.isEmpty())
        co_return std::nullopt;
    const QString id = itemId.startsWith(QStringLiteral("personal:"))
        ? itemId
        : CapabilityIds::make(CapabilitySource::Personal, providerId);
    co_return Endpoint{base, key, model, QString(), capability == CapabilityKind::Llm, id, CapabilitySource::Personal};
}

QCoro::Task<LLMDefaults::CallRoute> CapabilityRoute::resolveLLM(QString requestedBase, QString requestedModel,
                                                                QString personalKey, bool hasImage,
                                                                std::optional<bool> signedIn) const
{
    const WeeklyKeyPeek week = co_await m_weekly.peek();
    const QString gateway = gatewayBase();
    const QString model = SharedDefaults::defaultLLMModel();
    // Replacing a retired base first means the host comparison below sees the gateway's own host,
    // so a personal key saved beside such a base does not count as having its own vendor.
    const QString base = SharedDefaults::isRetiredTamrelBase(requestedBase) ? gateway : requestedBase;
    const QString weekBase = SharedDefaults::isRetiredTamrelBase(week.base) ? gateway : week.base;

    LLMDefaults::CallRequest call{base, requestedModel, personalKey, week.key, week.valid, weekBase, gateway, model};
    // With the hub switched off no item is consulted; the request, the weekly key and the gateway
    // defaults are all that resolveCall() gets.
    if (!CapabilityHub::enabled())
        co_return LLMDefaults::resolveCall(call);

    const CapabilityItem item = co_await llmItem(hasImage, signedIn);
    switch (item.source) {
    case CapabilitySource::System: {
        // The system item only by default, no weekly key, and the pupil's own key saved for a
        // vendor of its own (the first-run sheet, the settings field): the key goes to that
        // vendor rather than nowhere. A valid weekly key still goes first, to the gateway.
        const QString requestedHost = LLMDefaults::hostOf(base);
        const bool weekUsable = week.valid && !Text::trimmed(week.key).isEmpty();
        // Take no usable weekly key, a personal key, and a base on vendor.example while the
        // gateway has another host: this is true, and unless an item was picked the key goes to
        // vendor.example. A usable weekly key, a base without a host or one on the gateway's host
        // makes it false.
        const bool ownVendor = !weekUsable && !Text::trimmed(personalKey).isEmpty() && !requestedHost.isEmpty()
            && requestedHost != LLMDefaults::hostOf(gateway);
        // Awaited on its own: GCC 12 cannot lower a co_await inside a short-circuit.
        bool picked = false;
        if (ownVendor)
            picked = co_await m_hub.store().isPicked(CapabilityKind::Llm);
        if (ownVendor && !picked) {
            const QString ownModel = Text::trimmed(requestedModel);
            co_return LLMDefaults::CallRoute{Text::trimmed(base), ownModel.isEmpty() ? model : ownModel,
                                             Text::trimmed(personalKey), false, QString()};
        }
        // The gateway decides: the request's own base and model are not consulted.
        call.requestedBase = gateway;
        call.requestedModel = model;
        if (Text::trimmed(call.weekBase).isEmpty())
            call.weekBase = gateway;
        co_return LLMDefaults::resolveCall(call);
    }
    case CapabilitySource::Personal: {
        // A missing base or key is reported in the route's last field instead of moving the call
        // to another vendor. Only a missing model is made good, with the default one.
        const std::optional<Endpoint> found = co_await personalEndpoint(item.id, CapabilityKind::Llm);
        if (!found)
            co_return LLMDefaults::CallRoute{requestedBase, requestedModel, personalKey, false, personalMissing};
        if (found->key.isEmpty())
            co_return LLMDefaults::CallRoute{found->base, found->model, QString(), false, LLMDefaults::personalKeyMissing};
        co_return LLMDefaults::CallRoute{found->base, found->model.isEmpty() ? model : found->model, found->key, false,
                                         QString()};
    }
    case CapabilitySource::Local:
        break;
    }
    // A local item gets no key, only the gateway's address and the message that no local model is
    // connected.
    co_return LLMDefaults::CallRoute{gateway, model, QString(), true, localLLMMissing};
}

// A given itemId is used without asking the hub; otherwise the item in effect is looked up. The
// result is empty when there is no item, when the id is empty or does not parse, or when a
// personal item has no base.
QCoro::Task<std::optional<CapabilityRoute::Endpoint>> CapabilityRoute::endpoint(CapabilityKind kind,
                                                                               std::optional<QString> itemId) const
{
    QString id;
    if (itemId) {
        id = *itemId;
    } else {
        const std::optional<CapabilityItem> item = co_await itemInEffect(kind);
        if (!item)
            co_return std::nullopt;
        id = item->id;
    }
    if (id.isEmpty())
        co_return std::nullopt;
    const ParsedCapabilityId parsed = CapabilityIds::parse(id);
    if (!parsed.valid || !parsed.source)
        co_return std::nullopt;
    switch (*parsed.source) {
    case CapabilitySource::Personal: {
        const std::optional<Endpoint> personal = co_await personalEndpoint(id, kind);
        co_return personal;
    }
    case CapabilitySource::System: {
        const WeeklyKeyPeek week = co_await m_weekly.peek();
        const QString gateway = gatewayBase();
        // A weekly base applies only as far as weekBaseOr() allows. A weekly key that is not valid
        // is left out, yet the endpoint is still returned, with an empty key.
        const QString base = Text::trimmed(week.base).isEmpty() ? gateway : weekBaseOr(gateway, week.base);
        const QString key = week.valid && !week.key.isEmpty() ? week.key : QString();
        co_return Endpoint{base, key, defaultModel(kind), QString(), false, id, CapabilitySource::System};
    }
    case CapabilitySource::Local:
        break;
    }
    // A local item has no address to call, so base, key and model stay empty, while id and source
    // still tell the caller what was chosen.
    co_return Endpoint{QString(), QString(), QString(), QString(), false, id, CapabilitySource::Local};
}

// Unlike endpoint(), this gives a value in every case: if the system id yields nothing, the
// gateway's address comes back without key or model.
QCoro::Task<CapabilityRoute::Endpoint> CapabilityRoute::systemEndpoint(CapabilityKind kind) const
{
    const QString id = systemId(kind);
    const std::optional<Endpoint> found = co_await endpoint(kind, id);
    if (found)
        co_return *found;
    co_return Endpoint{gatewayBase(), QString(), QString(), QString(), false, id, CapabilitySource::System};
}

QCoro::Task<QString> CapabilityRoute::speechItemId(CapabilityKind kind) const
{
    const std::optional<CapabilityItem> item = co_await itemInEffect(kind);
    co_return item ? item->id : systemId(kind);
}

QCoro::Task<CapabilityRoute::SpeechChoice> CapabilityRoute::speechChoice(CapabilityKind cap, bool localReady) const
{
    const QString id = co_await speechItemId(cap);
    switch (MacSpeechPlan::choose(id, localReady)) {
    case MacSpeechPlan::Choice::Personal: {
        const std::optional<Endpoint> found = co_await personalEndpoint(id, cap);
        // A personal voice whose base cannot be found stays a Personal choice with an empty base,
        // so the caller has to check the base before using it.
        const Endpoint empty{QString(), QString(), QString(), QString(), false, id, CapabilitySource::Personal};
        co_return SpeechChoice{SpeechChoice::Kind::Personal, found.value_or(empty)};
    }
    case MacSpeechPlan::Choice::Local:
        co_return SpeechChoice{SpeechChoice::Kind::Local, {}};
    case MacSpeechPlan::Choice::Gateway:
        break;
    }
    const Endpoint gateway = co_await systemEndpoint(cap);
    co_return SpeechChoice{SpeechChoice::Kind::Gateway, gateway};
}
