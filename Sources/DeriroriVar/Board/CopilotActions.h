#pragma once
#include "Copilot/AutomationCopilotGate.h"
#include "Session/SessionController.h"

#include <QString>

// The copilot's side of the session: its one gate (120 s against repeats, 1800 s of quiet after
// a dismissal) and the banner's two buttons. Nothing here takes snapshots or asks the model; a
// decision reaches the banner only when a caller sets one.
class CopilotActions : public SessionController {
    Q_OBJECT
public:
    explicit CopilotActions(SessionStore &store);

    // Carries out the decision's action, then clears the decision: the reconnect restarts the
    // USB picture channel, the audio switch moves listening and playback to the phone, each
    // with its notice; a quarter-turn posts the decision's message; the guides open.
    Q_INVOKABLE void applyCopilotAction();
    // Quiets the decision's first anomaly (else its action) for the cool-down, then clears it.
    Q_INVOKABLE void dismissCopilotBanner();

    [[nodiscard]] AutomationCopilotGate &gate() { return m_gate; }
    // A scenario word for AiAutomationCopilot::injectSnapshot; only held.
    QString injectScenario;

    static constexpr double dedupWindowSec = 120;
    static constexpr double dismissCooldownSec = 1800;
    inline static const QString reconnectNotice = QStringLiteral("正在重连手机画面…");
    inline static const QString audioNotice = QStringLiteral("已切换到手机外放/收音（请在设置里确认语音路由）");

private:
    AutomationCopilotGate m_gate;
};
