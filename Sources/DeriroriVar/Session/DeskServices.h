#pragma once
#include "Bridge/CropqMac.h"
#include "Clients/AccountCheck.h"
#include "Clients/AccountProvidersClient.h"
#include "Clients/AccountSession.h"
#include "Clients/CapabilityRoute.h"
#include "Clients/ModelClient.h"
#include "Clients/SystemFallbackPrefetch.h"
#include "Clients/SystemFallbackStore.h"
#include "Gestures/GestureClipRecorder.h"
#include "PhoneLink/DeskPresence.h"
#include "Platform/SpeakerSinks.h"
#include "Services/AccountCredentials.h"
#include "Services/AccountPrefsSync.h"
#include "Services/AccountProvidersSync.h"
#include "Services/CapabilityHub.h"
#include "Services/CapabilityProbes.h"
#include "Services/CapabilityStore.h"
#include "Services/DeviceTelemetry.h"
#include "Services/SecretStore.h"
#include "Support/HttpClient.h"
#include "Voice/SpeakerOutput.h"

#include "Transport/PhonePick.h"

#include <QSettings>
#include <functional>
#include <memory>
#include <optional>

class Keyring;
class SpeechReader;

// The desk's services, made once at start-up and owned here: every part of the app gets the
// ones it needs by reference and never makes its own. Made and used on the main thread, which
// runs every service task; made before the window and gone after it.
class DeskServices {
public:
    // The account the desk is signed in with, as the services see it: unknown until the
    // session tells its token (account providers stay usable until then), then signed in
    // while the token is not blank.
    class Account final : public AccountCredentials {
    public:
        [[nodiscard]] QString token() const override { return m_token.value_or(QString()); }
        // Starts a weekly key fetch unless one runs; the sync does not wait for it.
        QCoro::Task<> remintCredentials() override
        {
            if (m_remint)
                m_remint();
            co_return;
        }
        void setToken(const QString &token) { m_token = token; }
        void setRemint(std::function<void()> remint) { m_remint = std::move(remint); }
        [[nodiscard]] bool isSignedIn() const;

    private:
        std::optional<QString> m_token;
        std::function<void()> m_remint;
    };

    // secrets: where every secret goes, the keyring or, while none answers, its owner-only file,
    // unless given. settings: what the device report remembers, the app's own unless given.
    explicit DeskServices(std::unique_ptr<SecretStore> secrets = nullptr, std::unique_ptr<QSettings> settings = nullptr);
    // The settings kept by Qt (the phone pick's) written now, as their end would write them.
    void keepSettings() { m_settings->sync(); }
    ~DeskServices();
    DeskServices(const DeskServices &) = delete;
    DeskServices &operator=(const DeskServices &) = delete;

    [[nodiscard]] SecretStore &secrets() { return *m_secrets; }
    // The app's user defaults, kept across starts (the device report's and the checkup's
    // memory); the test's file when one was given.
    [[nodiscard]] QSettings &defaults() { return *m_settings; }
    // Which phone the desk serves; the stream desk follows it, and it outlives the session.
    [[nodiscard]] PhonePick &phonePick() { return m_phonePick; }
    // False once a bare keyring found no Secret Service (the desk's own store keeps a file).
    [[nodiscard]] bool secretsKept() const;
    // The secrets' own file could not be read at start: the keys it held are gone.
    [[nodiscard]] bool secretsFileLost() const;
    [[nodiscard]] const HttpClient &http() const { return m_http; }
    [[nodiscard]] Account &account() { return m_account; }
    [[nodiscard]] CapabilityStore &capabilityStore() { return m_capabilityStore; }
    [[nodiscard]] CapabilityHub &capabilityHub() { return m_capabilityHub; }
    [[nodiscard]] AccountProvidersSync &providers() { return m_providers; }
    // Tells the account which of its providers the pupil picked.
    [[nodiscard]] AccountProvidersClient &providerPicks() { return m_providerPicks; }
    // Asks the account service about a sign-in before the desk takes it.
    [[nodiscard]] AccountCheck accountCheck() const { return AccountCheck(m_http); }
    [[nodiscard]] AccountPrefsSync &prefsSync() { return m_prefsSync; }
    [[nodiscard]] CapabilityProbes &probes() { return m_probes; }
    [[nodiscard]] DeviceTelemetry &deviceReport() { return m_deviceReport; }
    [[nodiscard]] GestureClipRecorder &clipRecorder() { return m_clipRecorder; }
    [[nodiscard]] DeskPresence::Store &presence() { return m_presence; }
    [[nodiscard]] SpeakerOutput &speakerOutput() { return m_speakerOutput; }
    // The desk's own voice; it reads with the catalogue's chosen desk voice first, once the
    // pupil picks one this run.
    [[nodiscard]] SpeechReader &reader() { return *m_reader; }
    [[nodiscard]] AccountSession &accountSession() { return m_accountSession; }
    [[nodiscard]] SystemFallbackStore &weeklyKey() { return m_weeklyKey; }
    [[nodiscard]] SystemFallbackPrefetch &weeklyPrefetch() { return m_weeklyPrefetch; }
    [[nodiscard]] CapabilityRoute &route() { return m_route; }
    [[nodiscard]] ModelClient &models() { return m_models; }
    // The crop-quality record: its consent, the box waiting for its ask, the uploads.
    [[nodiscard]] CropqMac &cropq() { return m_cropq; }

    // The account's start-up sync with the token the account holds: the weekly key fetched
    // when it is missing and the providers and choices synced when due.
    QCoro::Task<> syncAccount();
    // The services' share of a sign-out: no token any more, provider picks not yet told to the
    // account dropped, the account's choices, rows and keys gone, and the weekly key forgotten.
    QCoro::Task<> signOut();

private:
    // In the order they are made; each one only uses those above it.
    std::unique_ptr<SecretStore> m_secrets;
    Keyring *m_keyring = nullptr; // m_secrets, when it is a bare desktop keyring
    std::unique_ptr<QSettings> m_settings;
    PhonePick m_phonePick{*m_settings};
    HttpClient m_http;
    Account m_account;
    CapabilityStore m_capabilityStore;
    CapabilityHub m_capabilityHub;
    AccountProvidersSync m_providers;
    AccountProvidersClient m_providerPicks{m_providers, m_http};
    AccountPrefsSync m_prefsSync;
    CapabilityProbes m_probes;
    DeviceTelemetry m_deviceReport;
    GestureClipRecorder m_clipRecorder;
    DeskPresence::Store m_presence;
    SpeakerOutput &m_speakerOutput = SpeakerOutput::system();
    QString m_chosenVoice;
    std::unique_ptr<SpeechReader> m_reader;
    AccountSession m_accountSession;
    SystemFallbackStore m_weeklyKey;
    SystemFallbackPrefetch m_weeklyPrefetch;
    CapabilityRoute m_route;
    CropqMac m_cropq;
    ModelClient m_models;
};
