#include "Settings/VoiceFlowCardModel.h"

#include "Clients/ModelClient.h"
#include "Clients/SystemFallbackStore.h"
#include "Dialog/OwnModel.h"
#include "Platform/TraceText.h"
#include "Records/DeskSettings.h"
#include "Services/CapabilityIds.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Speech/VoiceRoute.h"
#include "Support/Text.h"
#include "Voice/SpeechCatalog.h"

#include <QHostAddress>
#include <QUrl>

namespace {

// The last card built and what it was built from, shared by every card of the process: the
// menus read the catalogue, so an unchanged card is not built again.
struct Memo {
    VoiceModelTab::Saved saved;
    QString extra;
    CapabilityHub::Snapshot hub;
    VoiceModelTab::Card card;
};

std::optional<Memo> &memo()
{
    static std::optional<Memo> kept;
    return kept;
}

// Length-prefixed, so no id or name can make two different lists read the same; "-" is a
// list not read yet, "0:" an empty one.
QString rendered(const std::optional<QList<VoiceModelTab::Device>> &devices)
{
    if (!devices)
        return QStringLiteral("-");
    QString text = QString::number(devices->size()) + u':';
    for (const VoiceModelTab::Device &device : *devices) {
        for (const QString &part : {device.id, device.name})
            text += QString::number(part.size()) + u'.' + part;
    }
    return text;
}

QVariantList options(const VoiceModelTab::Menu &menu)
{
    QVariantList list;
    for (const VoiceModelTab::Item &item : menu.options)
        list.append(QVariantMap{{QStringLiteral("id"), item.id}, {QStringLiteral("label"), item.label}});
    return list;
}

// A model served on this computer (a loopback address or "localhost") runs here, not in
// the cloud: "http://127.0.0.1:11434/v1" -> true.
bool onThisComputer(const QString &base)
{
    const QString host = QUrl(Text::trimmed(base)).host().toLower();
    if (host == u"localhost" || host.endsWith(u".localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A voice served by the gateway: the catalogue's system item, or the fixed rows' gateway
// recognition and reading.
bool onSystem(const QString &id)
{
    return CapabilityIds::parse(id).source == CapabilitySource::System || VoiceModelTab::isZaruz(id)
        || VoiceModelTab::isR2T2(id);
}

// The label of the menu's first entry that runs on this computer, empty when none does.
QString localEntry(const VoiceModelTab::Menu &menu)
{
    for (const VoiceModelTab::Item &item : menu.options) {
        if (CapabilityIds::parse(item.id).source == CapabilitySource::Local)
            return item.label;
    }
    return {};
}

} // namespace

VoiceFlowCardModel::VoiceFlowCardModel(QObject *parent)
    : QObject(parent)
{
}

void VoiceFlowCardModel::setParts(FlowStepParts parts)
{
    m_parts = std::move(parts);
    if (m_choices)
        m_choices->setParts(m_parts);
}

void VoiceFlowCardModel::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    if (m_session)
        m_session->records()->disconnect(this);
    delete m_choices;
    m_choices = nullptr;
    m_hub.reset();
    m_session = session;
    if (session) {
        m_choices = new FlowStepChoices(*session, this);
        m_choices->setParts(m_parts);
        connect(m_choices, &FlowStepChoices::changed, this, [this] {
            reloadHub();
            reloadRoute();
            refreshRows();
        });
        connect(session->records(), &RecordsState::settingsChanged, this, [this] {
            reloadRoute();
            refreshRows();
        });
        // The key loaded or saved, the weekly key fetched: the route that answers may move.
        connect(session->records(), &RecordsState::keyReadyChanged, this, [this] {
            reloadRoute();
            refreshRows();
        });
        connect(session->records(), &RecordsState::systemKeyTickChanged, this, &VoiceFlowCardModel::reloadRoute);
        connect(&session->services().capabilityHub(), &CapabilityHub::picked, this, [this] {
            reloadHub();
            reloadRoute();
        });
        reloadHub();
        reloadRoute();
        // Until the read ends, the last card's catalogue: a card opened again draws its menus
        // at once instead of empty rows.
        if (!m_hub && memo())
            m_hub = memo()->hub;
    }
    refreshRows();
    Q_EMIT sessionChanged();
}

VoiceModelTab::Saved VoiceFlowCardModel::saved() const
{
    const DeskSettings &s = m_session->records()->settings();
    VoiceModelTab::Saved saved;
    saved.mic = s.audioInput;
    saved.asr = s.asrRoute;
    saved.tts = s.ttsRoute;
    saved.speaker = s.speakerRoute;
    saved.llmPreset = s.modelPreset;
    saved.llmModel = FlowStepChoices::shownModel(s);
    saved.personal = m_choices->personal();
    saved.rememberedInputName = m_choices->inputName();
    saved.rememberedOutputName = m_choices->outputName();
    return saved;
}

QString VoiceFlowCardModel::extra() const
{
    const CapabilityHub &hub = m_session->services().capabilityHub();
    return QStringList{QString::number(hub.revision()), QString::number(hub.extraLocalItems().size()),
                       rendered(m_choices->inputs()), rendered(m_choices->outputs())}
        .join(u'|');
}

std::optional<VoiceModelTab::Card> VoiceFlowCardModel::card() const
{
    if (!m_session || !m_choices)
        return std::nullopt;
    // The fixed rows of a switched-off catalogue need no read of it.
    if (hubEnabled() && !m_hub)
        return std::nullopt;
    const VoiceModelTab::Saved s = saved();
    const QString x = extra();
    const CapabilityHub::Snapshot hub = hubEnabled() ? *m_hub : CapabilityHub::Snapshot{};
    std::optional<Memo> &kept = memo();
    // The catalogue read belongs to the key too: account rows synced in do not move the
    // revision, and must still show.
    if (kept && kept->saved == s && kept->extra == x && kept->hub == hub)
        return kept->card;
    VoiceModelTab::Card built = VoiceModelTab::card(s, m_choices->inputs(), m_choices->outputs(), hub);
    kept = Memo{s, x, hub, built};
    return built;
}

void VoiceFlowCardModel::refreshRows()
{
    const std::optional<VoiceModelTab::Card> c = card();
    QVariantList rows;
    if (c) {
        struct Row {
            const char *index;
            QString title;
            const char *ident;
            const VoiceModelTab::Menu &menu;
            const VoiceModelTab::Badge *badge;
            std::optional<CapabilityKind> kind;
        };
        const Row steps[] = {
            {"1", QStringLiteral("采集设备"), "", c->mic, nullptr, std::nullopt},
            {"2", QStringLiteral("识别"), "ModelSelectASR", c->asr, &c->asrBadge, CapabilityKind::Asr},
            {"3", QStringLiteral("大模型"), "ModelSelectLLM", c->llm, &c->llmBadge, CapabilityKind::Llm},
            {"4", QStringLiteral("朗读"), "ModelSelectTTS", c->tts, &c->ttsBadge, CapabilityKind::Tts},
            {"5", QStringLiteral("播放设备"), "", c->speaker, nullptr, std::nullopt},
        };
        const QString epoch = QString::number(m_choices->pickerEpoch());
        const auto *route = m_session->controller<VoiceRoute>();
        const bool microphone = route && route->hasMicrophone();
        for (const Row &step : steps) {
            VoiceModelTab::Menu menu = step.menu;
            std::optional<VoiceModelTab::Badge> badge;
            if (step.badge)
                badge = *step.badge;
            // The computer's entry names no microphone the computer does not list, as the
            // voice summary does not.
            if (&step.menu == &c->mic && !microphone) {
                for (VoiceModelTab::Item &item : menu.options) {
                    if (item.id == u"computer")
                        item.label = SpeechCatalog::noMicrophone;
                }
            }
            // The catalogue's choice is not what answers while the pupil's own key does: the row
            // shows that route, first in its menu.
            if (step.kind == CapabilityKind::Llm && m_route.kind == AnswerRoute::Now::Kind::OwnKey) {
                menu.options.prepend({ownItemId, m_route.name + QStringLiteral(" · ") + OwnModel::ownKeyNote});
                menu.current = ownItemId;
                badge = onThisComputer(m_route.base)
                    ? VoiceModelTab::Badge{QStringLiteral("本地"), VoiceModelTab::customOrigin, true}
                    : VoiceModelTab::Badge{QStringLiteral("云端"), VoiceModelTab::customOrigin, false};
            }
            // Nothing answers (no key of the pupil's, no weekly key): the catalogue's choice
            // would name a model that cannot, so the row says that instead, without a badge.
            // Only once the key store was read, and by a keyring that answers: until then the
            // key may still come.
            if (step.kind == CapabilityKind::Llm && m_routeRead && m_route.kind == AnswerRoute::Now::Kind::None
                && m_session->records()->keyReady() && m_session->services().secrets().answering()) {
                menu.options.prepend({noneItemId, noneLabel});
                menu.current = noneItemId;
                badge.reset();
            }
            // The system's voice without the weekly key it needs: say so, and what to do.
            if ((step.kind == CapabilityKind::Asr || step.kind == CapabilityKind::Tts) && systemVoiceOut()
                && onSystem(menu.current)) {
                const QString id = noVoicePrefix + CapabilityKinds::toString(*step.kind);
                menu.options.prepend({id, noVoiceLabel});
                menu.current = id;
                badge.reset();
            }
            rows.append(QVariantMap{
                {QStringLiteral("index"), QString::fromLatin1(step.index)},
                {QStringLiteral("title"), step.title},
                {QStringLiteral("ident"), QString::fromLatin1(step.ident)},
                {QStringLiteral("kind"), step.kind ? CapabilityKinds::toString(*step.kind) : QString()},
                {QStringLiteral("options"), options(menu)},
                {QStringLiteral("current"), menu.current},
                {QStringLiteral("key"), step.title + u'-' + epoch + u'-' + menu.current},
                {QStringLiteral("hasBadge"), badge.has_value()},
                {QStringLiteral("locality"), badge ? badge->locality : QString()},
                {QStringLiteral("origin"), badge ? badge->origin : QString()},
                {QStringLiteral("local"), badge && badge->local},
            });
        }
    }
    if (rows == m_rows)
        return;
    m_rows = rows;
    Q_EMIT rowsChanged();
}

QString VoiceFlowCardModel::testing() const
{
    return m_testing ? CapabilityKinds::toString(*m_testing) : QString();
}

QString VoiceFlowCardModel::testLine(CapabilityKind kind) const
{
    const auto found = m_testLines.find(kind);
    return found == m_testLines.end() ? QString() : found->second;
}

QVariantMap VoiceFlowCardModel::testLines() const
{
    QVariantMap lines;
    for (const auto &[kind, line] : m_testLines)
        lines.insert(CapabilityKinds::toString(kind), line);
    return lines;
}

void VoiceFlowCardModel::setTesting(std::optional<CapabilityKind> kind)
{
    if (m_testing == kind)
        return;
    m_testing = kind;
    Q_EMIT testingChanged();
}

void VoiceFlowCardModel::run(QCoro::Task<> task)
{
    QCoro::connect(std::move(task), this, [] {});
}

void VoiceFlowCardModel::reloadHub()
{
    if (m_session && hubEnabled())
        run(readHub());
}

QCoro::Task<> VoiceFlowCardModel::readHub()
{
    QPointer self(this);
    const quint64 read = ++m_hubReads;
    const CapabilityHub::Snapshot snapshot = co_await m_session->services().capabilityHub().snapshot();
    if (!self || read != m_hubReads)
        co_return;
    m_hub = snapshot;
    refreshRows();
}

void VoiceFlowCardModel::reloadRoute()
{
    if (m_session)
        run(readRoute());
}

QCoro::Task<> VoiceFlowCardModel::readRoute()
{
    QPointer self(this);
    if (!m_session)
        co_return;
    const quint64 read = ++m_routeReads;
    const AnswerRoute::Now now = co_await AnswerRoute::now(*m_session);
    if (!self || !m_session || read != m_routeReads)
        co_return;
    const WeeklyKeyPeek week = co_await m_session->services().weeklyKey().peek();
    const bool weekKey = week.valid && !week.key.isEmpty();
    if (!self || read != m_routeReads || (m_routeRead && now == m_route && m_weekKey == weekKey))
        co_return;
    m_route = now;
    m_routeRead = true;
    m_weekKey = weekKey;
    refreshRows();
}

bool VoiceFlowCardModel::systemVoiceOut() const
{
    return m_session && m_weekKey == false && m_session->records()->keyReady()
        && m_session->services().secrets().answering();
}

QString VoiceFlowCardModel::noVoiceTrial(const QString &local)
{
    const QString head = QStringLiteral("系统语音要系统保底 Key，这台电脑还没有：在本页「系统保底」点「重新申请」，"
                                        "或到「设置 → 系统」登录账号后自动领取");
    if (local.isEmpty())
        return head + QStringLiteral("。");
    return head + QStringLiteral("；现在可以在这一行改选「") + local + QStringLiteral("」。");
}

void VoiceFlowCardModel::appear()
{
    if (!m_choices)
        return;
    // The names read back announce a change, and every change reads the catalogue again.
    run(m_choices->reloadSavedNames());
    run(startTask());
}

QCoro::Task<> VoiceFlowCardModel::startTask()
{
    QPointer self(this);
    if (!m_session || !m_choices)
        co_return;
    const DeskSettings &s = m_session->records()->settings();
    const QString token = Text::trimmed(s.accountToken);
    if (s.signedIn && !token.isEmpty()) {
        const bool synced = co_await m_session->services().prefsSync().syncNow(token);
        Q_UNUSED(synced); // a failed sync leaves the catalogue as it was, which is aligned all the same
        if (!self || !m_session)
            co_return;
        co_await m_choices->syncPresetFromCapabilityHub();
    } else {
        m_choices->resetLoggedOutLLMSettings();
    }
    if (self)
        co_await m_choices->reloadPersonal();
}

void VoiceFlowCardModel::refreshDevices()
{
    run(refresh());
}

QCoro::Task<> VoiceFlowCardModel::refresh()
{
    QPointer self(this);
    if (!m_session || !m_choices)
        co_return;
    m_choices->readDevices();
    co_await m_session->services().providers().syncCapabilityHub();
    if (!self || !m_session)
        co_return;
    co_await m_choices->reloadPersonal();
    if (!self)
        co_return;
    reloadHub();
    AskTrace::trace(QStringLiteral("voice devices refresh in=")
                    + QString::number(m_choices->inputs().value_or(QList<VoiceModelTab::Device>()).size())
                    + QStringLiteral(" out=")
                    + QString::number(m_choices->outputs().value_or(QList<VoiceModelTab::Device>()).size()));
}

void VoiceFlowCardModel::pick(int row, const QString &id)
{
    if (!m_choices)
        return;
    if (VoiceModelTab::isAdd(id)) {
        m_choices->addModel();
        return;
    }
    // Already the route that answers, or a line that none does.
    if (id == ownItemId || id.startsWith(noVoicePrefix))
        return;
    switch (row) {
    case 0:
        m_choices->applyMic(id);
        break;
    case 1:
        run(m_choices->applyASR(id));
        break;
    case 2:
        run(m_choices->applyLLM(id));
        break;
    case 3:
        run(m_choices->applyTTS(id));
        break;
    case 4:
        m_choices->applySpeaker(id);
        break;
    default:
        break;
    }
}

void VoiceFlowCardModel::runTry(const QString &kind)
{
    const std::optional<CapabilityKind> parsed = CapabilityKinds::fromString(kind);
    if (parsed && !m_testing)
        run(tryKind(*parsed));
}

void VoiceFlowCardModel::runTryAll()
{
    if (!m_testing)
        run(tryAll());
}

void VoiceFlowCardModel::failover()
{
    if (m_choices)
        run(m_choices->failover());
}

QString VoiceFlowCardModel::fallbackItem(CapabilityKind kind, const QString &asrRoute)
{
    switch (kind) {
    case CapabilityKind::Llm:
        return QStringLiteral("system:llm");
    case CapabilityKind::Tts:
        return QStringLiteral("system:tts");
    case CapabilityKind::Asr:
        break;
    }
    return VoiceModelTab::isR2T2(asrRoute) ? VoiceModelTab::r2t2ID : QStringLiteral("system:asr");
}

QString VoiceFlowCardModel::trialLine(const CapabilityTestResult &result)
{
    return (result.ok ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + result.message;
}

QCoro::Task<> VoiceFlowCardModel::tryKind(CapabilityKind kind)
{
    QPointer self(this);
    if (!m_session)
        co_return;
    // The services outlive the session and the card.
    DeskServices &services = m_session->services();
    setTesting(kind);
    const CapabilityHub::Lookup found = co_await services.capabilityHub().selected(kind);
    if (!self)
        co_return;
    if (!m_session) {
        setTesting(std::nullopt);
        co_return;
    }
    const QString id = found.ok() ? found.value().id : fallbackItem(kind, m_session->records()->settings().asrRoute);
    CapabilityTestResult result;
    if (kind != CapabilityKind::Llm && systemVoiceOut() && onSystem(id)) {
        // Not sent anywhere: without the weekly key the gateway has nothing to answer with.
        const std::optional<VoiceModelTab::Card> shown = card();
        const QString local = shown ? localEntry(kind == CapabilityKind::Asr ? shown->asr : shown->tts) : QString();
        result = CapabilityTestResult{false, noVoiceTrial(local), QStringLiteral("system voice without a weekly key")};
    } else if (kind == CapabilityKind::Llm && m_route.kind == AnswerRoute::Now::Kind::OwnKey) {
        // What answers is the pupil's own key at its vendor, so that is what is tried.
        const AnswerRoute::Now own = m_route;
        const ModelClient::FirstRun tried = co_await services.models().probeOwnKey(own.base, m_session->start().apiKey, own.model);
        result = CapabilityTestResult{tried.ok, tried.message, QStringLiteral("own route=") + own.name};
    } else {
        const std::optional<CapabilityProbes::Endpoint> endpoint = co_await services.route().endpoint(kind, id);
        result = co_await services.probes().test(kind, id, endpoint);
    }
    if (!self)
        co_return;
    m_testLines[kind] = trialLine(result);
    Q_EMIT testLinesChanged();
    setTesting(std::nullopt);
    AskTrace::trace(QStringLiteral("cap try ") + CapabilityKinds::toString(kind) + QStringLiteral(" ok=")
                    + (result.ok ? QStringLiteral("true") : QStringLiteral("false")) + u' '
                    + TraceText::clean(result.detail));
}

QCoro::Task<> VoiceFlowCardModel::tryAll()
{
    QPointer self(this);
    for (const CapabilityKind kind : {CapabilityKind::Asr, CapabilityKind::Llm, CapabilityKind::Tts}) {
        co_await tryKind(kind);
        if (!self)
            co_return;
    }
}
