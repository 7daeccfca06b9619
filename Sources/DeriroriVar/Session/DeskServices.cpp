#include "DeskServices.h"

#include "Platform/BusReach.h"
#include "Platform/SoundReach.h"
#include "Platform/SoundServer.h"
#include "Records/DeskFiles.h"
#include "Services/Keyring.h"
#include "Services/KeyringOrFile.h"
#include "Support/DeskVersion.h"
#include "Support/Places.h"
#include "Support/Text.h"
#include "Voice/SpeechReader.h"

namespace {
// The desktop keyring, or the data root's owner-only file while no Secret Service answers. The
// records are read before the window shows: a keyring that does not answer its first call at
// once (locked) is left behind, and what it holds comes when it answers. A session bus the desk
// runs without though it is there keeps the keyring's word unknown.
std::unique_ptr<SecretStore> orKeyring(std::unique_ptr<SecretStore> given)
{
    if (given)
        return given;
    return std::make_unique<KeyringOrFile>(DeskFiles::root() + QLatin1Char('/') + KeyringOrFile::fileName,
                                           std::chrono::seconds(5), std::chrono::milliseconds(500),
                                           [] { return BusReach::sessionAway(); });
}
}

bool DeskServices::Account::isSignedIn() const
{
    return !m_token || !Text::trimmed(*m_token).isEmpty();
}

DeskServices::DeskServices(std::unique_ptr<SecretStore> secrets, std::unique_ptr<QSettings> settings)
    : m_secrets(orKeyring(std::move(secrets)))
    , m_keyring(dynamic_cast<Keyring *>(m_secrets.get()))
    , m_settings(settings ? std::move(settings) : std::make_unique<QSettings>())
    , m_capabilityStore(CapabilityStore::defaultFolder(), *m_secrets)
    , m_capabilityHub(m_capabilityStore, [this] { return m_account.isSignedIn(); },
                      [] { return SpeechReader::hubVoiceItems(); })
    , m_providers(m_capabilityHub, AccountProvidersSync::defaultPath(Places::processEnvironment()))
    , m_prefsSync(m_capabilityHub, m_providers, m_account, m_http)
    , m_probes(m_http)
    , m_deviceReport(m_http, *m_settings)
    , m_clipRecorder(std::nullopt, Clock::system(),
                     GestureClipStamp{GestureClipRecorder::appVersionText(DeskVersion::marketing(), DeskVersion::buildNumber())})
    , m_reader(SpeechReader::desktop(m_speakerOutput, [this] { return m_chosenVoice; }))
    , m_accountSession(*m_secrets)
    , m_weeklyKey(DeskFiles::root(), *m_secrets)
    , m_weeklyPrefetch(m_weeklyKey, m_accountSession, m_http)
    , m_route(m_capabilityHub, m_providers, m_weeklyKey, m_accountSession, m_http)
    , m_cropq(CropqMac::Options{.directory = m_accountSession.homeDirectory()})
    // The model's crop rating fills the crop-quality event that waits for it.
    , m_models(m_http, m_route, {}, [this](const CropqLLM &rating, const QString &model) { m_cropq.noteLLM(rating, model); })
{
    // The sound server is met off the main thread from now on, so the session's first look at
    // the microphone finds it met when it answers and waits for nothing when it does not.
    SoundReach::begin();
    // And followed from now on, as it goes and comes back.
    SoundServer::begin();
    m_account.setRemint([this] { m_weeklyPrefetch.kick(nullptr, false); });
    QObject::connect(&m_capabilityHub, &CapabilityHub::picked, &m_capabilityHub,
                     [this](CapabilityKind kind, const QString &itemId) {
                         if (kind == CapabilityKind::Tts)
                             m_chosenVoice = itemId;
                     });
}

DeskServices::~DeskServices() = default;

QCoro::Task<> DeskServices::syncAccount()
{
    const WeeklyKeyPeek week = co_await m_weeklyKey.peek();
    (void)co_await m_prefsSync.start(QDateTime::currentDateTimeUtc(), !week.key.isEmpty() && week.valid);
}

QCoro::Task<> DeskServices::signOut()
{
    m_account.setToken(QString());
    m_providerPicks.forgetPending();
    co_await m_prefsSync.onLogout();
    co_await m_weeklyKey.clearKey();
}

bool DeskServices::secretsFileLost() const
{
    const auto *file = dynamic_cast<const KeyringOrFile *>(m_secrets.get());
    return file && file->unreadableAtStart();
}

bool DeskServices::secretsKept() const
{
    return !m_keyring || m_keyring->isAvailable();
}
