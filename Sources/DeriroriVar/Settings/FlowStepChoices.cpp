/*
 * Turns an entry picked on the card into changes in up to three places: the catalogue's selection,
 * the session's settings and the account's remembered provider. Microphone and speaker picks are
 * applied at once, while the recognition, voice and language-model picks are coroutines that first
 * wait for m_turns. After an await they check that this object still exists, and the store too
 * before using it again. changed() then tells the card to read the state anew.
 */
#include "Settings/FlowStepChoices.h"

#include "Account/SettingsModelKeyActions.h"
#include "Dialog/FirstRunModel.h"
#include "Platform/MacAudioDeviceList.h"
#include "Platform/SoundServer.h"
#include "Records/DeskSettings.h"
#include "Services/CapabilityHub.h"
#include "Services/CapabilityIds.h"
#include "Services/SharedDefaults.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Speech/VoiceRoute.h"
#include "Support/Text.h"

#include <QSettings>

#include <utility>

namespace {

const QString personalPrefix = QStringLiteral("personal:");
const QString devicePrefix = QStringLiteral("dev:");

// Tells an id the catalogue takes as it stands from one the apply methods must map first:
// "local:avspeech" passes, a bare "avspeech" does not.
bool isCatalogueId(const QString &id)
{
    return id.startsWith(QStringLiteral("local:")) || id.startsWith(QStringLiteral("system:"))
        || id.startsWith(personalPrefix);
}

// Three ids stand for the one system model, and applyLLM treats them alike.
bool isSystemModel(const QString &id)
{
    return id == AccountProvidersSync::officialID || id == QStringLiteral("system:llm") || id == FirstRunModel::presetID;
}

} // namespace

FlowStepChoices::FlowStepChoices(SessionStore &store, QObject *parent)
    : QObject(parent)
    , m_store(&store)
{
}

FlowStepChoices::~FlowStepChoices() = default;

// Dereferences m_store without a check, so callers test live() first, and again after an await,
// during which the store can go away.
const DeskSettings &FlowStepChoices::settings() const
{
    return m_store->records()->settings();
}

// The field is "mic", "speaker", "asr" or "tts". Without a VoiceRoute controller nothing happens.
void FlowStepChoices::cascade(const QString &field, const QString &value)
{
    if (auto *route = m_store->controller<VoiceRoute>())
        route->cascadeVoice(field, value);
}

// Preset, base and model are written in one edit, so the three fields keep describing the same
// provider.
void FlowStepChoices::systemModelDefaults()
{
    const QString base = SharedDefaults::systemGatewayBase(m_store->env());
    m_store->records()->editSettings([&](DeskSettings &s) {
        s.modelPreset = FirstRunModel::presetID;
        s.modelBase = base;
        s.modelName = SharedDefaults::defaultLLMModel();
    });
}

// Changes the preset alone; base and model keep their previous values until the caller writes
// them.
void FlowStepChoices::setPreset(const QString &preset)
{
    m_store->records()->editSettings([&](DeskSettings &s) { s.modelPreset = preset; });
}

QSettings &FlowStepChoices::defaults()
{
    if (m_parts.defaults)
        return *m_parts.defaults;
    // Made on first use and kept, so an injected store means no QSettings is ever created here.
    if (!m_ownDefaults)
        m_ownDefaults = std::make_unique<QSettings>();
    return *m_ownDefaults;
}

// The name is empty both before the first read and when no device has the id; the result does not
// tell the two apart.
QString FlowStepChoices::deviceName(const std::optional<QList<VoiceModelTab::Device>> &devices, const QString &id)
{
    if (!devices)
        return {};
    for (const VoiceModelTab::Device &device : *devices) {
        if (device.id == id)
            return device.name;
    }
    return {};
}

// The first read that uses a real list subscribes to the sound server, whose callback calls this
// method again. std::exchange raises the flag before follow() runs, so those repeated reads do not
// subscribe a second time.
void FlowStepChoices::readDevices()
{
    // True only when both readers are supplied. With just one, the other list still comes from the
    // platform and has to be followed.
    const bool own = m_parts.inputDevices && m_parts.outputDevices;
    m_inputs = m_parts.inputDevices ? m_parts.inputDevices() : MacAudioDeviceList::inputDevices();
    m_outputs = m_parts.outputDevices ? m_parts.outputDevices() : MacAudioDeviceList::outputDevices();
    Q_EMIT changed();
    // The lists follow the sound server as it goes and comes back.
    if (!own && !std::exchange(m_devicesAgain, true))
        SoundServer::follow(this, [this](const SoundServer::Facts &) { readDevices(); });
}

