#pragma once
#include "Copilot/AiAutomationCopilot.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The copilot's second stage: one decision from the anomaly codes, either a validated
// model reply or the rule table. Pure, any thread.
namespace AiAutomationCopilot {

// One action the copilot may offer.
struct ActionSpec {
    QString id;
    QString label;                 // the button text; empty for "NONE"
    bool allowSilentAuto = false;  // may run without asking
    QSet<QString> locksRespected;  // "camera_geo_locked", "audio_route_locked"
    bool operator==(const ActionSpec &) const = default;
};

// The ten allowed actions by id.
[[nodiscard]] const QHash<QString, ActionSpec> &allowedActions();

struct CopilotDecision {
    QString status = QStringLiteral("HEALTHY");            // "HEALTHY", "SILENT_ERROR", "BLOCKED"
    bool needNotify = false;
    double confidence = 1.0;
    QString executionMode = QStringLiteral("GUIDE_ONLY");  // "SILENT_AUTO", "ASK_USER", "GUIDE_ONLY"
    QString actionId = QStringLiteral("NONE");
    QString actionParam;
    QString userTitle;
    QString userMessage;
    QString why;
    QStringList anomalies;
    QString gateReason;

    // The action's button text, empty for "NONE" or an unknown id.
    [[nodiscard]] QString buttonLabel() const;
    bool operator==(const CopilotDecision &) const = default;
};

// The fixed system prompt of the model call: ten lines, no trailing line break.
[[nodiscard]] const QString &systemPrompt();

// Validates a model reply field by field; an unusable reply gives the rule decision with
// "invalid_llm_json", "malformed_llm_json" or "empty_user_message". Without codes given,
// detectAnomalies of the snapshot is used.
[[nodiscard]] CopilotDecision parseCopilotResponse(const QString &reply, const SnapshotInput &input,
                                                   const std::optional<QStringList> &anomalies = {});
// The rule table, decided by the first anomaly code only.
[[nodiscard]] CopilotDecision fallbackRuleDecision(const SnapshotInput &input,
                                                   const std::optional<QStringList> &anomalies,
                                                   const QString &reason);

}
