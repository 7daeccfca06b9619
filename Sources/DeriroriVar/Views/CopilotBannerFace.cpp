/*
 * Turns a copilot decision into what a banner draws: colours, badge, button caption, whether the
 * button shows, and a line of details. of() picks one of three looks by the execution mode,
 * whatever its letter case, and has metaText() build the details. Nothing is kept between calls.
 */
#include "Views/CopilotBannerFace.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString silentAuto = QStringLiteral("SILENT_AUTO");
const QString guideOnly = QStringLiteral("GUIDE_ONLY");
const QString askUser = QStringLiteral("ASK_USER");

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Cuts towards zero, so 0.876 gives 87. NaN and infinities give 0, and the clamp comes before the
// cast because converting a double outside int's range is undefined.
int percent(double confidence)
{
    const double scaled = std::trunc(confidence * 100);
    if (!std::isfinite(scaled))
        return 0;
    return int(std::clamp<double>(scaled, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}

QString CopilotBannerFace::metaText(const AiAutomationCopilot::CopilotDecision &decision, qint64 elapsedMs)
{
    QString action = decision.actionId;
    if (!decision.actionParam.isEmpty())
        action += u'(' + decision.actionParam + u')';
    // Action "tap" with parameter "ok", confidence 0.876 and 420 ms gives "tap(ok) · 置信度 87% ·
    // DeepSeek 420ms"; a time of zero or less leaves out the last part.
    QStringList parts{action, QStringLiteral("置信度 %1%").arg(percent(decision.confidence))};
    if (elapsedMs > 0)
        parts << QStringLiteral("DeepSeek %1ms").arg(elapsedMs);
    return parts.join(QStringLiteral(" · "));
}

CopilotBannerFace CopilotBannerFace::of(const AiAutomationCopilot::CopilotDecision &decision, qint64 elapsedMs)
{
    const QString mode = decision.executionMode.toUpper();
    const QString label = decision.buttonLabel();
    CopilotBannerFace face;
    if (mode == silentAuto) {
        face.border = rgb(0.133, 0.773, 0.369);
        face.badgeFill = rgb(0.024, 0.306, 0.231);
        face.badgeText = rgb(0.525, 0.937, 0.675);
        face.actionText = rgb(0.020, 0.180, 0.086);
        face.badge = QStringLiteral("✨ AI 自动自愈");
        face.action = (label.isEmpty() ? QStringLiteral("已自动处理") : label) + QStringLiteral(" · 撤销");
    } else if (mode == guideOnly) {
        face.border = rgb(0.220, 0.741, 0.973);
        face.badgeFill = rgb(0.047, 0.290, 0.431);
        face.badgeText = rgb(0.490, 0.827, 0.988);
        face.actionText = rgb(0.031, 0.184, 0.286);
        face.badge = QStringLiteral("📱 跨端唤醒引导");
        face.action = (label.isEmpty() ? QStringLiteral("我已完成操作") : label) + QStringLiteral(" (Y)");
    } else {
        // ASK_USER and every unknown mode share this look.
        face.border = rgb(0.961, 0.620, 0.043);
        face.badgeFill = rgb(0.271, 0.102, 0.012);
        face.badgeText = rgb(0.992, 0.902, 0.541);
        face.actionText = rgb(0.110, 0.098, 0.090);
        face.badge = QStringLiteral("🤖 AI 发现隐蔽异常");
        face.action = (label.isEmpty() ? QStringLiteral("一键修复") : label) + QStringLiteral(" (Y)");
    }
    // An unknown mode shows its button only when the decision brings its own label; the default
    // caption set above then stays hidden.
    face.actionShown = !label.isEmpty() || mode == silentAuto || mode == guideOnly || mode == askUser;
    face.meta = metaText(decision, elapsedMs);
    return face;
}
