/*
 * Stands between the voice page's controls and the live session, keeping no copy of what it shows:
 * getters read the session's settings or voice state afresh, and the change signals make the
 * bindings ask again. Plain writes go through edit, while the capture and playback picks also
 * start a cascade in the session's VoiceRoute, which runs the probes and device tests too. The
 * speech language preferences take another path, from their file into the settings view by
 * loadLanguage and back by the choose calls. Without a session or view, reads give blanks or
 * defaults and actions do nothing.
 */
#include "VoicePageModel.h"

#include "Account/SettingsModelKeyActions.h"
#include "Chat/PromptLock.h"
#include "Platform/SoundServer.h"
#include "Services/SharedDefaults.h"
#include "Session/DeskServices.h"
#include "Speech/PermissionControl.h"
#include "Speech/ReadAloud.h"
#include "Speech/VoiceRoute.h"
#include "Support/Text.h"
#include "Updates/SystemPageContract.h"
#include "Views/SessionFollow.h"
#include "Voice/SpeechCatalog.h"
#include "Voice/SpeechRates.h"
#include "Voice/VoiceLanguage.h"
#include "VoiceRoute/VoiceCascade.h"

#include <QFile>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace {

// The fields are filled by position: capture, recognition, synthesis, playback. The two ends are
// both plain strings, so swapping them would still compile and give the wrong captions and status
// lines.
VoiceCascade::Routes routesOf(const DeskSettings &s)
{
    return {s.audioInput, s.asrRoute, s.ttsRoute, s.speakerRoute};
}

// The value is a QVariant because the menus differ: reply languages carry strings, reading rates
// carry doubles, and chooseRate takes the double back.
QVariantMap option(const QVariant &value, const QString &title)
{
    return {{QStringLiteral("value"), value}, {QStringLiteral("title"), title}};
}

} // namespace

VoicePageModel::VoicePageModel(QObject *parent) : QObject(parent)
{
    // The rows follow the sound server's list as it goes and comes back.
    SoundServer::follow(this, [this](const SoundServer::Facts &) { Q_EMIT devicesChanged(); });
}

void VoicePageModel::setSession(SessionStore *session)
{
    using SessionFollow::hear;
    if (!SessionFollow::rebind(this, m_session, session,
                               hear(&SessionStore::records, &VoicePageModel::settingsChanged,
                                    &RecordsState::settingsChanged),
                               hear(&SessionStore::voice, &VoicePageModel::voiceChanged,
                                    &VoiceState::listeningChanged, &VoiceState::speakingChanged)))
        return;
    // A new session brings other values without having signalled any change itself, so all
    // bindings that depend on it are told here. When rebind returns false none of this is sent.
    Q_EMIT sessionChanged();
    Q_EMIT settingsChanged();
    Q_EMIT voiceChanged();
}

void VoicePageModel::setView(SettingsViewState *view)
{
    if (m_view == view)
        return;
    // Without this a replaced view would go on raising devicesChanged here. A view that was
    // destroyed already reads as null through the QPointer and needs no disconnect.
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    // The device list is built only while its group is open.
    if (m_view)
        connect(m_view, &SettingsViewState::voiceDevicesExpandedChanged, this, &VoicePageModel::devicesChanged);
    Q_EMIT viewChanged();
}

// Null while no session is set or once it was destroyed, so callers test it first. The pointer is
// borrowed from the session's records: fetch it again for each use and never store it.
const DeskSettings *VoicePageModel::settings() const
{
    return m_session ? &m_session->records()->settings() : nullptr;
}

// Does nothing without a session. Callers capture their locals by reference, so the change has to
// run before editSettings returns; it must not be queued. This alters the live settings only, and
// setAlwaysRead asks for the save separately.
template <typename Fn>
void VoicePageModel::edit(Fn &&change)
{
    if (m_session)
        m_session->records()->editSettings(std::forward<Fn>(change));
}

