/*
 * Asks the probe for the microphone, speech and camera states and publishes at most one line about
 * them in the sheets state. Saved settings, sound server changes, late probe answers, answered
 * prompts and a boot step all end in refreshPermissions, which works everything out again from the
 * current state, so repeated or reordered triggers do no harm. Answers from the probe hop to the
 * main thread first. openPermissionSettings later acts on the published line, including the button
 * text onThisComputer may have put there.
 */
#include "PermissionControl.h"

#include "Platform/DeskAuthProbe.h"
#include "Platform/SoundServer.h"
#include "Platform/SystemSettingsPanel.h"
#include "Platform/TraceText.h"
#include "Session/SessionStore.h"
#include "Support/LiveProof.h"
#include "Support/MainThread.h"

#include <QDesktopServices>
#include <QPointer>

#include <utility>

PermissionControl::PermissionControl(SessionStore &store, std::shared_ptr<DeskAuthProbe> probe, Opener open)
    : SessionController(store),
      m_probe(probe ? std::move(probe) : std::make_shared<LinuxDeskAuthProbe>()),
      m_open(open ? std::move(open) : Opener([](const QUrl &url) {
          // The path of a "settings:" URL names the panel: "settings:abc" looks up "abc". An
          // unknown panel opens nothing and gives false; other schemes go to the desktop's URL
          // handler.
          if (url.scheme() != QLatin1String("settings"))
              return QDesktopServices::openUrl(url);
          const auto panel = SystemSettingsPanel::find(url.path());
          return panel && SystemSettingsPanel::open(*panel);
      })),
      m_hasPanel([](const QString &panel) { return SystemSettingsPanel::find(panel).has_value(); })
{
    // What is needed depends on the saved routes, so a save can add or remove the line although no
    // permission changed.
    connect(&store.events(), &SessionEvents::settingsSaved, this, &PermissionControl::refreshPermissions);
    listenToProbe();
    // The microphone is looked at again each time the sound server goes, comes back or lists
    // another one: one looked at while it was gone counted as missing.
    SoundServer::follow(this, [this](const SoundServer::Facts &) { refreshPermissions(); });
}

PermissionControl::~PermissionControl() = default;

// The probe must not be null here: only the constructor puts in a default. The line stays as it
// was until the next refresh.
void PermissionControl::setProbe(std::shared_ptr<DeskAuthProbe> probe)
{
    m_probe = std::move(probe);
    listenToProbe();
}

void PermissionControl::listenToProbe()
{
    // The microphone's open is tried in the background: its answer shows once it comes.
    const QPointer<QObject> guard(this);
    // The probe is shared and may outlive this object, so its callback holds a guarded pointer
    // instead of this.
    m_probe->onChange([guard] {
        postToMain(guard, [guard] { static_cast<PermissionControl *>(guard.data())->refreshPermissions(); });
    });
}

void PermissionControl::setOpener(Opener open)
{
    m_open = std::move(open);
}

void PermissionControl::setPanelCheck(PanelCheck check)
{
    m_hasPanel = std::move(check);
}

// Only the button text changes. Kind and URL stay, because openPermissionSettings picks the
// instructions by kind.
std::optional<DeskPermissionLine> PermissionControl::onThisComputer(std::optional<DeskPermissionLine> line) const
{
    if (!line || line->settingsURL.isEmpty())
        return line;
    const QUrl url(line->settingsURL, QUrl::StrictMode);
    if (url.scheme() == QLatin1String("settings") && !m_hasPanel(url.path()))
        line->button = DeskPermissions::howToTitle;
    return line;
}

void PermissionControl::bootStep(BootStep step)
{
    if (step == BootStep::RequestPermissions)
        requestDeskPermissions();
    else if (step == BootStep::RefreshPermissions)
        refreshPermissions();
}

PermissionControl::Needs PermissionControl::needs() const
{
    const DeskSettings &s = store().records()->settings();
    const QString computer = QStringLiteral("computer");
    // Recognition on the computer needs its microphone too, whatever audioInput says. With
    // asrRoute "computer" both are needed; with only audioInput "computer" just the microphone is;
    // with micEnabled off neither is.
    return {s.micEnabled && (s.audioInput == computer || s.asrRoute == computer),
            s.micEnabled && s.asrRoute == computer};
}

