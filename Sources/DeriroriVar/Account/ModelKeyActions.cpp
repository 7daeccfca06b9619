#include "ModelKeyActions.h"

#include "Ask/AskPipeline.h"
#include "Chat/LLMDefaults.h"
#include "Clients/CapabilityRoute.h"
#include "Clients/ModelClient.h"
#include "Phone/PhoneControl.h"
#include "Dialog/OwnModel.h"
#include "Services/AccountProvidersSync.h"
#include "Services/SharedDefaults.h"
#include "Session/AnswerRoute.h"
#include "Session/DeskServices.h"
#include "Session/SessionRoutines.h"
#include "Session/SessionStore.h"
#include "Settings/ModelKeyCardModel.h"
#include "Support/LiveProof.h"
#include "Support/Text.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

ModelKeyActions::ModelKeyActions(SessionStore &store)
    : SessionController(store)
    , m_keys(store.root(), store.services().secrets(), [&services = store.services()] { return !services.secretsKept(); })
{
    store.services().secrets().whenAnswering(this, [this] {
        if (this->store().records()->keyReady() && this->store().start().apiKey.isEmpty() && !m_saved)
            QCoro::connect(loadLateKey(), this, [] {});
    });
}

void ModelKeyActions::bootStep(BootStep step)
{
    if (step == BootStep::KeyLoad)
        startKeyLoad();
}

void ModelKeyActions::startKeyLoad()
{
    if (store().start().keyLoadStarted)
        return;
    store().start().keyLoadStarted = true;
    QCoro::connect(loadKey(), this, [] {});
}

QCoro::Task<> ModelKeyActions::loadKey()
{
    QPointer self(this);
    const QString key = co_await m_keys.load();
    if (!self)
        co_return;
    RecordsState &records = *store().records();
    // A key saved while the load ran is newer than the one just read.
    if (!records.keyReady())
        store().start().apiKey = key;
    records.setKeyReady(true);
    keyInPlace();
}

QCoro::Task<> ModelKeyActions::loadLateKey()
{
    QPointer self(this);
    const AskPipeline::LateLoad late(store().controller<AskPipeline>());
    const QString key = co_await m_keys.load();
    if (!self)
        co_return;
    if (!key.isEmpty() && !m_saved && store().start().apiKey.isEmpty()) {
        store().start().apiKey = key;
        keyInPlace();
        // The sheet asked for a key the keyring held all along.
        store().sheets()->setShowFirstRunKey(false);
        // So did a no-key line said while the key was unknown.
        if (store().chat()->statusLine() == LLMDefaults::chatMissing)
            store().chat()->setStatusLine(QString());
    }
    // A decision held for the keyring's word goes ahead now, with what the keyring gave: a
    // login or a key it held back serves the desk as well as one read at start.
    co_await decideFirstRun(false);
}

std::optional<QString> ModelKeyActions::lostOwnRoute()
{
    if (m_saved || !Text::trimmed(store().start().apiKey).isEmpty())
        return std::nullopt;
    // Gone with an unreadable file, or not there by the word of a store that answered; a store
    // whose word is unknown may still give it.
    DeskServices &services = store().services();
    if (!services.secretsFileLost() && !(store().records()->keyReady() && services.secrets().answering()))
        return std::nullopt;
    // The pupil's own route: a vendor other than the system gateway, as they set it up. An
    // account's model keeps its key with the account.
    const DeskSettings &s = store().records()->settings();
    const QString host = LLMDefaults::hostOf(s.modelBase);
    if (host.isEmpty() || host == LLMDefaults::hostOf(SharedDefaults::systemGatewayBase(store().env()))
        || s.modelPreset.startsWith(AccountProvidersSync::prefix))
        return std::nullopt;
    return OwnModel::routeName(s.modelBase, s.modelName);
}

std::optional<QString> ModelKeyActions::ownKeyAsk()
{
    const std::optional<QString> route = lostOwnRoute();
    if (!route)
        return std::nullopt;
    return store().services().secretsFileLost() ? lostKeyLine(*route) : missingKeyLine(*route);
}