QVariantList VoicePageModel::replyOptions()
{
    return {option(VoiceLanguage::replyZh, QStringLiteral("模型回复：中文")),
            option(VoiceLanguage::replyEn, QStringLiteral("模型回复：英文")),
            option(VoiceLanguage::replyBoth, QStringLiteral("模型回复：中英一起"))};
}

QString VoicePageModel::shownPrompt(const QString &stored)
{
    return Text::trimmed(stored).isEmpty() ? PromptLock::defaultSystem() : stored;
}

// The counterpart of shownPrompt: the built-in text with a line break after it stores "", which
// shownPrompt turns back into the built-in text.
QString VoicePageModel::storedPrompt(const QString &typed)
{
    const QString trimmed = Text::trimmed(typed);
    // The built-in text is never stored, so a later change of it reaches whoever kept it.
    if (trimmed.isEmpty() || trimmed == Text::trimmed(PromptLock::defaultSystem()))
        return {};
    // Trimming serves the comparison only. A prompt typed with a trailing line break is stored,
    // and read back, with it.
    return typed;
}

QString VoicePageModel::systemPrompt() const
{
    const DeskSettings *s = settings();
    return shownPrompt(s ? s->promptSystem : QString());
}

void VoicePageModel::setSystemPrompt(const QString &text)
{
    const QString stored = storedPrompt(text);
    edit([&](DeskSettings &s) { s.promptSystem = stored; });
}

QString VoicePageModel::promptCaption()
{
    return QStringLiteral("学生可以改下面这段话。默认不一次给答案，拆开一步一步问，每次回复 ")
        + QString::number(SharedDefaults::companionMinChars()) + QStringLiteral(" 到 ")
        + QString::number(SharedDefaults::companionMaxChars()) + QStringLiteral(" 个字。");
}

// Clearing is enough, since shownPrompt puts the built-in text in place of a blank one.
void VoicePageModel::restorePrompt()
{
    edit([](DeskSettings &s) { s.promptSystem.clear(); });
}

QString VoicePageModel::audioInput() const
{
    const DeskSettings *s = settings();
    return s ? s->audioInput : QString();
}

QString VoicePageModel::speakerRoute() const
{
    const DeskSettings *s = settings();
    return s ? s->speakerRoute : QString();
}

// The field name and the member must mean the same end of the route: one goes to the cascade, the
// other selects the setting written. The comparison also stops an echo, when a picker writes back
// the value that settingsChanged has just given it. Without a voice route the value is still
// written, but nothing cascades.
void VoicePageModel::pickRoute(const QString &field, const QString &value, QString DeskSettings::*member)
{
    const DeskSettings *s = settings();
    // The value already picked starts no cascade.
    if (!s || s->*member == value)
        return;
    edit([&](DeskSettings &d) { d.*member = value; });
    if (VoiceRoute *r = route())
        r->cascadeVoice(field, value);
}

void VoicePageModel::setAudioInput(const QString &value)
{
    pickRoute(QStringLiteral("mic"), value, &DeskSettings::audioInput);
}

void VoicePageModel::setSpeakerRoute(const QString &value)
{
    pickRoute(QStringLiteral("speaker"), value, &DeskSettings::speakerRoute);
}

bool VoicePageModel::micEnabled() const
{
    const DeskSettings *s = settings();
    return s && s->micEnabled;
}

void VoicePageModel::setMicEnabled(bool on)
{
    // A repeated value must stop here, because the steps below request permissions.
    // setSpeakerEnabled has no such step and needs no comparison.
    if (!m_session || micEnabled() == on)
        return;
    edit([on](DeskSettings &s) { s.micEnabled = on; });
    if (auto *permissions = m_session->controller<PermissionControl>()) {
        permissions->requestDeskPermissions();
        permissions->refreshPermissions();
    }
}

bool VoicePageModel::speakerEnabled() const
{
    const DeskSettings *s = settings();
    return s && s->speakerEnabled;
}

void VoicePageModel::setSpeakerEnabled(bool on)
{
    edit([on](DeskSettings &s) { s.speakerEnabled = on; });
}