void FlowStepChoices::applyMic(const QString &id)
{
    if (!live())
        return;
    if (id == VoiceModelTab::phoneID) {
        cascade(QStringLiteral("mic"), VoiceModelTab::phoneID);
        return;
    }
    // For "dev:abc" the uid is "abc". Its name comes from the last list read, so a device missing
    // there is remembered with an empty name.
    if (id.startsWith(devicePrefix)) {
        const QString uid = id.mid(devicePrefix.size());
        m_inputName = deviceName(m_inputs, uid);
        defaults().setValue(inputNameKey, m_inputName);
        defaults().setValue(inputUIDKey, uid);
        if (m_parts.useInput)
            m_parts.useInput(uid);
        else
            MacAudioDeviceList::useInputInBackground(uid);
        Q_EMIT changed();
    }
    // Reached for every id but the phone's, with or without "dev:": the route only says
    // "computer", and which microphone that means was settled above.
    cascade(QStringLiteral("mic"), QStringLiteral("computer"));
}

void FlowStepChoices::applySpeaker(const QString &id)
{
    if (!live())
        return;
    if (id == VoiceModelTab::phoneID) {
        cascade(QStringLiteral("speaker"), VoiceModelTab::phoneID);
        return;
    }
    // Only the name: the system's default output stays as it is.
    if (id.startsWith(devicePrefix)) {
        // No uid is stored for an output, only the name to show.
        m_outputName = deviceName(m_outputs, id.mid(devicePrefix.size()));
        defaults().setValue(outputNameKey, m_outputName);
        Q_EMIT changed();
    }
    cascade(QStringLiteral("speaker"), QStringLiteral("computer"));
}

// The id is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> FlowStepChoices::applyASR(QString id)
{
    // Made before the first await: if this object is destroyed while the coroutine waits, self
    // reads null and no member may be touched.
    QPointer self(this);
    // Held until the coroutine ends, across the awaits below, so a pick made later writes its
    // settings after this one.
    const AsyncLock::Hold turn = co_await m_turns.hold();
    if (!self || !live())
        co_return;
    const QString asr = QStringLiteral("asr");
    // With the catalogue off, every id that isR2T2() does not accept ends at the local recogniser.
    if (!CapabilityHub::enabled() || VoiceModelTab::isR2T2(id)) {
        // The gateway's streaming recognition is a route, not a catalogue item.
        cascade(asr, VoiceModelTab::isR2T2(id) ? VoiceModelTab::r2t2ID : VoiceModelTab::asrLocalID);
        co_return;
    }
    // "local:x" stays as it is, asrLocalID becomes "local:apple-speech" and any other plain id
    // becomes "system:asr". Further down, the first two reach the route as asrLocalID, while
    // "system:asr" is passed on unchanged.
    const QString item = isCatalogueId(id)                 ? id
        : id == VoiceModelTab::asrLocalID                  ? QStringLiteral("local:apple-speech")
                                                           : QStringLiteral("system:asr");
    const auto refused = co_await m_store->services().capabilityHub().select(CapabilityKind::Asr, item);
    Q_UNUSED(refused); // the route is applied all the same
    if (!self || !live())
        co_return;
    // Every local recogniser, the phone's too, listens through the desk's own route.
    cascade(asr, item.startsWith(QStringLiteral("local:")) ? VoiceModelTab::asrLocalID : item);
    Q_EMIT changed();
}

QCoro::Task<> FlowStepChoices::applyTTS(QString id)
{
    QPointer self(this);
    const AsyncLock::Hold turn = co_await m_turns.hold();
    if (!self || !live())
        co_return;
    bool gateway = VoiceModelTab::isZaruz(id);
    if (CapabilityHub::enabled()) {
        // A catalogue id wins over the gateway test; only a plain id is mapped, to "system:tts" or
        // "local:avspeech".
        const QString item = isCatalogueId(id) ? id : gateway ? QStringLiteral("system:tts") : QStringLiteral("local:avspeech");
        const auto refused = co_await m_store->services().capabilityHub().select(CapabilityKind::Tts, item);
        Q_UNUSED(refused);
        if (!self || !live())
            co_return;
        // Decided again from the selected item, since a catalogue id skipped the mapping:
        // "system:tts" leads to the gateway route, while "local:x" and "personal:x" lead to the
        // local voice.
        gateway = item == QStringLiteral("system:tts");
        Q_EMIT changed();
    }
    const QString tts = QStringLiteral("tts");
    if (!gateway) {
        cascade(tts, VoiceModelTab::ttsLocalID);
        co_return;
    }
    // The gateway's voice plays on this computer, so the speaker moves before the route does.
    m_store->records()->editSettings([](DeskSettings &s) { s.speakerRoute = QStringLiteral("computer"); });
    cascade(tts, VoiceModelTab::zaruzRouteID);
}

