/*
 * Lets the pupil try a model key of their own, keeps it once the test passes, and words which
 * route answers questions now. Binding a session loads the fields from the saved settings and
 * starts a route read, which runs again on settings, key and keyring changes. The test copies the
 * fields, probes the model, then stores the key, the settings and the settings snapshot before
 * saving. Tests and route reads are coroutines, so after a wait they check that the model, and
 * where needed the session, still exists. A counter keeps an older route read from overwriting a
 * newer one.
 */
#include "Settings/ModelKeyCardModel.h"

#include "Account/ModelKeyActions.h"
#include "Chat/LLMDefaults.h"
#include "Clients/ModelClient.h"
#include "Dialog/OwnModel.h"
#include "Platform/TraceText.h"
#include "Services/ModelBook.h"
#include "Services/SharedDefaults.h"
#include "Session/AskTrace.h"
#include "Session/DeskServices.h"
#include "Session/SessionStore.h"
#include "Settings/SettingsViewState.h"
#include "Support/Text.h"

ModelKeyCardModel::ModelKeyCardModel(QObject *parent)
    : QObject(parent)
{
}

void ModelKeyCardModel::setSession(SessionStore *session)
{
    if (m_session == session)
        return;
    if (m_session)
        m_session->records()->disconnect(this);
    m_session = session;
    if (session) {
        // Each signal starts its own read, and several may overlap; readRoute sorts out which one
        // counts.
        const auto reread = [this] { run(readRoute()); };
        connect(session->records(), &RecordsState::settingsChanged, this, reread);
        connect(session->records(), &RecordsState::keyReadyChanged, this, reread);
        connect(session->records(), &RecordsState::systemKeyTickChanged, this, reread);
        // What the keyring held back is read again once it answers.
        session->services().secrets().whenAnswering(this, reread);
        // The fields are filled only here or on an explicit load, not on later settings changes,
        // so a change elsewhere does not overwrite what is being typed.
        load();
        reread();
    }
    Q_EMIT sessionChanged();
}

void ModelKeyCardModel::setView(SettingsViewState *view)
{
    if (m_view == view)
        return;
    m_view = view;
    Q_EMIT viewChanged();
}

QVariantList ModelKeyCardModel::presets()
{
    QVariantList list;
    for (const OwnModel::Choice &c : OwnModel::choices())
        list.append(QVariantMap{{QStringLiteral("value"), c.id}, {QStringLiteral("title"), c.label}});
    return list;
}

bool ModelKeyCardModel::editable() const
{
    return preset() == ModelBook::customID;
}

void ModelKeyCardModel::load()
{
    if (!m_session)
        return;
    const DeskSettings &s = m_session->records()->settings();
    // Only a custom model has its base and name restored from the settings. Any other saved preset
    // id leads to the first choice in the list.
    if (s.modelPreset == ModelBook::customID) {
        setPreset(ModelBook::customID);
        setBase(s.modelBase);
        setModel(s.modelName);
        return;
    }
    choosePreset(OwnModel::choices().first().id);
}

void ModelKeyCardModel::fillPreset(const QString &id)
{
    // The first-run vendor's own address and model: the built-in preset's base is the
    // gateway, where the pupil's key is never sent.
    const std::optional<ModelPreset> vendor = m_session ? m_session->services().models().firstRun() : std::nullopt;
    // When there is no first-run vendor, or its id differs, base and model keep their present
    // values.
    if (vendor && vendor->id == id) {
        setBase(vendor->base);
        setModel(vendor->model);
    }
}

void ModelKeyCardModel::choosePreset(const QString &id)
{
    const QList<OwnModel::Choice> choices = OwnModel::choices();
    const bool known = std::any_of(choices.begin(), choices.end(), [&](const OwnModel::Choice &c) { return c.id == id; });
    // An unknown id leaves the preset and the fields untouched.
    if (!known)
        return;
    setPreset(id);
    if (id != ModelBook::customID)
        fillPreset(id);
}

void ModelKeyCardModel::testAndSave()
{
    // test checks busy again because it can also be awaited directly.
    if (!busy())
        run(test());
}