bool VoicePageModel::audioRouteLocked() const
{
    const DeskSettings *s = settings();
    return s && s->audioRouteLocked;
}

// Any route other than "cloud", a blank one included, reads as false.
bool VoicePageModel::ttsCloud() const
{
    const DeskSettings *s = settings();
    return s && s->ttsRoute == u"cloud";
}

QString VoicePageModel::inputStatus() const
{
    const DeskSettings *s = settings();
    return s ? VoiceCascade::inputStatus(routesOf(*s)) : QString();
}

QString VoicePageModel::outputStatus() const
{
    const DeskSettings *s = settings();
    return s ? VoiceCascade::outputStatus(routesOf(*s)) : QString();
}

QString VoicePageModel::micCaption() const
{
    const DeskSettings *s = settings();
    // "mic" is the same node name that setAudioInput hands to the cascade, as "speaker" is for the
    // playback end; keep the pairs alike.
    return s ? VoiceCascade::nodeFact(QStringLiteral("mic"), s->audioInput).caption : QString();
}

QString VoicePageModel::speakerCaption() const
{
    const DeskSettings *s = settings();
    return s ? VoiceCascade::nodeFact(QStringLiteral("speaker"), s->speakerRoute).caption : QString();
}

QString VoicePageModel::breadcrumb() const
{
    const DeskSettings *s = settings();
    return s ? VoiceCascade::breadcrumb(routesOf(*s)) : QString();
}

QString VoicePageModel::voiceSummary() const
{
    const DeskSettings *s = settings();
    if (!s)
        return {};
    const VoiceCascade::Routes routes = routesOf(*s);
    // With no voice route to ask, the summary is built as if there were no microphone.
    const auto *route = m_session ? m_session->controller<VoiceRoute>() : nullptr;
    return VoiceCascade::activeLines(routes, route && route->hasMicrophone()) + u'\n' + VoiceCascade::summary(routes) + QStringLiteral("\n语速 ")
        + SpeechRates::title(s->readRate);
}

double VoicePageModel::readRate() const
{
    const DeskSettings *s = settings();
    // A default-built DeskSettings supplies the rate when there is no session, so rateOptions
    // still has a real rate to build its menu around.
    return s ? s->readRate : DeskSettings().readRate;
}

QVariantList VoicePageModel::rateOptions() const
{
    QVariantList options;
    for (const double rate : SpeechRates::menu(readRate()))
        options.append(option(rate, SpeechRates::title(rate)));
    return options;
}

void VoicePageModel::chooseRate(double rate)
{
    // The rate goes through the session's ReadAloud instead of edit, so without that controller
    // the choice is dropped.
    if (auto *reading = m_session ? m_session->controller<ReadAloud>() : nullptr)
        reading->setReadRate(rate);
}

bool VoicePageModel::alwaysRead() const
{
    const DeskSettings *s = settings();
    return s && s->alwaysRead;
}

void VoicePageModel::setAlwaysRead(bool on)
{
    if (!m_session)
        return;
    edit([on](DeskSettings &s) { s.alwaysRead = on; });
    // The edit comes first so that the save finds the new value. The empty callback drops the
    // result: the live switch stays as set however the save ends.
    QCoro::connect(m_session->saveSettings(), this, [](bool) {});
}

QString VoicePageModel::hearLine() const
{
    const bool listening = m_session && m_session->voice()->listening();
    const bool speaking = m_session && m_session->voice()->speaking();
    return (listening ? QStringLiteral("听：正在听") : QStringLiteral("听：没在听"))
        + (speaking ? QStringLiteral(" · 读：正在读") : QStringLiteral(" · 读：没在读"));
}

QStringList VoicePageModel::inputNames()
{
    return SpeechCatalog::inputNames();
}

QString VoicePageModel::readingTitle()
{
    return SpeechCatalog::readingTitle();
}

QString VoicePageModel::cardFile(const QString &file)
{
    // The ":/" path looks inside the resources built into the program, not on disk. The bare file
    // name is returned, not the full path tested.
    return QFile::exists(QStringLiteral(":/qt/qml/Voze/qml/Settings/") + file) ? file : QString();
}