// The order is catalogue, settings, account pick, personal list. A refusal by the catalogue does
// not stop the later steps.
QCoro::Task<> FlowStepChoices::applyLLM(QString id)
{
    QPointer self(this);
    const AsyncLock::Hold turn = co_await m_turns.hold();
    if (!self || !live())
        co_return;
    DeskServices &services = m_store->services();
    // With the catalogue off, only the official id and ids with the account prefix change the
    // model; any other id just reloads the personal list.
    if (!CapabilityHub::enabled()) {
        if (id == AccountProvidersSync::officialID) {
            systemModelDefaults();
            co_await remember(id);
        } else if (id.startsWith(AccountProvidersSync::prefix)) {
            setPreset(id); // base and model stay as they are
            co_await remember(id);
        }
        if (self && live())
            co_await loadPersonal();
        co_return;
    }
    if (isSystemModel(id)) {
        const auto refused = co_await services.capabilityHub().select(CapabilityKind::Llm, QStringLiteral("system:llm"));
        Q_UNUSED(refused);
        if (!self || !live())
            co_return;
        systemModelDefaults();
        // Whichever of the three system ids was picked, the account remembers the official one.
        co_await remember(AccountProvidersSync::officialID);
    } else {
        // "personal:acct-1" and "acct-1" both give "acct-1". The catalogue gets the id built from
        // it, while the preset and the account get the bare form.
        const QString rest = id.startsWith(personalPrefix) ? id.mid(personalPrefix.size()) : id;
        const QString item = CapabilityIds::make(CapabilitySource::Personal, rest);
        const auto refused = co_await services.capabilityHub().select(CapabilityKind::Llm, item);
        Q_UNUSED(refused);
        if (!self || !live())
            co_return;
        // Written before the records are loaded, so the preset follows the pick even if no record
        // turns up.
        setPreset(rest);
        const AccountProvidersSync::Records records = co_await services.providers().load();
        if (!self || !live())
            co_return;
        // The whole id is looked up first, then the one instanceID() derives from it.
        auto record = records.constFind(rest);
        if (record == records.constEnd())
            record = records.constFind(AccountProvidersSync::instanceID(rest));
        // Without a record the previous base and model stay.
        if (record != records.constEnd()) {
            const QString base = record->baseUrl;
            const QString model = record->model;
            m_store->records()->editSettings([&](DeskSettings &s) {
                s.modelBase = base;
                s.modelName = model;
            });
        }
        co_await remember(rest);
    }
    if (!self || !live())
        co_return;
    // loadPersonal() signals only when the list differs, so the changed() after it is what reports
    // a new model with an unchanged list.
    co_await loadPersonal();
    if (self)
        Q_EMIT changed();
}

// Takes no turn, as applyLLM already holds one, and needs a live store on entry because it reads
// the token from the settings.
QCoro::Task<> FlowStepChoices::remember(QString ident)
{
    const QString token = settings().accountToken;
    const bool kept = co_await m_store->services().providerPicks().rememberSelection(std::move(ident), token);
    Q_UNUSED(kept); // an unknown provider or a failed push is the client's own business
}

QCoro::Task<> FlowStepChoices::failover()
{
    QPointer self(this);
    const AsyncLock::Hold turn = co_await m_turns.hold();
    if (!self || !live())
        co_return;
    const auto refused = co_await m_store->services().capabilityHub().applyFailover(CapabilityKind::Llm);
    Q_UNUSED(refused);
    if (!self || !live())
        co_return;
    systemModelDefaults();
    co_await loadPersonal();
    // Testing self is enough here, since the remaining lines use only this object's own members.
    if (!self)
        co_return;
    ++m_pickerEpoch;
    Q_EMIT changed();
}