void ModelKeyActions::tellLostKey()
{
    const std::optional<QString> line = ownKeyAsk();
    if (!line)
        return;
    store().chat()->setStatusLine(*line);
    if (!std::exchange(m_lostKeyTraced, true))
        LiveProof::appendLocked(store().services().secretsFileLost() ? QStringLiteral("status key unreadable route=own\n")
                                                                     : QStringLiteral("status key missing route=own\n"));
}

QString ModelKeyActions::lostKeyLine(const QString &route)
{
    return lostKeyHead + QStringLiteral("：请在「设置 → 语音和大模型」重新填入「%1」的 Key").arg(route);
}

QString ModelKeyActions::missingKeyLine(const QString &route)
{
    return missingKeyHead + QStringLiteral("：请在「设置 → 语音和大模型」填入「%1」的 Key").arg(route);
}

bool ModelKeyActions::asksForOwnKey(const QString &line)
{
    return line.startsWith(lostKeyHead) || line.startsWith(missingKeyHead);
}

void ModelKeyActions::keyInPlace()
{
    LiveProof::appendLocked(QStringLiteral("status key len=%1 ready=1\n").arg(Text::graphemeCount(store().start().apiKey)));
    // The pupil's own route stays as they set it; its key, gone with an unreadable file, is
    // asked for where it is set.
    tellLostKey();
    if (!store().start().firstRunScheduled) {
        store().start().firstRunScheduled = true;
        store().services().weeklyPrefetch().kick(&store(), false);
        scheduleFirstRun();
    }
    if (auto *phone = store().controller<PhoneControl>())
        phone->pushModelKeyIfNeeded(QStringLiteral("key-ready"));
    Q_EMIT keyLoaded();
}

QCoro::Task<> ModelKeyActions::waitForKey()
{
    startKeyLoad();
    RecordsState *records = store().records();
    if (records->keyReady())
        co_return;
    QPointer guard(records);
    // Woken by the load, or given up at keyWait; the caller reads whatever key is there.
    const auto woke = co_await qCoro(records, &RecordsState::keyReadyChanged, keyWait);
    Q_UNUSED(woke);
    Q_UNUSED(guard);
}

void ModelKeyActions::saveKey(const QString &key)
{
    const QString trimmed = Text::trimmed(key);
    m_saved = true;
    store().start().apiKey = trimmed;
    store().records()->setKeyReady(true);
    QCoro::connect(storeKey(trimmed), this, [] {});
    // A line about the route before the key (no weekly key, a failed answer) must not outlast
    // it. Read once the caller has put the key's model in place too.
    QTimer::singleShot(0, this, [this, shown = store().chat()->statusLine()] {
        QCoro::connect(followRoute(shown), this, [] {});
    });
}

QCoro::Task<> ModelKeyActions::followRoute(QString shown)
{
    QPointer self(this);
    const AnswerRoute::Now now = co_await AnswerRoute::now(store());
    // A line said since the save is newer news.
    if (!self || store().chat()->statusLine() != shown)
        co_return;
    store().chat()->setStatusLine(ModelKeyCardModel::routeText(now, QString()));
}

QCoro::Task<> ModelKeyActions::storeKey(QString key)
{
    // Whether the keyring took it is not the pupil's concern here: the key is in use either way.
    const bool kept = co_await m_keys.save(key);
    Q_UNUSED(kept);
}

void ModelKeyActions::saveKeyIfChanged(const QString &text)
{
    const QString trimmed = Text::trimmed(text);
    if (trimmed.isEmpty())
        return;
    if (store().records()->keyReady() && trimmed == store().start().apiKey)
        return;
    saveKey(trimmed);
}

