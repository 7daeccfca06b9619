#pragma once
#include "Copilot/AiAutomationCopilot.h"

#include <QColor>
#include <QString>

// What the copilot banner shows for one decision. Colours and texts follow only the execution
// mode in capitals: "SILENT_AUTO" (acted by itself, green), "GUIDE_ONLY" (the pupil acts on
// the phone, blue), anything else as "ASK_USER" (a one-click fix, amber).
struct CopilotBannerFace {
    QColor border;
    QColor badgeFill;
    QColor badgeText;
    QColor actionText;
    QString badge;
    QString action;      // the button's text, with its " · 撤销" or " (Y)"
    bool actionShown = false;
    QString meta;        // "<action>(<param>) · 置信度 95% · DeepSeek 1234ms"
    bool operator==(const CopilotBannerFace &) const = default;

    [[nodiscard]] static CopilotBannerFace of(const AiAutomationCopilot::CopilotDecision &decision, qint64 elapsedMs);
    // "置信度 " and the confidence in percent, truncated toward zero: 0.954 -> 95.
    [[nodiscard]] static QString metaText(const AiAutomationCopilot::CopilotDecision &decision, qint64 elapsedMs);

    inline static const QString dismissTitle = QStringLiteral("忽略 (N)");
};