void FlowStepChoices::addModel()
{
    // Raising the epoch is what makes the menus rebuild and drop the "add" entry as their choice.
    // It happens even when no page can be opened.
    ++m_pickerEpoch;
    Q_EMIT changed();
    if (m_parts.openPersonalModels)
        m_parts.openPersonalModels();
    else if (auto *pages = live() ? m_store->controller<SettingsModelKeyActions>() : nullptr)
        pages->openPersonalModels();
}

QCoro::Task<> FlowStepChoices::syncPresetFromCapabilityHub()
{
    QPointer self(this);
    const AsyncLock::Hold turn = co_await m_turns.hold();
    if (self && live())
        co_await alignWithCatalogue();
}

// Both callers hold the turn already. An effective id of "personal:acct-1" makes the preset
// "acct-1" and leaves base and model alone.
QCoro::Task<> FlowStepChoices::alignWithCatalogue()
{
    QPointer self(this);
    const QString effective = co_await m_store->services().capabilityHub().effectiveId(CapabilityKind::Llm);
    if (!self || !live())
        co_return;
    if (effective.startsWith(personalPrefix)) {
        setPreset(effective.mid(personalPrefix.size()));
        co_return;
    }
    // An account's model stays: the catalogue not naming it is no pick of the pupil's, and a
    // signed-out desk drops it elsewhere.
    if (settings().modelPreset == QStringLiteral("personal"))
        systemModelDefaults();
}

// Does not look at signedIn itself: the caller decides when it applies, and a preset without the
// account prefix is left untouched.
void FlowStepChoices::resetLoggedOutLLMSettings()
{
    if (live() && settings().modelPreset.startsWith(AccountProvidersSync::prefix))
        systemModelDefaults();
}

QCoro::Task<> FlowStepChoices::reloadSavedNames()
{
    QPointer self(this);
    const AsyncLock::Hold turn = co_await m_turns.hold();
    if (!self || !live())
        co_return;
    // The names are read and announced before the account is asked, so the card need not wait for
    // it to show them.
    m_inputName = defaults().value(inputNameKey).toString();
    m_outputName = defaults().value(outputNameKey).toString();
    Q_EMIT changed();
    if (settings().signedIn) {
        // Synced first because the alignment then asks the catalogue which model is in effect.
        co_await m_store->services().providers().syncCapabilityHub();
        if (!self || !live())
            co_return;
        co_await alignWithCatalogue();
    } else {
        resetLoggedOutLLMSettings();
    }
    if (self && live())
        co_await loadPersonal();
}

QCoro::Task<> FlowStepChoices::reloadPersonal()
{
    QPointer self(this);
    const AsyncLock::Hold turn = co_await m_turns.hold();
    if (self && live())
        co_await loadPersonal();
}

// Callers hold the turn and have checked the store. Signed out, choices stays empty, which clears
// a list left from an earlier sign-in.
QCoro::Task<> FlowStepChoices::loadPersonal()
{
    QPointer self(this);
    QList<AccountProvidersSync::Choice> choices;
    if (settings().signedIn) {
        const AccountProvidersSync::Records records = co_await m_store->services().providers().load();
        if (!self)
            co_return;
        choices = AccountProvidersSync::hubChoices(records).options;
        choices.removeIf([](const AccountProvidersSync::Choice &c) { return c.id == AccountProvidersSync::officialID; });
    }
    // An equal list sends no signal, so a reload that brings nothing new does not disturb the
    // card.
    if (choices == m_personal)
        co_return;
    m_personal = choices;
    Q_EMIT changed();
}

// The account prefix is tested first, so an account's own model keeps its name even if it contains
// "deepseek". Otherwise " DeepSeek-Chat " is trimmed, matched in lower case and shown as the
// default, while "my-model" is shown as it is.
QString FlowStepChoices::shownModel(const DeskSettings &settings)
{
    const QString model = Text::trimmed(settings.modelName);
    const QString preset = Text::trimmed(settings.modelPreset);
    if (preset.startsWith(AccountProvidersSync::prefix))
        return model.isEmpty() ? SharedDefaults::defaultLLMModel() : model;
    if (model.isEmpty() || model.toLower().contains(QStringLiteral("deepseek")))
        return SharedDefaults::defaultLLMModel();
    return model;
}

QString FlowStepChoices::shownModel() const
{
    return live() ? shownModel(settings()) : SharedDefaults::defaultLLMModel();
}
