#pragma once
#include "DeskShell/ExternalScreenNotice.h"
#include "Screens/ExtDisplayLatencyMeter.h"
#include "Session/SessionController.h"

#include <QList>

#include <memory>

class ScreenSource;

// The desk's screens as the session uses them: one trace line about them at boot, the
// external-screen notice, kept current as screens come and go, and the phone-board latency
// meter. Main thread.
class DisplaySignals : public SessionController
{
    Q_OBJECT
public:
    explicit DisplaySignals(SessionStore &store);
    ~DisplaySignals() override;

    void bootStep(BootStep step) override;
    // Replaces where the screens are read (tests); before boot.
    void setSource(std::unique_ptr<ScreenSource> source);

    // externalNotice: the notice when a physical extra screen is attached, else empty.
    void refreshNotice();
    // The screens as the external-screen rules judge them, read now.
    [[nodiscard]] QList<ScreenSignal> screens();
    // The phone-board frame handler's measurement of one shown frame; traced on the first
    // frame and every 30th.
    ExtDisplayLatencySample noteBoardFrame(double decodeMs, double presentMs);
    [[nodiscard]] const ExtDisplayLatencyMeter &latencyMeter() const { return m_meter; }

private:
    std::unique_ptr<ScreenSource> m_source;
    ExtDisplayLatencyMeter m_meter;
};