QCoro::Task<QString> ModelKeyActions::saveFirstRunKey(QString pasted)
{
    QPointer self(this);
    const QUuid token = store().start().firstRunToken;
    const QString key = Text::trimmed(pasted);
    if (key.isEmpty())
        co_return QString(blankFirstRunKey);
    const QString line = co_await store().services().models().probeDeepSeekKey(key);
    if (!self)
        co_return QString(firstRunCancelled);
    if (store().start().firstRunToken != token || !store().sheets()->showFirstRunKey()) {
        store().chat()->setStatusLine(firstRunCancelled);
        co_return QString(firstRunCancelled);
    }
    if (!SessionRoutines::probeAnswered(line))
        co_return QString(line);
    // The vendor's own address: the pupil's key goes to no other provider.
    const std::optional<ModelPreset> preset = store().services().models().firstRun();
    if (!preset)
        co_return QString(firstRunNoPreset);
    store().records()->editSettings([&](DeskSettings &s) {
        s.modelPreset = preset->id;
        s.modelBase = preset->base;
        s.modelName = preset->model;
    });
    saveKey(key);
    const bool written = co_await store().saveSettings();
    Q_UNUSED(written);
    if (!self)
        co_return QString(line);
    store().sheets()->setShowFirstRunKey(false);
    store().chat()->setStatusLine(firstRunSaved);
    co_return QString(line);
}

void ModelKeyActions::scheduleFirstRun()
{
    // Past the boot animation, so the sheet lands on a settled window; a setup guide or another
    // sheet still up then makes it wait for its closing.
    QTimer::singleShot(m_firstRunDelay, this, [this] { QCoro::connect(endFirstRunDelay(), this, [] {}); });
}

QCoro::Task<> ModelKeyActions::endFirstRunDelay()
{
    co_await decideFirstRun(true);
}

QCoro::Task<> ModelKeyActions::decideFirstRun(bool delayEnds)
{
    // Before the delay's end that end decides; once decided nothing is asked again.
    if (!delayEnds && (!store().start().firstRunDelayDone || store().start().firstRunDecided))
        co_return;
    QPointer self(this);
    // Signed in, or with a model that answers already (a pasted key's own model, a weekly key):
    // the desk has nothing to ask for.
    bool served = co_await store().services().route().isSignedIn();
    if (!self)
        co_return;
    if (!served) {
        if (auto *ask = store().controller<AskPipeline>()) {
            served = co_await ask->canSend();
            if (!self)
                co_return;
        }
    }
    SessionPlain::Start &start = store().start();
    if (delayEnds)
        start.firstRunDelayDone = true;
    if (served && !start.firstRunDecided) {
        start.firstRunDecided = true;
        start.firstRunWaitSettings = false;
        co_return;
    }
    presentFirstRunIfWaiting();
}

void ModelKeyActions::presentFirstRunIfWaiting()
{
    SessionPlain::Start &start = store().start();
    if (!start.firstRunScheduled || !start.firstRunDelayDone || start.firstRunDecided)
        return;
    if (!Text::trimmed(start.apiKey).isEmpty()) {
        start.firstRunDecided = true;
        start.firstRunWaitSettings = false;
        return;
    }
    if (ownKeyUnknown())
        return;
    // Not through the first-run vendor's sheet: it would take the pupil's route away.
    if (lostOwnRoute()) {
        start.firstRunWaitSettings = false;
        start.firstRunDecided = true;
        tellLostKey();
        return;
    }
    const SheetsState &sheets = *store().sheets();
    if (sheets.showSettings() || sheets.showHistory() || store().parentState()->showParent() || sheets.showGuide()
        || sheets.showSetupGuide() || store().chat()->showAnswerQR() || start.setupGuideHold) {
        start.firstRunWaitSettings = true;
        return;
    }
    start.firstRunWaitSettings = false;
    start.firstRunDecided = true;
    LiveProof::appendLocked(QStringLiteral("status first-run key sheet show\n"));
    store().sheets()->setShowFirstRunKey(true);
}

bool ModelKeyActions::ownKeyUnknown()
{
    if (store().services().secrets().answering())
        return false;
    // Signed in by the file's word: the account's token, and the model it serves, only the
    // keyring can give.
    if (store().records()->settings().signedIn)
        return true;
    // A vendor of the pupil's own in the saved settings: they kept a key for it, which only
    // the keyring can give.
    const QString host = LLMDefaults::hostOf(store().records()->settings().modelBase);
    return !host.isEmpty() && host != LLMDefaults::hostOf(SharedDefaults::systemGatewayBase(store().env()));
}
