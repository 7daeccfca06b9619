/*
 * Turns the banner's two buttons into effects on the session. Both paths copy the pending decision
 * out of the records, return if there is none, and clear it there, so a second press finds nothing
 * to do. Applying picks one branch by the action's id; dismissing tells the gate which category to
 * quiet.
 */
#include "Board/CopilotActions.h"

#include "Platform/TraceText.h"
#include "Session/ChatState.h"
#include "Session/RecordsState.h"
#include "Session/SessionStore.h"
#include "Session/SheetsState.h"
#include "Speech/VoiceRoute.h"
#include "Support/LiveProof.h"
#include "Transport/StreamDesk.h"

#include <QRegularExpression>

namespace {

// "180", "+90" or "-270" read as a number; blanks or anything else do not.
bool isQuarterTurn(const QString &param)
{
    // toInt() alone would also accept surrounding whitespace.
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(param).hasMatch())
        return false;
    bool ok = false;
    const int degrees = param.toInt(&ok);
    // The sign is not folded: "+90" passes, while "-270" parses and is still refused, as are 0 and
    // 360. A number too large for int leaves ok false.
    return ok && (degrees == 90 || degrees == 180 || degrees == 270);
}

}

// The gate takes its time from the session's clock, in seconds to match the two windows. The
// callback holds the store by reference, so the store must outlive the gate.
CopilotActions::CopilotActions(SessionStore &store)
    : SessionController(store)
    , m_gate(dedupWindowSec, dismissCooldownSec,
             [&store] { return double(store.clock().now().toMSecsSinceEpoch()) / 1000.0; })
{
}

void CopilotActions::applyCopilotAction()
{
    RecordsState &records = *store().records();
    const auto decision = records.copilotDecision();
    if (!decision)
        return;
    LiveProof::appendLocked(QStringLiteral("status copilot action %1 param=%2\n")
                                .arg(TraceText::clean(decision->actionId), TraceText::clean(decision->actionParam)));
    const QString &action = decision->actionId;
    ChatState &chat = *store().chat();
    if (action == QLatin1String("AUTO_ROTATE_POSE")) {
        if (isQuarterTurn(decision->actionParam))
            chat.setGradeNotice(decision->userMessage);
    } else if (action == QLatin1String("KICK_USB_STREAM")) {
        // The USB picture channel starts again at once, as the notice says.
        store().stream().reconnectUSB();
        chat.setGradeNotice(reconnectNotice);
    } else if (action == QLatin1String("GUIDE_IPHONE_OPEN_APP") || action == QLatin1String("GUIDE_ANDROID_USB_DEBUG")) {
        store().sheets()->setShowGuide(true);
    } else if (action == QLatin1String("SWITCH_AUDIO_TO_PHONE")) {
        // Listening and playback move to the phone through the voice route, which locks and
        // saves them; without it nothing moves, so nothing is said.
        if (auto *route = store().controller<VoiceRoute>()) {
            route->cascadeVoice(QStringLiteral("mic"), QStringLiteral("phone"));
            route->cascadeVoice(QStringLiteral("speaker"), QStringLiteral("phone"));
            chat.setGradeNotice(audioNotice);
        }
    }
    // Reached for an unknown id, a refused turn and a missing voice route too: the decision goes
    // even when nothing was done.
    records.setCopilotDecision(std::nullopt);
}

void CopilotActions::dismissCopilotBanner()
{
    RecordsState &records = *store().records();
    const auto decision = records.copilotDecision();
    if (!decision)
        return;
    const QString category = decision->anomalies.isEmpty() ? decision->actionId : decision->anomalies.first();
    m_gate.dismiss(category);
    records.setCopilotDecision(std::nullopt);
    LiveProof::appendLocked(QStringLiteral("status copilot dismiss %1\n").arg(TraceText::clean(category)));
}