QCoro::Task<> ModelKeyCardModel::test()
{
    // The model may be destroyed while the coroutine is suspended; this pointer then turns null,
    // and no member may be touched after that.
    QPointer self(this);
    if (!m_session || busy())
        co_return;
    // A copy of its own: if the card is bound to another session during the probe, the result
    // still goes to the session the test began with.
    QPointer<SessionStore> session = m_session;
    // A blank field tries the key already kept, so only the model can be changed.
    const QString typed = m_view && m_view->keyFieldEdited() ? Text::trimmed(m_view->keyField()) : QString();
    // With " abc " typed the key tried is "abc"; with only spaces typed, or a field not edited, it
    // is the stored one.
    const QString key = typed.isEmpty() ? Text::trimmed(session->start().apiKey) : typed;
    const QString id = preset();
    // Key, preset, base and model are copied before the wait, so what gets saved is exactly what
    // was tested, even if the fields change meanwhile.
    const QString base = Text::trimmed(this->base());
    const QString model = Text::trimmed(this->model());
    if (key.isEmpty()) {
        setNote(noKey);
        co_return;
    }
    // Only custom takes a typed address and name, so only there are they checked before anything
    // is sent.
    if (id == ModelBook::customID) {
        if (const std::optional<QString> problem = OwnModel::baseProblem(base)) {
            setNote(*problem);
            co_return;
        }
        if (model.isEmpty()) {
            setNote(OwnModel::noModel);
            co_return;
        }
    }
    // Busy is set before the first wait, so a second click finds it set; the refusals above return
    // without ever setting it.
    setBusy(true);
    setNote(testing);
    const ModelClient::FirstRun tried = co_await session->services().models().probeOwnKey(base, key, model);
    if (!self)
        co_return;
    setBusy(false);
    AskTrace::trace(QStringLiteral("model key test ok=") + (tried.ok ? QStringLiteral("1") : QStringLiteral("0"))
                    + QStringLiteral(" preset=") + TraceText::clean(id) + QStringLiteral(" route=")
                    + TraceText::clean(OwnModel::routeName(base, model)));
    // A failed test changes neither key nor settings. If the session has gone, the probe's message
    // is shown but nothing is kept.
    if (!tried.ok || !session) {
        setNote(tried.message);
        co_return;
    }
    // One function fills both the live settings and the snapshot, so the two cannot differ in
    // these three fields.
    const auto keep = [&](DeskSettings &d) {
        d.modelPreset = id;
        d.modelBase = base;
        d.modelName = model;
    };
    // The key first: the views that follow the settings read the route with it.
    if (auto *keys = session->controller<ModelKeyActions>())
        keys->saveKey(key);
    session->records()->editSettings(keep);
    // Tested and kept at once: a cancel of the window does not take it back.
    if (auto &snapshot = session->start().settingsSnapshot)
        keep(*snapshot);
    setNote(tried.message + QStringLiteral(" · ") + savedNote);
    const bool written = co_await session->saveSettings();
    Q_UNUSED(written); // a failed write says so in the status line
    // The save is another wait, so the model is checked again before the route is read.
    if (self)
        co_await readRoute();
}

QCoro::Task<> ModelKeyCardModel::readRoute()
{
    QPointer self(this);
    if (!m_session)
        co_return;
    // Each read takes a number and only the latest may write. If reads 1 and 2 overlap and 1
    // finishes last, it sees 1 against 2 and drops its result.
    const quint64 read = ++m_routeReads;
    const AnswerRoute::Now now = co_await AnswerRoute::now(*m_session);
    if (!self || !m_session || read != m_routeReads)
        co_return;
    const DeskSettings &s = m_session->records()->settings();
    const QString host = LLMDefaults::hostOf(s.modelBase);
    // The pupil's own model is named only when a key is stored and the saved base has a host other
    // than the system gateway's. A base on the gateway's host therefore counts as no own model.
    const bool ownKept = !Text::trimmed(m_session->start().apiKey).isEmpty() && !host.isEmpty()
        && host != LLMDefaults::hostOf(SharedDefaults::systemGatewayBase(m_session->env()));
    const SecretStore &secrets = m_session->services().secrets();
    setRouteLine(routeText(now, ownKept ? OwnModel::routeName(s.modelBase, s.modelName) : QString(),
                           secrets.answering() ? std::nullopt : std::optional(secrets.unknownAs())));
    // Kept here until a key is given again: the status line moves on within seconds.
    auto *keys = m_session->controller<ModelKeyActions>();
    setLostKeyLine(keys ? keys->ownKeyAsk().value_or(QString()) : QString());
}

QString ModelKeyCardModel::routeText(const AnswerRoute::Now &now, const QString &ownSaved,
                                     std::optional<SecretStore::Unknown> keyringWaits)
{
    using Kind = AnswerRoute::Now::Kind;
    // The keyring's state matters only when no route was found; the other kinds return before it
    // is looked at.
    switch (now.kind) {
    case Kind::OwnKey:
        return QStringLiteral("现在提问用：") + now.name + QStringLiteral("（") + OwnModel::ownKeyNote + QStringLiteral("）");
    case Kind::Gateway:
        if (ownSaved.isEmpty())
            return QStringLiteral("现在提问用：系统大模型（系统周密钥）");
        return QStringLiteral("现在提问用：系统大模型（系统周密钥）。你的 Key（") + ownSaved
            + QStringLiteral("）在没有周密钥时接上");
    case Kind::Account:
        return QStringLiteral("现在提问用：账号里的模型 ") + now.model;
    case Kind::None:
        break;
    }
    if (keyringWaits) {
        switch (*keyringWaits) {
        case SecretStore::Unknown::Erring:
            return keyringErringText;
        case SecretStore::Unknown::Unreached:
            return keyringUnreachedText;
        case SecretStore::Unknown::Waiting:
            break;
        }
        // Reached for Waiting, whose case only breaks out of the inner switch.
        return keyringWaitText;
    }
    return QStringLiteral("现在还没有能回答的模型：填好 Key、测试通过后就能提问");
}

void ModelKeyCardModel::run(QCoro::Task<> task)
{
    // The task starts running at once, up to its first wait. Nothing is left to do when it ends,
    // hence the empty callback.
    QCoro::connect(std::move(task), this, [] {});
}
