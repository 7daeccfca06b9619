#pragma once
#include "DeskShell/ExternalScreenNotice.h"
#include "Records/DeskSettings.h"
#include "Screens/ExtDisplayLatencyMeter.h"
#include "Session/PhoneHooks.h"
#include "Session/SessionController.h"
#include "Session/SessionDelay.h"
#include "Transport/PhoneMasterMode.h"

#include <QImage>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// What the session does with the phone's control messages, and the camera configuration it
// sends: the configuration on every connection and on a change of the picture settings, the
// model key once per cable connection, the phone's read-aloud acknowledgements, its mode
// reports and board pictures, and the mode menu's ticks and decisions. It keeps the desk's
// master mode in step with the phone (who owns the board, following the phone's reports, a
// lost or quiet phone). Main thread.
class PhoneControl : public SessionController
{
    Q_OBJECT
public:
    explicit PhoneControl(SessionStore &store, PhoneControlHooks hooks = {});
    ~PhoneControl() override;

    void bootStep(BootStep step) override;

    // The camera configuration from the settings: clarity and frame rate snapped to what the
    // phone knows, the turn and gravity flags, the touch pad's five numbers; "restart": true
    // when asked.
    [[nodiscard]] QJsonObject liveConfig(bool restartCamera) const;
    [[nodiscard]] static QJsonObject liveConfig(const DeskSettings &settings, bool restartCamera);
    // Saves the settings, sends the configuration, and says what took effect; then done (the
    // save runs first, so a caller's own status line goes after).
    void applyStream(std::function<void()> done = {});
    void deliverPendingRestart();
    void pushModelKeyIfNeeded(const QString &trigger);
    void notePhoneSpeakAck(const QString &id, const QString &state, const QString &reason);
    // After a reading went to the phone: unless the phone says it started or finished
    // within 6 s, the desk reads it itself.
    void armPhoneSpeakWatch(const QUuid &token, const QString &id);
    // The phone speech feature's end of a failed reading; a hook given in the config wins.
    void offerSpeechFallback(std::function<void(const QString &ack)> fallback)
    {
        if (!m_hooks.fallBackFromPhoneSpeech)
            m_hooks.fallBackFromPhoneSpeech = std::move(fallback);
    }
    void notePhoneMode(const QString &mode);
    void noteBoardFrame(const QImage &picture);
    void refreshModeBox();
    void noteModeCommit(const QString &mode, const QString &winner);

    [[nodiscard]] const ExtDisplayLatencyMeter &latencyMeter() const { return m_latency; }
    [[nodiscard]] PhoneMasterMode &masterMode() { return m_master; }

private:
    class MasterHost;
    void boardActiveChanged();
    void status(const QString &text);
    [[nodiscard]] bool beforeNow(const QDateTime &until) const;

    PhoneControlHooks m_hooks;
    std::unique_ptr<MasterHost> m_masterHost;
    PhoneMasterMode m_master;
    ExtDisplayLatencyMeter m_latency;
    bool m_boardWasActive = false;
};