void PermissionControl::requestDeskPermissions()
{
    const Needs need = needs();
    if (!need.microphone && !need.speech)
        return;
    // The prompts answer on any thread; the refresh runs on the main thread while the
    // session lives.
    const QPointer<QObject> guard(this);
    auto answered = [guard] {
        postToMain(guard, [guard] { static_cast<PermissionControl *>(guard.data())->refreshPermissions(); });
    };
    // Only an undecided state leads to a prompt; one already granted or refused is not asked for
    // again.
    if (need.microphone && m_probe->microphone(false) == DeskAuth::NotDetermined)
        m_probe->requestMicrophone(answered);
    if (need.speech && m_probe->speech() == DeskAuth::NotDetermined)
        m_probe->requestSpeech(answered);
}

void PermissionControl::refreshPermissions()
{
    const Needs need = needs();
    const DeskSettings &s = store().records()->settings();
    const DeskAuth microphone = m_probe->microphone(need.microphone);
    const DeskAuth speech = m_probe->speech();
    const DeskAuth camera = m_probe->camera(s.videoSource);
    // Stored before the hint below can return early, so the session's states are current whichever
    // line is shown.
    store().start().microphoneAuth = microphone;
    store().start().speechAuth = speech;
    SheetsState &sheets = *store().sheets();

    // While a phone turn waits for its text, the hint takes the place of the ordinary line.
    // Without a hint the ordinary line is worked out as usual.
    if (store().speech().phoneTextWait) {
        if (const auto hint = DeskPermissions::holdHint(microphone, speech)) {
            sheets.setPermissionLine(onThisComputer(hint));
            LiveProof::appendLocked(QStringLiteral("status tcc hold-hint mic=") + toString(microphone) +
                                    QStringLiteral(" speech=") + toString(speech) + u'\n');
            return;
        }
    }
    // No microphone at all is told once the pupil tried to talk, not when the board opens.
    const bool tellMicrophone = need.microphone && (microphone != DeskAuth::Missing || m_microphoneTried);
    // A needed microphone that is Missing and was never tried gives tellMicrophone false, while
    // one in another state is told at once. If nothing is to be told the result is empty, and
    // publishing it replaces the earlier line.
    const auto line = DeskPermissions::line(microphone, speech, camera, s.videoSource.startsWith(QStringLiteral("cam:")),
                                            tellMicrophone, need.speech);
    sheets.setPermissionLine(onThisComputer(line));
    LiveProof::appendLocked(QStringLiteral("status tcc mic=%1 speech=%2 camera=%3 source=%4 audioIn=%5 asr=%6 needMic=%7 "
                                           "line=%8\n")
                                .arg(toString(microphone), toString(speech), toString(camera),
                                     TraceText::clean(s.videoSource), TraceText::clean(s.audioInput),
                                     TraceText::clean(s.asrRoute), need.microphone ? QStringLiteral("1") : QStringLiteral("0"),
                                     line ? line->kind : QStringLiteral("none")));
}

void PermissionControl::noteMicrophoneTried()
{
    // The flag is set before the refresh because the refresh reads it. It is not cleared again, so
    // later calls return here without another refresh.
    if (std::exchange(m_microphoneTried, true))
        return;
    refreshPermissions();
}

void PermissionControl::openPermissionSettings()
{
    const auto &line = store().sheets()->permissionLine();
    const QUrl url = line ? QUrl(line->settingsURL, QUrl::StrictMode) : QUrl();
    // A line without a settings URL ends here as well: an empty string parses to an invalid URL.
    if (!line || !url.isValid() || url.scheme().isEmpty()) {
        LiveProof::appendLocked(QStringLiteral("status tcc open none\n"));
        return;
    }
    // The button text is the mark of the how-to case, so it has to be compared with the same
    // constant that onThisComputer writes.
    if (line->button == DeskPermissions::howToTitle) {
        // Nothing here opens that page: the pupil reads what to do instead.
        store().chat()->setStatusLine(DeskPermissions::howTo(line->kind));
        LiveProof::appendLocked(QStringLiteral("status tcc open how-to kind=") + line->kind + u'\n');
        return;
    }
    LiveProof::appendLocked(QStringLiteral("status tcc open kind=") + line->kind + QStringLiteral(" url=") +
                            line->settingsURL + u'\n');
    // Whether a handler took it is not looked at: the banner stays until the state changes.
    (void)m_open(url);
}