void VoicePageModel::appear()
{
    if (m_session)
        m_session->services().weeklyPrefetch().kick(m_session, false);
}

// Must run before either choose call. Each of them saves both preferences and takes the one not
// chosen from the view: with "en" in the file and a view not yet loaded, choosing the translation
// would save the view's own reply language over "en".
void VoicePageModel::loadLanguage()
{
    if (!m_view)
        return;
    const VoiceLanguage::Prefs prefs = VoiceLanguage::load();
    m_view->setTranslateZhToEn(prefs.translate);
    m_view->setReplyLanguage(prefs.reply);
}

void VoicePageModel::chooseTranslate(bool on)
{
    if (!m_view)
        return;
    m_view->setTranslateZhToEn(on);
    VoiceLanguage::save(on, m_view->replyLanguage());
}

void VoicePageModel::chooseReply(const QString &reply)
{
    if (!m_view)
        return;
    m_view->setReplyLanguage(reply);
    VoiceLanguage::save(m_view->translateZhToEn(), reply);
}

void VoicePageModel::openPersonalModels()
{
    if (auto *actions = m_session ? m_session->controller<SettingsModelKeyActions>() : nullptr)
        actions->openPersonalModels();
}

void VoicePageModel::openUsage()
{
    if (auto *actions = m_session ? m_session->controller<SettingsModelKeyActions>() : nullptr)
        actions->openUsage();
}

// Looked up anew on each call, so a changed session is followed at once. Null without a session or
// without that controller, and the checks below then do nothing.
VoiceRoute *VoicePageModel::route() const
{
    return m_session ? m_session->controller<VoiceRoute>() : nullptr;
}

void VoicePageModel::probeNode(const QString &node)
{
    if (VoiceRoute *r = route())
        r->probeVoiceNode(node);
}

void VoicePageModel::restoreDefaults()
{
    if (VoiceRoute *r = route())
        r->restoreVoiceDefaults();
}

void VoicePageModel::probePipeline()
{
    if (VoiceRoute *r = route())
        r->probeVoicePipeline();
}

void VoicePageModel::fullCheck()
{
    if (VoiceRoute *r = route())
        r->runVoiceFullCheck();
}

void VoicePageModel::refreshDevices()
{
    if (VoiceRoute *r = route())
        r->refreshVoiceDevices();
    // Sent even without a voice route, since inputNames and readingTitle come from SpeechCatalog
    // and can be read again regardless.
    Q_EMIT devicesChanged();
}

void VoicePageModel::testComputerMic()
{
    if (VoiceRoute *r = route())
        r->testComputerMic();
}

void VoicePageModel::computerHearTest()
{
    if (VoiceRoute *r = route())
        r->forceComputerHearTest();
}

void VoicePageModel::testPhoneMic()
{
    if (VoiceRoute *r = route())
        r->testPhoneMic();
}

void VoicePageModel::testComputerDictation()
{
    if (VoiceRoute *r = route())
        r->testComputerDictation();
}

void VoicePageModel::testPhoneASR()
{
    if (VoiceRoute *r = route())
        r->testPhoneASR();
}

// This and phoneReadTest make the same call; only the text handed over tells the two tests apart.
void VoicePageModel::phoneSpeakerTest()
{
    if (VoiceRoute *r = route())
        r->forcePhoneHearTest(VoiceRoute::phoneSpeakerText);
}

void VoicePageModel::phoneReadTest()
{
    if (VoiceRoute *r = route())
        r->forcePhoneHearTest(VoiceRoute::phoneReadText);
}

void VoicePageModel::openCheckup()
{
    if (m_view)
        m_view->selectTab(SystemPageContract::checkupTab);
}

// The flag lives in the view, so switching the debug lines changes no setting.
void VoicePageModel::toggleDebug()
{
    if (m_view)
        m_view->setShowVoiceDebug(!m_view->showVoiceDebug());
}
